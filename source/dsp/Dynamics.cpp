/*
 * Turns each band's detector signal into a dynamics gain in dB. listenTo fills the mid and side
 * detector buffers. run then picks the bands whose dynamics act, gives each a Running record, and
 * runs them together through runDetectors. Each band's envelope, gain and detector section persist
 * in BandDynamics across calls, so its recursion carries on from block to block.
 */
#include "dsp/EqDsp.h"
#include "dsp/StateCoding.h"

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <iterator>

namespace
{
// 20 log10 (x) for a positive normal float, to within 1e-6 dB: the detector
// needs it for every sample that sits inside the dynamics range, and the
// library call dominated the cost there.
inline float levelInDb (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    // Example: x = 4 has a stored exponent of 129, so exponent 2 and mantissa 1.0; s is 0, and the
    // result is 2 × 0.693 × 8.686 ≈ 12.04 dB.
    int exponent = static_cast<int> ((bits >> 23) & 0xffu) - 127;
    bits = (bits & 0x7fffffu) | 0x3f800000u;
    float mantissaF;
    std::memcpy (&mantissaF, &bits, sizeof bits);
    // A mantissa above √2 is halved and the exponent raised by one. This keeps m within [0.707,
    // 1.414], so for example 1.5 becomes 0.75 with exponent + 1.
    const bool high = mantissaF > 1.41421356f;
    const float m = high ? 0.5f * mantissaF : mantissaF;
    exponent += high ? 1 : 0;
    // ln m = 2 atanh ((m - 1) / (m + 1)), |s| < 0.172: the series converges fast.
    const float s = (m - 1.0f) / (m + 1.0f);
    const float s2 = s * s;
    const float lnM = 2.0f * s * (1.0f + s2 * (1.0f / 3.0f + s2 * (1.0f / 5.0f + s2 * (1.0f / 7.0f + s2 * (1.0f / 9.0f)))));
    return (static_cast<float> (exponent) * 0.69314718f + lnM) * 8.68588964f; // 20 / ln 10
}

// One active band's detector run: its persistent section, envelope and gain, copied in and out.
// band is the slot those go back to.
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
    // The states are copied into locals and written back only at the end.
    BiquadSection sections[N];
    float env[N], gain[N];
    for (size_t j = 0; j < N; ++j)
    {
        sections[j] = *running[j].section;
        env[j] = running[j].env;
        gain[j] = running[j].gain;
    }

    // Index 1, the attack, is used while the level rises above the envelope, or while the target
    // gain falls below the current gain.
    double coeffs[N][2]; // [release, attack], picked by index rather than by a branch
    for (size_t j = 0; j < N; ++j)
    {
        coeffs[j][0] = running[j].release;
        coeffs[j][1] = running[j].attack;
    }

    // In short runs: the detectors and envelopes, then the target gains (no
    // recursion, so the logarithms run freely), then the gain recursion.
    constexpr int kRun = 64;
    float work[N][kRun];
    for (int base = 0; base < numSamples; base += kRun)
    {
        // Example: 150 samples run as 64, 64 and 22.
        const int len = numSamples - base < kRun ? numSamples - base : kRun;

        for (int i = 0; i < len; ++i)
            for (size_t j = 0; j < N; ++j)
            {
                const float level = std::abs (sections[j].processSample (running[j].detector[base + i]));
                const double envCoeff = coeffs[j][level > env[j] ? 1 : 0];
                env[j] = env[j] + static_cast<float> (static_cast<double> (level - env[j]) * envCoeff);
                work[j][i] = env[j];
            }

        for (size_t j = 0; j < N; ++j)
        {
            const float threshold = running[j].threshold, range = running[j].range, quick = running[j].quickThreshold;
            for (int i = 0; i < len; ++i)
            {
                // The offset keeps a zero envelope positive and normal, which levelInDb needs.
                const float probe = work[j][i] + 1.0e-12f;
                float over = levelInDb (probe) - threshold;
                over = over < 0.0f ? 0.0f : over;
                over = over > range ? range : over;
                // Below the linear threshold the overshoot would be zero anyway, so the target is
                // 0 dB. Otherwise the target is the overshoot, clamped to [0, range] and negated,
                // so the gain only ever cuts. Example: threshold −20 dB and range 12; an envelope
                // at −10 dB gives −10, and one at 0 dB gives −12.
                work[j][i] = probe > quick ? -over : 0.0f;
            }
        }

        for (int i = 0; i < len; ++i)
            for (size_t j = 0; j < N; ++j)
            {
                const float targetGain = work[j][i];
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

// With a count of 0 nothing runs and no state moves.
void runDetectorsFor (Running* running, int count, int numSamples) noexcept
{
    switch (count)
    {
        case 1: runDetectors<1> (running, numSamples); break;
        case 2: runDetectors<2> (running, numSamples); break;
        case 3: runDetectors<3> (running, numSamples); break;
        default: break;
    }
}
} // namespace

float EqDsp::detectorLevelDb (float x) noexcept { return levelInDb (x); }

void EqDsp::runBandDynamics (int numSamples)
{
    dynamics.run (intake.target(), processingRate, numSamples);
}

void BandDynamics::run (const EqSettings& t, double processingRate, int numSamples)
{
    const bool anySolo = t.bands[0].solo || t.bands[1].solo || t.bands[2].solo;
    const double fs = processingRate;

    Running running[3];
    int count = 0;

    for (int k = 0; k < 3; ++k)
    {
        const auto& band = t.bands[k];
        // While any band is soloed, only the soloed bands run dynamics. A run of zero samples
        // makes every band inactive.
        const bool active = numSamples > 0 && band.on && band.dynOn && ! isPassShape (band.shape)
                            && (! anySolo || band.solo);
        if (! active)
        {
            // An inactive band drops at once to 0 dB gain and an empty envelope, so it starts from
            // rest when it is enabled again. Its detector section is kept.
            if (gainDb[k] != 0.0f || envelope[k] != 0.0f)
                gainDb[k] = envelope[k] = 0.0f;
            continue;
        }

        auto& r = running[count++];
        r.band = k;
        r.section = &detectorSections[k];
        // Side-routed bands listen to the side signal; every other band listens to the mid, which
        // is (L + R) / 2 when the block is not mid/side coded.
        r.detector = band.mode == ChannelMode::side ? detectorSide.data() : detectorMid.data();
        // One-pole coefficients, with attack floored at 0.05 ms and release at 1 ms. Example: a 10
        // ms attack at 48 kHz spans 480 samples, giving 1 − e^(−1/480) ≈ 0.00208.
        r.attack = 1.0 - std::exp (-1.0 / (std::fmax (band.dynAtk, 0.05f) * 0.001 * fs));
        r.release = 1.0 - std::exp (-1.0 / (std::fmax (band.dynRel, 1.0f) * 0.001 * fs));
        // The absolute value makes the sign of dynRange irrelevant.
        r.range = std::abs (band.dynRange);
        r.threshold = band.dynThr;
        r.quickThreshold = static_cast<float> (std::pow (10.0, r.threshold / 20.0) * 0.999999999999);
        r.env = envelope[k];
        r.gain = gainDb[k];
    }

    runDetectorsFor (running, count, numSamples);

    // The running records are compacted, so results go back by their band index.
    for (int j = 0; j < count; ++j)
    {
        envelope[running[j].band] = running[j].env;
        gainDb[running[j].band] = running[j].gain;
    }
}

void BandDynamics::prepare (size_t maxSamples)
{
    detectorMid.assign (maxSamples, 0.0f);
    detectorSide.assign (maxSamples, 0.0f);
}

void BandDynamics::reset() noexcept
{
    for (auto& s : detectorSections)
        s.clearState();
    std::fill (std::begin (gainDb), std::end (gainDb), 0.0f);
    std::fill (std::begin (envelope), std::end (envelope), 0.0f);
}

void BandDynamics::listenTo (const float* left, const float* right, int numSamples, bool midSide)
{
    // Buffers grow here only for a block longer than the one prepare sized them for.
    if (detectorMid.size() < static_cast<size_t> (numSamples))
    {
        detectorMid.resize (static_cast<size_t> (numSamples));
        detectorSide.resize (static_cast<size_t> (numSamples));
    }

    // Mid/side input is already coded, so the left channel is the mid and the right is the side.
    if (midSide)
    {
        std::copy (left, left + numSamples, detectorMid.begin());
        std::copy (right, right + numSamples, detectorSide.begin());
    }
    else if (right != nullptr)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            detectorMid[(size_t) i] = (left[i] + right[i]) * 0.5f;
            detectorSide[(size_t) i] = (left[i] - right[i]) * 0.5f;
        }
    }
    else
    {
        // Mono input feeds the mid, with a silent side.
        std::copy (left, left + numSamples, detectorMid.begin());
        std::fill (detectorSide.begin(), detectorSide.begin() + numSamples, 0.0f);
    }
}

void BandDynamics::clearNonFiniteStates() noexcept
{
    for (int b = 0; b < 3; ++b)
    {
        clearIfNonFinite (detectorSections[b]);
        // A non-finite envelope or gain also clears the band's detector section, so the whole band
        // restarts from zero.
        if (! (isFiniteState (envelope[b]) && isFiniteState (gainDb[b])))
        {
            envelope[b] = gainDb[b] = 0.0f;
            detectorSections[b].clearState();
        }
    }
}
