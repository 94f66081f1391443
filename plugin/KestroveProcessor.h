#pragma once

#include "LoadedPreset.h"
#include "PresetLibrary.h"
#include "engine/BuildTimeline.h"
#include "engine/GroovePattern.h"
#include "engine/PeakLimiter.h"
#include "engine/Pump.h"
#include "engine/StereoReverb.h"
#include "voices/HitVoice.h"
#include "voices/SampleData.h"
#include "voices/SvfFilter.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

/** The Kestrove instrument: plays accelerating snare-roll build-ups.

    The host's audio thread runs prepareToPlay() and processBlock() and alone touches the
    timeline, the voices, the random generator and the output stage. The message thread
    runs programs, state, sample loading and the editor. They meet only through the
    parameter tree's atomics, the small atomics below and the published sample pointer.

    Engine state is public so that tests and the benchmark can observe it; only the
    operations below change it.
*/
class KestroveProcessor : public juce::AudioProcessor
{
public:
    using SampleData = KestroveSampleData;

    static constexpr int numVoices = 24;
    static constexpr float fallbackTempo = 140.0f;  ///< used when the host gives no usable tempo

    KestroveProcessor();
    ~KestroveProcessor() override;

    /** The thirty automatable parameters, in host order. */
    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    //==============================================================================
    // Host answers
    const juce::String getName() const override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    bool hasEditor() const override;
    juce::AudioProcessorEditor* createEditor() override;

    //==============================================================================
    // Block processing (audio thread)
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    /** Resets the timeline and starts a build; voices still ringing are not stopped. */
    void startBuild (bool isPreview, int note, float velocity);
    /** Ends the running build; hits already sounding ring out. */
    void stopBuild();

    /** The output stage after the voices' main loop: the reverb over the block, then per sample
        the pump, the output and drive gains and the limiter, in place. Advances `beatClock`,
        which restarts from 0 at buildStartSample when a build started there (-1 for none). */
    void processOutputStage (float* left, float* right, int numSamples, double beatsPerSample,
                             float spacePercent, const Pump& pump, int buildStartSample = -1) noexcept;
    /** The reverb's settings: a fixed room whose wet level swells with the build's progress. */
    static juce::Reverb::Parameters reverbSettings (float spacePercent, float progress) noexcept;
    /** Output and drive changes ramp over 50 ms instead of clicking. */
    static constexpr double outputGainRampSeconds = 0.05;

    //==============================================================================
    // Factory programs
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    /** True while every parameter holds the value that selecting this program gives it, so that
        what plays is the program's sound. */
    bool holdsProgram (int index) const;

    //==============================================================================
    // Saved state
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    /** The saved state without the editor's size: everything a build's sound depends on, so
        that two of them compare equal whatever size the window had. */
    void getSoundStateInformation (juce::MemoryBlock& destData);

    /** A saved state of ours as the tree a restore applies: legal parameter values only. An
        invalid tree when the blob is not one of ours (see setStateInformation). */
    juce::ValueTree readSavedState (const void* data, int sizeInBytes);
    /** The sample path a save writes: the loaded sample's, else a missing one's, else none. */
    juce::String savedSamplePath() const;

    //==============================================================================
    // User presets (message thread; PresetLoading.cpp). Preset files are standard .vstpreset
    // files (PresetFile), kept in the user's preset folder (PresetLibrary).
    /** What a preset file's "Comp" chunk holds for the current sound: the saved state without
        the editor's size, with the trailer a host's copy of it carries. */
    juce::MemoryBlock presetComponentState();
    /** The whole preset file for the current sound. */
    juce::MemoryBlock presetFileContents (const juce::String& presetName);
    /** Loads a preset file's sound and makes it the loaded preset. Returns an empty string on
        success, else a message naming the file; a bad file changes nothing. */
    juce::String loadPreset (const juce::File& file);
    /** The same for the bytes of a file, which `file` names. */
    juce::String loadPresetData (const void* data, size_t size, const juce::File& file);
    /** The plug-in state inside a preset file's bytes, checked to be one of ours; empty with
        the message in `problem` otherwise. Nothing changes. */
    juce::MemoryBlock soundInPresetData (const void* data, size_t size, const juce::File& file, juce::String& problem);
    /** Applies a saved state of ours as a preset: every parameter that differs is set through
        the host inside a change gesture of its own, so that hosts record it as an edit and can
        undo it; the program index and the sample as a restore sets them. Sounding voices are
        left alone. False, and nothing changed, when the state is not one of ours. */
    bool applyPresetState (const juce::MemoryBlock& pluginState);
    /** Makes the current sound the loaded preset of a file (after it was loaded or saved). */
    void rememberPresetFile (const juce::File& file);
    /** Whether the sound has moved on from the loaded preset (the preset box marks it). */
    bool soundDiffersFromLoadedPreset() const;
    /** What a factory program's sound is, as the loaded preset. */
    LoadedPreset factoryPreset (int programIndex);

    //==============================================================================
    // Parameter readers; every value is looked up by ID each time, no pointers are kept.
    /** The current plain value of a parameter (a choice reads as its index). */
    float readParameter (juce::StringRef parameterId) const noexcept;
    /** Sets a parameter to a plain value in its own terms (snapped to a legal value) and
        tells the host, without a change gesture: how programs, state restore and sample
        loading change parameters of their own accord. False (and nothing done) for an
        unknown ID. */
    bool setParameterNotifyingHost (juce::StringRef parameterId, float plainValue);
    BuildShape readBuildShape() const noexcept;
    GrooveSettings readGroove() const noexcept;

    //==============================================================================
    // Hit voices (audio thread)
    void triggerHit (float hitLevel) noexcept;
    void renderVoices (float& left, float& right) noexcept;
    /** Sets left and right [0, numSamples) to the voices' sums, as renderVoices() on each of those
        samples would, rendered as one run (VoiceBlockRenderer). Hits start between runs. */
    void renderVoiceRun (float* left, float* right, int numSamples) noexcept;

    /** Reseeds the one random generator, so that tests can repeat a run exactly. */
    void setRandomSeed (juce::int64 seed) noexcept { random.setSeed (seed); }

    //==============================================================================
    // Sample loading (message thread, but adoptPublishedSample)
    /** Loads, trims, normalises and publishes a sample; returns an empty string on success,
        else a message for the user. */
    juce::String loadSample (const juce::File& file);
    /** Decodes and publishes a sample like loadSample, but leaves snareType alone. */
    juce::String publishSampleFile (const juce::File& file);
    void clearSample();
    void publishSample (std::shared_ptr<SampleData> next);
    juce::String sampleDisplayName() const;
    /** Audio thread, once per block: takes up a newly published record, stopping every
        voice that still plays the previous one first. */
    void adoptPublishedSample() noexcept;

    //==============================================================================
    // Members, in construction order.
    juce::AudioFormatManager formatManager;
    juce::AudioProcessorValueTreeState parameters;

    // Shared with the editor.
    std::atomic<float> buildProgress { -1.0f };
    std::atomic<float> hostTempo { fallbackTempo };
    std::atomic<int> previewRequest { 0 };  ///< 0 none, 1 start a preview, 2 stop it
    std::atomic<bool> previewActive { false };
    std::atomic<float> gainReductionDb { 0.0f };
    /** The editor's size saved with the project, as a zoom in percent of its 1312 x 588 layout
        (150 for 1968 x 882); 0 while the project has none of its own, and a window then opens
        at the user's own choice. Set by the editor when the user sizes the window and by
        restoring a state; the audio thread never reads it. */
    std::atomic<float> editorZoomPercent { 0.0f };

    std::array<HitVoice, numVoices> voices;
    juce::Random random;
    /** Renders voice runs through renderVoices(), one sample at a time: the straightforward form
        that the block renderer must agree with, for tests and the benchmark. */
    bool useReferenceVoiceLoop = false;

    // The running build.
    BuildTimeline timeline;
    bool buildActive = false;
    bool buildIsPreview = false;
    int currentNote = -1;
    float velocityLevel = 1.0f;
    float keyOffset = 0.0f;
    float sweepProgress = 0.0f;
    juce::int64 hitsTriggered = 0;  ///< hits started since construction; a cheap probe for tests and the benchmark

    // The output stage.
    std::array<SvfFilter, 2> sweepFilters;
    StereoReverb reverb;  ///< juce::Reverb's output, bit for bit
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputGainSmoother;
    PeakLimiter limiter;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> driveSmoother;
    double beatClock = 0.0;
    float pumpGain = 1.0f;
    float pumpSmoothingCoef = 0.0f;

    double currentSampleRate = 48000.0;

    // The loaded sample.
    std::shared_ptr<SampleData> publishedSample;  ///< only touched with std::atomic_load/store
    std::shared_ptr<SampleData> audioSample;      ///< the audio thread's reference
    std::vector<std::shared_ptr<SampleData>> retiredSamples;

    juce::String missingSamplePath;
    bool sampleMissing = false;

    int currentProgram = 0;

    /** The preset the editor's preset box names; starts as factory program 0. */
    LoadedPreset loadedPreset;
    /** Where user presets are saved and listed: the standard folder (tests point it elsewhere). */
    juce::File userPresetFolder { PresetLibrary::standardFolder() };

private:
    void writeState (juce::MemoryBlock& destData, bool withEditorSize);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestroveProcessor)
};
