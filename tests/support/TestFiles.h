#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Creates a folder and its parents. CTest starts many test processes at once, and on a fresh
    tree they race to create the same parent: a mkdir that loses the race fails although the
    folder is there, so the creation is tried again until the folder exists. */
inline bool createFolderShared (const juce::File& folder)
{
    constexpr int attempts = 5;
    for (int attempt = 0; attempt < attempts && ! folder.isDirectory(); ++attempt)
        folder.createDirectory();
    return folder.isDirectory();
}

/** A private temporary folder for one test, deleted with it, and small audio fixtures written
    into it by the framework's own encoders. */
class TestFiles
{
public:
    TestFiles()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("kestrove-tests")
                      // CTest runs many test processes at once: each folder gets a unique name.
                      .getChildFile ("case-" + juce::Uuid().toString()))
    {
        createFolderShared (folder);
    }

    ~TestFiles() { folder.deleteRecursively(); }

    const juce::File& directory() const { return folder; }

    /** Writes a 24-bit WAV file and returns it. */
    juce::File writeWav (const juce::String& name, const juce::AudioBuffer<float>& audio, double sampleRate) const
    {
        auto file = folder.getChildFile (name);
        file.deleteFile();
        juce::WavAudioFormat format;
        std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
        constexpr int bitsPerSample = 24;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), sampleRate,
                                                                                 (unsigned int) audio.getNumChannels(),
                                                                                 bitsPerSample, {}, 0));
        if (writer != nullptr)
        {
            stream.release();
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        }
        return file;
    }

    /** A short stereo burst of noise that decays, like a snare hit. */
    static juce::AudioBuffer<float> decayingNoise (int frames, int channels = 2)
    {
        juce::AudioBuffer<float> audio (channels, frames);
        juce::Random random (1234);
        for (int i = 0; i < frames; ++i)
        {
            const float envelope = std::exp (-5.0f * (float) i / (float) frames);
            for (int c = 0; c < channels; ++c)
                audio.setSample (c, i, 0.8f * envelope * (random.nextFloat() * 2.0f - 1.0f));
        }
        return audio;
    }

private:
    juce::File folder;
};
