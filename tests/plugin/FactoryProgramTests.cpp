/*
 * Drives the processor's program interface as a host does: it selects, names and renames the
 * factory programs and reads the parameters back in plain units. Selecting a program first puts
 * back the defaults and then applies the values that program lists, so a result never depends on
 * the program before it. A listener on the processor counts what the host is told, which lets the
 * tests tell a refused selection from an applied one. It must be attached after the set-up edits,
 * or those would be counted too.
 */
#include "KestroveProcessor.h"

#include <gtest/gtest.h>

namespace
{
/** Counts the host notifications a processor sends, as a host listener would see them. */
struct NotificationCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++parameterChanges; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        ++changes;
        // Once one notification carries another flag this stays false. It is also true when
        // nothing was sent, so it says something only together with the number of changes.
        programChangedOnly = programChangedOnly && details.programChanged && ! details.latencyChanged
                          && ! details.parameterInfoChanged && ! details.nonParameterStateChanged;
    }

    int parameterChanges = 0;
    int changes = 0;
    bool programChangedOnly = true;
};

// Reads by parameter ID but in host order, so two results can be compared element by element. The
// cast is dereferenced unchecked, so every parameter has to be a ranged one.
std::vector<float> allPlainValues (KestroveProcessor& processor)
{
    std::vector<float> values;
    for (auto* p : processor.getParameters())
        values.push_back (processor.readParameter (dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID()));
    return values;
}
} // namespace

TEST (FactoryPrograms, NamesAndCount)
{
    KestroveProcessor processor;
    EXPECT_EQ (processor.getNumPrograms(), 11);
    EXPECT_EQ (processor.getProgramName (0), "Classic Trance 8");
    EXPECT_EQ (processor.getProgramName (9), "Groove Fill 8");
    EXPECT_EQ (processor.getProgramName (10), "Falling 4");
    EXPECT_EQ (processor.getProgramName (11), "");
    EXPECT_EQ (processor.getProgramName (-1), "");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
}

TEST (FactoryPrograms, OutOfRangeSelectionChangesNothing)
{
    KestroveProcessor processor;
    processor.setCurrentProgram (4);
    // An edit on top of program 4 that the refused selections have to leave alone.
    processor.setParameterNotifyingHost ("tune", 3.0f);
    const auto before = allPlainValues (processor);

    NotificationCounter counter;
    processor.addListener (&counter);
    // One past the last program, one below the first, and two values far outside, down to the
    // smallest int.
    for (int index : { 11, -1, 1000, std::numeric_limits<int>::min() })
    {
        processor.setCurrentProgram (index);
        EXPECT_EQ (processor.getCurrentProgram(), 4);
    }
    // The counter is destroyed before the processor, so it must not stay registered.
    processor.removeListener (&counter);

    EXPECT_EQ (allPlainValues (processor), before);
    EXPECT_EQ (counter.changes, 0);
    EXPECT_EQ (counter.parameterChanges, 0);
}

TEST (FactoryPrograms, ProgramsApplyOnTopOfTheDefaults)
{
    KestroveProcessor processor;
    processor.setCurrentProgram (5);  // "Psy Roll 2": Rim, 2 bars, decay 90
    EXPECT_FLOAT_EQ (processor.readParameter ("snareType"), 4.0f);
    EXPECT_FLOAT_EQ (processor.readParameter ("decay"), 90.0f);

    // Coming from program 5, the snare type has to fall from 4 back to 0 and the decay from 90 to
    // 180, although program 9 mentions neither.
    processor.setCurrentProgram (9);  // "Groove Fill 8" lists none of those
    EXPECT_FLOAT_EQ (processor.readParameter ("snareType"), 0.0f);
    EXPECT_FLOAT_EQ (processor.readParameter ("length"), 3.0f);
    EXPECT_FLOAT_EQ (processor.readParameter ("decay"), 180.0f);
    EXPECT_FLOAT_EQ (processor.readParameter ("fills"), 55.0f);
    EXPECT_FLOAT_EQ (processor.readParameter ("skips"), 30.0f);
    EXPECT_FLOAT_EQ (processor.readParameter ("altLevel"), -6.0f);
    EXPECT_FLOAT_EQ (processor.readParameter ("variation"), 3.0f);
    EXPECT_FLOAT_EQ (processor.readParameter ("space"), 30.0f);
    EXPECT_EQ (processor.getCurrentProgram(), 9);
}

TEST (FactoryPrograms, ProgramZeroRestoresEveryDefault)
{
    KestroveProcessor fresh;
    const auto defaults = allPlainValues (fresh);

    KestroveProcessor processor;
    processor.setCurrentProgram (2);
    processor.setParameterNotifyingHost ("tune", -7.0f);
    processor.setParameterNotifyingHost ("mono", 1.0f);
    processor.setParameterNotifyingHost ("decay", 700.0f);

    // Attached only now, so the one change counted below belongs to the program selection and not
    // to the three edits.
    NotificationCounter counter;
    processor.addListener (&counter);
    processor.setCurrentProgram (0);
    processor.removeListener (&counter);

    EXPECT_EQ (allPlainValues (processor), defaults);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (counter.changes, 1);
    EXPECT_TRUE (counter.programChangedOnly);
}

TEST (FactoryPrograms, EveryProgramSetsItsListedValues)
{
    struct Case
    {
        int program;
        const char* id;
        float value;
    };

    // Choice parameters are given by index: length 2 is the third entry, "4 bars".
    const Case cases[] = {
        { 1, "length", 2 }, { 1, "motion", 0 }, { 1, "startLevel", -12 }, { 1, "tune", 2 },
        { 2, "startRate", 1 }, { 2, "endRate", 3 }, { 2, "pitchRise", 19 }, { 2, "width", 70 }, { 2, "snareType", 2 },
        { 3, "motion", 2 }, { 3, "curve", 40 },
        { 4, "length", 0 }, { 4, "startRate", 3 }, { 4, "startLevel", -6 },
        { 6, "pumpDepth", 80 }, { 6, "decay", 260 },
        { 7, "endRate", 1 }, { 7, "snareType", 3 }, { 7, "decay", 300 },
        { 8, "filterType", 1 }, { 8, "filterRise", -80 }, { 8, "snareType", 5 }, { 8, "startLevel", -18 },
        { 10, "pitchRise", -12 }, { 10, "filterRise", -40 }, { 10, "snareType", 1 }, { 10, "tune", 5 }, { 10, "decay", 240 },
    };

    // One processor runs through all the rows, so each program is applied over whatever the row
    // before it left.
    KestroveProcessor processor;
    for (const auto& c : cases)
    {
        processor.setCurrentProgram (c.program);
        EXPECT_NEAR (processor.readParameter (c.id), c.value, 1.0e-4f) << processor.getProgramName (c.program) << " " << c.id;
    }
}

TEST (FactoryPrograms, RenamingChangesNothing)
{
    KestroveProcessor processor;
    processor.changeProgramName (3, "My Build");
    EXPECT_EQ (processor.getProgramName (3), "Smooth Accel 8");
}
