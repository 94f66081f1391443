#include "KestroveProcessor.h"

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

    updateHostDisplay (ChangeDetails().withProgramChanged (true));
}
