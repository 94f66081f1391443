#include "BuildExporter.h"

#include "../engine/BuildMidiFile.h"

#include <cstdint>

namespace
{
const char* const audioExtension = ".wav";
const char* const midiExtension = ".mid";

/** Stopping a render takes at most one block; this is generous. */
constexpr int renderStopTimeoutMs = 2000;

/** snareType's index for "Sample", and the type that plays while no sample is loaded. */
constexpr int sampleSnareType = 6;
constexpr int fallbackSnareType = 0;

const char* const fingerprintPrefix = "Kestrove build ";
constexpr int fingerprintHexDigits = 16;

/** What does not change the sound in a saved state: which program was chosen last, and where the
    sample was loaded from (its audio is taken as it is). */
const juce::Identifier programAttribute { "program" };       // see StatePersistence.cpp
const juce::Identifier samplePathAttribute { "samplePath" };

/** FNV-1a over 64 bits: a fingerprint to know a build by, not a guard against forgery. */
class Fingerprint
{
public:
    void add (const void* data, size_t size) noexcept
    {
        constexpr std::uint64_t prime = 0x100000001b3ull;
        const auto* bytes = static_cast<const unsigned char*> (data);
        for (size_t i = 0; i < size; ++i)
            value = (value ^ bytes[i]) * prime;
    }

    void add (double number) noexcept { add (&number, sizeof (number)); }
    void add (const juce::String& text) noexcept { add (text.toRawUTF8(), text.getNumBytesAsUTF8() + 1); }

    juce::String text() const
    {
        return fingerprintPrefix + juce::String::toHexString ((juce::int64) value).paddedLeft ('0', fingerprintHexDigits);
    }

private:
    std::uint64_t value = 0xcbf29ce484222325ull;  // the FNV offset basis
};

/** The parameters of a saved state, without what does not change the sound. */
juce::String soundOfState (const juce::MemoryBlock& state)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    if (xml == nullptr)
        return {};

    xml->removeAttribute (programAttribute);
    xml->removeAttribute (samplePathAttribute);
    return xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

juce::String choiceText (KestroveProcessor& processor, const char* parameterId)
{
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter (parameterId)))
        return choice->getCurrentChoiceName();

    jassertfalse; // every part of the description names a choice parameter
    return {};
}

/** The build in words: "909 8 bars 1/4 to 1/32". */
juce::String describeBuild (KestroveProcessor& processor)
{
    juce::String snare = choiceText (processor, "snareType");
    if ((int) processor.readParameter ("snareType") == sampleSnareType)
    {
        if (const auto sample = std::atomic_load (&processor.publishedSample))
            snare = juce::File::createFileWithoutCheckingPath (sample->name).getFileNameWithoutExtension();
        else if (auto* type = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter ("snareType")))
            snare = type->choices[fallbackSnareType];
    }

    return snare.trim() + " " + choiceText (processor, "length") + " " + choiceText (processor, "startRate") + " to "
           + choiceText (processor, "endRate");
}

/** Whether a file holds exactly these bytes. */
bool holdsBytes (const juce::File& file, const juce::MemoryBlock& bytes)
{
    if (file.getSize() != (juce::int64) bytes.getSize())
        return false;

    juce::MemoryBlock held;
    return file.loadFileAsData (held) && held == bytes;
}
} // namespace

/** One audio render: the renderer is made on the message thread (the parameter tree expects
    it), played and written here into the scratch file, and handed back finished. */
class BuildExporter::RenderJob : public juce::Thread
{
public:
    RenderJob (std::unique_ptr<KestroveProcessor> rendererToUse, const BuildAudioRender::Settings& renderSettings,
               const juce::StringPairArray& fileMetadata, const juce::File& scratchFile)
        : juce::Thread ("Kestrove build render"),
          renderer (std::move (rendererToUse)),
          settings (renderSettings),
          metadata (fileMetadata),
          file (scratchFile)
    {
    }

    ~RenderJob() override
    {
        stopThread (renderStopTimeoutMs);
        file.deleteFile();  // unfinished, or left behind when it was not moved in; no host has it
    }

    void run() override
    {
        bool stopped = false;
        message = BuildAudioRender::renderWavFile (*renderer, settings, file, metadata, [this] (float p)
        {
            progress.store (p);
            return ! threadShouldExit();
        }, stopped);

        finished.store (true, std::memory_order_release);
    }

    std::unique_ptr<KestroveProcessor> renderer;
    const BuildAudioRender::Settings settings;
    const juce::StringPairArray metadata;
    const juce::File file;
    std::atomic<float> progress { 0.0f };
    std::atomic<bool> finished { false };
    juce::String message;  ///< written before `finished`, read after it
};

//==============================================================================
BuildExporter::BuildExporter (KestroveProcessor& playingInstance)
    : folder (ExportFolder::usersFolder()),
      playing (playingInstance)
{
}

BuildExporter::~BuildExporter() = default;

bool BuildExporter::Request::sameBuildAs (const Request& other) const
{
    return state == other.state && sample == other.sample && settings.sampleRate == other.settings.sampleRate
           && settings.bpm == other.settings.bpm && baseName == other.baseName;
}

BuildExporter::Request BuildExporter::currentRequest() const
{
    Request request;
    playing.getSoundStateInformation (request.state);  // the window's size makes no other build
    request.sample = std::atomic_load (&playing.publishedSample);

    const float tempo = playing.hostTempo.load();
    request.settings.bpm = tempo;
    const auto rate = playing.getSampleRate();
    request.settings.sampleRate = rate > 0.0 ? rate : BuildAudioRender::fallbackSampleRate;
    request.baseName = baseNameFor (playing, tempo);
    request.shape = playing.readBuildShape();
    request.groove = playing.readGroove();
    request.startLevelDb = playing.readParameter ("startLevel");
    return request;
}

juce::String BuildExporter::baseNameFor (KestroveProcessor& processor, float bpm)
{
    const int program = processor.getCurrentProgram();
    const auto build = processor.holdsProgram (program) ? processor.getProgramName (program) : describeBuild (processor);

    // The tempo reads as the display's summary prints it: 140, 128.5. A note value's slash
    // would name a folder, so "1/4" reads "1-4".
    const auto name = "Kestrove " + build.trim() + " " + juce::String (bpm) + "bpm";
    return juce::File::createLegalFileName (name.replaceCharacter ('/', '-').removeCharacters ("\\")).trim();
}

juce::String BuildExporter::fingerprintOf (const Request& request)
{
    Fingerprint fingerprint;
    fingerprint.add (juce::String (JucePlugin_VersionString));  // another version may sound different
    fingerprint.add (soundOfState (request.state));

    if (const auto& sample = request.sample)
    {
        fingerprint.add (sample->sampleRate);
        for (int channel = 0; channel < sample->buffer.getNumChannels(); ++channel)
            fingerprint.add (sample->buffer.getReadPointer (channel), sizeof (float) * (size_t) sample->buffer.getNumSamples());
    }

    fingerprint.add (request.settings.sampleRate);
    fingerprint.add (request.settings.bpm);
    return fingerprint.text();
}

juce::String BuildExporter::fingerprintIn (const juce::File& wavFile)
{
    auto stream = wavFile.createInputStream();
    if (stream == nullptr)
        return {};

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));
    if (reader == nullptr)
        return {};

    const auto held = reader->metadataValues[juce::WavAudioFormat::riffInfoComment2];
    return held.startsWith (fingerprintPrefix) ? held : juce::String();
}

juce::File BuildExporter::readyFile (const Request& request) const
{
    if (! isRendering() && audioFile != juce::File() && audioFile.existsAsFile() && audioRequest.sameBuildAs (request))
        return audioFile;

    return {};
}

juce::MemoryBlock BuildExporter::midiFileBytes (const Request& request)
{
    return BuildMidiFile::fileBytes (
        BuildMidiFile::createFile (request.shape, request.groove, request.startLevelDb, request.settings.bpm));
}

juce::File BuildExporter::exportFileFor (const Request& request, Kind kind) const
{
    if (folder == juce::File())
        return {};  // no music folder: the chooser starts where the system likes

    const auto files = exportFolder();
    juce::File found;

    if (kind == Kind::midi)
    {
        const auto bytes = midiFileBytes (request);
        found = files.findSameBuild (request.baseName, midiExtension,
                                     [&bytes] (const juce::File& file) { return holdsBytes (file, bytes); });
    }
    else if (found = readyFile (request); found == juce::File())
    {
        const auto fingerprint = fingerprintOf (request);
        found = files.findSameBuild (request.baseName, audioExtension,
                                     [&fingerprint] (const juce::File& file) { return fingerprintIn (file) == fingerprint; });
    }

    return found != juce::File() ? found : files.firstFreeFile (request.baseName, kind == Kind::midi ? midiExtension : audioExtension);
}

juce::String BuildExporter::makeMidiFile (const Request& request, juce::File& made)
{
    const auto files = exportFolder();
    if (const auto problem = files.prepare(); problem.isNotEmpty())
        return problem;

    const auto bytes = midiFileBytes (request);

    if (const auto same = files.findSameBuild (request.baseName, midiExtension,
                                               [&bytes] (const juce::File& file) { return holdsBytes (file, bytes); });
        same != juce::File())
    {
        made = same;
        return {};
    }

    const auto scratch = files.scratchFileFor (request.baseName, midiExtension);
    if (scratch.replaceWithData (bytes.getData(), bytes.getSize()))
        made = files.moveIn (scratch, request.baseName, midiExtension);

    if (made == juce::File())
    {
        scratch.deleteFile();
        return files.cannotWriteMessage();
    }

    return {};
}

juce::String BuildExporter::startAudioRender (const Request& request)
{
    if (isRendering() || readyFile (request) != juce::File())
        return {};

    const auto files = exportFolder();
    if (const auto problem = files.prepare(); problem.isNotEmpty())
        return problem;

    audioRequest = request;

    // Rendered before, in this session or an earlier one: that file is the build's.
    const auto fingerprint = fingerprintOf (request);
    audioFile = files.findSameBuild (request.baseName, audioExtension,
                                     [&fingerprint] (const juce::File& file) { return fingerprintIn (file) == fingerprint; });
    if (audioFile != juce::File())
        return {};

    juce::StringPairArray metadata;
    metadata.set (juce::WavAudioFormat::riffInfoComment2, fingerprint);
    metadata.set (juce::WavAudioFormat::riffInfoSoftware, juce::String ("Kestrove ") + JucePlugin_VersionString);

    // Made now, so that the name is ours and a folder that refuses files says so at once.
    const auto scratch = files.scratchFileFor (request.baseName, audioExtension);
    if (! scratch.create())
        return files.cannotWriteMessage();

    job = std::make_unique<RenderJob> (BuildAudioRender::createRenderer (request.state, request.sample), request.settings,
                                       metadata, scratch);
    job->startThread();
    return {};
}

float BuildExporter::renderProgress() const noexcept
{
    return job != nullptr ? job->progress.load() : 0.0f;
}

bool BuildExporter::collectFinishedRender (juce::String& message)
{
    if (job == nullptr || ! job->finished.load (std::memory_order_acquire))
        return false;

    job->stopThread (renderStopTimeoutMs);
    const auto files = exportFolder();
    message.clear();

    if (job->message.isNotEmpty())
        message = files.cannotWriteMessage();
    else
    {
        // Another instance may have put the same build in meanwhile: then this one is a copy.
        const auto fingerprint = job->metadata[juce::WavAudioFormat::riffInfoComment2];
        audioFile = files.findSameBuild (audioRequest.baseName, audioExtension,
                                         [&fingerprint] (const juce::File& file) { return fingerprintIn (file) == fingerprint; });
        if (audioFile == juce::File())
            audioFile = files.moveIn (job->file, audioRequest.baseName, audioExtension);
        if (audioFile == juce::File())
            message = files.cannotWriteMessage();
    }

    job.reset();  // drops the scratch file unless it was moved in
    return true;
}
