/*
 * Gives the fuzz targets their setup and their verdicts on a processor. A target starts JUCE,
 * takes a snapshot before the input and compares it with another after a refusal; after an
 * accepted input it runs the parameter check and a short render. isOurState judges a blob without
 * asking the processor, so the two opinions can be compared. The checks on a processor report
 * through fail, which never returns, so code after them can rely on the rule.
 */
#include "FuzzSupport.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace fuzz
{
void initialiseJuce()
{
    // Left alive on purpose: the fuzzer ends the process with exit() from any point.
    static auto* juce = new juce::ScopedJuceInitialiser_GUI();
    (void) juce;
}

juce::File scratchFolder()
{
    static const juce::File folder = []
    {
        auto made = juce::File::getSpecialLocation (juce::File::tempDirectory)
                        .getChildFile ("kestrove-fuzz-" + juce::String ((int) getpid()));
        made.createDirectory();
        return made;
    }();
    return folder;
}

// The envelope falls from 0.7 at the first frame to about 0.7 * exp(-4) = 0.013 at the last,
// whatever the length. The same seed gives the same samples.
void writeNoiseWav (const juce::File& file, int frames, int channels, double sampleRate, int seed)
{
    juce::AudioBuffer<float> audio (channels, frames);
    juce::Random random (seed);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            audio.setSample (c, i, 0.7f * std::exp (-4.0f * (float) i / (float) frames) * (random.nextFloat() * 2.0f - 1.0f));

    // A JUCE file stream appends to a file that exists, so an old one has to go first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) channels, 16, {}, 0));
    if (writer == nullptr)
        fail ("cannot write " + file.getFullPathName().toStdString());
    // The writer owns the stream from here on; without the release both would delete it.
    stream.release();
    writer->writeFromAudioSampleBuffer (audio, 0, frames);
}

// Samples compare by address, not by content, so the same audio in a new record counts as a
// change.
bool Snapshot::operator== (const Snapshot& other) const
{
    return parameterBits == other.parameterBits && program == other.program && published == other.published
        && retired == other.retired && missingPath == other.missingPath && missing == other.missing;
}

// Call it on the later snapshot with the earlier one as argument: program 2 followed by 4 reads
// "program 2 became 4".
std::string Snapshot::differenceFrom (const Snapshot& other) const
{
    std::string text;
    for (size_t i = 0; i < parameterBits.size() && i < other.parameterBits.size(); ++i)
        if (parameterBits[i] != other.parameterBits[i])
            text += "parameter " + std::to_string (i) + " changed; ";
    if (program != other.program)
        text += "program " + std::to_string (other.program) + " became " + std::to_string (program) + "; ";
    if (published != other.published)
        text += "the published sample changed; ";
    if (retired != other.retired)
        text += "the retired samples changed; ";
    if (missingPath != other.missingPath || missing != other.missing)
        text += "the missing-sample state changed; ";
    return text;
}

Snapshot snapshot (KestroveProcessor& processor)
{
    Snapshot shot;
    for (auto* parameter : processor.getParameters())
    {
        // Comparing bits is stricter than comparing floats: 0.0 and -0.0 differ, while a NaN
        // equals itself.
        const float value = parameter->getValue();
        juce::uint32 bits;
        std::memcpy (&bits, &value, sizeof (bits));
        shot.parameterBits.push_back (bits);
    }
    shot.program = processor.getCurrentProgram();
    shot.published = std::atomic_load (&processor.publishedSample).get();
    for (const auto& record : processor.retiredSamples)
        shot.retired.push_back (record.get());
    shot.missingPath = processor.missingSamplePath;
    shot.missing = processor.sampleMissing;
    return shot;
}

void fail (const std::string& why)
{
    std::fprintf (stderr, "\n*** Kestrove fuzz check failed: %s\n", why.c_str());
    std::fflush (stderr);
    std::abort();
}

void checkParametersAreLegal (KestroveProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        const float plain = processor.parameters.getRawParameterValue (ranged->paramID)->load();
        const auto& range = ranged->getNormalisableRange();
        // A value is on its grid when the trip to 0..1 and back returns it exactly; one between
        // two steps comes back snapped.
        if (! std::isfinite (plain) || plain < range.start || plain > range.end
            || ranged->convertFrom0to1 (ranged->convertTo0to1 (plain)) != plain)
            fail ("parameter " + ranged->paramID.toStdString() + " holds " + std::to_string (plain));
    }

    if (! juce::isPositiveAndBelow (processor.getCurrentProgram(), processor.getNumPrograms()))
        fail ("program index " + std::to_string (processor.getCurrentProgram()));

    if (processor.sampleMissing && std::atomic_load (&processor.publishedSample) != nullptr)
        fail ("a loaded and a missing sample at once");
    // The flag must be set exactly when there is a path, so equal values here mean a
    // contradiction.
    if (processor.sampleMissing == processor.missingSamplePath.isEmpty())
        fail ("the missing flag and the missing path disagree");
}

bool isOurState (const void* data, int size)
{
    if (size <= 8 || juce::ByteOrder::littleEndianInt (data) != 0x21324356u)
        return false;

    const auto stored = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    const auto* text = static_cast<const char*> (data) + 8;
    // A length beyond the blob is cut to what is there: 20 bytes claiming 100 give 12. A stored
    // length with its top bit set is negative as an int, and the next test refuses it before the
    // text is read.
    const int length = juce::jmin (size - 8, stored);
    if (stored <= 0 || ! juce::CharPointer_UTF8::isValidString (text, length))
        return false;

    // Starting at 1 lets a declaration at offset 0 pass, and the bound keeps text[i + 1] inside
    // the text.
    for (int i = 1; i + 1 < length && text[i] != 0; ++i)
        if (text[i] == '<' && text[i + 1] == '?')
            return false;

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, size);
    return xml != nullptr && xml->hasTagName ("Kestrove");
}

void playAndCheck (KestroveProcessor& processor)
{
    constexpr int blockSize = 256;
    static juce::AudioBuffer<float> buffer (2, blockSize);
    static juce::MidiBuffer midi;

    // Only the first of the six blocks carries a note-on, so the 1536 frames cover its start and
    // what follows.
    for (int block = 0; block < 6; ++block)
    {
        midi.clear();
        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
        processor.processBlock (buffer, midi);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
            {
                const float x = buffer.getSample (channel, i);
                if (! std::isfinite (x) || std::fpclassify (x) == FP_SUBNORMAL || std::abs (x) > 0.966f)
                    fail ("output sample " + std::to_string (x));
            }
    }
}
} // namespace fuzz
