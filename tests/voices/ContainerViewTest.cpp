// A WAV or AIFF reader given the view of a file (its format and its sound, nothing else) must
// take from it exactly what it takes from the whole file: the same channels, rate, sample
// width and format, the same frame count and the same frames. The files come from real
// encoders (sox, JUCE's writers with every metadata chunk they write, oggenc inside a WAV)
// and from hand-made layouts that the walk must follow as the readers do.

#include "VoiceTestSupport.h"
#include "support/CraftedContainers.h"
#include "voices/ContainerView.h"

#include <gtest/gtest.h>

using namespace voicetest;

namespace
{
// Caps what resultOf allocates and decodes per channel. The reader's own length is compared uncut
// in expectSameReading, so a difference beyond the cap still shows.
constexpr int framesCompared = 480000;  ///< the most any test file holds

/** What a reader made of a stream: its header values and its first frames. */
struct ReaderResult
{
    // Stays false when no reader could be made. expectSameReading demands true on both sides, so
    // two failed openings can't pass as equal results.
    bool opened = false;
    // Tells which reader took the stream in the end; for Ogg Vorbis inside a WAV that needn't be
    // the WAV reader.
    juce::String format;
    double sampleRate = 0.0;
    unsigned int channels = 0, bits = 0;
    bool isFloat = false;
    juce::int64 length = 0;
    juce::AudioBuffer<float> frames;
};

// Takes the reader over and destroys it on return, which closes its stream; only copied values
// outlive it. A null reader gives the default result, with opened false and no frames.
ReaderResult resultOf (std::unique_ptr<juce::AudioFormatReader> reader)
{
    ReaderResult result;
    if (reader == nullptr)
        return result;

    result.opened = true;
    result.format = reader->getFormatName();
    result.sampleRate = reader->sampleRate;
    result.channels = reader->numChannels;
    result.bits = reader->bitsPerSample;
    result.isFloat = reader->usesFloatingPointData;
    result.length = reader->lengthInSamples;

    // The clamp works in 64 bits before the cast to int, so a length too big for an int becomes
    // 480000 instead of wrapping, and a negative one becomes 0.
    const auto count = (int) juce::jlimit ((juce::int64) 0, (juce::int64) framesCompared, reader->lengthInSamples);
    // One to eight channels, whatever the header says: the six-channel file has all of its
    // channels compared, and a reader with none still gets a valid buffer.
    result.frames.setSize ((int) juce::jlimit (1u, 8u, reader->numChannels), count);
    // Growing the buffer doesn't zero it. Cleared, frames that a reader leaves untouched compare
    // as silence and not as leftover memory.
    result.frames.clear();
    reader->read (&result.frames, 0, count, 0, true, true);
    return result;
}

// The reference side: the format manager picks the format and opens the file itself, with no view
// in between.
ReaderResult readWhole (juce::AudioFormatManager& formats, const juce::File& file)
{
    return resultOf (std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file)));
}

// The walk over the chunks uses its own stream, and the view gets a second, fresh one, which it
// owns. The checks on the walk's result are EXPECT, since gtest's ASSERT macros can't be used in a
// function that returns a value; the early return below does the stopping.
ReaderResult readThroughView (juce::AudioFormatManager& formats, const juce::File& file)
{
    juce::FileInputStream in (file);
    const auto sound = findContainerSound (in);
    EXPECT_FALSE (sound.refused);
    EXPECT_NE (sound.container, ContainerSound::Container::other);

    // Chosen by extension, because the view is only a stream and has no name for the format
    // manager to go by. Each case's file name must therefore end as its contents require.
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    if (format == nullptr || sound.refused)
        return {};

    // The reader owns the view once it opens; the final true has the view deleted if opening
    // fails, so neither way leaks. Failure yields a null reader, which resultOf turns into an
    // unopened result.
    return resultOf (std::unique_ptr<juce::AudioFormatReader> (
        format->createReaderFor (new ContainerView (std::make_unique<juce::FileInputStream> (file), sound), true)));
}

// Samples are compared for exact equality, without tolerance: both sides decode the same bytes, so
// even a tiny difference means that the view changed the format or shifted the sound.
void expectSameReading (const ReaderResult& view, const ReaderResult& whole)
{
    ASSERT_TRUE (whole.opened);
    ASSERT_TRUE (view.opened);
    EXPECT_EQ (view.format, whole.format);
    EXPECT_EQ (view.sampleRate, whole.sampleRate);
    EXPECT_EQ (view.channels, whole.channels);
    EXPECT_EQ (view.bits, whole.bits);
    EXPECT_EQ (view.isFloat, whole.isFloat);
    EXPECT_EQ (view.length, whole.length);
    // These two must stop the comparison, since the loop below indexes the view's buffer by the
    // whole file's channel and frame counts.
    ASSERT_EQ (view.frames.getNumChannels(), whole.frames.getNumChannels());
    ASSERT_EQ (view.frames.getNumSamples(), whole.frames.getNumSamples());
    for (int c = 0; c < whole.frames.getNumChannels(); ++c)
        for (int i = 0; i < whole.frames.getNumSamples(); ++i)
            ASSERT_EQ (view.frames.getSample (c, i), whole.frames.getSample (c, i)) << "channel " << c << ", frame " << i;
}

float noiseAt (int channel, int frame)
{
    // Deterministic, loud from the start and different on every channel.
    const auto x = (juce::uint32) frame * 2654435761u + (juce::uint32) channel * 40503u;
    // The upper 24 bits of the hash fit a float exactly and give 0 to just under 1, so the value
    // runs from -0.4 to just under 0.4 before the decay. Channel 0, frame 0 hashes to 0 and gives
    // -0.4; at frame 6000 the decay factor is still about 0.74.
    return 0.8f * ((float) (x >> 8) / (float) (1u << 24) - 0.5f) * std::exp (-(float) frame / 20000.0f);
}

/** Writes audio with one of JUCE's writers and the metadata it writes as chunks. */
void writeWithJuce (juce::AudioFormat& format, const juce::File& file, int channels, int bits,
                    const juce::StringPairArray& metadata)
{
    constexpr int frames = 6000;
    juce::AudioBuffer<float> audio (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            audio.setSample (c, i, noiseAt (c, i));

    // JUCE's FileOutputStream appends to a file that exists, so an old one has to go first.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    // The writer takes the stream over only if it is made. Until that is checked the unique_ptr
    // keeps it, so a null writer leaks nothing; after the check it must let go, or the stream
    // would be deleted twice.
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), 44100.0, (unsigned int) channels, bits, metadata, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    // The writer completes the header when it is destroyed at the end of this function, so the
    // file is ready to read only after the return.
    writer->writeFromAudioSampleBuffer (audio, 0, frames);
}

/** Every metadata chunk JUCE's WAV writer writes: bext, smpl, inst, cue, LIST (INFO and adtl
    labels, notes and regions), acid, Trkn, axml and iXML. */
juce::StringPairArray wavMetadata()
{
    // A fixed time and not the current one, so the chunk doesn't depend on when the test runs.
    auto metadata = juce::WavAudioFormat::createBWAVMetadata ("a snare", "kestrove", "ref", juce::Time (0), 0, "");
    metadata.set ("MidiUnityNote", "60");
    // JUCE's writer looks up numbered entries from 0 to one below their count, here and for the
    // cue points, labels, notes and regions. Adding an entry means raising its count too.
    metadata.set ("NumSampleLoops", "1");
    metadata.set ("Loop0Start", "100");
    metadata.set ("Loop0End", "900");
    metadata.set ("Loop0Type", "0");
    metadata.set ("LowNote", "20");
    metadata.set ("HighNote", "100");
    metadata.set ("NumCuePoints", "2");
    metadata.set ("Cue0Identifier", "1");
    metadata.set ("Cue0Offset", "10");
    metadata.set ("Cue1Identifier", "2");
    metadata.set ("Cue1Offset", "20");
    // Labels, notes and regions refer to a cue point by its identifier, not its index: the label
    // and the region belong to cue 1, at offset 10, and the note to cue 2, at offset 20.
    metadata.set ("NumCueLabels", "1");
    metadata.set ("CueLabel0Identifier", "1");
    metadata.set ("CueLabel0Text", "hit");
    metadata.set ("NumCueNotes", "1");
    metadata.set ("CueNote0Identifier", "2");
    metadata.set ("CueNote0Text", "a longer note of odd length");
    metadata.set ("NumCueRegions", "1");
    metadata.set ("CueRegion0Identifier", "1");
    metadata.set ("CueRegion0SampleLength", "50");
    metadata.set ("CueRegion0Text", "region");
    metadata.set (juce::WavAudioFormat::riffInfoArtist, "Halvorine");
    metadata.set (juce::WavAudioFormat::riffInfoComment, "odd");
    metadata.set (juce::WavAudioFormat::acidOneShot, "1");
    metadata.set (juce::WavAudioFormat::acidRootNote, "1");
    metadata.set (juce::WavAudioFormat::acidBeats, "4");
    // This entry leads to the Trkn chunk, the recording code to axml and the project to iXML. The
    // case that uses this metadata lists all three in chunksHeld, so a key that the writer ignored
    // would fail there.
    metadata.set (juce::WavAudioFormat::tracktionLoopInfo, "<LOOPINFO/>");
    metadata.set (juce::WavAudioFormat::internationalStandardRecordingCode, "GBAAA0000001");
    metadata.set (juce::WavAudioFormat::aswgProject, "kestrove");
    return metadata;
}

/** AIFF metadata JUCE's writer writes: markers (MARK), comments (COMT) and INST. */
juce::StringPairArray aiffMetadata()
{
    juce::StringPairArray metadata;
    metadata.set ("NumCuePoints", "1");
    metadata.set ("Cue0Identifier", "1");
    metadata.set ("Cue0Offset", "10");
    metadata.set ("CueLabel0Text", "hit");
    metadata.set ("NumCueNotes", "1");
    metadata.set ("CueNote0TimeStamp", "0");
    // Matches Cue0Identifier, which ties the comment to the marker.
    metadata.set ("CueNote0Identifier", "1");
    metadata.set ("CueNote0Text", "odd");
    metadata.set ("MidiUnityNote", "60");
    metadata.set ("LowNote", "20");
    metadata.set ("HighNote", "100");
    return metadata;
}

struct ViewCase
{
    const char* what;
    // Does three jobs: it is the file's name in the scratch folder, its extension picks the format
    // in readThroughView, and the test's own name is built from it. It must stay unique once
    // hyphens have become underscores.
    const char* name;
    // A plain function pointer, so the lambdas can't capture. They return void, which lets them
    // use ASSERT macros. The file to write comes first here, whereas sox() takes the source first.
    void (*make) (const juce::File& file, const juce::File& source);
    std::vector<const char*> chunksHeld {};  ///< chunk IDs the file must hold, to be sure the case shows what it says
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of ViewCase;
// failures then name the case in words.
void PrintTo (const ViewCase& c, std::ostream* out) { *out << c.what; }

// The options go between the two file names because sox applies format options to the file that
// follows them: the output is converted, and the source is read by its own header.
void sox (const juce::File& source, const juce::File& file, const juce::StringArray& options)
{
    juce::StringArray command { "sox", source.getFullPathName() };
    command.addArray (options);
    command.add (file.getFullPathName());
    runTool (command);
}

// A failed ASSERT leaves only this function, not the test; the test's own check that the file
// exists is what stops it.
void save (const juce::File& file, const crafted::Bytes& bytes)
{
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
}

using namespace crafted;

// In each entry f is the file to make and s the common source. The sox and Ogg entries convert s;
// the others ignore it and make their own sound.
const ViewCase viewCases[] = {
    { "sox, 8-bit", "u8.wav", [] (const juce::File& f, const juce::File& s) { sox (s, f, { "-b", "8" }); } },
    { "sox, 16-bit", "s16.wav", [] (const juce::File& f, const juce::File& s) { sox (s, f, { "-b", "16" }); } },
    { "sox, 24-bit, extensible", "s24.wav", [] (const juce::File& f, const juce::File& s) { sox (s, f, { "-b", "24" }); } },
    { "sox, 32-bit integer", "s32.wav", [] (const juce::File& f, const juce::File& s) { sox (s, f, { "-b", "32", "-e", "signed-integer" }); } },
    { "sox, 32-bit float with fact", "f32.wav", [] (const juce::File& f, const juce::File& s) { sox (s, f, { "-b", "32", "-e", "floating-point" }); }, { "fact" } },
    { "sox, six channels, extensible", "six.wav", [] (const juce::File& f, const juce::File& s) { sox (s, f, { "-b", "24", "-c", "6" }); } },
    { "sox, 96 kHz with an INFO comment", "comment.wav", [] (const juce::File& f, const juce::File& s) { sox (s, f, { "--comment", "a snare", "-r", "96000" }); } },
    { "sox, AIFF 8-bit", "s8.aif", [] (const juce::File& f, const juce::File& s) { sox (s, f, { "-b", "8" }); } },
    { "sox, AIFF 16-bit", "s16.aif", [] (const juce::File& f, const juce::File& s) { sox (s, f, { "-b", "16" }); } },
    { "sox, AIFF 24-bit", "s24.aif", [] (const juce::File& f, const juce::File& s) { sox (s, f, { "-b", "24" }); } },
    { "sox, AIFF 32-bit", "s32.aif", [] (const juce::File& f, const juce::File& s) { sox (s, f, { "-b", "32" }); } },
    { "sox, AIFC float", "f32.aif", [] (const juce::File& f, const juce::File& s) { sox (s, f, { "-t", "aifc", "-e", "floating-point" }); } },
    { "sox, AIFC integer", "aifc.aif", [] (const juce::File& f, const juce::File& s) { sox (s, f, { "-t", "aifc", "-b", "16" }); } },
    { "JUCE, WAV 24-bit with every metadata chunk", "juce-meta.wav",
      [] (const juce::File& f, const juce::File&) { juce::WavAudioFormat wav; writeWithJuce (wav, f, 2, 24, wavMetadata()); },
      { "bext", "smpl", "inst", "cue ", "LIST", "labl", "note", "ltxt", "acid", "Trkn", "axml", "iXML" } },
    { "JUCE, WAV 32-bit float", "juce-float.wav",
      [] (const juce::File& f, const juce::File&) { juce::WavAudioFormat wav; writeWithJuce (wav, f, 1, 32, {}); } },
    { "JUCE, AIFF 16-bit with every metadata chunk", "juce-meta.aif",
      [] (const juce::File& f, const juce::File&) { juce::AiffAudioFormat aiff; writeWithJuce (aiff, f, 2, 16, aiffMetadata()); },
      { "MARK", "COMT", "INST" } },
    { "AIFF with basc, cate, NAME and FVER chunks", "apple.aif",
      [] (const juce::File& f, const juce::File&) {
          // 18 bytes of fields and 66 zeros, 84 in all.
          const auto basc = chunk ("basc", number (1, 4, true) + number (4, 4, true) + number (60, 2, true) + number (0, 2, true)
                                               + number (4, 2, true) + number (4, 2, true) + number (0, 2, true) + Bytes (66, true), true);
          // 4 bytes, 10 of text and 40 zeros, 54 in all.
          const auto cate = chunk ("cate", number (0, 4) + text ("Percussion") + Bytes (40, true), true);
          // The sound sits in the middle, with chunks on both sides. NAME holds 7 bytes, and IFF
          // chunks start at even offsets, so a walk must step over 8 to find SSND.
          save (f, aiff (chunk ("FVER", number (0xa2805140u, 4, true), true) + aiffCommon (2000) + basc + cate
                         + chunk ("NAME", text ("a snare"), true) + chunk ("SSND", number (0, 8, true) + tone (2000, true), true)
                         + chunk ("ANNO", text ("after"), true)));
      },
      { "FVER", "basc", "cate", "NAME" } },
    // Layouts the walk must follow as the readers do.
    { "an odd-sized chunk before an odd-sized data chunk", "odd.wav",
      [] (const juce::File& f, const juce::File&) {
          // JUNK holds 3 bytes and data 17, one for each 8-bit mono frame. A walk that forgot the
          // pad byte after JUNK would look for the format chunk one byte early.
          const auto eightBit = chunk ("fmt ", number (1, 2) + number (1, 2) + number (8000, 4) + number (8000, 4) + number (1, 2) + number (8, 2));
          save (f, riff (chunk ("JUNK", text ("odd")) + eightBit + chunk ("data", text ("\x10\x70\x90\xf0\x20\x60\xa0\xe0\x30\x50\xb0\xd0\x40\x48\xc0\xc8\x7f"))));
      } },
    { "a format chunk of 18 bytes and data before a fact chunk", "cb.wav",
      [] (const juce::File& f, const juce::File&) {
          // The usual 16 bytes of PCM fields and a 2-byte extension size of 0. The byte rate of
          // 96000 is 48000 frames of 2 bytes each.
          const auto format = chunk ("fmt ", number (1, 2) + number (1, 2) + number (48000, 4) + number (96000, 4) + number (2, 2) + number (16, 2) + number (0, 2));
          save (f, riff (format + chunk ("data", tone (2000)) + chunk ("fact", number (2000, 4))));
      } },
    { "a data chunk claiming more than the file holds", "cut.wav",
      [] (const juce::File& f, const juce::File&) { save (f, riff (wavFormat() + chunk ("data", tone (2000), false, 100000))); } },
    { "RF64 with its sizes in ds64", "rf64.wav",
      [] (const juce::File& f, const juce::File&) { const auto sound = tone (2000); save (f, rf64 (sound.getSize(), 0xffffffffu, sound)); } },
    { "RF64 whose ds64 claims more than the file holds", "rf64-cut.wav",
      [] (const juce::File& f, const juce::File&) { save (f, rf64 (1ull << 40, 0xffffffffu, tone (2000))); } },
    { "AIFF whose sound chunk comes before COMM", "ssnd-first.aif",
      [] (const juce::File& f, const juce::File&) {
          // When SSND comes by, the channels, width and frame count aren't known yet, so its place
          // has to be kept until COMM is found behind it.
          save (f, aiff (chunk ("SSND", number (0, 8, true) + tone (2000, true), true) + aiffCommon (2000)));
      } },
    { "AIFF whose sound starts after an offset", "offset.aif",
      [] (const juce::File& f, const juce::File&) {
          // SSND begins with an offset and a block size of 4 bytes each. An offset of 20 bytes
          // skips 10 mono 16-bit frames of the 2000, which leaves the 1990 that COMM states.
          save (f, aiff (aiffCommon (1990) + chunk ("SSND", number (20, 4, true) + number (0, 4, true) + tone (2000, true), true)));
      } },
    { "AIFF whose COMM claims fewer frames than SSND holds", "short.aif",
      [] (const juce::File& f, const juce::File&) { save (f, aiff (aiffCommon (500) + chunk ("SSND", number (0, 8, true) + tone (1000, true), true))); } },
    { "Ogg Vorbis inside a WAV", "vorbis.wav",
      [] (const juce::File& f, const juce::File& s) {
          const auto ogg = f.getSiblingFile ("inner.ogg");
          runTool ({ "oggenc", "--quiet", "-q", "4", "-o", ogg.getFullPathName(), s.getFullPathName() });
          juce::MemoryBlock stream;
          ASSERT_TRUE (ogg.loadFileAsData (stream));
          // On this format tag JUCE's WAV reader hands the data chunk's contents to its Ogg Vorbis
          // reader.
          constexpr juce::uint64 vorbisMode2 = 0x6750;
          const auto format = chunk ("fmt ", number (vorbisMode2, 2) + number (2, 2) + number (44100, 4) + number (16000, 4) + number (4, 2) + number (16, 2));
          // The LIST chunk puts bytes that are no Ogg page right behind the stream in the whole
          // file.
          save (f, riff (format + chunk ("data", stream) + chunk ("LIST", text ("INFOISFTxxxx"))));
      } },
};

class ContainerViews : public testing::TestWithParam<ViewCase>
{
};
} // namespace

TEST_P (ContainerViews, TheReaderTakesFromTheViewExactlyWhatItTakesFromTheFile)
{
    const auto& c = GetParam();
    ScratchFolder scratch;
    const auto source = scratch.file ("source.wav");
    writeWav (source, 44100.0, 2, 9000, 16, [] (int channel, int i) { return noiseAt (channel, i); });

    // The name carries the extension that both ways of opening rely on.
    const auto file = scratch.file (c.name);
    c.make (file, source);
    ASSERT_TRUE (file.existsAsFile());

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    // Built with an explicit size, as the bytes hold zeros. The search is for the ID's bytes
    // anywhere in the file, which also finds chunks nested in a LIST, such as labl.
    const std::string held (static_cast<const char*> (bytes.getData()), bytes.getSize());
    for (const auto* id : c.chunksHeld)
        EXPECT_NE (held.find (id), std::string::npos) << "no " << id << " chunk";

    // One manager serves both readings, so they choose from the same formats. Each reading opens
    // its own streams, so it doesn't matter which argument is evaluated first.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    expectSameReading (readThroughView (formats, file), readWhole (formats, file));
}

// gtest wants unique names of letters, digits and underscores: juce-meta.wav becomes
// juce_meta_wav. The extension is kept because s16.wav and s16.aif would otherwise collide. The
// unchecked File constructor is used since these are bare names, and JUCE's ordinary one asserts
// on a relative path.
INSTANTIATE_TEST_SUITE_P (Files, ContainerViews, testing::ValuesIn (viewCases),
                          [] (const testing::TestParamInfo<ViewCase>& param)
                          { return juce::File::createFileWithoutCheckingPath (param.param.name).getFileNameWithoutExtension()
                                       .replaceCharacter ('-', '_').toStdString()
                                 + "_" + juce::File::createFileWithoutCheckingPath (param.param.name).getFileExtension().substring (1).toStdString(); });
