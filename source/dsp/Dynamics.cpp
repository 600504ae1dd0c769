#include "dsp/EqDsp.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
// 20 log10 (x) for a positive normal float, to within 1e-6 dB: the detector
// needs it for every sample that sits inside the dynamics range, and the
// library call dominated the cost there.
inline float levelInDb (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    int exponent = static_cast<int> ((bits >> 23) & 0xffu) - 127;
    bits = (bits & 0x7fffffu) | 0x3f800000u;
    float mantissaF;
    std::memcpy (&mantissaF, &bits, sizeof bits);
    double m = mantissaF;
    if (m > 1.4142135623730951)
    {
        m *= 0.5;
        ++exponent;
    }
    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    const double lnM = 2.0 * s * (1.0 + s2 * (1.0 / 3.0 + s2 * (1.0 / 5.0 + s2 * (1.0 / 7.0 + s2 * (1.0 / 9.0)))));
    const double ln = exponent * 0.69314718055994530942 + lnM;
    return static_cast<float> (ln * (20.0 / 2.30258509299404568402));
}
} // namespace

float EqDsp::detectorLevelDb (float x) noexcept { return levelInDb (x); }

// Per-band downward dynamics: a detector through the band's own static filter,
// a peak envelope and a gain change in dB that the next refresh ticks fold into
// the band's gain. numSamples is 0 when no band needs dynamics in this call.
void EqDsp::runBandDynamics (int numSamples)
{
    const auto& t = targetSettings;
    const bool anySolo = t.bands[0].solo || t.bands[1].solo || t.bands[2].solo;
    const double fs = processingRate;

    struct Running
    {
        BiquadSection* section;
        const float* detector;
        double attack, release;
        float range, threshold, quickThreshold, fullRangeLevel, env, gain;
        int band;
    };
    Running running[3];
    int count = 0;

    for (int k = 0; k < 3; ++k)
    {
        const auto& band = t.bands[k];
        const bool active = numSamples > 0 && band.on && band.dynOn && band.shape != 4 && band.shape != 5
                            && (! anySolo || band.solo);
        if (! active)
        {
            if (dynGainDb[k] != 0.0f || dynEnvelope[k] != 0.0f)
                dynGainDb[k] = dynEnvelope[k] = 0.0f;
            continue;
        }

        auto& r = running[count++];
        r.band = k;
        r.section = &detectorSections[k];
        r.detector = band.mode == 2 ? detectorSide.data() : detectorMid.data();
        r.attack = 1.0 - std::exp (-1.0 / (std::fmax (band.dynAtk, 0.05f) * 0.001 * fs));
        r.release = 1.0 - std::exp (-1.0 / (std::fmax (band.dynRel, 1.0f) * 0.001 * fs));
        r.range = std::abs (band.dynRange);
        r.threshold = band.dynThr;
        r.quickThreshold = static_cast<float> (std::pow (10.0, r.threshold / 20.0) * 0.999999999999);
        // Above threshold + range the reduction is the full range: no logarithm needed.
        r.fullRangeLevel = static_cast<float> (std::pow (10.0, (r.threshold + r.range) / 20.0));
        r.env = dynEnvelope[k];
        r.gain = dynGainDb[k];
    }

    // The bands run side by side, sample by sample, so their recursions overlap.
    for (int i = 0; i < numSamples; ++i)
    {
        for (int j = 0; j < count; ++j)
        {
            auto& r = running[j];
            const float level = std::abs (r.section->processSample (r.detector[i]));
            const float envDiff = level - r.env;
            r.env = r.env + static_cast<float> (static_cast<double> (envDiff) * (level > r.env ? r.attack : r.release));

            float targetGain = 0.0f;
            const float probe = r.env + 1.0e-12f;
            if (probe > r.fullRangeLevel)
            {
                targetGain = -r.range;
            }
            else if (probe > r.quickThreshold)
            {
                const float levelDb = levelInDb (probe);
                if (levelDb > r.threshold)
                    targetGain = -std::fmin (levelDb - r.threshold, r.range);
            }

            const float gainDiff = targetGain - r.gain;
            r.gain = r.gain + static_cast<float> (static_cast<double> (gainDiff) * (targetGain < r.gain ? r.attack : r.release));
        }
    }

    for (int j = 0; j < count; ++j)
    {
        dynEnvelope[running[j].band] = running[j].env;
        dynGainDb[running[j].band] = running[j].gain;
    }
}
