// libFuzzer target: loadSample with any bytes in a file of one format's extension (the build
// makes one target per format, KESTROVE_FUZZ_EXTENSION). A file that is refused must leave
// the sample, the missing-sample state and every parameter exactly as they were, with one of
// the loader's three messages; a file that loads must give a well-formed record that plays
// finite audio. No load may take more than a second. Mutations keep the inputs' chunks, blocks
// and pages whole (StructuredMutator), so that they reach the readers behind the chunk walk.

#include "FuzzSupport.h"
#include "StructuredMutator.h"

#include <chrono>

#include <cstddef>
#include <cstdint>

namespace
{
constexpr float baselineSnareType = 3.0f;  // "Clap": a successful load must switch it
constexpr double longestLoadSeconds = 1.0;  // a load that takes longer stalls the host's message thread

struct Baseline
{
    KestroveProcessor* processor = nullptr;
    std::shared_ptr<KestroveSampleData> record;
    juce::File input;
};

Baseline& baseline()
{
    static Baseline made = []
    {
        fuzz::initialiseJuce();
        Baseline b;
        b.processor = new KestroveProcessor();  // alive to the end, like JUCE
        b.processor->setRandomSeed (1);
        b.processor->prepareToPlay (48000.0, 256);

        const auto sample = fuzz::scratchFolder().getChildFile ("baseline.wav");
        fuzz::writeNoiseWav (sample, 1500, 1, 44100.0, 9);
        if (b.processor->loadSample (sample).isNotEmpty())
            fuzz::fail ("the baseline sample does not load");
        b.processor->setParameterNotifyingHost ("snareType", baselineSnareType);
        b.record = std::atomic_load (&b.processor->publishedSample);
        b.input = fuzz::scratchFolder().getChildFile (juce::String ("input") + KESTROVE_FUZZ_EXTENSION);
        return b;
    }();
    return made;
}

void checkRecord (const KestroveSampleData& record, const juce::File& file)
{
    const auto& buffer = record.buffer;
    if (buffer.getNumChannels() != 2 || buffer.getNumSamples() < 16)
        fuzz::fail ("record of " + std::to_string (buffer.getNumChannels()) + " channels, "
                    + std::to_string (buffer.getNumSamples()) + " frames");
    if (! std::isfinite (record.sampleRate) || record.sampleRate <= 0.0 || record.sampleRate > 768000.0)
        fuzz::fail ("record at " + std::to_string (record.sampleRate) + " Hz");
    if ((double) buffer.getNumSamples() > record.sampleRate * 10.0 + 1.0)
        fuzz::fail ("record longer than ten seconds");
    if (record.name != file.getFileName() || record.path != file.getFullPathName())
        fuzz::fail ("record named " + record.name.toStdString());

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float x = buffer.getSample (channel, i);
            if (! std::isfinite (x) || std::abs (x) > 1.0f + 1.0e-6f)
                fuzz::fail ("record sample " + std::to_string (x));
        }
}

bool isLoaderMessage (const juce::String& message, const juce::String& name)
{
    return message == "Couldn't read " + name || message == name + " is empty" || message == name + " is silent";
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);
extern "C" std::size_t LLVMFuzzerCustomMutator (std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned int seed);

extern "C" std::size_t LLVMFuzzerCustomMutator (std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned int seed)
{
    return fuzz::mutateStructured (data, size, maxSize, seed);
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    (void) baseline();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& b = baseline();
    auto& processor = *b.processor;

    if (! b.input.replaceWithData (data, size))
        fuzz::fail ("cannot write the input file");

    const auto before = fuzz::snapshot (processor);
    const auto start = std::chrono::steady_clock::now();
    const auto message = processor.loadSample (b.input);
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    if (seconds > longestLoadSeconds)
        fuzz::fail ("the load took " + std::to_string (seconds) + " s");

    if (message.isNotEmpty())
    {
        if (! isLoaderMessage (message, b.input.getFileName()))
            fuzz::fail ("unexpected message: " + message.toStdString());
        const auto after = fuzz::snapshot (processor);
        if (! (after == before))
            fuzz::fail ("a refused file changed the state: " + after.differenceFrom (before));
        return 0;
    }

    const auto record = std::atomic_load (&processor.publishedSample);
    if (record == nullptr || record.get() == before.published)
        fuzz::fail ("a successful load published nothing new");
    checkRecord (*record, b.input);
    if (processor.readParameter ("snareType") != 6.0f || processor.sampleMissing || processor.missingSamplePath.isNotEmpty())
        fuzz::fail ("a successful load left the snare type or the missing state behind");

    fuzz::playAndCheck (processor);

    // Back to the baseline for the next input.
    processor.publishSample (b.record);
    processor.setParameterNotifyingHost ("snareType", baselineSnareType);
    return 0;
}
