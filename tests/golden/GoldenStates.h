#pragma once

#include <utility>
#include <vector>

/** The golden states: saved projects that must load and sound as they did when they were
    written. Each is kept in tests/golden/states/ as the component state a VST3 host stores
    (the plug-in's blob followed by the framework's trailer), with two fingerprints beside it:
    what the state means (NAME.meaning.txt) and what it sounds like (NAME.sound.txt).

    A state file, once committed, is never written again: states saved by this build are what
    later builds must keep reading. The recipe below only makes a state that has no file yet,
    so a new state is a new entry here. The render settings (note, velocity, how long it is
    held) are part of the sound fingerprint; changing them is a change of that fingerprint.
*/
namespace golden
{
/** One parameter edit, as a host would make it: the string ID and a plain value or value text. */
struct Edit
{
    const char* id;
    const char* value;
};

enum class Extreme
{
    none,
    lowest,   ///< every parameter at the bottom of its range
    highest   ///< every parameter at the top of its range
};

enum class SampleState
{
    none,
    loaded,   ///< goldenSampleName, loaded from the golden folder
    missing   ///< missingSampleName, a file that is not there
};

/** The committed sample (sox, 0.2 s of stereo noise and a 190 Hz tone, fading out). */
inline constexpr const char* goldenSampleName = "golden-snare.wav";
/** A sample the states refer to but that is never committed. */
inline constexpr const char* missingSampleName = "missing-snare.wav";

struct GoldenState
{
    const char* name = "";
    int program = -1;                   ///< factory program selected first; -1 for none
    Extreme extreme = Extreme::none;    ///< applied after the program
    std::vector<Edit> edits;            ///< applied after the extremes, in order
    SampleState sample = SampleState::none;

    int note = 60;
    int velocity = 100;
    double holdBeats = -1.0;            ///< how long the note is held; -1 for the build's length

    /** Plays the loaded sample with humanise at 0, so that no random number reaches the
        sound: such a state sounds the same through the bundle, whose generator is seeded
        from the clock, as it does in-process with a fixed seed. */
    bool noiseFree = false;
};

/** A state from defaults, or from a factory program, with edits. */
inline GoldenState edited (const char* name, std::vector<Edit> edits, int program = -1)
{
    GoldenState state;
    state.name = name;
    state.program = program;
    state.edits = std::move (edits);
    return state;
}

inline GoldenState withSample (GoldenState state, SampleState sample, bool noiseFree = false)
{
    state.sample = sample;
    state.noiseFree = noiseFree;
    return state;
}

inline GoldenState playedWith (GoldenState state, int note, int velocity, double holdBeats = -1.0)
{
    state.note = note;
    state.velocity = velocity;
    state.holdBeats = holdBeats;
    return state;
}

inline GoldenState atExtreme (const char* name, Extreme extreme)
{
    auto state = edited (name, {});
    state.extreme = extreme;
    return state;
}

inline const std::vector<GoldenState>& goldenStates()
{
    static const std::vector<GoldenState> states {
        edited ("program-00-classic-trance-8", {}, 0),
        edited ("program-01-big-room-4", {}, 1),
        edited ("program-02-long-uplift-16", {}, 2),
        edited ("program-03-smooth-accel-8", {}, 3),
        edited ("program-04-short-fill-1", {}, 4),
        edited ("program-05-psy-roll-2", {}, 5),
        edited ("program-06-trance-pump-8", {}, 6),
        edited ("program-07-clap-build-4", {}, 7),
        edited ("program-08-dark-opener-8", {}, 8),
        edited ("program-09-groove-fill-8", {}, 9),
        edited ("program-10-falling-4", {}, 10),

        // Every synthesised type on otherwise default settings, over four bars.
        edited ("snare-909", { { "length", "4 bars" }, { "snareType", "909" } }),
        edited ("snare-808", { { "length", "4 bars" }, { "snareType", "808" } }),
        edited ("snare-trance-noise", { { "length", "4 bars" }, { "snareType", "Trance noise" } }),
        edited ("snare-clap", { { "length", "4 bars" }, { "snareType", "Clap" } }),
        edited ("snare-rim", { { "length", "4 bars" }, { "snareType", "Rim" } }),
        edited ("snare-snare-clap", { { "length", "4 bars" }, { "snareType", "Snare + clap" } }),

        // The user's sample: played, kept behind a synthesised type, and missing.
        withSample (edited ("sample-loaded", { { "length", "4 bars" }, { "snareType", "Sample" }, { "humanise", "0" } }),
                    SampleState::loaded, true),
        playedWith (withSample (edited ("sample-smooth-pumped",
                                        { { "length", "2 bars" }, { "snareType", "Sample" }, { "humanise", "0" },
                                          { "pumpDepth", "70" }, { "pumpRate", "1/8" }, { "colour", "40" },
                                          { "limiter", "9" }, { "width", "100" }, { "keyTrack", "on" }, { "tune", "-3.5" } },
                                        3),
                                SampleState::loaded, true),
                    67, 90),
        withSample (edited ("sample-behind-rim", { { "length", "2 bars" }, { "snareType", "Rim" } }), SampleState::loaded),
        withSample (edited ("sample-missing", { { "length", "2 bars" }, { "snareType", "Sample" } }), SampleState::missing),

        // Every parameter at each end of its range.
        atExtreme ("extreme-lowest", Extreme::lowest),
        atExtreme ("extreme-highest", Extreme::highest),

        // Grooves: dense ghost fills with strong accents, and a sparse, skipping smooth build.
        edited ("groove-dense", { { "length", "4 bars" }, { "fills", "100" }, { "altLevel", "-18" },
                                  { "variation", "32" }, { "endRate", "1/16" } }),
        edited ("groove-sparse-smooth", { { "length", "4 bars" }, { "motion", "Smooth" }, { "curve", "-60" },
                                          { "skips", "70" }, { "fills", "30" }, { "variation", "5" }, { "altLevel", "-3" } }),

        // "Note length" with a note released after a beat and a half; and key tracking with
        // a high, soft note on a mono choke.
        playedWith (edited ("note-length-short-note", { { "trigger", "Note length" }, { "startRate", "1/16" } }), 60, 100, 1.5),
        playedWith (edited ("keytrack-mono-high-note", { { "length", "2 bars" }, { "keyTrack", "on" }, { "mono", "on" },
                                                         { "decay", "600" } }),
                    79, 40),
    };
    return states;
}
} // namespace golden
