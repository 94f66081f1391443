#pragma once

#include "../BuildAudioRender.h"
#include "../KestroveProcessor.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

/** Makes the files that the editor's drag sources hand to a host: the current build as a WAV
    file or as a MIDI file, in a folder of the plug-in's own under the user's temporary folder,
    named after the program and the tempo ("Kestrove Classic Trance 8 140bpm.wav") so that a DAW
    that copies dropped files into its project keeps a meaningful name.

    A request is everything a file depends on: the playing instance's saved state, its decoded
    sample, the host's tempo and sample rate. The file made for a request is kept and handed out
    again while the request stays the same; a different request gets a file of its own (the
    name with a number added), because a host may still be reading the earlier one. Files from
    earlier drags are removed on a later drag once they are older than oldFileMinutes, never the
    one being handed out, which is marked fresh each time it is.

    The MIDI file is written at once (it takes milliseconds). The audio is rendered on a
    background thread on an instance of its own (BuildAudioRender), one render at a time; the
    playing instance's audio thread never waits for it. Message thread only, apart from the
    render thread inside.
*/
class BuildExporter
{
public:
    enum class Kind
    {
        audio,
        midi
    };

    /** Files older than this are taken to be done with by any host that was given them. */
    static constexpr int oldFileMinutes = 10;

    explicit BuildExporter (KestroveProcessor& playingInstance);
    /** Stops a running render; its file is never finished. */
    ~BuildExporter();

    struct Request
    {
        juce::MemoryBlock state;
        std::shared_ptr<KestroveProcessor::SampleData> sample;
        BuildAudioRender::Settings settings;
        juce::String baseName;  ///< the file's name without extension
        BuildShape shape;       ///< the build the state plays, as the processor reads it
        GrooveSettings groove;

        bool sameBuildAs (const Request& other) const;
    };

    /** What the current settings would export. */
    Request currentRequest() const;

    /** "Kestrove " + program + " " + tempo + "bpm", made a legal file name (nothing that could
        name another folder). */
    static juce::String baseNameFor (const juce::String& programName, float bpm);

    /** The file already made for this request, or none. */
    juce::File readyFile (Kind kind, const Request& request) const;

    /** Writes the MIDI file for the request (or finds it made). Returns an empty string and
        sets `made` on success, else a message for the user. */
    juce::String makeMidiFile (const Request& request, juce::File& made);

    /** Starts rendering the audio for the request in the background, unless a render is
        already running (then nothing new starts). Returns a message for the user when the
        folder cannot take the file. */
    juce::String startAudioRender (const Request& request);

    bool isRendering() const noexcept { return job != nullptr; }
    /** 0 to 1 while rendering. */
    float renderProgress() const noexcept;

    /** Called by the editor's timer: takes up a render that has finished. Returns true when one
        did, with its failure message in `message` (empty when the file was written). */
    bool collectFinishedRender (juce::String& message);

    /** Before a file is handed to a host: marks it fresh and clears out old files. */
    void handingOut (const juce::File& file);

    /** Where the files go: "Kestrove" in the user's temporary folder. Tests may move it. */
    juce::File folder;

private:
    class RenderJob;

    /** Creates the folder; a message for the user when it cannot be written. */
    juce::String prepareFolder() const;
    /** A name in the folder for a new file of this request: the base name, or with a number
        added when a file of that name exists already. */
    juce::File newFileFor (const Request& request, const juce::String& extension) const;

    KestroveProcessor& playing;
    std::unique_ptr<RenderJob> job;

    Request midiRequest, audioRequest;
    juce::File midiFile, audioFile;

    JUCE_DECLARE_NON_COPYABLE (BuildExporter)
};
