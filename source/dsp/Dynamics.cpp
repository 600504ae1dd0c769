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
    const bool high = mantissaF > 1.41421356f;
    const double m = high ? 0.5 * mantissaF : static_cast<double> (mantissaF);
    exponent += high ? 1 : 0;
    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    const double lnM = 2.0 * s * (1.0 + s2 * (1.0 / 3.0 + s2 * (1.0 / 5.0 + s2 * (1.0 / 7.0 + s2 * (1.0 / 9.0)))));
    const double ln = exponent * 0.69314718055994530942 + lnM;
    return static_cast<float> (ln * (20.0 / 2.30258509299404568402));
}

struct Running
{
    BiquadSection* section;
    const float* detector;
    double attack, release;
    float range, threshold, quickThreshold, env, gain;
    int band;
};

// The bands run side by side, sample by sample, so their recursions overlap;
// the selections compile without branches, since for real signals their
// outcome is a coin toss. N is a constant so every state stays in registers.
template <size_t N>
void runDetectors (Running* running, int numSamples) noexcept
{
    BiquadSection sections[N];
    float env[N], gain[N];
    for (size_t j = 0; j < N; ++j)
    {
        sections[j] = *running[j].section;
        env[j] = running[j].env;
        gain[j] = running[j].gain;
    }

    double coeffs[N][2]; // [release, attack], picked by index rather than by a branch
    for (size_t j = 0; j < N; ++j)
    {
        coeffs[j][0] = running[j].release;
        coeffs[j][1] = running[j].attack;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        for (size_t j = 0; j < N; ++j)
        {
            const auto& r = running[j];
            const float level = std::abs (sections[j].processSample (r.detector[i]));
            const double envCoeff = coeffs[j][level > env[j] ? 1 : 0];
            env[j] = env[j] + static_cast<float> (static_cast<double> (level - env[j]) * envCoeff);

            const float probe = env[j] + 1.0e-12f;
            float over = levelInDb (probe) - r.threshold;
            over = over < 0.0f ? 0.0f : over;
            over = over > r.range ? r.range : over;
            const float targetGain = -over * static_cast<float> (probe > r.quickThreshold);

            const double gainCoeff = coeffs[j][targetGain < gain[j] ? 1 : 0];
            gain[j] = gain[j] + static_cast<float> (static_cast<double> (targetGain - gain[j]) * gainCoeff);
        }
    }

    for (size_t j = 0; j < N; ++j)
    {
        *running[j].section = sections[j];
        running[j].env = env[j];
        running[j].gain = gain[j];
    }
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
        r.env = dynEnvelope[k];
        r.gain = dynGainDb[k];
    }

    switch (count)
    {
        case 1: runDetectors<1> (running, numSamples); break;
        case 2: runDetectors<2> (running, numSamples); break;
        case 3: runDetectors<3> (running, numSamples); break;
        default: break;
    }

    for (int j = 0; j < count; ++j)
    {
        dynEnvelope[running[j].band] = running[j].env;
        dynGainDb[running[j].band] = running[j].gain;
    }
}
