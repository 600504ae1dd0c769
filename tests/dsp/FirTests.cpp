#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "Analytic.h"
#include "FullEngine.h"
#include "EqDspProbe.h"
#include "dsp/FirConvolver.h"
#include "dsp/FirPath.h"

#include <cmath>

using namespace VarloTest;

namespace
{
// The chain of channel 0 as the core would run it (every non-identity section).
double chainDb (const EqDsp& eq, double f, double rate)
{
    cplx h = 1.0;
    for (const auto& s : probe (eq).hpfSections()[0])
        h *= sectionResponse (s, f, rate);
    for (const auto& band : probe (eq).bandSections()[0])
        for (const auto& s : band)
            h *= sectionResponse (s, f, rate);
    for (const auto& s : probe (eq).lpfSections()[0])
        h *= sectionResponse (s, f, rate);
    return toDb (std::abs (h));
}

double tapsDb (const std::vector<float>& taps, int count, double f, double rate)
{
    cplx h = 0.0;
    const cplx step = std::polar (1.0, -2.0 * kPi * f / rate);
    cplx z = 1.0;
    for (int k = 0; k < count; ++k)
    {
        h += (double) taps[(size_t) k] * z;
        z *= step;
        if ((k & 255) == 255)
            z /= std::abs (z);
    }
    return toDb (std::abs (h));
}

// Worst deviation above fromHz wherever the chain passes signal (above -20 dB); deep in
// a filter's stop band the window's own floor is all that is left to compare.
double worstErrorDbAbove (const EqDsp& eq, int count, double fromHz, double rate)
{
    double worst = 0.0;
    for (double f = fromHz; f < 0.45 * rate; f *= 1.02)
    {
        const double want = chainDb (eq, f, rate);
        if (want > -20.0)
            worst = std::max (worst, std::abs (tapsDb (probe (eq).work().taps[0], count, f, rate) - want));
    }
    return worst;
}

struct ChainCase
{
    const char* name;
    std::vector<std::pair<const char*, float>> settings;
};

void applyCase (FullEngine& engine, const ChainCase& c)
{
    engine.neutral();
    for (auto& [id, value] : c.settings)
        engine.set (id, value);
    engine.settle (48000);
}
} // namespace

class FirMagnitude : public ::testing::TestWithParam<ChainCase>
{
};

TEST_P (FirMagnitude, LinearFirFollowsTheBiquadChainAbove200Hz)
{
    FullEngine engine (48000.0, 512, 2, 0);
    applyCase (engine, GetParam());
    EXPECT_LT (worstErrorDbAbove (engine.eq, 8192, 200.0, 48000.0), 0.01);
}

INSTANTIATE_TEST_SUITE_P (
    Chains, FirMagnitude,
    ::testing::Values (
        ChainCase { "Bell", { { "band2_on", 1 }, { "band2_gain", 9 }, { "band2_freq", 1200 }, { "band2_q", 2 } } },
        ChainCase { "Shelves", { { "band1_on", 1 }, { "band1_shape", 1 }, { "band1_gain", 6 }, { "band1_freq", 300 }, { "band3_on", 1 }, { "band3_shape", 2 }, { "band3_gain", -5 }, { "band3_freq", 6000 } } },
        ChainCase { "Filters", { { "hpf_on", 1 }, { "hpf_freq", 60 }, { "hpf_slope", 2 }, { "lpf_on", 1 }, { "lpf_freq", 12000 }, { "lpf_slope", 2 } } }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (FirDesign, LinearTapsAreSymmetric)
{
    FullEngine engine (48000.0, 512, 2, 0);
    applyCase (engine, { "", { { "band2_on", 1 }, { "band2_gain", 9 }, { "band1_on", 1 }, { "band1_shape", 1 }, { "band1_gain", -4 }, { "hpf_on", 1 }, { "hpf_freq", 40 } } });
    const auto& taps = probe (engine.eq).work().taps[0];
    double worst = 0.0;
    for (int j = 1; j < 4096; ++j)
        worst = std::max (worst, (double) std::abs (taps[(size_t) (4096 + j)] - taps[(size_t) (4096 - j)]));
    EXPECT_LT (worst, 1e-6);
    EXPECT_GT (taps[4096], 1.0f); // +9 dB bell: the centre tap carries the boost
}

TEST (FirDesign, NaturalKeepsTheMagnitudeOfASteepHighPass)
{
    // 85 % of an unwrapped phase: a steep filter's magnitude survives the reshaping.
    FullEngine engine (96000.0, 512, 1, 0);
    applyCase (engine, { "", { { "hpf_on", 1 }, { "hpf_freq", 80 }, { "hpf_slope", 2 } } });
    EXPECT_LT (worstErrorDbAbove (engine.eq, 4096, 200.0, 96000.0), 0.1);
}

// The chain's own continuous phase, summed section by section: each section's
// numerator and denominator keep their principal argument on the unit circle (poles
// inside, zeros inside or on it), so the sum is 0 where the chain passes flat.
double chainPhase (const EqDsp& eq, double f, double rate)
{
    const double w = 2.0 * kPi * f / rate;
    double phase = 0.0;
    auto add = [&] (const BiquadSection& s) {
        phase += std::atan2 (-(s.b1 * std::sin (w) + s.b2 * std::sin (2 * w)), s.b0 + s.b1 * std::cos (w) + s.b2 * std::cos (2 * w))
                 - std::atan2 (-(s.a1 * std::sin (w) + s.a2 * std::sin (2 * w)), 1.0 + s.a1 * std::cos (w) + s.a2 * std::cos (2 * w));
    };
    for (const auto& s : probe (eq).hpfSections()[0])
        add (s);
    for (const auto& band : probe (eq).bandSections()[0])
        for (const auto& s : band)
            add (s);
    for (const auto& s : probe (eq).lpfSections()[0])
        add (s);
    return phase;
}

// Phase of the NATURAL taps at f, with the 1024-sample origin taken out, wrapped to +-pi
// around the target.
double naturalPhaseError (const EqDsp& eq, double f, double rate)
{
    cplx h = 0.0;
    for (int k = 0; k < 4096; ++k)
        h += (double) probe (eq).work().taps[0][(size_t) k] * std::polar (1.0, -2.0 * kPi * f * (k - 1024) / rate);
    return std::remainder (std::arg (h) - 0.85 * chainPhase (eq, f, rate), 2.0 * kPi);
}

struct NaturalPhaseCase
{
    const char* name;
    double rate;
    std::vector<std::pair<const char*, float>> settings;
};

void PrintTo (const NaturalPhaseCase& c, std::ostream* os)
{
    *os << c.name;
}

class NaturalPhase : public ::testing::TestWithParam<NaturalPhaseCase>
{
};

TEST_P (NaturalPhase, Is85PercentOfTheChainsOwnPhase)
{
    const auto& c = GetParam();
    FullEngine engine (c.rate, 512, 1, 0);
    applyCase (engine, { "", c.settings });
    for (double f : { 100.0, 1000.0, 5000.0, 15000.0 })
    {
        const double error = naturalPhaseError (engine.eq, f, c.rate);
        std::printf ("[ phase    ] %-18s %6.0f Hz: %+.4f rad (chain %+.4f)\n", c.name, f, error,
                     chainPhase (engine.eq, f, c.rate));
        // Where the chain passes; low down, the 4096 taps only approximate a long
        // low-frequency response, whatever its phase.
        if (chainDb (engine.eq, f, c.rate) > -1.0)
        {
            EXPECT_LT (std::abs (error), f < 500.0 ? 0.1 : 0.01) << c.name << " at " << f << " Hz";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (
    Chains, NaturalPhase,
    ::testing::Values (
        NaturalPhaseCase { "Hpf20x12", 48000.0, { { "hpf_on", 1 }, { "hpf_freq", 20 }, { "hpf_slope", 0 } } },
        NaturalPhaseCase { "Hpf20x24", 48000.0, { { "hpf_on", 1 }, { "hpf_freq", 20 }, { "hpf_slope", 1 } } },
        NaturalPhaseCase { "Hpf80x24", 48000.0, { { "hpf_on", 1 }, { "hpf_freq", 80 }, { "hpf_slope", 1 } } },
        NaturalPhaseCase { "HighPassBand80", 48000.0, { { "band1_on", 1 }, { "band1_shape", 5 }, { "band1_freq", 80 } } },
        NaturalPhaseCase { "Hpf30x48At44k", 44100.0, { { "hpf_on", 1 }, { "hpf_freq", 30 }, { "hpf_slope", 2 }, { "band2_on", 1 }, { "band2_gain", 6 }, { "band2_freq", 2500 } } },
        NaturalPhaseCase { "Hpf40x24LpfAt96k", 96000.0, { { "hpf_on", 1 }, { "hpf_freq", 40 }, { "hpf_slope", 1 }, { "lpf_on", 1 }, { "lpf_freq", 18000 }, { "lpf_slope", 0 } } },
        NaturalPhaseCase { "Hpf20x48At192k", 192000.0, { { "hpf_on", 1 }, { "hpf_freq", 20 }, { "hpf_slope", 2 } } },
        NaturalPhaseCase { "Hpf500x48Notch", 48000.0, { { "hpf_on", 1 }, { "hpf_freq", 500 }, { "hpf_slope", 2 }, { "band2_on", 1 }, { "band2_shape", 3 }, { "band2_freq", 3000 } } },
        NaturalPhaseCase { "BellsNoHpf", 48000.0, { { "band1_on", 1 }, { "band1_gain", 8 }, { "band1_freq", 200 }, { "band3_on", 1 }, { "band3_shape", 2 }, { "band3_gain", -6 } } }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (FirDesign, RedesignWaitsForTheNinthCallAndActsAtOnceOnModeOrBypass)
{
    FullEngine engine (48000.0, 512, 2, 0);
    applyCase (engine, { "", { { "band2_on", 1 }, { "band2_gain", 3 } } });
    auto& eq = engine.eq;
    ASSERT_EQ (probe (eq).firDebounce(), 0);

    probe (eq).smoothedSettings().bands[1].gain = 4.0f;
    for (int call = 1; call <= 8; ++call)
    {
        eq.rebuildFirIfNeeded (false);
        EXPECT_EQ (probe (eq).firDebounce(), call);
        EXPECT_EQ (probe (eq).firSnapshot().bands[1].gain, 3.0f);
    }
    eq.rebuildFirIfNeeded (false);
    EXPECT_EQ (probe (eq).firDebounce(), 0);
    EXPECT_EQ (probe (eq).firSnapshot().bands[1].gain, 4.0f);

    probe (eq).smoothedSettings().phaseMode = PhaseMode::natural;
    eq.rebuildFirIfNeeded (false);
    EXPECT_EQ (probe (eq).firSnapshot().phaseMode, PhaseMode::natural);
    EXPECT_EQ (probe (eq).firLatency(), 1280);
    EXPECT_EQ (probe (eq).firConvolvers()[0]->partitionCount(), 16);

    probe (eq).work().firBypassed = true;
    eq.rebuildFirIfNeeded (false);
    EXPECT_TRUE (probe (eq).firSnapshot().bypass);
    EXPECT_EQ (probe (eq).work().taps[0][1024], 1.0f);
    EXPECT_EQ (probe (eq).work().taps[0][1023], 0.0f);
}

TEST (FirDesign, RedesignAllocatesNothing)
{
    FullEngine engine (48000.0, 512, 2, 0);
    applyCase (engine, { "", { { "band2_on", 1 }, { "band2_gain", 3 }, { "band1_mode", 1 }, { "band1_on", 1 }, { "band1_gain", 5 }, { "hpf_on", 1 }, { "lpf_on", 1 } } });
    auto& eq = engine.eq;
    startCountingAllocations();
    eq.rebuildFirIfNeeded (true); // LINEAR, both passes (band 1 on mid only)
    probe (eq).smoothedSettings().phaseMode = PhaseMode::natural;
    eq.rebuildFirIfNeeded (false); // NATURAL, with a convolver reset
    probe (eq).smoothedSettings().phaseMode = PhaseMode::linear;
    eq.rebuildFirIfNeeded (false); // back to LINEAR, more partitions again
    EXPECT_EQ (stopCountingAllocations(), 0);
}

TEST (FirDesign, PreparingAtANewRateGivesTheFilterForThatRateFromTheFirstBlock)
{
    auto configure = [] (FullEngine& e) {
        e.neutral();
        e.set ("band2_on", 1);
        e.set ("band2_gain", 12);
        e.set ("band2_freq", 3000);
    };

    FullEngine moved (48000.0, 512, 2, 0);
    configure (moved);
    moved.settle (24000);
    moved.prepare (96000.0, 512);

    FullEngine fresh (96000.0, 512, 2, 0);
    configure (fresh);

    auto inL = lowNoise (16000, 21), inR = lowNoise (16000, 22);
    auto aL = inL, aR = inR, bL = inL, bR = inR;
    moved.render (aL, aR, 512);
    fresh.render (bL, bR, 512);
    EXPECT_LT (maxAbsDiff (aL, bL, 0, 16000, 0), 1e-6);

    // And that filter is the equalised one: a 3 kHz sine comes out 12 dB up from its start.
    FullEngine check (96000.0, 512, 2, 0);
    configure (check);
    check.settle (1024);
    check.prepare (96000.0, 512);
    auto s = sine (3000.0, 96000.0, 9000, 0.1f), r = s;
    const auto input = s;
    check.render (s, r, 512);
    EXPECT_NEAR (toDb (rms (s, 4422 + 300, 9000) / rms (input, 0, 4000)), 12.0, 0.3);
}

TEST (FirDynamics, GainReductionActsWhenTheLoudPartComesOut)
{
    // A quiet 1 kHz tone, then a loud one. The dynamics react to the loud input at
    // once, but the FIR output still plays the quiet part for the FIR latency: that
    // part must keep its level.
    FullEngine engine (48000.0, 512, 2, 0);
    engine.neutral();
    engine.set ("band2_on", 1);
    engine.set ("band2_freq", 1000);
    engine.set ("band2_dyn_on", 1);
    engine.set ("band2_dyn_thr", -30);
    engine.set ("band2_dyn_rng", -12);
    engine.set ("band2_dyn_atk", 1);
    engine.set ("band2_dyn_rel", 500);
    engine.settle (24000);

    const int burst = 20000, n = 40000;
    auto l = sine (1000.0, 48000.0, n, 0.01f);
    for (int i = burst; i < n; ++i)
        l[(size_t) i] *= 50.0f;
    auto r = l;
    const auto input = l;
    engine.render (l, r, 512);

    const size_t out = (size_t) (burst + EqDsp::kFixedLatency);
    const float quietIn = rms (input, 10000, 19000);
    const float quietOutBefore = rms (l, out - 2400, out - 400);
    EXPECT_NEAR (toDb (quietOutBefore / quietIn), 0.0, 0.5);
    // And the loud part is reduced once it comes out.
    const float loudIn = rms (input, 30000, 34000);
    const float loudOut = rms (l, out + 9000, out + 13000);
    ASSERT_LE (out + 13000, l.size());
    EXPECT_LT (toDb (loudOut / loudIn), -6.0);
}
