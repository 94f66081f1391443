// Writes the fuzzers' starting points, small and valid, at test time:
//   kestrove-fuzz-seeds <seed folder> <corpus folder>
// <seed folder>/state holds saved states of this build (with and without a sample, a missing
// one, the framework's trailer after it, another plug-in's root); <seed folder>/<format> holds
// short files written by JUCE's encoders (WAV, AIFF, FLAC, Ogg Vorbis) and by lame (MP3).
// <corpus folder>/<target> is emptied, so that every run starts from the seeds alone.

#include "FuzzSupport.h"

#include <juce_events/juce_events.h>

#include <cstdio>

namespace
{
juce::File seedFolder, corpusFolder;

void write (const juce::String& target, const juce::String& name, const juce::MemoryBlock& bytes)
{
    const auto folder = seedFolder.getChildFile (target);
    folder.createDirectory();
    if (! folder.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize()))
        fuzz::fail ("cannot write a seed in " + folder.getFullPathName().toStdString());
}

juce::MemoryBlock stateOf (KestroveProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

/** The blob followed by the trailer that JUCE's VST3 wrapper appends (its private data: the
    bypass state), as a host stores it. */
juce::MemoryBlock withFrameworkTrailer (const juce::MemoryBlock& blob)
{
    juce::MemoryOutputStream out;
    out.write (blob.getData(), blob.getSize());
    out.writeInt64 (0);
    const auto start = out.getPosition();
    juce::ValueTree privateData ("JUCEPrivateData");
    privateData.setProperty ("Bypass", false, nullptr);
    privateData.writeToStream (out);
    out.writeInt64 ((juce::int64) (out.getPosition() - start));
    out << "JUCEPrivateData";
    return out.getMemoryBlock();
}

juce::AudioBuffer<float> noise (int channels, int frames, int seed)
{
    juce::AudioBuffer<float> audio (channels, frames);
    juce::Random random (seed);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            audio.setSample (c, i, 0.8f * std::exp (-3.0f * (float) i / (float) frames) * (random.nextFloat() * 2.0f - 1.0f));
    return audio;
}

/** Encodes audio with one of JUCE's writers into memory. */
juce::MemoryBlock encode (juce::AudioFormat& format, const juce::AudioBuffer<float>& audio, double rate, int bits,
                          const juce::StringPairArray& metadata = {}, int quality = 0)
{
    juce::MemoryBlock bytes;
    {
        auto* stream = new juce::MemoryOutputStream (bytes, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream, rate, (unsigned int) audio.getNumChannels(), bits, metadata, quality));
        if (writer == nullptr)
        {
            delete stream;
            fuzz::fail ("no " + format.getFormatName().toStdString() + " writer for " + std::to_string (bits) + " bits");
        }
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
    return bytes;
}

void writeStateSeeds()
{
    const auto sample = seedFolder.getChildFile ("seed-snare.wav");
    fuzz::writeNoiseWav (sample, 1200, 2, 48000.0, 4);

    KestroveProcessor processor;
    const auto fresh = stateOf (processor);
    write ("state", "fresh", fresh);
    write ("state", "fresh-trailer", withFrameworkTrailer (fresh));

    processor.setCurrentProgram (9);
    processor.setParameterNotifyingHost ("tune", -4.5f);
    if (processor.loadSample (sample).isNotEmpty())
        fuzz::fail ("the seed sample does not load");
    const auto withSample = stateOf (processor);
    write ("state", "sample", withSample);
    write ("state", "sample-trailer", withFrameworkTrailer (withSample));

    auto xml = juce::AudioProcessor::getXmlFromBinary (withSample.getData(), (int) withSample.getSize());
    xml->setAttribute ("samplePath", seedFolder.getChildFile ("gone.wav").getFullPathName());
    juce::MemoryBlock missing;
    juce::AudioProcessor::copyXmlToBinary (*xml, missing);
    write ("state", "missing", missing);

    juce::XmlElement foreign ("SomeOtherPlugin");
    foreign.setAttribute ("program", 3);
    juce::MemoryBlock other;
    juce::AudioProcessor::copyXmlToBinary (foreign, other);
    write ("state", "foreign", other);
    write ("state", "trailer-alone", withFrameworkTrailer ({}));
}

void writeAudioSeeds()
{
    juce::WavAudioFormat wav;
    write ("wav", "pcm16-stereo.wav", encode (wav, noise (2, 240, 1), 44100.0, 16));
    write ("wav", "pcm24-mono.wav", encode (wav, noise (1, 200, 2), 96000.0, 24));
    write ("wav", "float32.wav", encode (wav, noise (2, 120, 3), 48000.0, 32));
    write ("wav", "pcm8-three.wav", encode (wav, noise (3, 100, 4), 22050.0, 8));
    write ("wav", "bext.wav", encode (wav, noise (1, 100, 5), 48000.0, 16,
                                      juce::WavAudioFormat::createBWAVMetadata ("snare", "kestrove", "ref", juce::Time (0), 0, "")));

    juce::AiffAudioFormat aiff;
    write ("aiff", "pcm16-stereo.aif", encode (aiff, noise (2, 240, 6), 44100.0, 16));
    write ("aiff", "pcm24-mono.aif", encode (aiff, noise (1, 200, 7), 48000.0, 24));

    juce::FlacAudioFormat flac;
    write ("flac", "pcm16-stereo.flac", encode (flac, noise (2, 600, 8), 44100.0, 16));
    write ("flac", "pcm24-mono.flac", encode (flac, noise (1, 400, 9), 48000.0, 24));

    juce::OggVorbisAudioFormat ogg;
    write ("ogg", "mono.ogg", encode (ogg, noise (1, 2000, 10), 22050.0, 16, {}, 0));
    write ("ogg", "stereo.ogg", encode (ogg, noise (2, 2000, 11), 44100.0, 16, {}, 0));

    // No MP3 writer in JUCE: lame encodes a WAV written here.
    for (const auto& [name, channels, rate, bitrate] : { std::tuple<const char*, int, double, const char*> { "mono.mp3", 1, 22050.0, "32" },
                                                        std::tuple<const char*, int, double, const char*> { "stereo.mp3", 2, 44100.0, "64" } })
    {
        const auto source = seedFolder.getChildFile ("lame-source.wav");
        fuzz::writeNoiseWav (source, 2400, channels, rate, 12);
        const auto target = seedFolder.getChildFile ("mp3").getChildFile (name);
        seedFolder.getChildFile ("mp3").createDirectory();

        juce::ChildProcess lame;
        const juce::StringArray command { "lame", "--silent", "-b", bitrate, source.getFullPathName(), target.getFullPathName() };
        if (! lame.start (command) || ! lame.waitForProcessToFinish (60000) || lame.getExitCode() != 0 || ! target.existsAsFile())
            fuzz::fail ("lame could not encode an MP3 seed (scripts/install-deps.sh installs it)");
        source.deleteFile();
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: kestrove-fuzz-seeds <seed folder> <corpus folder>\n");
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    seedFolder = juce::File (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    corpusFolder = juce::File (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    seedFolder.deleteRecursively();
    corpusFolder.deleteRecursively();
    seedFolder.createDirectory();

    writeStateSeeds();
    writeAudioSeeds();

    for (const char* target : { "state", "wav", "aiff", "flac", "ogg", "mp3" })
        corpusFolder.getChildFile (target).createDirectory();

    std::printf ("fuzz seeds written to %s\n", seedFolder.getFullPathName().toRawUTF8());
    return 0;
}
