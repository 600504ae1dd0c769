#pragma once

#include "dsp/Modes.h"

// Engine-side settings of one band. Defaults apply before the first parameter read
// and serve as the intake's fallbacks.
struct BandSettings
{
    float gain = 0.0f; // dB
    float freq = 1000.0f; // Hz
    float q = 1.0f;
    BandShape shape = BandShape::bell;
    ChannelMode mode = ChannelMode::stereo;
    bool on = true;
    bool dynOn = false;
    bool solo = false;
    float cut = 0.0f; // dB, -12..0; band 1 only
    float dynThr = -20.0f; // dB
    float dynRange = 0.0f; // dB, 0 or negative
    float dynAtk = 5.0f; // ms
    float dynRel = 80.0f; // ms
};

// The complete engine-side settings, copied whole between the target, smoothed
// and pending records.
struct EqSettings
{
    BandSettings bands[3];
    ConsoleType type = ConsoleType::digital;
    PhaseMode phaseMode = PhaseMode::natural;
    FilterSlope hpfSlope = FilterSlope::db24;
    FilterSlope lpfSlope = FilterSlope::db24;
    ChannelMode hpfMode = ChannelMode::stereo;
    ChannelMode lpfMode = ChannelMode::stereo;
    float hpfFreq = 20.0f;
    float hpfQ = 0.7f;
    float lpfFreq = 18000.0f;
    float lpfQ = 0.7f;
    bool hpfOn = true;
    bool lpfOn = true;
    OsFactor osFactor = OsFactor::x2;
    bool bypass = false;
    bool agc = false;
    float outputGain = 0.0f; // dB
    float agcTrim = 0.0f; // dB
    bool delta = false;
    AgcMode agcMode = AgcMode::average; // carried only
};

// Whether two settings differ in anything that changes the structure of the filter
// chain (type, phase mode, which filters run, their shapes, slopes and routing)
// rather than a value that glides. The oversampling factor is not counted.
inline bool structuralChange (const EqSettings& a, const EqSettings& b) noexcept
{
    if (a.phaseMode != b.phaseMode || a.type != b.type || a.hpfOn != b.hpfOn || a.lpfOn != b.lpfOn
        || a.hpfSlope != b.hpfSlope || a.lpfSlope != b.lpfSlope || a.hpfMode != b.hpfMode || a.lpfMode != b.lpfMode)
        return true;
    for (int k = 0; k < 3; ++k)
        if (a.bands[k].shape != b.bands[k].shape || a.bands[k].mode != b.bands[k].mode
            || a.bands[k].on != b.bands[k].on || a.bands[k].dynOn != b.bands[k].dynOn)
            return true;
    return false;
}
