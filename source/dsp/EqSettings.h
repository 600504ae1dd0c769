#pragma once

#include <cstdint>

// The int32 choice fields below hold the parameters' choice indices; the engine
// compares them with these names.
struct BandShape { enum : int32_t { bell, lowShelf, highShelf, notch, lowPass, highPass }; };
struct ChannelMode { enum : int32_t { stereo, mid, side }; };
struct ConsoleType { enum : int32_t { digital, analog, pultec, ssl, neve, api }; };
struct PhaseMode { enum : int32_t { minimum, natural, linear }; };

// LOW PASS and HIGH PASS bands cut rather than boost or dip: they have no gain and
// no dynamics, and are soloed through their own filter.
constexpr bool isPassShape (int32_t shape) noexcept
{
    return shape == BandShape::lowPass || shape == BandShape::highPass;
}

// Engine-side settings of one band. Defaults apply before the first parameter read
// and serve as the intake's fallbacks.
struct BandSettings
{
    float gain = 0.0f;       // dB
    float freq = 1000.0f;    // Hz
    float q = 1.0f;
    int32_t shape = 0;       // 0 BELL, 1 LOW SHELF, 2 HIGH SHELF, 3 NOTCH, 4 LOW PASS, 5 HIGH PASS
    int32_t mode = 0;        // 0 STEREO, 1 MID, 2 SIDE
    bool on = true;
    bool dynOn = false;
    bool solo = false;
    float cut = 0.0f;        // dB, -12..0; band 1 only
    float dynThr = -20.0f;   // dB
    float dynRange = 0.0f;   // dB, 0 or negative
    float dynAtk = 5.0f;     // ms
    float dynRel = 80.0f;    // ms
};

// The complete engine-side settings, copied whole between the target, smoothed
// and pending records.
struct EqSettings
{
    BandSettings bands[3];
    int32_t type = 0;        // 0 DIGITAL, 1 ANALOG, 2 PULTEC, 3 SSL, 4 NEVE, 5 API
    int32_t phaseMode = 1;   // 0 MINIMUM, 1 NATURAL, 2 LINEAR
    int32_t hpfSlope = 24;   // dB per octave: 12, 24 or 48
    int32_t lpfSlope = 24;
    int32_t hpfMode = 0;     // 0 STEREO, 1 MID, 2 SIDE
    int32_t lpfMode = 0;
    float hpfFreq = 20.0f;
    float hpfQ = 0.7f;
    float lpfFreq = 18000.0f;
    float lpfQ = 0.7f;
    bool hpfOn = true;
    bool lpfOn = true;
    int32_t osFactor = 2;    // 0 (off), 2, 4, 8, 16 or 32
    bool bypass = false;
    bool agc = false;
    float outputGain = 0.0f; // dB
    float agcTrim = 0.0f;    // dB
    bool delta = false;
    int32_t agcMode = 0;     // 0 AVG, 1 PEAK (carried only)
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
