/*
 * Tests how EqDsp behaves across prepare and reset, and how its processing chain holds up at the
 * edges. prepare clamps bad host values and sizes its buffers from the clamped block size. A
 * second prepare ends any switch fade but keeps the settings and the solo selection. reset clears
 * filter, detector and spectrum state and jumps fades to the target. Further tests check the
 * console type's saturation and DC blocker against a per-sample model, run one channel without
 * mid/side, and recover from non-finite input.
 */
#include <gtest/gtest.h>

#include "FullEngine.h"
#include "EqDspProbe.h"

#include <cmath>
#include <limits>

using namespace VarloTest;

// Zero, NaN and negative rates fall back to 44100. Channels are clamped into 1 to 2, and a block
// of 32 is raised to 64 while 65 is kept. The detector buffer is 32 times the clamped block, for
// example 16384 samples for 512.
TEST (Lifecycle, PrepareClampsHostValues)
{
    struct Row
    {
        double rate;
        int channels, block;
        double expectedRate;
        int expectedChannels, expectedBlock;
    };
    const Row rows[] = {
        { 0.0, 2, 512, 44100.0, 2, 512 },
        { std::numeric_limits<double>::quiet_NaN(), 2, 512, 44100.0, 2, 512 },
        { -5.0, 0, 32, 44100.0, 1, 64 },
        { 96000.0, 6, 64, 96000.0, 2, 64 },
        { 48000.0, 1, 65, 48000.0, 1, 65 },
    };
    for (const auto& row : rows)
    {
        EqDsp eq;
        eq.prepare (row.rate, row.channels, row.block);
        EXPECT_EQ (eq.hostRate(), row.expectedRate);
        EXPECT_EQ (probe (eq).numChannels(), row.expectedChannels);
        EXPECT_EQ (probe (eq).maxBlockSize(), row.expectedBlock);
        EXPECT_EQ (probe (eq).detectorMid().size(), (size_t) (32 * row.expectedBlock));
        // Both channels' rings are sized even when only one channel is prepared, and their sizes
        // do not follow the rate or the block.
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_EQ (probe (eq).firSilence()[ch].size(), (size_t) row.expectedBlock);
            EXPECT_EQ (probe (eq).dryRings()[ch].size(), 16384u);
            EXPECT_EQ (probe (eq).padRings()[ch].size(), 8192u);
            EXPECT_EQ (probe (eq).soloRings()[ch][2].size(), 4353u);
        }
    }
}

TEST (Lifecycle, SecondPrepareEndsTheSwitchFadeAndKeepsSettings)
{
    FullEngine engine;
    engine.set ("band2_gain", 5.0f);
    engine.settle (1024);
    // Shape 3 starts a switch. After only 64 samples the fade is still going out and the notch is
    // held.
    engine.set ("band2_shape", 3);
    engine.settle (64);
    ASSERT_EQ (probe (engine.eq).switchState(), SwitchPhase::fadingOut);
    ASSERT_TRUE (probe (engine.eq).hasPending());

    // The re-prepare drops the held record and resets the switch gain to 1, but keeps the target,
    // so band 2 stays at 5 dB bell.
    engine.eq.prepare (48000.0, 2, 512);
    EXPECT_EQ (probe (engine.eq).switchState(), SwitchPhase::idle);
    EXPECT_EQ (probe (engine.eq).switchGain(), 1.0f);
    EXPECT_FALSE (probe (engine.eq).hasPending());
    EXPECT_EQ (probe (engine.eq).targetSettings().bands[1].gain, 5.0f);
    EXPECT_EQ (probe (engine.eq).targetSettings().bands[1].shape, BandShape::bell);
    EXPECT_TRUE (probe (engine.eq).parametersRead());

    // The held change comes back through the next read.
    engine.eq.setParametersFromApvts (engine.params.tree());
    EXPECT_TRUE (probe (engine.eq).hasPending());
    EXPECT_EQ (probe (engine.eq).pendingSettings().bands[1].shape, BandShape::notch);
}

// The target is edited directly, turning band 2 off and bypass on, and a spectrum frame of all
// ones is published. This gives reset both fades and state to clear.
TEST (Lifecycle, ResetSilencesStateAndEndsFadesForTheTarget)
{
    FullEngine engine;
    engine.set ("band2_gain", 6.0f);
    engine.set ("band1_dyn_on", 1);
    auto l = sine (1000.0, 48000.0, 4800), r = l;
    engine.render (l, r, 512);
    probe (engine.eq).targetSettings().bands[1].on = false;
    probe (engine.eq).targetSettings().bypass = true;
    std::vector<float> anyFrame (SpectrumTap::kNumBins, 1.0f);
    probe (engine.eq).spectrum().publishFrame (anyFrame.data());
    const double b0 = probe (engine.eq).bandSections()[0][1][0].b0;

    // reset snaps band 2's fade to 0 and the bypass mix to 1 to match the edited target. It zeroes
    // filter memory (z1) but keeps the coefficients (b0), clears the dynamics envelope and the
    // published frame, and marks the coefficient cache stale.
    engine.eq.reset();
    EXPECT_EQ (probe (engine.eq).bandFade()[1], 0.0f);
    EXPECT_EQ (probe (engine.eq).bandFade()[0], 1.0f);
    EXPECT_EQ (probe (engine.eq).bypassMix(), 1.0f);
    EXPECT_FALSE (engine.eq.spectrumTap().hasFrame());
    EXPECT_EQ (probe (engine.eq).bandSections()[0][1][0].z1, 0.0);
    EXPECT_EQ (probe (engine.eq).bandSections()[0][1][0].b0, b0);
    EXPECT_EQ (probe (engine.eq).dynEnvelope()[0], 0.0f);
    EXPECT_FALSE (probe (engine.eq).coeffCache().valid);
    float frame[SpectrumTap::kNumBins];
    engine.eq.spectrumTap().copyFrame (frame);
    EXPECT_EQ (frame[5], 0.0f);
}

// Bands 1 and 3 soloed set mask bits 0 and 2, giving 5. After prepare the previous mask matches it
// and the fade is at full, so no solo transition replays.
TEST (Lifecycle, PrepareRestoresTheSoloSelection)
{
    FullEngine engine;
    engine.set ("band1_solo", 1);
    engine.set ("band3_solo", 1);
    engine.settle (64);
    engine.eq.prepare (48000.0, 2, 512);
    EXPECT_EQ (probe (engine.eq).soloMask(), 5);
    EXPECT_EQ (probe (engine.eq).soloPrevMask(), 5);
    EXPECT_EQ (probe (engine.eq).soloState(), SoloPhase::listening);
    EXPECT_EQ (probe (engine.eq).soloFade(), 1.0f);
}

// The console type's saturation and its DC blocker run after the chain on
// every active channel.
TEST (Lifecycle, SaturationAndDcBlockerFollowTheChain)
{
    // Type 4 runs with drive 0.08 and asymmetry 0.0001 in the model below.
    FullEngine engine;
    engine.set ("type", 4);
    engine.set ("band2_gain", 0.0f);
    engine.settle (4800);
    auto l = sine (1000.0, 48000.0, 4800, 0.6f), r = sine (300.0, 48000.0, 4800, 0.4f);
    for (auto& v : l)
        v += 0.2f; // a DC offset the blocker removes
    const auto inL = l;
    engine.renderLinedUp (l, r, 256);

    const double drive = 0.08, asym = 0.0001;
    const float pole = (float) std::exp (-2.0 * 3.14159265358979 * 5.0 / 48000.0);
    float prevIn = 0.0f, prevOut = 0.0f, worst = 0.0f;
    // The reference is, per sample, u = tanh(drive·x + asym·x²) / drive, followed by a one-pole DC
    // blocker y = pole·y₋₁ + u − u₋₁. Its pole is exp(−2π·5/48000), a corner near 5 Hz.
    for (size_t i = 0; i < inL.size(); ++i)
    {
        const double x = inL[i];
        const float u = (float) (std::tanh (x * drive + asym * x * x) / drive);
        const float want = pole * prevOut + (u - prevIn);
        prevIn = u;
        prevOut = want;
        worst = std::max (worst, std::abs (want - l[i]));
    }
    EXPECT_LT (worst, 2e-5f);
}

TEST (Lifecycle, OneChannelRunsWithoutMidSide)
{
    // Band 2 is set to MID mode with a +12 dB boost and dynamics on, then run on a single channel
    // with no right buffer.
    FullEngine engine;
    engine.set ("band2_mode", 1);
    engine.set ("band2_gain", 12.0f);
    engine.set ("band2_dyn_on", 1);
    const int late = FullEngine::latency;
    auto x = sine (1000.0, 48000.0, 9600 + late, 0.2f);
    engine.render (x.data(), nullptr, (int) x.size(), 480);
    EXPECT_FALSE (probe (engine.eq).iirMsCoded());
    // A MID band on a single channel filters that channel; its dynamics hear the
    // channel at -14 dB, 4 dB over the -18 dB threshold, and take 4 dB off.
    EXPECT_NEAR (probe (engine.eq).dynGainDb()[1], -4.0f, 0.1f);
    // A 0.2-amplitude sine has an RMS of 0.1414. A boost of 12 dB with 4 dB taken off is +8 dB
    // net, ×2.512, for about 0.355. This is measured over the second half, after the dynamics
    // settle.
    EXPECT_NEAR (rms (x, 4800 + late, 9600 + late), 0.2 / std::sqrt (2.0) * std::pow (10.0, 8.0 / 20.0), 0.005);
}

// A burst of non-finite samples from the host must not silence the engine for good,
// nor reach the output: in every phase and oversampling mode the output stays finite
// and, within one FIR length of the burst, equals that of an engine that never had it.
class NonFiniteInput : public ::testing::TestWithParam<std::tuple<int, int>>
{
};

// One engine gets single NaN and infinity samples at 100 and 200, then a 64-sample mixed burst at
// 6000. Its twin gets the same sine with none of these, so any lasting difference is damage from
// the bad samples.
TEST_P (NonFiniteInput, OutputStaysFiniteAndRecoversWithinOneFirLength)
{
    const auto [phaseMode, osChoice] = GetParam();
    auto configure = [mode = phaseMode, os = osChoice] (FullEngine& e) {
        e.params.set ("phase_mode", (float) mode);
        e.params.set ("oversampling", (float) os);
        e.set ("type", 1);
        e.set ("band2_gain", 6.0f);
        e.set ("band2_mode", 1);
        e.set ("band3_dyn_on", 1);
        e.set ("hpf_on", 1);
        e.settle (4800);
    };
    FullEngine engine, clean;
    configure (engine);
    configure (clean);

    const int late = FullEngine::latency, burstAt = 6000, burstLength = 64, n = 24000 + late;
    auto l = sine (1000.0, 48000.0, n, 0.5f), r = sine (1000.0, 48000.0, n, 0.5f, 0.3);
    auto cleanL = l, cleanR = r;
    l[100] = std::numeric_limits<float>::quiet_NaN();
    r[200] = std::numeric_limits<float>::infinity();
    for (int i = 0; i < burstLength; ++i)
    {
        l[(size_t) (burstAt + i)] = i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : -std::numeric_limits<float>::infinity();
        r[(size_t) (burstAt + i)] = i % 3 == 0 ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
    }
    engine.render (l, r, 512);
    clean.render (cleanL, cleanR, 512);

    int lastBad = -1, nonFinite = 0;
    for (int i = 0; i < n; ++i)
    {
        const bool finite = std::isfinite (l[(size_t) i]) && std::isfinite (r[(size_t) i]);
        nonFinite += finite ? 0 : 1;
        // A sample counts as bad if it is non-finite or strays more than 1e-3 from the twin.
        // lastBad ends as the last such sample.
        if (! finite || std::abs (l[(size_t) i] - cleanL[(size_t) i]) > 1e-3f || std::abs (r[(size_t) i] - cleanR[(size_t) i]) > 1e-3f)
            lastBad = i;
    }
    EXPECT_EQ (nonFinite, 0);
    const int firLength = EqDsp::firGeometryFor (static_cast<PhaseMode> (phaseMode)).numTaps;
    // Recovery is measured from the burst's end as it appears at the output, 6064 + latency. The
    // earlier single samples land before that point and clamp to 0.
    const int recovery = std::max (0, lastBad - (burstAt + burstLength + late));
    std::printf ("[ recovery ] phase mode %d, oversampling choice %d: %d samples (%.1f ms), %d non-finite\n", phaseMode,
                 osChoice, recovery, recovery / 48.0, nonFinite);
    EXPECT_LE (recovery, firLength);
    // The tail still carries the sine, whose RMS is about 0.354 for amplitude 0.5, so the engine
    // was not left silent.
    EXPECT_GT (rms (l, (size_t) (n - 4000), (size_t) n), 0.3f);
    EXPECT_TRUE (std::isfinite (probe (engine.eq).dynGainDb()[2]));
}

// Three phase modes crossed with six oversampling choices give 18 cases.
INSTANTIATE_TEST_SUITE_P (EveryMode, NonFiniteInput,
                          ::testing::Combine (::testing::Values (0, 1, 2), ::testing::Values (0, 1, 2, 3, 4, 5)));
