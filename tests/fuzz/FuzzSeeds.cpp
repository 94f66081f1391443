// Writes the fuzzers' starting points, small and valid, at test time:
//   kestrove-fuzz-seeds <seed folder> <corpus folder>
// <seed folder>/state holds saved states of this build (with and without a sample, a missing
// one, the framework's trailer after it, another plug-in's root); <seed folder>/preset holds
// .vstpreset files (ours, one as a host makes it without a name, another plug-in's class ID and
// another plug-in's state inside); <seed folder>/<format> holds short files written by JUCE's
// encoders (WAV, AIFF, FLAC, Ogg Vorbis) and by lame (MP3), and files that carry every kind of
// chunk, metadata block and tag the readers parse (written by JUCE's encoders with metadata, or
// put together here), so that the structure-aware mutations start from each of them.
// <corpus folder>/<target> is emptied, so that every run starts from the seeds alone.

#include "FuzzSupport.h"
#include "PresetFile.h"
#include "support/CraftedContainers.h"

#include <juce_events/juce_events.h>

#include <cstdio>

#include "Vst3PresetSdk.h"  // last: it renames Steinberg's namespace to the end of this file

namespace
{
// Both folders are set by main before a writer runs. The writers below read only seedFolder; main
// alone uses corpusFolder.
juce::File seedFolder, corpusFolder;

// Stores one seed as <seed folder>/<target>/<name>, making the folder on first use and replacing a
// seed of the same name. The target has to be one of the names main loops over, or the seed gets
// no matching corpus folder.
void write (const juce::String& target, const juce::String& name, const juce::MemoryBlock& bytes)
{
    const auto folder = seedFolder.getChildFile (target);
    folder.createDirectory();
    if (! folder.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize()))
        fuzz::fail ("cannot write a seed in " + folder.getFullPathName().toStdString());
}

// The blob is the one a host would get when it saves the project, so these seeds follow the
// current state format without being kept by hand.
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
    // The zero is written before start is taken, so the length further down counts the value tree
    // alone. The order is blob, eight zero bytes, tree, eight-byte length, then the 15 characters
    // of the name without a terminator: a reader works backwards from the end. An empty blob gives
    // a bare trailer.
    out.writeInt64 (0);
    const auto start = out.getPosition();
    juce::ValueTree privateData ("JUCEPrivateData");
    privateData.setProperty ("Bypass", false, nullptr);
    privateData.writeToStream (out);
    out.writeInt64 ((juce::int64) (out.getPosition() - start));
    out << "JUCEPrivateData";
    return out.getMemoryBlock();
}

// Noise under a decay from 0.8 at the first frame to about 0.04 (0.8 times e^-3) at the last, so
// it stays inside full scale. The same seed gives the same samples on every run. Channels are
// filled one after the other from one generator, so they differ from each other.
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
    // The inner scope matters: destroying the writer finishes the file (a WAV header gets its
    // final sizes then) and destroys the stream, which trims the block to the bytes written.
    // Returning from inside the scope would hand back an unfinished file.
    juce::MemoryBlock bytes;
    {
        auto* stream = new juce::MemoryOutputStream (bytes, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream, rate, (unsigned int) audio.getNumChannels(), bits, metadata, quality));
        if (writer == nullptr)
        {
            // A writer that was created owns the stream and deletes it. When none was created the
            // stream still belongs to this function, so it is deleted here and nowhere else.
            delete stream;
            fuzz::fail ("no " + format.getFormatName().toStdString() + " writer for " + std::to_string (bits) + " bits");
        }
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
    return bytes;
}

// One processor is taken from its fresh state to a loaded sample, so each state has to be captured
// before the next change. The "missing" seed is then made by editing the saved bytes, not the
// processor.
void writeStateSeeds()
{
    // The sample lies in the seed folder itself, outside the target folders, so it is no seed of
    // its own. It is left there because the saved state refers to it.
    const auto sample = seedFolder.getChildFile ("seed-snare.wav");
    fuzz::writeNoiseWav (sample, 1200, 2, 48000.0, 4);

    KestroveProcessor processor;
    const auto fresh = stateOf (processor);
    write ("state", "fresh", fresh);
    write ("state", "fresh-trailer", withFrameworkTrailer (fresh));

    processor.setCurrentProgram (9);
    processor.setParameterNotifyingHost ("tune", -4.5f);
    // loadSample answers with an error text, and an empty one means success. Without this check a
    // failed load would quietly turn the "sample" seeds into states without a sample.
    if (processor.loadSample (sample).isNotEmpty())
        fuzz::fail ("the seed sample does not load");
    const auto withSample = stateOf (processor);
    write ("state", "sample", withSample);
    write ("state", "sample-trailer", withFrameworkTrailer (withSample));

    // Unpacks the saved state, changes the one attribute and packs it again, so this seed differs
    // from "sample" only in its path. No gone.wav is ever written, and main has emptied the
    // folder, so the path leads nowhere.
    auto xml = juce::AudioProcessor::getXmlFromBinary (withSample.getData(), (int) withSample.getSize());
    xml->setAttribute ("samplePath", seedFolder.getChildFile ("gone.wav").getFullPathName());
    juce::MemoryBlock missing;
    juce::AudioProcessor::copyXmlToBinary (*xml, missing);
    write ("state", "missing", missing);

    // Well-formed in JUCE's binary XML form, but with a root tag that is not this plug-in's, so it
    // gets past the unpacking and reaches the check of the root.
    juce::XmlElement foreign ("SomeOtherPlugin");
    foreign.setAttribute ("program", 3);
    juce::MemoryBlock other;
    juce::AudioProcessor::copyXmlToBinary (foreign, other);
    write ("state", "foreign", other);
    write ("state", "trailer-alone", withFrameworkTrailer ({}));
}

// The steps share one processor, and their order decides what each preset holds: fresh, then with
// a sample, then with the sample missing. The host-made preset is taken last and so starts from
// that missing state.
void writePresetSeeds()
{
    const auto sample = seedFolder.getChildFile ("seed-preset-snare.wav");
    fuzz::writeNoiseWav (sample, 1200, 2, 48000.0, 6);

    KestroveProcessor processor;
    write ("preset", "fresh.vstpreset", processor.presetFileContents ("Fresh"));

    processor.setCurrentProgram (5);
    processor.setParameterNotifyingHost ("fills", 25.0f);
    if (processor.loadSample (sample).isNotEmpty())
        fuzz::fail ("the seed sample does not load");
    const auto withSample = processor.presetFileContents ("With sample");
    write ("preset", "sample.vstpreset", withSample);

    // Here the missing sample is set on the processor itself, through its fields, so that
    // presetFileContents writes the preset as it would for a user whose file has gone.
    processor.clearSample();
    processor.missingSamplePath = seedFolder.getChildFile ("gone.wav").getFullPathName();
    processor.sampleMissing = true;
    write ("preset", "missing.vstpreset", processor.presetFileContents ("Missing"));

    // As a host's own browser saves one, with Steinberg's code: the states of the component and
    // the controller (empty here), no name.
    juce::MemoryBlock hostMade;
    {
        auto component = processor.presetComponentState();
        // This stream works directly on component's memory, so component must outlive it; being
        // declared first, it does. owned() takes over the reference that new created, and each
        // stream is released at the end of the scope.
        kestrove_vst3::IPtr<kestrove_vst3::MemoryStream> componentStream =
            kestrove_vst3::owned (new kestrove_vst3::MemoryStream (component.getData(), (kestrove_vst3::TSize) component.getSize()));
        kestrove_vst3::IPtr<kestrove_vst3::MemoryStream> controllerStream = kestrove_vst3::owned (new kestrove_vst3::MemoryStream());
        kestrove_vst3::IPtr<kestrove_vst3::MemoryStream> out = kestrove_vst3::owned (new kestrove_vst3::MemoryStream());
        kestrove_vst3::FUID classId;
        classId.fromString (PresetFile::classIdText);
        if (! kestrove_vst3::Vst::PresetFile::savePreset (out, classId, componentStream, controllerStream))
            fuzz::fail ("Steinberg's code wrote no host-made preset seed");
        // Copies the bytes out while the stream still exists, since its memory goes with it at the
        // closing brace.
        hostMade.append (out->getData(), (size_t) out->getSize());
    }
    write ("preset", "host-made.vstpreset", hostMade);

    // A .vstpreset file starts with four bytes of identifier and four of version, so the class ID
    // begins at byte 8 as 32 characters. The replacement is exactly as long, which leaves every
    // offset in the file valid: only the ID is foreign.
    auto otherClass = withSample;
    std::memcpy (juce::addBytesToPointer (otherClass.getData(), 8), "0123456789ABCDEF0123456789ABCDEF", 32);
    write ("preset", "other-class.vstpreset", otherClass);

    // The reverse of the seed above: the container and class ID are this plug-in's, and only the
    // state inside has another root.
    juce::MemoryBlock foreign;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("SomeOtherPlugin"), foreign);
    write ("preset", "other-state.vstpreset", PresetFile::write (PresetFile::componentStateFor (foreign), "Other"));
}

/** Every metadata chunk JUCE's WAV writer writes: bext, smpl, inst, cue, LIST (INFO, and adtl
    labels, notes and regions), acid, Trkn, axml and iXML. */
juce::StringPairArray wavMetadata()
{
    // The fixed time, in place of the current one, keeps the bext chunk from changing with the
    // moment of the run.
    auto metadata = juce::WavAudioFormat::createBWAVMetadata ("a snare", "kestrove", "ref", juce::Time (0), 0, "");
    // The entries depend on each other. Each Num... value says how many numbered entries are read,
    // so a second cue would need the count 2 and Cue1... keys. The label, note and region all
    // carry the identifier 1, which ties them to the cue point of that identifier.
    for (const auto& [key, value] : { std::pair<const char*, const char*> { "MidiUnityNote", "60" }, { "LowNote", "20" }, { "HighNote", "100" },
                                      { "NumSampleLoops", "1" }, { "Loop0Start", "10" }, { "Loop0End", "90" }, { "Loop0Type", "0" },
                                      { "NumCuePoints", "1" }, { "Cue0Identifier", "1" }, { "Cue0Offset", "10" },
                                      { "NumCueLabels", "1" }, { "CueLabel0Identifier", "1" }, { "CueLabel0Text", "hit" },
                                      { "NumCueNotes", "1" }, { "CueNote0Identifier", "1" }, { "CueNote0Text", "note" },
                                      { "NumCueRegions", "1" }, { "CueRegion0Identifier", "1" }, { "CueRegion0SampleLength", "5" },
                                      { "CueRegion0Text", "region" } })
        metadata.set (key, value);
    // Each of these keys brings in a chunk of its own: INFO, acid, Trkn, axml (from the recording
    // code) and iXML (from the project name). Dropping a key drops its chunk from the seed.
    metadata.set (juce::WavAudioFormat::riffInfoArtist, "Halvorine");
    metadata.set (juce::WavAudioFormat::acidOneShot, "1");
    metadata.set (juce::WavAudioFormat::tracktionLoopInfo, "<LOOPINFO/>");
    metadata.set (juce::WavAudioFormat::internationalStandardRecordingCode, "GBAAA0000001");
    metadata.set (juce::WavAudioFormat::aswgProject, "kestrove");
    return metadata;
}

/** Seeds that carry each kind of chunk, block and tag the readers parse. */
void writeStructuredSeeds()
{
    using namespace crafted;
    // Shared by the crafted files so that their size fields and their samples agree: 200 frames of
    // two bytes make 400 bytes of sound.
    constexpr int frames = 200;

    juce::WavAudioFormat wav;
    write ("wav", "metadata.wav", encode (wav, noise (1, 100, 20), 44100.0, 16, wavMetadata()));
    // Three adtl entries with very short bodies: two bytes for labl, none for note, six for ltxt.
    // That is less than the fixed fields such entries normally begin with, so readers meet the
    // short case from the start.
    const auto labels = chunk ("LIST", text ("adtllabl") + number (2, 4) + number (0, 2) + text ("note") + number (0, 4)
                                           + text ("ltxt") + number (6, 4) + Bytes (6, true));
    write ("wav", "crafted-chunks.wav", wavWith (frames, chunk ("iXML", nestedXml (20)) + chunk ("axml", nestedXml (10)) + labels
                                                             + chunk ("JUNK", Bytes (6, true)) + chunk ("fact", number (frames, 4)),
                                                 chunk ("LIST", text ("INFOISFT") + number (4, 4) + text ("kstv"))));
    // The value 0xffffffff in a 32-bit size field is how RF64 says that the real size is in the
    // ds64 chunk, here 400 bytes.
    write ("wav", "rf64.wav", rf64 (2 * frames, 0xffffffffu, tone (frames)));
    // This LIST claims 0x7ffffff0 bytes and its labl claims eight, though nothing follows the labl
    // header. The file below also gives two different data sizes, 200 against 400 plus the length
    // of this list.
    const auto cutList = chunk ("LIST", text ("adtllabl") + number (8, 4), false, 0x7ffffff0);
    write ("wav", "rf64-sizes-disagree.wav", rf64 (frames, 2 * frames + (juce::uint32) cutList.getSize(), tone (frames) + cutList));

    juce::OggVorbisAudioFormat ogg;
    const auto vorbis = encode (ogg, noise (1, 2000, 21), 22050.0, 16, {}, 0);
    // The fmt body is the plain 16-byte form: tag, channels, rate, bytes per second, block size
    // and bits. Its tag names Ogg Vorbis, so the data chunk holds a whole Ogg stream, whose one
    // channel and 22050 Hz match the fields.
    write ("wav", "vorbis-inside.wav", riff (chunk ("fmt ", number (0x6750, 2) + number (1, 2) + number (22050, 4) + number (8000, 4)
                                                               + number (2, 2) + number (16, 2))
                                             + chunk ("data", vorbis)));

    juce::AiffAudioFormat aiffFormat;
    juce::StringPairArray aiffMetadata;
    for (const auto& [key, value] : { std::pair<const char*, const char*> { "NumCuePoints", "1" }, { "Cue0Identifier", "1" }, { "Cue0Offset", "10" },
                                      { "CueLabel0Text", "hit" }, { "NumCueNotes", "1" }, { "CueNote0TimeStamp", "0" },
                                      { "CueNote0Identifier", "1" }, { "CueNote0Text", "note" }, { "MidiUnityNote", "60" },
                                      { "LowNote", "20" }, { "HighNote", "100" } })
        aiffMetadata.set (key, value);
    write ("aiff", "metadata.aif", encode (aiffFormat, noise (1, 100, 22), 44100.0, 16, aiffMetadata));
    // The final true on chunk and number selects AIFF's big-endian order. MARK holds one marker,
    // number 1 at frame 10, with its name as a length byte and "hit"; COMT holds one comment that
    // points to it. SSND starts with eight zero bytes, its offset and block size, before the
    // samples. ANNO comes after the sound, so a reader must go on past SSND to find it.
    write ("aiff", "crafted-chunks.aif",
           aiff (chunk ("FVER", number (0xa2805140u, 4, true), true) + aiffCommon (frames)
                 + chunk ("cate", number (0, 2), true) + chunk ("cate", number (0, 4) + text ("Percussion"), true)
                 + chunk ("basc", Bytes (54, true), true) + chunk ("NAME", text ("a snare"), true)
                 + chunk ("MARK", number (1, 2, true) + number (1, 2, true) + number (10, 4, true) + number (3, 1) + text ("hit"), true)
                 + chunk ("COMT", number (1, 2, true) + number (0, 4, true) + number (1, 2, true) + number (4, 2, true) + text ("note"), true)
                 + chunk ("SSND", number (0, 8, true) + tone (frames, true), true) + chunk ("ANNO", text ("after"), true)));

    juce::FlacAudioFormat flac;
    const auto encoded = encode (flac, noise (1, 600, 23), 44100.0, 16);
    const auto* bytes = static_cast<const char*> (encoded.getData());
    // The "fLaC" mark, a four-byte block header and the 34 bytes of STREAMINFO: 42 bytes, after
    // which further metadata blocks may be inserted.
    constexpr size_t streamInfoEnd = 4 + 4 + 34;
    // A block header is one type byte and a three-byte big-endian length. The top bit of the type
    // byte marks the last metadata block, and it is clear for every type used here.
    const auto block = [] (int type, const Bytes& body) { return number ((juce::uint64) type, 1) + number (body.getSize(), 3, true) + body; };
    const auto blocks = block (2, text ("kstv") + Bytes (4, true))                                       // APPLICATION
                      + block (3, number (0, 8, true) + number (0, 8, true) + number (4096, 2, true))    // SEEKTABLE
                      + block (4, number (4, 4) + text ("kstv") + number (2, 4) + number (3, 4) + text ("a=b") + number (3, 4) + text ("c=d"))
                      + block (6, number (3, 4, true) + number (9, 4, true) + text ("image/png") + number (0, 4, true) + Bytes (16, true)
                                      + number (0, 4, true))                                              // PICTURE, no data
                      + block (1, Bytes (8, true));                                                      // PADDING
    auto head = Bytes (bytes, streamInfoEnd);
    // If this bit stayed set, a decoder would take the inserted blocks for audio frames. It has to
    // be cleared before head is copied into withBlocks.
    static_cast<juce::uint8*> (head.getData())[4] &= 0x7f;  // STREAMINFO is no longer the last block
    auto withBlocks = head + blocks + Bytes (bytes + streamInfoEnd, encoded.getSize() - streamInfoEnd);
    // Asks the untouched encoding whether STREAMINFO was last. If it was, the mark moves to
    // PADDING, whose header starts 12 bytes (4 of header, 8 of body) before the end of the
    // inserted blocks. If not, the encoder's own later block still carries it.
    if ((static_cast<const juce::uint8*> (encoded.getData())[4] & 0x80) != 0)
        static_cast<juce::uint8*> (withBlocks.getData())[streamInfoEnd + blocks.getSize() - 12] |= 0x80;  // PADDING becomes the last
    write ("flac", "blocks.flac", withBlocks);
    // An ID3v2 header of ten bytes and a body of 16 zeros put the "fLaC" mark at byte 26. ID3
    // sizes use seven bits per byte, which for 16 is the same as the plain number.
    write ("flac", "id3-before.flac", text ("ID3") + number (0x0400, 2, true) + number (0, 1) + number (16, 4, true) + Bytes (16, true) + encoded);

    juce::StringPairArray tags;
    tags.set (juce::OggVorbisAudioFormat::id3title, "a snare");
    tags.set (juce::OggVorbisAudioFormat::id3artist, "Halvorine");
    tags.set (juce::OggVorbisAudioFormat::id3comment, "kestrove");
    write ("ogg", "comments.ogg", encode (ogg, noise (1, 1500, 24), 22050.0, 16, tags, 0));
    // Two complete streams end to end. The second changes both the channel count (1 to 2) and the
    // rate (22050 to 44100 Hz), so a reader cannot rely on what the first one told it.
    write ("ogg", "chained.ogg", encode (ogg, noise (1, 800, 25), 22050.0, 16, {}, 0) + encode (ogg, noise (2, 800, 26), 44100.0, 16, {}, 0));
}

void writeAudioSeeds()
{
    juce::WavAudioFormat wav;
    write ("wav", "pcm16-stereo.wav", encode (wav, noise (2, 240, 1), 44100.0, 16));
    write ("wav", "pcm24-mono.wav", encode (wav, noise (1, 200, 2), 96000.0, 24));
    // At 32 bits JUCE's WAV writer stores floating-point samples, so this covers the float path
    // and not a wider integer one.
    write ("wav", "float32.wav", encode (wav, noise (2, 120, 3), 48000.0, 32));
    // Three channels of one byte make a frame of three bytes, an odd size that the mono and stereo
    // seeds do not give.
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

    writeStructuredSeeds();

    // No MP3 writer in JUCE: lame encodes a WAV written here.
    for (const auto& [name, channels, rate, bitrate] : { std::tuple<const char*, int, double, const char*> { "mono.mp3", 1, 22050.0, "32" },
                                                        std::tuple<const char*, int, double, const char*> { "stereo.mp3", 2, 44100.0, "64" } })
    {
        const auto source = seedFolder.getChildFile ("lame-source.wav");
        fuzz::writeNoiseWav (source, 2400, channels, rate, 12);
        const auto target = seedFolder.getChildFile ("mp3").getChildFile (name);
        // lame writes its output itself and does not go through write(), so the folder has to
        // exist before it starts.
        seedFolder.getChildFile ("mp3").createDirectory();

        juce::ChildProcess lame;
        const juce::StringArray command { "lame", "--silent", "-b", bitrate, source.getFullPathName(), target.getFullPathName() };
        // The checks run in order: lame starts, ends within 60 seconds, reports success and has
        // left a file. The last one catches a run that claims success without output.
        if (! lame.start (command) || ! lame.waitForProcessToFinish (60000) || lame.getExitCode() != 0 || ! target.existsAsFile())
            fuzz::fail ("lame could not encode an MP3 seed (scripts/install-deps.sh installs it)");
        // The WAV was only lame's input, and each later run writes it anew under the same name.
        source.deleteFile();
    }

    // ID3v2 and ID3v1 tags around the frames, and a Xing header from a variable bit rate.
    {
        const auto source = seedFolder.getChildFile ("lame-source.wav");
        fuzz::writeNoiseWav (source, 2400, 1, 22050.0, 13);
        const auto target = seedFolder.getChildFile ("mp3").getChildFile ("tagged-vbr.mp3");
        juce::ChildProcess lame;
        // -V 9 asks for a variable bit rate at the lowest quality, which keeps the file small.
        // --add-id3v2 forces the version 2 tag, which lame may otherwise leave out for a short
        // title and artist. The mp3 folder exists already from the loop above.
        const juce::StringArray command { "lame", "--silent", "-V", "9", "--add-id3v2", "--tt", "a snare", "--ta", "Halvorine",
                                          source.getFullPathName(), target.getFullPathName() };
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

    // JUCE's message system has to be running before the first KestroveProcessor is made and until
    // the last is gone, so this object lives for the rest of main.
    juce::ScopedJuceInitialiser_GUI juce;
    // A relative argument is taken from the working directory, while an absolute path is used as
    // it is.
    seedFolder = juce::File (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    corpusFolder = juce::File (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    // Everything in both folders is deleted, not only earlier seeds, so the arguments must name
    // folders kept for this purpose.
    seedFolder.deleteRecursively();
    corpusFolder.deleteRecursively();
    // Needed before the writers, because their sample files go straight into this folder and not
    // through write(), which would create it.
    seedFolder.createDirectory();

    writeStateSeeds();
    writePresetSeeds();
    writeAudioSeeds();

    // One empty corpus folder for each target, with the same names as the seed folders.
    // createDirectory also makes the parent deleted above.
    for (const char* target : { "state", "preset", "wav", "aiff", "flac", "ogg", "mp3" })
        corpusFolder.getChildFile (target).createDirectory();

    std::printf ("fuzz seeds written to %s\n", seedFolder.getFullPathName().toRawUTF8());
    return 0;
}
