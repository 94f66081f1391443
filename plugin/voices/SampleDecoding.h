#pragma once

#include "SampleData.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** A decoded sample record, or the message for the user that says why there is none. */
struct DecodedSample
{
    std::shared_ptr<KestroveSampleData> record;  ///< null when the file is refused
    juce::String message;                        ///< empty when there is a record
};

/** Decodes the first ten seconds of a sample file into a record as the processor publishes
    it (leading quiet trimmed, two channels, normalised to a peak of 1), or refuses it with
    "Couldn't read NAME", "NAME is empty" or "NAME is silent". Changes nothing else, and runs
    on the calling thread.

    Only a regular file is opened (isRegularFile); a pipe, a device, a socket or a folder is
    refused before anything opens it. A WAV or AIFF file's reader sees only the file's sound
    and format (ContainerView); other formats' readers get the file whole. Time is linear in
    the file's size and memory bounded by the ten seconds.

    The render tool compiles this with its own copy of JUCE, so that its --sample option
    refuses files with the plug-in's own rules and words.
*/
DecodedSample decodeSampleFile (juce::AudioFormatManager& formatManager, const juce::File& file);
