#include "EditorScreenshot.h"
#include "HostedPlugin.h"
#include "PresetFile.h"
#include "SampleIntake.h"
#include "engine/BuildMidiFile.h"
#include "engine/BuildValues.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <map>

/** kestrove-render: loads a .vst3 bundle the way a DAW does and renders one build offline.

    Every failure prints one line on stderr and exits non-zero, so scripts can rely on it.
*/
namespace
{
constexpr double tailSeconds = 3.0;  ///< rendered after the note ends, for the hits and reverb to ring out

/** The plug-in plays a host's tempo only above this; at it or below it plays at its fallback. */
constexpr double fallbackFromTempo = 20.0;
constexpr double fallbackTempo = 140.0;
constexpr double highestTempo = 999.0;

struct Options
{
    juce::File bundle { juce::String (KESTROVE_DEFAULT_BUNDLE) };
    juce::String program;
    juce::StringPairArray settings;
    juce::StringArray settingOrder;
    double bpm = 140.0;
    int note = 60;
    int velocity = 110;
    double holdSeconds = -1.0;    ///< negative: the build's own length at the given tempo
    double lengthSeconds = -1.0;  ///< negative: hold plus the tail
    double sampleRate = 48000.0;
    int blockSize = 512;
    juce::File outFile;
    juce::File midiOutFile;
    juce::File stateIn;
    juce::File stateOut;
    juce::File presetOut;
    juce::File sample;
    juce::File editorPng;
    double editorZoom = 0.0;  ///< percent; 0: the size the editor opens at by itself
    bool info = false;
    bool help = false;
};

const char* usageText =
    "usage: kestrove-render [BUNDLE.vst3] [options]\n"
    "  --program N|NAME     select a factory program by index or name\n"
    "  --set ID=VALUE       set a parameter to a plain value (repeatable; choices by index or name)\n"
    "  --bpm BPM            host tempo, above 20 up to 999 (default 140); the plug-in plays\n"
    "                       tempos of 20 or below at 140\n"
    "  --note N             MIDI note 0-127 (default 60)\n"
    "  --velocity V         MIDI velocity 1-127 (default 110)\n"
    "  --hold SECONDS       how long the note is held (default: the build's length)\n"
    "  --length SECONDS     total render length (default: hold + 3 s)\n"
    "  --sample-rate HZ     (default 48000)\n"
    "  --block N            host block size (default 512)\n"
    "  --out FILE.wav       write a 24-bit WAV (default out/kestrove-render.wav, unless only\n"
    "                       --midi-out is given)\n"
    "  --midi-out FILE.mid  write the build's hits as a MIDI file, as the editor's MIDI drag does\n"
    "  --state-in FILE      restore a saved state before rendering: a file of --state-out, the\n"
    "                       plug-in's state as a VST3 host saves it (*.vst3state), or a\n"
    "                       .vstpreset file (ours, or one a host made from its stored state)\n"
    "  --state-out FILE     save the state after rendering\n"
    "  --preset-out FILE.vstpreset\n"
    "                       save the settings after rendering as a VST3 preset, the file the\n"
    "                       editor's \"Save preset...\" writes (named after the file)\n"
    "  --sample FILE        load a sample as \"Load...\" does (same refusals, same messages)\n"
    "  --editor-png FILE    open the editor in a window on $DISPLAY (a private Xvfb when it is\n"
    "                       unset) at the --bpm tempo and save a PNG screenshot; renders only\n"
    "                       what --out and --midi-out ask for\n"
    "  --zoom PERCENT       with --editor-png: the editor's size, 75 to 200 (as if the project\n"
    "                       had been saved at that size; default: the size it opens at)\n"
    "  --info               print what a host sees and exit\n";

[[noreturn]] void fail (const juce::String& message)
{
    std::cerr << "kestrove-render: " << message << std::endl;
    std::exit (1);
}

/** The number a text spells; stops the tool for one that spells none. */
double readNumber (const juce::String& option, const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("+-.0123456789eE"))
        fail ("bad value '" + text + "' for " + option + " (a number is needed)");

    return trimmed.getDoubleValue();
}

double parseNumber (const juce::String& option, const juce::String& text, double minimum, double maximum)
{
    const double value = readNumber (option, text);
    if (! std::isfinite (value) || value < minimum || value > maximum)
        fail ("bad value '" + text + "' for " + option + " (allowed: " + juce::String (minimum) + " to " + juce::String (maximum) + ")");

    return value;
}

int parseInteger (const juce::String& option, const juce::String& text, int minimum, int maximum)
{
    const auto trimmed = text.trim();
    const auto digits = trimmed.startsWithChar ('+') ? trimmed.substring (1) : trimmed;
    if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || digits.length() > 9)
        fail ("bad value '" + text + "' for " + option + " (a whole number from " + juce::String (minimum) + " to "
              + juce::String (maximum) + " is needed)");

    return (int) parseNumber (option, digits, minimum, maximum);
}

/** A tempo the plug-in plays as given: above its fallback threshold. */
double parseTempo (const juce::String& option, const juce::String& text)
{
    const double bpm = readNumber (option, text);
    if (! (bpm > fallbackFromTempo && bpm <= highestTempo))  // a NaN or an infinity too
        fail ("bad value '" + text + "' for " + option + " (the plug-in plays tempos above " + juce::String (fallbackFromTempo)
              + " BPM, up to " + juce::String (highestTempo) + " here; at " + juce::String (fallbackFromTempo)
              + " or below it plays at " + juce::String (fallbackTempo) + ")");
    return bpm;
}

Options parseArguments (const juce::StringArray& args)
{
    Options options;
    bool bundleGiven = false;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        auto next = [&]() -> juce::String
        {
            if (i + 1 >= args.size())
                fail ("missing value after " + arg);
            return args[++i];
        };

        if (arg == "--help" || arg == "-h")
            options.help = true;
        else if (arg == "--info")
            options.info = true;
        else if (arg == "--program")
        {
            options.program = next();
            if (options.program.trim().isEmpty())
                fail ("bad --program '" + options.program + "' (a program's index or name is needed)");
        }
        else if (arg == "--set")
        {
            const auto setting = next();
            const auto id = setting.upToFirstOccurrenceOf ("=", false, false).trim();
            if (! setting.contains ("=") || id.isEmpty())
                fail ("bad --set '" + setting + "' (use ID=VALUE)");
            options.settings.set (id, setting.fromFirstOccurrenceOf ("=", false, false));
            options.settingOrder.addIfNotAlreadyThere (id);
        }
        else if (arg == "--bpm")
            options.bpm = parseTempo (arg, next());
        else if (arg == "--note")
            options.note = parseInteger (arg, next(), 0, 127);
        else if (arg == "--velocity")
            options.velocity = parseInteger (arg, next(), 1, 127);
        else if (arg == "--hold")
            options.holdSeconds = parseNumber (arg, next(), 0.0, 3600.0);
        else if (arg == "--length")
            options.lengthSeconds = parseNumber (arg, next(), 0.001, 3600.0);
        else if (arg == "--sample-rate")
            options.sampleRate = parseNumber (arg, next(), 8000.0, 384000.0);
        else if (arg == "--block")
            options.blockSize = parseInteger (arg, next(), 1, 65536);
        else if (arg == "--out")
            options.outFile = juce::File::getCurrentWorkingDirectory().getChildFile (next());
        else if (arg == "--midi-out")
            options.midiOutFile = juce::File::getCurrentWorkingDirectory().getChildFile (next());
        else if (arg == "--state-in")
            options.stateIn = juce::File::getCurrentWorkingDirectory().getChildFile (next());
        else if (arg == "--state-out")
            options.stateOut = juce::File::getCurrentWorkingDirectory().getChildFile (next());
        else if (arg == "--preset-out")
            options.presetOut = juce::File::getCurrentWorkingDirectory().getChildFile (next());
        else if (arg == "--sample")
            options.sample = juce::File::getCurrentWorkingDirectory().getChildFile (next());
        else if (arg == "--editor-png")
            options.editorPng = juce::File::getCurrentWorkingDirectory().getChildFile (next());
        else if (arg == "--zoom")
            options.editorZoom = parseNumber (arg, next(), 75.0, 200.0);
        else if (arg.startsWith ("-"))
            fail ("unknown option " + arg + " (see --help)");
        else if (! bundleGiven)
        {
            options.bundle = juce::File::getCurrentWorkingDirectory().getChildFile (arg);
            bundleGiven = true;
        }
        else
            fail ("unexpected argument " + arg);
    }

    if (options.editorZoom > 0.0 && options.editorPng == juce::File())
        fail ("--zoom sizes the editor's picture and needs --editor-png");

    return options;
}

std::map<juce::String, double> savedPlainValues (juce::AudioPluginInstance& plugin);

/** The plug-in's own string IDs (as --set takes them) by the VST3 IDs a host numbers them with. */
std::map<juce::String, juce::String> stringIdsByHostId (juce::AudioPluginInstance& plugin)
{
    std::map<juce::String, juce::String> ids;
    for (const auto& [stringId, value] : savedPlainValues (plugin))
        ids[kestrove_host::vst3ParameterIdFor (stringId)] = stringId;
    return ids;
}

/** Writes the settings as the editor's "Save preset..." does: the component state in a
    .vstpreset file named after the file. */
void writePreset (juce::AudioPluginInstance& plugin, const juce::File& file)
{
    juce::MemoryBlock host;
    plugin.getStateInformation (host);
    auto component = kestrove_host::componentStateOf (host);

    // A preset saves a sound: the editor's size that a project keeps (from --state-in) is left out.
    auto pluginState = PresetFile::pluginStateIn (component);
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (pluginState.getData(), (int) pluginState.getSize());
        xml != nullptr && xml->hasAttribute ("editorZoom"))
    {
        xml->removeAttribute ("editorZoom");
        juce::AudioProcessor::copyXmlToBinary (*xml, pluginState);
        component = PresetFile::componentStateFor (pluginState);
    }

    const auto preset = PresetFile::write (component, file.getFileNameWithoutExtension());
    if (preset.isEmpty() || ! file.getParentDirectory().createDirectory() || ! file.replaceWithData (preset.getData(), preset.getSize()))
        fail ("cannot write the preset file " + file.getFullPathName());
    std::cout << "wrote " << file.getFullPathName() << std::endl;
}

void printInfo (juce::AudioPluginInstance& plugin, const juce::PluginDescription& description)
{
    std::cout << "name: " << description.name << "\n"
              << "vendor: " << description.manufacturerName << "\n"
              << "version: " << description.version << "\n"
              << "category: " << description.category << "\n"
              << "instrument: " << (description.isInstrument ? "yes" : "no") << "\n"
              << "accepts MIDI: " << (plugin.acceptsMidi() ? "yes" : "no") << "\n"
              << "produces MIDI: " << (plugin.producesMidi() ? "yes" : "no") << "\n";

    for (const bool isInput : { true, false })
    {
        const int count = plugin.getBusCount (isInput);
        std::cout << (isInput ? "input buses: " : "output buses: ") << count << "\n";
        for (int b = 0; b < count; ++b)
            if (auto* bus = plugin.getBus (isInput, b))
                std::cout << "  " << bus->getName() << ": " << bus->getCurrentLayout().getDescription()
                          << " (" << bus->getNumberOfChannels() << " channels)\n";
    }

    std::cout << "latency: " << plugin.getLatencySamples() << " samples\n"
              << "tail: " << plugin.getTailLengthSeconds() << " s\n";

    const auto& parameters = plugin.getParameters();
    const auto stringIds = stringIdsByHostId (plugin);
    std::cout << "parameters: " << parameters.size() << " (index, VST3 ID, ID for --set, name, value)\n";
    int hiddenControllers = 0;
    for (auto* parameter : parameters)
    {
        // The framework's MIDI-controller parameters are hidden from users: count them only.
        if (parameter->getName (256).startsWith ("MIDI CC ") && ! parameter->isAutomatable())
        {
            ++hiddenControllers;
            continue;
        }

        juce::String id;
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            id = withId->getParameterID();
        // The framework's own parameters (Bypass, Program) have no ID of the plug-in's.
        const auto stringId = stringIds.find (id);
        std::cout << "  " << parameter->getParameterIndex() << " " << id << " "
                  << (stringId != stringIds.end() ? stringId->second : juce::String ("-")) << " \"" << parameter->getName (256)
                  << "\" = " << parameter->getCurrentValueAsText()
                  << (parameter->isAutomatable() ? "" : " (not automatable)")
                  << (parameter->isDiscrete() ? " steps " + juce::String (parameter->getNumSteps()) : juce::String()) << "\n";
    }

    if (hiddenControllers > 0)
        std::cout << "  (and " << hiddenControllers << " hidden MIDI controller parameters)\n";

    std::cout << "programs: " << plugin.getNumPrograms() << "\n";
    for (int p = 0; p < plugin.getNumPrograms(); ++p)
        std::cout << "  " << p << " " << plugin.getProgramName (p) << "\n";
    std::cout << "current program: " << plugin.getCurrentProgram() << std::endl;
}

void selectProgram (juce::AudioPluginInstance& plugin, const juce::String& program)
{
    int index = -1;
    for (int p = 0; p < plugin.getNumPrograms(); ++p)
        if (plugin.getProgramName (p).equalsIgnoreCase (program.trim()))
            index = p;

    if (index < 0 && program.trim().containsOnly ("0123456789") && program.trim().isNotEmpty())
        index = program.trim().getIntValue();

    if (! juce::isPositiveAndBelow (index, plugin.getNumPrograms()))
        fail ("unknown program '" + program + "' (0 to " + juce::String (plugin.getNumPrograms() - 1) + " or a program name)");

    plugin.setCurrentProgram (index);
}

/** The plug-in's own saved parameter values (plain, by string ID), read from the state the
    host stores: the framework's host state holds the plug-in's blob as its component state. */
std::map<juce::String, double> savedPlainValues (juce::AudioPluginInstance& plugin)
{
    std::map<juce::String, double> values;
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    const auto component = kestrove_host::componentStateOf (hostState);

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize()))
        for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
            values[child->getStringAttribute ("id")] = child->getDoubleAttribute ("value");
    return values;
}

/** Whether every host-side parameter shows the value the plug-in itself holds. The texts are
    compared, as a user reads them, so a value the plug-in snapped to its step still counts. */
bool hostMatchesPlugin (juce::AudioPluginInstance& plugin)
{
    constexpr int longestText = 256;

    for (const auto& [id, plain] : savedPlainValues (plugin))
    {
        auto* parameter = kestrove_host::findParameter (plugin, id);
        if (parameter == nullptr)
            continue;

        // A choice or a switch saves its index; anything else its value in its own unit.
        const int steps = parameter->isDiscrete() ? parameter->getNumSteps() : 0;
        const float held = steps > 1 ? (float) (plain / (steps - 1))
                                     : parameter->getValueForText (juce::String (plain));
        if (parameter->getText (parameter->getValue(), longestText) != parameter->getText (held, longestText))
            return false;
    }
    return true;
}

/** The host state for a .vstpreset file's bytes: read by the plug-in's own preset reader (every
    chunk checked, which Steinberg's loader does not), its component state as a host restores
    one. A file that is damaged or holds another plug-in's state stops the tool. */
juce::MemoryBlock hostStateFromPreset (const juce::File& file, const juce::MemoryBlock& bytes)
{
    const auto contents = PresetFile::read (bytes.getData(), bytes.getSize());
    if (! contents.isGood())
        fail (PresetFile::messageFor (file, contents.problem));

    const auto pluginState = PresetFile::pluginStateIn (contents.componentState);
    const auto xml = pluginState.isEmpty()
                       ? nullptr
                       : juce::AudioProcessor::getXmlFromBinary (pluginState.getData(), (int) pluginState.getSize());
    if (xml == nullptr || ! xml->hasTagName ("Kestrove"))
        fail (PresetFile::messageFor (file, "does not hold a Kestrove sound"));

    return kestrove_host::hostStateWithComponent (contents.componentState);
}

/** The host state to restore from a --state-in file: one that --state-out wrote (the framework's
    host state, with the plug-in's component state inside), the component state alone, as a
    VST3 host keeps it in a project (the golden *.vst3state files), or a .vstpreset file's
    component state (ours, or one a host made from its stored state). Anything else stops the tool:
    a host would only ignore it, and the render would silently be of the defaults. */
juce::MemoryBlock hostStateFromFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    juce::MemoryBlock bytes;

    const bool namedAsPreset = file.getFileExtension().equalsIgnoreCase (PresetFile::fileExtension);
    if (namedAsPreset)
    {
        if (const auto problem = PresetFile::loadBytes (file, bytes); problem.isNotEmpty())
            fail (PresetFile::messageFor (file, problem));
    }
    else if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
    {
        fail ("cannot read the state file " + path);
    }

    if (namedAsPreset || (bytes.getSize() >= 4 && std::memcmp (bytes.getData(), "VST3", 4) == 0))
        return hostStateFromPreset (file, bytes);

    if (bytes.isEmpty())
        fail ("the state file " + path + " is empty");

    const auto inside = kestrove_host::componentStateOf (bytes);
    const auto& component = inside.isEmpty() ? bytes : inside;

    // The plug-in's blob starts the component state (the framework's trailer follows it).
    const auto xml = juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
    if (xml == nullptr || ! xml->hasTagName ("Kestrove"))
        fail ("not a Kestrove state: " + path + " (a file of --state-out, or the plug-in's state as a VST3 host saves it)");

    return inside.isEmpty() ? kestrove_host::hostStateWithComponent (bytes) : bytes;
}

/** Brings the host's copy of the parameters up to date with the plug-in, as a DAW's does.

    After a program change the host still reads the old values: JUCE's VST3 wrapper applies the
    program inside the plug-in, passes the new values out to the edit controller with the next
    processed block, and only then, through the message loop, tells the host to read them
    again. Until that has happened a later --set could even be overwritten by the program's
    values on their way out. So this processes silent blocks (no MIDI, transport stopped) and
    runs the message loop until the host's values match what the plug-in saves. The render
    prepares the plug-in again, which clears whatever these blocks left behind. */
void settleHostParameters (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize)
{
    constexpr int loopSliceMs = 5;             // message-loop time between two blocks
    constexpr double longestWaitMs = 10000.0;  // one block and one slice suffice; this allows a loaded machine

    plugin.setRateAndBufferSizeDetails (sampleRate, blockSize);
    plugin.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> block (juce::jmax (2, plugin.getTotalNumOutputChannels()), blockSize);
    juce::MidiBuffer midi;
    bool settled = false;
    const double giveUpAt = juce::Time::getMillisecondCounterHiRes() + longestWaitMs;

    while (! settled && juce::Time::getMillisecondCounterHiRes() < giveUpAt)
    {
        block.clear();
        midi.clear();
        plugin.processBlock (block, midi);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (loopSliceMs);
        settled = hostMatchesPlugin (plugin);
    }

    plugin.releaseResources();

    if (! settled)
        fail ("the plug-in's parameter values did not reach the host");
}

/** Gives the plug-in's state the editor's size, as a project saved at that zoom carries it
    (the attribute "editorZoom", in percent), so that the editor opens at that size. */
void setEditorZoom (juce::AudioPluginInstance& plugin, double percent)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    const auto component = kestrove_host::componentStateOf (hostState);
    auto xml = juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
    if (xml == nullptr)
        fail ("the plug-in's state is not Kestrove's; --zoom needs a Kestrove bundle");

    xml->setAttribute ("editorZoom", percent);
    juce::MemoryBlock withZoom;
    juce::AudioProcessor::copyXmlToBinary (*xml, withZoom);
    const auto state = kestrove_host::hostStateWithComponent (withZoom);
    plugin.setStateInformation (state.getData(), (int) state.getSize());
}

/** The build's own length in seconds, read from the host-visible "Length" choice ("8 bars"). */
double buildSeconds (juce::AudioProcessor& plugin, double bpm)
{
    constexpr double beatsPerBar = 4.0;
    if (auto* length = kestrove_host::findParameter (plugin, "length"))
    {
        const int bars = length->getCurrentValueAsText().getIntValue();
        if (bars > 0)
            return bars * beatsPerBar * 60.0 / bpm;
    }
    return 4.0;
}

/** A 24-bit stereo WAV writer on the file, emptied first; stops the tool when it cannot be made. */
std::unique_ptr<juce::AudioFormatWriter> createWavWriter (const juce::File& file, double sampleRate)
{
    if (! file.getParentDirectory().createDirectory())
        fail ("cannot create the folder " + file.getParentDirectory().getFullPathName());

    // Emptied in place rather than deleted and made again.
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk() || ! stream->setPosition (0) || stream->truncate().failed())
        fail ("cannot write " + file.getFullPathName());

    juce::WavAudioFormat wav;
    constexpr int bitsPerSample = 24;
    constexpr unsigned int stereo = 2;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, stereo, bitsPerSample, {}, 0));
    if (writer == nullptr)
        fail ("cannot write a WAV file to " + file.getFullPathName());

    stream.release();  // the writer owns the stream now
    return writer;
}

/** Writes the build's MIDI file with the plug-in's own code for it (BuildMidiFile), from the
    values the plug-in itself saves rather than the host's copy of them, so that it is the
    build the plug-in plays. */
void writeBuildMidi (juce::AudioPluginInstance& plugin, const Options& options)
{
    const auto values = savedPlainValues (plugin);
    auto value = [&values] (const char* id)
    {
        const auto found = values.find (id);
        if (found == values.end())
            fail ("the plug-in's state does not hold '" + juce::String (id) + "'; is this a Kestrove bundle?");
        return (float) found->second;
    };

    const auto shape = BuildValues::shapeFrom (value ("length"), value ("startRate"), value ("endRate"), value ("motion"),
                                               value ("curve"));
    const auto groove = BuildValues::grooveFrom (value ("fills"), value ("skips"), value ("altLevel"), value ("variation"));

    if (! options.midiOutFile.getParentDirectory().createDirectory())
        fail ("cannot create the folder " + options.midiOutFile.getParentDirectory().getFullPathName());
    if (const auto error = BuildMidiFile::writeFile (BuildMidiFile::createFile (shape, groove, value ("startLevel"), options.bpm), options.midiOutFile);
        error.isNotEmpty())
        fail (error);

    std::cout << "wrote " << options.midiOutFile.getFullPathName() << std::endl;
}

/** Plays the note through the plug-in, as a host's offline render does, and writes the output
    to a WAV file block by block: any length the options allow takes only a block's memory (a
    file over 4 GB is written as RF64). Returns the peak level. */
float renderToWav (juce::AudioPluginInstance& plugin, const Options& options, double holdSeconds, double lengthSeconds,
                   const juce::File& file)
{
    auto writer = createWavWriter (file, options.sampleRate);

    const auto totalSamples = (juce::int64) std::ceil (lengthSeconds * options.sampleRate);
    const auto holdSamples = (juce::int64) std::llround (holdSeconds * options.sampleRate);
    const int channels = juce::jmax (2, plugin.getTotalNumOutputChannels());

    kestrove_host::FixedTempoPlayHead playHead (options.bpm);
    playHead.sampleRate = options.sampleRate;
    plugin.setPlayHead (&playHead);
    plugin.setRateAndBufferSizeDetails (options.sampleRate, options.blockSize);
    plugin.prepareToPlay (options.sampleRate, options.blockSize);

    juce::AudioBuffer<float> block (channels, options.blockSize);
    juce::MidiBuffer midi;
    float peak = 0.0f;

    for (juce::int64 start = 0; start < totalSamples; start += options.blockSize)
    {
        const int count = (int) juce::jmin ((juce::int64) options.blockSize, totalSamples - start);
        block.setSize (channels, count, false, false, true);
        block.clear();
        midi.clear();

        if (start == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, options.note, (juce::uint8) options.velocity), 0);
        if (holdSamples >= start && holdSamples < start + count)
            midi.addEvent (juce::MidiMessage::noteOff (1, options.note), (int) (holdSamples - start));

        playHead.timeInSamples = start;
        plugin.processBlock (block, midi);

        const float* stereo[] { block.getReadPointer (0), block.getReadPointer (1) };
        if (! writer->writeFromFloatArrays (stereo, 2, count))
            fail ("writing " + file.getFullPathName() + " failed");
        peak = juce::jmax (peak, block.getMagnitude (0, 0, count), block.getMagnitude (1, 0, count));
    }

    plugin.releaseResources();
    plugin.setPlayHead (nullptr);

    writer.reset();  // finishes the header and closes the file
    if (! file.existsAsFile())
        fail ("writing " + file.getFullPathName() + " failed");
    return peak;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    auto options = parseArguments (args);
    if (options.help)
    {
        std::cout << usageText;
        return 0;
    }

    // Read first, so that a file the tool cannot use stops it before anything is loaded.
    const auto stateToRestore = options.stateIn != juce::File() ? hostStateFromFile (options.stateIn) : juce::MemoryBlock();

    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    // Without a display the editor needs a virtual one, and the plug-in's copy of JUCE looks
    // for it when the bundle loads, so it must be up before loading.
    if (options.editorPng != juce::File())
        if (const auto displayError = kestrove_host::prepareScreenshotDisplay(); displayError.isNotEmpty())
            fail (displayError);

    // A sample the plug-in would refuse stops the tool before the bundle loads, returning so
    // that nothing is left behind.
    if (options.sample != juce::File())
        if (const auto refusal = SampleIntake::refusalOf (options.sample); refusal.isNotEmpty())
        {
            std::cerr << "kestrove-render: " << refusal << std::endl;
            return 1;
        }

    // The host's tempo, on a play head as a DAW gives it, from the first block on: the blocks
    // that settle the parameters leave the plug-in showing it (the editor's summary line).
    // Declared before the plug-in, which keeps a pointer to it until it goes.
    kestrove_host::FixedTempoPlayHead hostTempo (options.bpm);
    hostTempo.sampleRate = options.sampleRate;

    juce::String error;
    juce::PluginDescription description;
    auto plugin = kestrove_host::loadPlugin (options.bundle, options.sampleRate, options.blockSize, error, &description);
    if (plugin == nullptr)
        fail (error);
    plugin->setPlayHead (&hostTempo);

    if (! stateToRestore.isEmpty())
        plugin->setStateInformation (stateToRestore.getData(), (int) stateToRestore.getSize());

    // The settings go on top of the program's values, so those must have settled first.
    if (options.program.isNotEmpty())
        selectProgram (*plugin, options.program);
    if (options.sample != juce::File())
        if (const auto handOverError = SampleIntake::handToPlugin (*plugin, options.sample); handOverError.isNotEmpty())
            fail (handOverError);
    settleHostParameters (*plugin, options.sampleRate, options.blockSize);

    for (const auto& id : options.settingOrder)
    {
        auto* parameter = kestrove_host::findParameter (*plugin, id);
        if (parameter == nullptr)
            fail ("unknown parameter '" + id + "' (see --info)");
        if (! kestrove_host::setPlainValue (*parameter, options.settings[id], error))
            fail (error);
    }
    settleHostParameters (*plugin, options.sampleRate, options.blockSize);

    if (options.info)
    {
        printInfo (*plugin, description);
        return 0;
    }

    const double holdSeconds = options.holdSeconds >= 0.0 ? options.holdSeconds : buildSeconds (*plugin, options.bpm);
    const double lengthSeconds = options.lengthSeconds > 0.0 ? options.lengthSeconds : holdSeconds + tailSeconds;

    if (options.editorPng != juce::File())
    {
        if (options.editorZoom > 0.0)
            setEditorZoom (*plugin, options.editorZoom);
        if (const auto screenshotError = kestrove_host::saveEditorScreenshot (*plugin, options.editorPng); screenshotError.isNotEmpty())
            fail (screenshotError);
        std::cout << "wrote " << options.editorPng.getFullPathName() << std::endl;
    }

    // The WAV when it is asked for, or when nothing else is.
    if (options.outFile != juce::File() || (options.midiOutFile == juce::File() && options.editorPng == juce::File()))
    {
        if (options.outFile == juce::File())
            options.outFile = juce::File::getCurrentWorkingDirectory().getChildFile ("out/kestrove-render.wav");

        const auto peak = renderToWav (*plugin, options, holdSeconds, lengthSeconds, options.outFile);
        std::cout << "wrote " << options.outFile.getFullPathName() << " (" << juce::String (lengthSeconds, 2)
                  << " s, peak " << juce::String (juce::Decibels::gainToDecibels (peak, -120.0f), 1) << " dBFS)" << std::endl;
        plugin->setPlayHead (&hostTempo);
    }

    if (options.midiOutFile != juce::File())
        writeBuildMidi (*plugin, options);

    if (options.presetOut != juce::File())
        writePreset (*plugin, options.presetOut);

    if (options.stateOut != juce::File())
    {
        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        if (! options.stateOut.getParentDirectory().createDirectory() || ! options.stateOut.replaceWithData (state.getData(), state.getSize()))
            fail ("cannot write the state file " + options.stateOut.getFullPathName());
        std::cout << "wrote " << options.stateOut.getFullPathName() << std::endl;
    }

    return 0;
}
