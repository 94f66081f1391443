#pragma once

/** What a host must see of the thirty parameters, in host order: each one's string ID,
    display name and default value text. Shared by the in-process and the hosting tests. */
struct ExpectedParameter
{
    const char* id;
    const char* name;
    const char* defaultText;
};

inline constexpr ExpectedParameter expectedParameters[] = {
    { "length", "Length", "8 bars" },
    { "startRate", "Start Rate", "1/4" },
    { "endRate", "End Rate", "1/32" },
    { "motion", "Motion", "Halving steps" },
    { "trigger", "Trigger", "Note length" },
    { "pumpRate", "Pump Rate", "1/4" },
    { "filterType", "Filter Type", "High-pass" },
    { "snareType", "Snare Type", "909" },
    { "keyTrack", "Key Track", "Off" },
    { "mono", "Mono", "Off" },
    { "curve", "Curve", "0 %" },
    { "startLevel", "Start Level", "-15.0 dB" },
    { "pitchRise", "Pitch Sweep", "+12 st" },
    { "filterRise", "Filter Sweep", "+30 %" },
    { "space", "Space", "35 %" },
    { "width", "Width", "50 %" },
    { "tune", "Tune", "0.0 st" },
    { "colour", "Colour", "0 %" },
    { "snap", "Snap", "50 %" },
    { "decay", "Decay", "180 ms" },
    { "decayFollow", "Decay Follow", "0 %" },
    { "humanise", "Humanise", "15 %" },
    { "output", "Output", "0.0 dB" },
    { "limiter", "Limiter", "0.0 dB" },
    { "pumpDepth", "Pump Depth", "0 %" },
    { "pumpPunch", "Pump Punch", "8 %" },
    { "fills", "Fills", "0 %" },
    { "skips", "Skips", "0 %" },
    { "variation", "Variation", "1" },
    { "altLevel", "Alt Level", "0.0 dB" },
};
