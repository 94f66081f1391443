#include "EditorScreenshot.h"
#include "HostedPlugin.h"
#include "engine/BuildMidiFile.h"
#include "engine/BuildValues.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <iostream>
#include <map>

/** kestrove-render: loads a .vst3 bundle the way a DAW does and renders one build offline.

    Every failure prints one line on stderr and exits non-zero, so scripts can rely on it.
*/
namespace
{
constexpr double tailSeconds = 3.0;  ///< rendered after the note ends, for the hits and reverb to ring out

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
    juce::File editorPng;
    bool info = false;
    bool help = false;
};

const char* usageText =
    "usage: kestrove-render [BUNDLE.vst3] [options]\n"
    "  --program N|NAME     select a factory program by index or name\n"
    "  --set ID=VALUE       set a parameter to a plain value (repeatable; choices by index or name)\n"
    "  --bpm BPM            host tempo (default 140)\n"
    "  --note N             MIDI note 0-127 (default 60)\n"
    "  --velocity V         MIDI velocity 1-127 (default 110)\n"
    "  --hold SECONDS       how long the note is held (default: the build's length)\n"
    "  --length SECONDS     total render length (default: hold + 3 s)\n"
    "  --sample-rate HZ     (default 48000)\n"
    "  --block N            host block size (default 512)\n"
    "  --out FILE.wav       write a 24-bit WAV (default out/kestrove-render.wav, unless only\n"
    "                       --midi-out is given)\n"
    "  --midi-out FILE.mid  write the build's hits as a MIDI file, as the editor's MIDI drag does\n"
    "  --state-in FILE      restore a saved state before rendering\n"
    "  --state-out FILE     save the state after rendering\n"
    "  --editor-png FILE    open the editor in a window (under Xvfb when there is no display),\n"
    "                       save a PNG screenshot and render nothing\n"
    "  --info               print what a host sees and exit\n";

[[noreturn]] void fail (const juce::String& message)
{
    std::cerr << "kestrove-render: " << message << std::endl;
    std::exit (1);
}

double parseNumber (const juce::String& option, const juce::String& text, double minimum, double maximum)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("+-.0123456789eE"))
        fail ("bad value '" + text + "' for " + option + " (a number is needed)");

    const double value = trimmed.getDoubleValue();
    if (! std::isfinite (value) || value < minimum || value > maximum)
        fail ("bad value '" + text + "' for " + option + " (allowed: " + juce::String (minimum) + " to " + juce::String (maximum) + ")");

    return value;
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
            options.program = next();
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
            options.bpm = parseNumber (arg, next(), 1.0, 999.0);
        else if (arg == "--note")
            options.note = (int) parseNumber (arg, next(), 0, 127);
        else if (arg == "--velocity")
            options.velocity = (int) parseNumber (arg, next(), 1, 127);
        else if (arg == "--hold")
            options.holdSeconds = parseNumber (arg, next(), 0.0, 3600.0);
        else if (arg == "--length")
            options.lengthSeconds = parseNumber (arg, next(), 0.001, 3600.0);
        else if (arg == "--sample-rate")
            options.sampleRate = parseNumber (arg, next(), 8000.0, 384000.0);
        else if (arg == "--block")
            options.blockSize = (int) parseNumber (arg, next(), 1, 65536);
        else if (arg == "--out")
            options.outFile = juce::File::getCurrentWorkingDirectory().getChildFile (next());
        else if (arg == "--midi-out")
            options.midiOutFile = juce::File::getCurrentWorkingDirectory().getChildFile (next());
        else if (arg == "--state-in")
            options.stateIn = juce::File::getCurrentWorkingDirectory().getChildFile (next());
        else if (arg == "--state-out")
            options.stateOut = juce::File::getCurrentWorkingDirectory().getChildFile (next());
        else if (arg == "--editor-png")
            options.editorPng = juce::File::getCurrentWorkingDirectory().getChildFile (next());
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

    return options;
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
    std::cout << "parameters: " << parameters.size() << "\n";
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
        std::cout << "  " << parameter->getParameterIndex() << " " << id << " \"" << parameter->getName (256)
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

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    if (! file.getParentDirectory().createDirectory())
        fail ("cannot create the folder " + file.getParentDirectory().getFullPathName());

    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
    if (stream == nullptr)
        fail ("cannot write " + file.getFullPathName());

    juce::WavAudioFormat wav;
    constexpr int bitsPerSample = 24;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate,
                                                                          (unsigned int) audio.getNumChannels(),
                                                                          bitsPerSample, {}, 0));
    if (writer == nullptr)
        fail ("cannot write a WAV file to " + file.getFullPathName());

    stream.release();  // the writer owns the stream now
    if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
        fail ("writing " + file.getFullPathName() + " failed");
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
    if (const auto error = BuildMidiFile::writeFile (BuildMidiFile::createFile (shape, groove, options.bpm), options.midiOutFile);
        error.isNotEmpty())
        fail (error);

    std::cout << "wrote " << options.midiOutFile.getFullPathName() << std::endl;
}

juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin, const Options& options, double holdSeconds, double lengthSeconds)
{
    const int totalSamples = (int) std::ceil (lengthSeconds * options.sampleRate);
    const int holdSamples = (int) std::llround (holdSeconds * options.sampleRate);
    const int channels = juce::jmax (2, plugin.getTotalNumOutputChannels());

    kestrove_host::FixedTempoPlayHead playHead (options.bpm);
    playHead.sampleRate = options.sampleRate;
    plugin.setPlayHead (&playHead);
    plugin.setRateAndBufferSizeDetails (options.sampleRate, options.blockSize);
    plugin.prepareToPlay (options.sampleRate, options.blockSize);

    juce::AudioBuffer<float> result (2, totalSamples);
    juce::AudioBuffer<float> block (channels, options.blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < totalSamples; start += options.blockSize)
    {
        const int count = juce::jmin (options.blockSize, totalSamples - start);
        block.setSize (channels, count, false, false, true);
        block.clear();
        midi.clear();

        if (start == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, options.note, (juce::uint8) options.velocity), 0);
        if (holdSamples >= start && holdSamples < start + count)
            midi.addEvent (juce::MidiMessage::noteOff (1, options.note), holdSamples - start);

        playHead.timeInSamples = start;
        plugin.processBlock (block, midi);

        for (int c = 0; c < 2; ++c)
            result.copyFrom (c, start, block, c, 0, count);
    }

    plugin.releaseResources();
    plugin.setPlayHead (nullptr);
    return result;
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

    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    // Without a display the editor needs a virtual one, and the plug-in's copy of JUCE looks
    // for it when the bundle loads, so it must be up before loading.
    if (options.editorPng != juce::File())
        if (const auto displayError = kestrove_host::prepareScreenshotDisplay(); displayError.isNotEmpty())
            fail (displayError);

    juce::String error;
    juce::PluginDescription description;
    auto plugin = kestrove_host::loadPlugin (options.bundle, options.sampleRate, options.blockSize, error, &description);
    if (plugin == nullptr)
        fail (error);

    if (options.stateIn != juce::File())
    {
        juce::MemoryBlock state;
        if (! options.stateIn.loadFileAsData (state))
            fail ("cannot read the state file " + options.stateIn.getFullPathName());
        plugin->setStateInformation (state.getData(), (int) state.getSize());
    }

    // The settings go on top of the program's values, so those must have settled first.
    if (options.program.isNotEmpty())
        selectProgram (*plugin, options.program);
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
        if (const auto screenshotError = kestrove_host::saveEditorScreenshot (*plugin, options.editorPng); screenshotError.isNotEmpty())
            fail (screenshotError);
        std::cout << "wrote " << options.editorPng.getFullPathName() << std::endl;
    }
    else if (options.outFile != juce::File() || options.midiOutFile == juce::File())
    {
        if (options.outFile == juce::File())
            options.outFile = juce::File::getCurrentWorkingDirectory().getChildFile ("out/kestrove-render.wav");

        const auto audio = render (*plugin, options, holdSeconds, lengthSeconds);
        writeWav (options.outFile, audio, options.sampleRate);

        const auto peak = audio.getMagnitude (0, audio.getNumSamples());
        std::cout << "wrote " << options.outFile.getFullPathName() << " (" << juce::String (lengthSeconds, 2)
                  << " s, peak " << juce::String (juce::Decibels::gainToDecibels (peak, -120.0f), 1) << " dBFS)" << std::endl;
    }

    if (options.midiOutFile != juce::File() && options.editorPng == juce::File())
        writeBuildMidi (*plugin, options);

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
