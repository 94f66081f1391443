#include "BuildExporter.h"

#include "../engine/BuildMidiFile.h"

namespace
{
const char* const folderName = "Kestrove";
const char* const audioExtension = ".wav";
const char* const midiExtension = ".mid";

/** Stopping a render takes at most one block; this is generous. */
constexpr int renderStopTimeoutMs = 2000;
constexpr juce::int64 millisecondsPerMinute = 60 * 1000;

juce::String folderMessage (const juce::File& folder)
{
    return "Cannot export the build: the folder " + folder.getFullPathName() + " cannot be written";
}
} // namespace

/** One audio render: the renderer is made on the message thread (the parameter tree expects
    it), played and written here, and handed back finished. */
class BuildExporter::RenderJob : public juce::Thread
{
public:
    RenderJob (std::unique_ptr<KestroveProcessor> rendererToUse, const BuildAudioRender::Settings& renderSettings,
               const juce::File& target)
        : juce::Thread ("Kestrove build render"), renderer (std::move (rendererToUse)), settings (renderSettings), file (target)
    {
    }

    ~RenderJob() override { stopThread (renderStopTimeoutMs); }

    void run() override
    {
        const auto audio = BuildAudioRender::render (*renderer, settings, [this] (float p)
        {
            progress.store (p);
            return ! threadShouldExit();
        });

        if (! threadShouldExit())
            message = BuildAudioRender::writeWavFile (audio, settings.sampleRate, file);

        finished.store (true, std::memory_order_release);
    }

    std::unique_ptr<KestroveProcessor> renderer;
    const BuildAudioRender::Settings settings;
    const juce::File file;
    std::atomic<float> progress { 0.0f };
    std::atomic<bool> finished { false };
    juce::String message;  ///< written before `finished`, read after it
};

//==============================================================================
BuildExporter::BuildExporter (KestroveProcessor& playingInstance)
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (folderName)),
      playing (playingInstance)
{
}

BuildExporter::~BuildExporter()
{
    if (job == nullptr)
        return;

    // The renderer goes with the job, after its thread has stopped; the file it claimed was
    // never finished, and no host has been given it.
    const auto unfinished = job->file;
    job.reset();
    unfinished.deleteFile();
}

bool BuildExporter::Request::sameBuildAs (const Request& other) const
{
    return state == other.state && sample == other.sample && settings.sampleRate == other.settings.sampleRate
           && settings.bpm == other.settings.bpm && baseName == other.baseName;
}

BuildExporter::Request BuildExporter::currentRequest() const
{
    Request request;
    playing.getStateInformation (request.state);
    request.sample = std::atomic_load (&playing.publishedSample);

    const float tempo = playing.hostTempo.load();
    request.settings.bpm = tempo;
    const auto rate = playing.getSampleRate();
    request.settings.sampleRate = rate > 0.0 ? rate : BuildAudioRender::fallbackSampleRate;
    request.baseName = baseNameFor (playing.getProgramName (playing.getCurrentProgram()), tempo);
    request.shape = playing.readBuildShape();
    request.groove = playing.readGroove();
    return request;
}

juce::String BuildExporter::baseNameFor (const juce::String& programName, float bpm)
{
    // The tempo reads as the display's summary prints it: 140, 128.5.
    const auto name = "Kestrove " + programName.trim() + " " + juce::String (bpm) + "bpm";
    return juce::File::createLegalFileName (name.removeCharacters ("/\\")).trim();
}

juce::File BuildExporter::readyFile (Kind kind, const Request& request) const
{
    const auto& madeFor = kind == Kind::audio ? audioRequest : midiRequest;
    const auto& file = kind == Kind::audio ? audioFile : midiFile;
    if (file != juce::File() && file.existsAsFile() && madeFor.sameBuildAs (request))
        return file;

    return {};
}

juce::String BuildExporter::prepareFolder() const
{
    if (! folder.createDirectory() || ! folder.isDirectory() || ! folder.hasWriteAccess())
        return folderMessage (folder);

    return {};
}

juce::File BuildExporter::newFileFor (const Request& request, const juce::String& extension) const
{
    const auto file = folder.getChildFile (request.baseName + extension);

    // The legal name holds no separator, so the file is always one of the folder's own.
    jassert (file.getParentDirectory() == folder);
    return file.exists() ? file.getNonexistentSibling (true) : file;
}

juce::String BuildExporter::makeMidiFile (const Request& request, juce::File& made)
{
    if (auto ready = readyFile (Kind::midi, request); ready != juce::File())
    {
        made = ready;
        return {};
    }

    if (const auto problem = prepareFolder(); problem.isNotEmpty())
        return problem;

    const auto file = newFileFor (request, midiExtension);
    const auto midi = BuildMidiFile::createFile (request.shape, request.groove, request.settings.bpm);
    if (BuildMidiFile::writeFile (midi, file).isNotEmpty())
        return folderMessage (folder);

    midiRequest = request;
    midiFile = file;
    made = file;
    return {};
}

juce::String BuildExporter::startAudioRender (const Request& request)
{
    if (isRendering())
        return {};

    if (const auto problem = prepareFolder(); problem.isNotEmpty())
        return problem;

    const auto file = newFileFor (request, audioExtension);
    if (! file.create())  // claims the name, so a second render never picks it too
        return folderMessage (folder);

    audioRequest = request;
    audioFile = juce::File();  // not ready until the render has written it
    job = std::make_unique<RenderJob> (BuildAudioRender::createRenderer (request.state, request.sample),
                                       request.settings, file);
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
    message = job->message.isEmpty() ? juce::String() : folderMessage (folder);
    if (message.isEmpty())
        audioFile = job->file;
    else
        job->file.deleteFile();

    job.reset();
    return true;
}

void BuildExporter::handingOut (const juce::File& file)
{
    const auto now = juce::Time::getCurrentTime();
    file.setLastModificationTime (now);

    const auto oldest = now - juce::RelativeTime::milliseconds (oldFileMinutes * millisecondsPerMinute);
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "Kestrove *", juce::File::findFiles))
    {
        const auto& old = entry.getFile();
        const bool ours = old.hasFileExtension (audioExtension) || old.hasFileExtension (midiExtension);
        const bool rendering = job != nullptr && old == job->file;
        if (ours && old != file && ! rendering && entry.getModificationTime() < oldest)
            old.deleteFile();
    }
}
