#include "KestroveProcessor.h"

#include "editor/KestroveEditor.h"
#include "editor/WindowManagerAtoms.h"

#include <cmath>

KestroveProcessor::KestroveProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "Kestrove", createLayout())
{
    // Replaced records are kept on the message thread; reserving here keeps publishing
    // from reallocating in the common case.
    retiredSamples.reserve (5);
    formatManager.registerBasicFormats();

    // Hosts may ask for the latency before the first prepare, and a careless one may even
    // process: the engine starts out prepared at the default rate (the limiter's delay lines
    // would otherwise be empty), so both get what the default rate gives.
    constexpr int defaultBlockSize = 512;
    prepareToPlay (currentSampleRate, defaultBlockSize);

    // The parameters start at their defaults, which are factory program 0.
    loadedPreset = factoryPreset (0);
}

KestroveProcessor::~KestroveProcessor() = default;

const juce::String KestroveProcessor::getName() const { return "Kestrove"; }

// A fixed tail: long enough for the reverb's swell and a long decay to ring out.
double KestroveProcessor::getTailLengthSeconds() const { return 3.0; }

bool KestroveProcessor::acceptsMidi() const { return true; }
bool KestroveProcessor::producesMidi() const { return false; }
bool KestroveProcessor::isMidiEffect() const { return false; }

bool KestroveProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.inputBuses.isEmpty()
        && layouts.outputBuses.size() == 1
        && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

bool KestroveProcessor::hasEditor() const { return true; }

juce::AudioProcessorEditor* KestroveProcessor::createEditor()
{
    // Before the editor's first window: on an X server without a window manager the window
    // would otherwise end the host (see WindowManagerAtoms.h).
    WindowManagerAtoms::ensureInterned();
    return new KestroveEditor (*this);
}

float KestroveProcessor::readParameter (juce::StringRef parameterId) const noexcept
{
    auto* value = parameters.getRawParameterValue (parameterId);
    if (value == nullptr)
    {
        jassertfalse; // every ID the engine asks for is in the layout
        return 0.0f;
    }

    const float plain = value->load();
    if (! std::isnan (plain))
        return plain;

    // The framework passes a host's normalised value on unchecked, and a value that is no
    // number stays NaN through its range clamp; the engine plays the default instead, so that
    // one bad automation point cannot silence or poison the output.
    const auto* parameter = parameters.getParameter (parameterId);
    return parameter->convertFrom0to1 (parameter->getDefaultValue());
}

bool KestroveProcessor::setParameterNotifyingHost (juce::StringRef parameterId, float plainValue)
{
    auto* parameter = parameters.getParameter (parameterId);
    if (parameter == nullptr)
        return false;

    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    return true;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KestroveProcessor();
}
