#pragma once

#include "dsp/Modes.h"

// Everything a coefficient or FIR design is made from: the smoothed settings, the
// band dynamics, the on/off fades, the bypass and the rate. A design is skipped
// while the inputs of the last one still match.
struct DesignInputs
{
    struct Band
    {
        float gain = 0.0f, freq = 0.0f, q = 0.0f, cut = 0.0f, dynGainDb = 0.0f, fade = 0.0f;
        BandShape shape = BandShape::bell;
        ChannelMode mode = ChannelMode::stereo;
        bool on = false;
    };

    bool valid = false;
    Band bands[3];
    float hpfFreq = 0.0f, hpfQ = 0.0f, lpfFreq = 0.0f, lpfQ = 0.0f;
    ConsoleType type = ConsoleType::digital;
    PhaseMode phaseMode = PhaseMode::minimum;
    FilterSlope hpfSlope = FilterSlope::db12, lpfSlope = FilterSlope::db12;
    ChannelMode hpfMode = ChannelMode::stereo, lpfMode = ChannelMode::stereo;
    bool hpfOn = false, lpfOn = false, bypass = false;
    float hpfFade = 0.0f, lpfFade = 0.0f;
    double rate = 0.0;
};
