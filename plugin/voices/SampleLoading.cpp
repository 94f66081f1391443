#include "../KestroveProcessor.h"

#include "SampleDecoding.h"

juce::String KestroveProcessor::loadSample (const juce::File& file)
{
    const auto message = publishSampleFile (file);
    if (message.isEmpty())
        setParameterNotifyingHost ("snareType", 6.0f);  // "Sample"

    return message;
}

juce::String KestroveProcessor::publishSampleFile (const juce::File& file)
{
    auto decoded = decodeSampleFile (formatManager, file);

    if (decoded.record == nullptr)
        return decoded.message;

    // No allocation from here on: the retired list keeps room for its five entries.
    publishSample (std::move (decoded.record));
    missingSamplePath.clear();
    sampleMissing = false;

    return {};
}

void KestroveProcessor::clearSample()
{
    publishSample ({});
    missingSamplePath.clear();
    sampleMissing = false;
}

void KestroveProcessor::publishSample (std::shared_ptr<SampleData> next)
{
    // The retired list keeps the last replaced records alive on this side, so that the audio
    // thread, which may still play one until its next block, rarely drops the last reference.
    if (auto current = std::atomic_load (&publishedSample))
    {
        retiredSamples.push_back (std::move (current));

        if (retiredSamples.size() >= 5)
            retiredSamples.erase (retiredSamples.begin());
    }

    std::atomic_store (&publishedSample, std::move (next));
}

juce::String KestroveProcessor::sampleDisplayName() const
{
    if (sampleMissing)
    {
        // A project saved on Linux or macOS keeps its slashes; Windows reads them as separators
        // too, so the status line shows the file's name on every system.
        auto path = missingSamplePath;
       #if JUCE_WINDOWS
        path = path.replaceCharacter ('/', '\\');
       #endif
        return juce::File::createFileWithoutCheckingPath (path).getFileName();
    }

    if (auto current = std::atomic_load (&publishedSample))
        return current->name;

    return {};
}

void KestroveProcessor::adoptPublishedSample() noexcept
{
    auto loaded = std::atomic_load (&publishedSample);

    if (loaded == audioSample)
        return;

    // A voice only ever points into the record held here, so every sample voice stops before
    // that record is let go of. Clearing the pointer leaves no voice pointing at freed memory.
    for (auto& voice : voices)
    {
        if (voice.sampleData != nullptr)
        {
            voice.active = false;
            voice.sampleData = nullptr;
        }
    }

    audioSample = std::move (loaded);
}
