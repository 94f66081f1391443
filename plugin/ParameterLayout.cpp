/*
 * Builds the complete set of plug-in parameters in the form a value tree state takes over.
 * createLayout() calls one of three small factories for each parameter, and each factory joins the
 * ID to the shared version hint and returns an owned object. A continuous parameter also takes a
 * ValueFormat, which is copied into a callback so that formatValue() can print the value later,
 * whenever its text is wanted. The only shared data are the choice lists, built on first use and
 * read-only from then on.
 */
#include "KestroveProcessor.h"

#include <cstdio>

namespace
{
/** How a continuous parameter prints its value: decimals, an explicit "+" and its unit. */
struct ValueFormat
{
    // Only 1 is told apart, as one fixed decimal; any other number takes the "%g" branch of
    // formatValue().
    int decimals;
    bool showPlus;
    // A bare pointer that the text callback keeps, so the text must outlive the parameter, as
    // string literals do. Use "" for no unit, not null.
    const char* unit;
};

juce::String formatValue (float value, ValueFormat format)
{
    // The largest float printed with "%.1f" has 39 digits plus a sign, a point and one decimal, so
    // 64 bytes hold it.
    char digits[64];
    if (format.decimals == 1)
        std::snprintf (digits, sizeof (digits), "%.1f", (double) value);
    else
        std::snprintf (digits, sizeof (digits), "%g", (double) value);  // whole numbers print plainly

    juce::String text (digits);
    // Zero stays bare and a negative value already has its minus: as signed percent, 30, 0 and -30
    // print as "+30 %", "0 %" and "-30 %".
    if (format.showPlus && value > 0.0f)
        text = "+" + text;

    // Without this test a value with no unit would end in a space.
    if (*format.unit != 0)
        text << " " << format.unit;

    return text;
}

// A choice's value is its position in its list, counted from zero, so the default 3 for "length"
// means "8 bars". Reordering a list or inserting an entry changes what an existing index stands
// for.
const juce::StringArray& lengthChoices()    { static const juce::StringArray c { "1 bar", "2 bars", "4 bars", "8 bars", "16 bars", "32 bars" }; return c; }
const juce::StringArray& startRateChoices() { static const juce::StringArray c { "1/1", "1/2", "1/4", "1/8", "1/16" }; return c; }
const juce::StringArray& endRateChoices()   { static const juce::StringArray c { "1/8", "1/16", "1/32", "1/64" }; return c; }
const juce::StringArray& motionChoices()    { static const juce::StringArray c { "Even steps", "Halving steps", "Smooth" }; return c; }
const juce::StringArray& triggerChoices()   { static const juce::StringArray c { "Note length", "One-shot" }; return c; }
const juce::StringArray& pumpRateChoices()  { static const juce::StringArray c { "1/2", "1/4", "1/8", "1/16" }; return c; }
const juce::StringArray& filterTypeChoices(){ static const juce::StringArray c { "High-pass", "Low-pass" }; return c; }
const juce::StringArray& snareTypeChoices() { static const juce::StringArray c { "909", "808", "Trance noise", "Clap", "Rim", "Snare + clap", "Sample" }; return c; }

/** Every parameter carries version hint 1 in its ID. */
constexpr int parameterVersion = 1;

std::unique_ptr<juce::AudioParameterChoice> choice (const char* id, const char* name,
                                                    const juce::StringArray& choices, int defaultIndex)
{
    // The value tree state saves a value under its ID, so a changed ID no longer finds values
    // saved before. The display name plays no part in that.
    return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, parameterVersion },
                                                         name, choices, defaultIndex);
}

std::unique_ptr<juce::AudioParameterBool> toggle (const char* id, const char* name)
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, parameterVersion },
                                                       name, false);
}

// Values snap to steps of the interval counted from the start. A skew below 1 stretches the low
// end: with 40 to 800 and skew 0.5, the knob's middle gives 40 + 760 * 0.5^2 = 230, where skew 1
// would give 420.
std::unique_ptr<juce::AudioParameterFloat> continuous (const char* id, const char* name,
                                                       float start, float end, float interval,
                                                       float defaultValue, ValueFormat format,
                                                       float skew = 1.0f)
{
    // Only value-to-text is set here; for typed text JUCE's default reads the leading number, so
    // "+12 st" comes back as 12.
    auto attributes = juce::AudioParameterFloatAttributes()
                          .withLabel (format.unit)
                          .withStringFromValueFunction ([format] (float value, int /*maximumLength*/)
                                                        { return formatValue (value, format); });

    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, parameterVersion }, name,
                                                        juce::NormalisableRange<float> (start, end, interval, skew),
                                                        defaultValue, attributes);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout KestroveProcessor::createLayout()
{
    // The formats without decimals go with an interval of 1 and those with one decimal with 0.1,
    // so the text shows each step exactly. Keep the two in line when changing an interval.
    constexpr ValueFormat percent { 0, false, "%" };
    constexpr ValueFormat signedPercent { 0, true, "%" };
    constexpr ValueFormat decibels { 1, false, "dB" };
    constexpr ValueFormat signedDecibels { 1, true, "dB" };

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // The order of these entries is the order in which the host lists the parameters.
    layout.add (choice ("length", "Length", lengthChoices(), 3),
                choice ("startRate", "Start Rate", startRateChoices(), 2),
                choice ("endRate", "End Rate", endRateChoices(), 2),
                choice ("motion", "Motion", motionChoices(), 1),
                choice ("trigger", "Trigger", triggerChoices(), 0),
                choice ("pumpRate", "Pump Rate", pumpRateChoices(), 1),
                choice ("filterType", "Filter Type", filterTypeChoices(), 0),
                choice ("snareType", "Snare Type", snareTypeChoices(), 0),
                toggle ("keyTrack", "Key Track"),
                toggle ("mono", "Mono"),
                continuous ("curve", "Curve", -100.0f, 100.0f, 1.0f, 0.0f, signedPercent),
                continuous ("startLevel", "Start Level", -36.0f, 0.0f, 0.1f, -15.0f, decibels),
                continuous ("pitchRise", "Pitch Sweep", -24.0f, 24.0f, 1.0f, 12.0f, { 0, true, "st" }),
                continuous ("filterRise", "Filter Sweep", -100.0f, 100.0f, 1.0f, 30.0f, signedPercent),
                continuous ("space", "Space", 0.0f, 100.0f, 1.0f, 35.0f, percent),
                continuous ("width", "Width", 0.0f, 100.0f, 1.0f, 50.0f, percent),
                continuous ("tune", "Tune", -12.0f, 12.0f, 0.1f, 0.0f, { 1, true, "st" }),
                continuous ("colour", "Colour", -100.0f, 100.0f, 1.0f, 0.0f, signedPercent),
                continuous ("snap", "Snap", 0.0f, 100.0f, 1.0f, 50.0f, percent),
                // Skew 0.5 gives the short decays more of the knob's travel.
                continuous ("decay", "Decay", 40.0f, 800.0f, 1.0f, 180.0f, { 0, false, "ms" }, 0.5f),
                continuous ("decayFollow", "Decay Follow", 0.0f, 100.0f, 1.0f, 0.0f, percent),
                continuous ("humanise", "Humanise", 0.0f, 100.0f, 1.0f, 15.0f, percent),
                continuous ("output", "Output", -24.0f, 24.0f, 0.1f, 0.0f, signedDecibels),
                continuous ("limiter", "Limiter", 0.0f, 24.0f, 0.1f, 0.0f, signedDecibels),
                continuous ("pumpDepth", "Pump Depth", 0.0f, 100.0f, 1.0f, 0.0f, percent),
                continuous ("pumpPunch", "Pump Punch", 0.0f, 40.0f, 1.0f, 8.0f, percent),
                continuous ("fills", "Fills", 0.0f, 100.0f, 1.0f, 0.0f, percent),
                continuous ("skips", "Skips", 0.0f, 100.0f, 1.0f, 0.0f, percent),
                continuous ("variation", "Variation", 1.0f, 32.0f, 1.0f, 1.0f, { 0, false, "" }),
                continuous ("altLevel", "Alt Level", -24.0f, 0.0f, 0.1f, 0.0f, decibels));
    return layout;
}
