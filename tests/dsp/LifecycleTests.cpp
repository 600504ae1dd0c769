#include <gtest/gtest.h>

#include "EngineRig.h"

#include <cmath>
#include <limits>

using namespace varlo_test;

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
        EXPECT_EQ (eq.sampleRate.load(), row.expectedRate);
        EXPECT_EQ (eq.numChannels, row.expectedChannels);
        EXPECT_EQ (eq.maxBlockSize, row.expectedBlock);
        EXPECT_EQ (eq.detectorMid.size(), (size_t) (32 * row.expectedBlock));
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_EQ (eq.firSilence[ch].size(), (size_t) row.expectedBlock);
            EXPECT_EQ (eq.dryRings[ch].size(), 16384u);
            EXPECT_EQ (eq.padRings[ch].size(), 8192u);
            EXPECT_EQ (eq.soloRings[ch][2].size(), 4353u);
        }
    }
}

TEST (Lifecycle, SecondPrepareEndsTheSwitchFadeAndKeepsSettings)
{
    EngineRig rig;
    rig.set ("band2_gain", 5.0f);
    rig.settle (1024);
    rig.set ("band2_shape", 3);
    rig.settle (64);
    ASSERT_EQ (rig.eq.switchState, 1);
    ASSERT_TRUE (rig.eq.hasPending);

    rig.eq.prepare (48000.0, 2, 512);
    EXPECT_EQ (rig.eq.switchState, 0);
    EXPECT_EQ (rig.eq.switchGain, 1.0f);
    EXPECT_FALSE (rig.eq.hasPending);
    EXPECT_EQ (rig.eq.targetSettings.bands[1].gain, 5.0f);
    EXPECT_EQ (rig.eq.targetSettings.bands[1].shape, 0);
    EXPECT_TRUE (rig.eq.parametersRead);

    // The held change comes back through the next read.
    rig.eq.setParametersFromApvts (rig.params.tree());
    EXPECT_TRUE (rig.eq.hasPending);
    EXPECT_EQ (rig.eq.pendingSettings.bands[1].shape, 3);
}

TEST (Lifecycle, ResetSilencesStateAndEndsFadesForTheTarget)
{
    EngineRig rig;
    rig.set ("band2_gain", 6.0f);
    rig.set ("band1_dyn_on", 1);
    auto l = sine (1000.0, 48000.0, 4800), r = l;
    rig.render (l, r, 512);
    rig.eq.targetSettings.bands[1].on = false;
    rig.eq.targetSettings.bypass = true;
    rig.eq.frameReady = true;
    const double b0 = rig.eq.bandSections[0][1][0].b0;

    rig.eq.reset();
    EXPECT_EQ (rig.eq.bandFade[1], 0.0f);
    EXPECT_EQ (rig.eq.bandFade[0], 1.0f);
    EXPECT_EQ (rig.eq.bypassMix, 1.0f);
    EXPECT_FALSE (rig.eq.frameReady);
    EXPECT_EQ (rig.eq.bandSections[0][1][0].z1, 0.0);
    EXPECT_EQ (rig.eq.bandSections[0][1][0].b0, b0);
    EXPECT_EQ (rig.eq.dynEnvelope[0], 0.0f);
    EXPECT_FALSE (rig.eq.coeffCache.valid);
    EXPECT_EQ (rig.eq.magnitudeFrame[5], 0.0f);
}

TEST (Lifecycle, PrepareRestoresTheSoloSelection)
{
    EngineRig rig;
    rig.set ("band1_solo", 1);
    rig.set ("band3_solo", 1);
    rig.settle (64);
    rig.eq.prepare (48000.0, 2, 512);
    EXPECT_EQ (rig.eq.soloMask, 5);
    EXPECT_EQ (rig.eq.soloPrevMask, 5);
    EXPECT_EQ (rig.eq.soloState, 1);
    EXPECT_EQ (rig.eq.soloFade, 1.0f);
}

// The console type's saturation and its DC blocker run after the chain on
// every active channel.
TEST (Lifecycle, SaturationAndDcBlockerFollowTheChain)
{
    EngineRig rig;
    rig.set ("type", 4);
    rig.set ("band2_gain", 0.0f);
    rig.settle (4800);
    auto l = sine (1000.0, 48000.0, 4800, 0.6f), r = sine (300.0, 48000.0, 4800, 0.4f);
    for (auto& v : l)
        v += 0.2f; // a DC offset the blocker removes
    const auto inL = l;
    rig.render (l, r, 256);

    const double drive = 0.08, asym = 0.0001;
    const float pole = (float) std::exp (-2.0 * 3.14159265358979 * 5.0 / 48000.0);
    float prevIn = 0.0f, prevOut = 0.0f, worst = 0.0f;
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
    EngineRig rig;
    rig.set ("band2_mode", 1);
    rig.set ("band2_gain", 12.0f);
    rig.set ("band2_dyn_on", 1);
    auto x = sine (1000.0, 48000.0, 9600, 0.2f);
    rig.render (x.data(), nullptr, (int) x.size(), 480);
    EXPECT_FALSE (rig.eq.iirMsCoded);
    // A MID band on a single channel filters that channel; its dynamics hear the
    // channel at -14 dB, 4 dB over the -18 dB threshold, and take 4 dB off.
    EXPECT_NEAR (rig.eq.dynGainDb[1], -4.0f, 0.1f);
    EXPECT_NEAR (rms (x, 4800, 9600), 0.2 / std::sqrt (2.0) * std::pow (10.0, 8.0 / 20.0), 0.005);
}

// One non-finite sample from the host must not silence the engine for good.
TEST (Lifecycle, RecoversFromANonFiniteInput)
{
    EngineRig rig;
    rig.set ("type", 1);
    rig.set ("band2_gain", 6.0f);
    rig.set ("band2_mode", 1);
    rig.set ("band3_dyn_on", 1);
    rig.set ("hpf_on", 1);
    rig.settle (4800);
    auto l = sine (1000.0, 48000.0, 9600, 0.5f), r = l;
    l[100] = std::numeric_limits<float>::quiet_NaN();
    r[200] = std::numeric_limits<float>::infinity();
    rig.render (l, r, 512);
    for (size_t i = 1024; i < l.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (l[i]) && std::isfinite (r[i])) << i;
    }
    EXPECT_GT (rms (l, 4800, 9600), 0.3f);
    EXPECT_TRUE (std::isfinite (rig.eq.dynGainDb[2]));
}
