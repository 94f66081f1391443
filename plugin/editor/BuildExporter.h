#pragma once

#include "../BuildAudioRender.h"
#include "../KestroveProcessor.h"
#include "ExportFolder.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

/** Makes the files that the editor's drag sources hand to a host: the current build as a WAV
    file or as a MIDI file, in the user's own export folder (ExportFolder: "Kestrove" in the
    music folder), where they stay. A file is named for what it holds, so that a DAW that
    copies dropped files into its project keeps a meaningful name: the program's name while
    the sound is the chosen program's ("Kestrove Classic Trance 8 140bpm.wav"), else a
    description of the build ("Kestrove 909 8 bars 1-4 to 1-32 140bpm.wav").

    A request is everything a file depends on: the playing instance's saved state, its decoded
    sample, the host's tempo and sample rate. The same build exported again, in this session or
    a later one, gets the file made for it before: a MIDI file is recognised by its bytes, a
    WAV file by the build's fingerprint kept in its INFO chunk. A different build whose name is
    taken gets the next free name of the sequence (" (2)", " (3)", ...); nothing in the folder
    is ever replaced or deleted.

    The MIDI file is written at once (it takes milliseconds). The audio is rendered on a
    background thread on an instance of its own (BuildAudioRender), one render at a time,
    straight into a scratch file in the folder that is moved in under its name once complete;
    the playing instance's audio thread never waits for it. Message thread only, apart from the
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
        float startLevelDb = 0.0f;  ///< the `startLevel` parameter: where the build's level rises from

        bool sameBuildAs (const Request& other) const;
    };

    /** What the current settings would export. */
    Request currentRequest() const;

    /** "Kestrove " + what the build is + " " + tempo + "bpm", made a legal file name (nothing
        that could name another folder). What the build is: the chosen program's name while
        every parameter holds that program's value, else the snare (the type, or the loaded
        sample's name when it plays), the length and the start and end note values. */
    static juce::String baseNameFor (KestroveProcessor& processor, float bpm);

    /** The fingerprint of the build a request renders, as its WAV file keeps it: the same for
        the same settings, tempo, rate and sample (by its audio, not its path), and for this
        version of the plug-in only. */
    static juce::String fingerprintOf (const Request& request);

    /** The fingerprint a WAV file of ours holds; empty for any other file. */
    static juce::String fingerprintIn (const juce::File& wavFile);

    /** The audio file ready for this request (rendered in this session, or found in the folder
        by the last press), or none. */
    juce::File readyFile (const Request& request) const;

    /** The bytes of the request's MIDI file, as makeMidiFile writes them. */
    static juce::MemoryBlock midiFileBytes (const Request& request);

    /** The file in the export folder that holds, or would hold, this build's export: the one
        made for the same build before (the rendered audio, once ready), else the first free
        name of the sequence; none without an export folder. What "Save as..." offers;
        nothing is made. */
    juce::File exportFileFor (const Request& request, Kind kind) const;

    /** Writes the MIDI file for the request, or finds the one made for the same build. Returns
        an empty string and sets `made` on success, else a message for the user. */
    juce::String makeMidiFile (const Request& request, juce::File& made);

    /** Makes the audio file for the request ready: finds the one made for the same build, or
        starts rendering it in the background unless a render is already running (then nothing
        new starts). Returns a message for the user when the folder cannot take the file. */
    juce::String startAudioRender (const Request& request);

    bool isRendering() const noexcept { return job != nullptr; }
    /** 0 to 1 while rendering. */
    float renderProgress() const noexcept;
    /** The request the running render was started for; only while isRendering(). */
    const Request& renderingRequest() const noexcept { return audioRequest; }

    /** Called by the editor's timer: takes up a render that has finished. Returns true when one
        did, with its failure message in `message` (empty when the file was written). */
    bool collectFinishedRender (juce::String& message);

    /** Where the files go: ExportFolder::usersFolder(). On Linux the tests move it through
        HOME; the tests under Wine set it, as nothing from outside moves a Windows profile's
        music folder. */
    juce::File folder;

private:
    class RenderJob;

    ExportFolder exportFolder() const { return ExportFolder (folder); }

    KestroveProcessor& playing;
    std::unique_ptr<RenderJob> job;

    Request audioRequest;  ///< of the running render, or of audioFile
    juce::File audioFile;  ///< ready for audioRequest; none while rendering or after a failure

    JUCE_DECLARE_NON_COPYABLE (BuildExporter)
};
