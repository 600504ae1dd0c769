#include <gtest/gtest.h>

#include "FullEngine.h"
#include "EqDspProbe.h"

#include <cmath>

using namespace VarloTest;

namespace
{
constexpr int kLatencyTable[3][6] = {
    { 0, 49, 61, 65, 67, 70 },
    { 1280, 1329, 1341, 1345, 1347, 1350 },
    { 4352, 4401, 4413, 4417, 4419, 4422 },
};

struct LatencyCase
{
    int phaseMode, osChoice;
    double rate;
};

std::string caseName (const ::testing::TestParamInfo<LatencyCase>& info)
{
    static const char* modes[] = { "Minimum", "Natural", "Linear" };
    return std::string (modes[info.param.phaseMode]) + "_os" + std::to_string (info.param.osChoice) + "_"
           + std::to_string ((int) info.param.rate);
}

std::vector<LatencyCase> allCases()
{
    std::vector<LatencyCase> cases;
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (int mode = 0; mode < 3; ++mode)
            for (int os = 0; os < 6; ++os)
                cases.push_back ({ mode, os, rate });
    return cases;
}
} // namespace

class LatencyMatrix : public ::testing::TestWithParam<LatencyCase>
{
};

TEST_P (LatencyMatrix, OutputIsExactlyTheFixedLatencyLate)
{
    const auto c = GetParam();
    FullEngine engine (c.rate, 512, c.phaseMode, c.osChoice);
    engine.neutral();
    engine.settle (8192);
    EXPECT_EQ (probe (engine.eq).engineLatency(), kLatencyTable[c.phaseMode][c.osChoice]);

    // An impulse peaks exactly 4422 samples later.
    const int n = 12000;
    std::vector<float> l ((size_t) n, 0.0f), r ((size_t) n, 0.0f);
    l[1000] = r[1000] = 1.0f;
    engine.render (l, r, 512);
    size_t peak = 0;
    for (size_t i = 0; i < l.size(); ++i)
        if (std::abs (l[i]) > std::abs (l[peak]))
            peak = i;
    EXPECT_EQ ((int) peak, 1000 + EqDsp::kFixedLatency);
    EXPECT_GT (l[peak], 0.5f);

    // Band-limited noise comes out as itself, 4422 samples later.
    auto inL = lowNoise (16000, 3), inR = lowNoise (16000, 4);
    auto outL = inL, outR = inR;
    engine.render (outL, outR, 480);
    EXPECT_LT (relativeErrorDb (outL, inL, 6000, 16000, EqDsp::kFixedLatency), -35.0); // 32x sits 1/16 sample later
    EXPECT_LT (relativeErrorDb (outR, inR, 6000, 16000, EqDsp::kFixedLatency), -35.0); // 32x sits 1/16 sample later
}

INSTANTIATE_TEST_SUITE_P (ModesFactorsRates, LatencyMatrix, ::testing::ValuesIn (allCases()), caseName);

// A switch holds the processed path silent for as long as the new latency is longer
// than the old one. The hold is worked out before the switch, from the oversamplers
// the engine will switch to: it must match the latency they give once switched to.
TEST (SwitchHold, PredictsTheLatencyOfTheOversamplersItSwitchesTo)
{
    // What each factor's oversamplers and each phase mode's FIR delay at the host rate:
    // 1 to 4 half-band stages (the framework's polyphase IIR ones, integer latency on),
    // and for 32x a fifth stage at 16 times the rate; the FIR's kernel centre plus one
    // 256-sample block.
    const double oversamplingLatency[6] = { 0.0, 49.0, 61.0, 65.0, 67.0, 67.0 + 49.0 / 16.0 };
    const double firLatency[3] = { 0.0, 1024.0 + 256.0, 4096.0 + 256.0 };

    FullEngine engine (48000.0, 512);
    engine.neutral();
    engine.settle (4800);
    for (int mode = 0; mode < 3; ++mode)
        for (int os = 1; os < 6; ++os)
        {
            const int factor = factorOf (static_cast<OsFactor> (os));
            const int predicted = probe (engine.eq).predictEngineLatency (static_cast<PhaseMode> (mode), static_cast<OsFactor> (os));
            EXPECT_EQ (predicted, (int) std::lround (oversamplingLatency[os] + firLatency[mode]))
                << "mode " << mode << ", factor " << factor;
            engine.set ("phase_mode", (float) mode);
            engine.set ("oversampling", (float) os);
            engine.settle (16384);
            ASSERT_NE (probe (engine.eq).oversampler(), nullptr);
            const double nested = probe (engine.eq).nestedOversampler() != nullptr
                                      ? probe (engine.eq).nestedOversampler()->getLatencyInSamples() / 16.0
                                      : 0.0;
            const int built = (int) std::lround (probe (engine.eq).oversampler()->getLatencyInSamples() + nested
                                                 + probe (engine.eq).firLatency());
            EXPECT_EQ (predicted, built) << "mode " << mode << ", factor " << factor;
            EXPECT_EQ (probe (engine.eq).engineLatency(), built) << "mode " << mode << ", factor " << factor;

            engine.set ("phase_mode", 0.0f);
            engine.set ("oversampling", 0.0f);
            engine.settle (16384);
        }
}

TEST (Nulls, BypassAfterItsRampIsTheInputDelayedByTheFixedLatency)
{
    for (int mode = 0; mode < 3; ++mode)
    {
        FullEngine engine (48000.0, 512, mode, 3);
        engine.set ("band2_gain", 9.0f);
        engine.set ("type", 3.0f);
        engine.set ("bypass", 1.0f);
        engine.settle (4800);
        auto inL = lowNoise (12000, 5), inR = lowNoise (12000, 6);
        auto outL = inL, outR = inR;
        engine.render (outL, outR, 256);
        EXPECT_EQ (maxAbsDiff (outL, inL, 4422, 12000, EqDsp::kFixedLatency), 0.0) << "mode " << mode;
        EXPECT_EQ (maxAbsDiff (outR, inR, 4422, 12000, EqDsp::kFixedLatency), 0.0) << "mode " << mode;
    }
}

TEST (Nulls, DeltaWithEverythingOffIsExactlySilent)
{
    FullEngine engine (48000.0, 512, 0, 0);
    engine.neutral();
    engine.set ("delta", 1.0f);
    engine.settle (4800);
    auto l = lowNoise (10000, 7), r = lowNoise (10000, 8);
    engine.render (l, r, 512);
    for (size_t i = 0; i < l.size(); ++i)
    {
        ASSERT_EQ (l[i], 0.0f) << i;
        ASSERT_EQ (r[i], 0.0f) << i;
    }
}

// With nothing switched on, LINEAR's identity FIR is the input delayed to within
// rounding, and MINIMUM passes it through bit for bit.
TEST (Nulls, NeutralSettingsAreTheInputDelayed)
{
    struct Row
    {
        int phaseMode, numSamples, blockSize;
        unsigned seed;
        double tolerance;
    };
    for (const auto& row : { Row { 2, 14000, 512, 9, 1e-6 }, Row { 0, 10000, 333, 11, 0.0 } })
    {
        FullEngine engine (48000.0, 512, row.phaseMode, 0);
        engine.neutral();
        engine.settle (4800);
        auto inL = lowNoise (row.numSamples, row.seed), inR = lowNoise (row.numSamples, row.seed + 1);
        auto outL = inL, outR = inR;
        engine.render (outL, outR, row.blockSize);
        const auto to = (size_t) row.numSamples;
        EXPECT_LE (maxAbsDiff (outL, inL, 4422, to, EqDsp::kFixedLatency), row.tolerance) << "mode " << row.phaseMode;
        EXPECT_LE (maxAbsDiff (outR, inR, 4422, to, EqDsp::kFixedLatency), row.tolerance) << "mode " << row.phaseMode;
    }
}
