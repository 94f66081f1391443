#include "KestroveProcessor.h"

#include <cmath>

namespace
{
/** One parameter value of a factory program, in the parameter's own terms (a choice's
    index, a switch's 0 or 1, a continuous parameter's plain value). */
struct ProgramSetting
{
    const char* parameterId;
    float value;
};

struct FactoryProgram
{
    const char* name;
    std::vector<ProgramSetting> settings;  ///< applied on top of the defaults, in order
};

/** The factory programs, built once on first use and shared by every instance. The number
    at the end of each name is the program's build length in bars. */
const std::vector<FactoryProgram>& factoryPrograms()
{
    static const std::vector<FactoryProgram> programs {
        { "Classic Trance 8", {} },
        { "Big Room 4", { { "length", 2 }, { "motion", 0 }, { "startLevel", -12 }, { "filterRise", 50 },
                          { "space", 25 }, { "snap", 62 }, { "decay", 140 }, { "tune", 2 } } },
        { "Long Uplift 16", { { "length", 4 }, { "startRate", 1 }, { "endRate", 3 }, { "startLevel", -24 },
                              { "pitchRise", 19 }, { "filterRise", 40 }, { "space", 50 }, { "width", 70 },
                              { "snareType", 2 } } },
        { "Smooth Accel 8", { { "endRate", 3 }, { "motion", 2 }, { "curve", 40 }, { "space", 40 } } },
        { "Short Fill 1", { { "length", 0 }, { "startRate", 3 }, { "motion", 0 }, { "startLevel", -6 },
                            { "pitchRise", 5 }, { "space", 15 }, { "filterRise", 15 } } },
        { "Psy Roll 2", { { "length", 1 }, { "startRate", 4 }, { "endRate", 3 }, { "motion", 0 },
                          { "pitchRise", 7 }, { "decay", 90 }, { "snap", 70 }, { "space", 15 },
                          { "snareType", 4 } } },
        { "Trance Pump 8", { { "pumpDepth", 80 }, { "space", 50 }, { "decay", 260 }, { "startLevel", -12 } } },
        { "Clap Build 4", { { "length", 2 }, { "endRate", 1 }, { "snareType", 3 }, { "space", 45 },
                            { "decay", 300 }, { "pitchRise", 7 } } },
        { "Dark Opener 8", { { "filterType", 1 }, { "filterRise", -80 }, { "snareType", 5 }, { "space", 45 },
                             { "startLevel", -18 } } },
        { "Groove Fill 8", { { "fills", 55 }, { "skips", 30 }, { "altLevel", -6 }, { "variation", 3 },
                             { "space", 30 } } },
        { "Falling 4", { { "length", 2 }, { "pitchRise", -12 }, { "filterRise", -40 }, { "snareType", 1 },
                         { "tune", 5 }, { "decay", 240 } } },
    };
    return programs;
}
} // namespace

int KestroveProcessor::getNumPrograms() { return (int) factoryPrograms().size(); }

int KestroveProcessor::getCurrentProgram() { return currentProgram; }

const juce::String KestroveProcessor::getProgramName (int index)
{
    if (! juce::isPositiveAndBelow (index, getNumPrograms()))
        return {};

    return factoryPrograms()[(size_t) index].name;
}

void KestroveProcessor::changeProgramName (int, const juce::String&)
{
    // Factory program names are constant.
}

bool KestroveProcessor::holdsProgram (int index) const
{
    if (! juce::isPositiveAndBelow (index, (int) factoryPrograms().size()))
        return false;

    // A value restored from a saved state may differ from the program's in its last digits.
    constexpr float sameValue = 1.0e-5f;

    const auto& settings = factoryPrograms()[(size_t) index].settings;
    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        // What setCurrentProgram() gives it: the default, or the program's value snapped to a legal one.
        float expected = ranged->getDefaultValue();
        for (const auto& setting : settings)
            if (ranged->getParameterID() == setting.parameterId)
                expected = ranged->convertTo0to1 (setting.value);
        expected = ranged->convertTo0to1 (ranged->convertFrom0to1 (expected));

        if (! (std::abs (ranged->getValue() - expected) <= sameValue))
            return false;
    }

    return true;
}

void KestroveProcessor::setCurrentProgram (int index)
{
    if (! juce::isPositiveAndBelow (index, getNumPrograms()))
        return;

    currentProgram = index;

    // A program always starts from the defaults, so selecting it twice gives the same result.
    for (auto* parameter : getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());

    for (const auto& setting : factoryPrograms()[(size_t) index].settings)
        setParameterNotifyingHost (setting.parameterId, setting.value);

    loadedPreset = factoryPreset (index);

    updateHostDisplay (ChangeDetails().withProgramChanged (true));
}

LoadedPreset KestroveProcessor::factoryPreset (int programIndex)
{
    LoadedPreset preset;
    if (! juce::isPositiveAndBelow (programIndex, getNumPrograms()))
        return preset;

    preset.name = getProgramName (programIndex);
    preset.factoryProgram = programIndex;

    // The values the program leaves each parameter at, as the parameter itself would hold them
    // (snapped to its grid): the defaults, then the program's settings over them.
    const auto& all = getParameters();
    preset.values.reserve ((size_t) all.size());
    for (auto* parameter : all)
        preset.values.push_back (parameter->getDefaultValue());

    for (const auto& setting : factoryPrograms()[(size_t) programIndex].settings)
        for (int i = 0; i < all.size(); ++i)
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (all[i]); ranged != nullptr && ranged->paramID == setting.parameterId)
                preset.values[(size_t) i] = ranged->convertTo0to1 (setting.value);

    for (int i = 0; i < all.size(); ++i)
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (all[i]))
            preset.values[(size_t) i] = ranged->convertTo0to1 (ranged->convertFrom0to1 (preset.values[(size_t) i]));

    return preset;
}
