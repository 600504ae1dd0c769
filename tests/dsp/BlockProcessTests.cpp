#include <gtest/gtest.h>

#include "Analytic.h"
#include "FullEngine.h"
#include "EqDspProbe.h"

#include <cmath>

using namespace VarloTest;

namespace
{
constexpr int kLatency = EqDsp::kFixedLatency;

std::vector<float> twoTones (int n, double rate)
{
    auto a = sine (50.0, rate, n, 0.4f), b = sine (310.0, rate, n, 0.3f, 1.0);
    for (size_t i = 0; i < a.size(); ++i)
        a[i] += b[i];
    return a;
}

// Band 2 alone (a bell) under the given EQ type, settled.
void settleOnOneBand (FullEngine& engine, int type, float gainDb, float freq)
{
    engine.neutral();
    engine.set ("type", (float) type);
    engine.set ("band2_on", 1);
    engine.set ("band2_gain", gainDb);
    engine.set ("band2_freq", freq);
    engine.settle (24000);
}

// Renders in host blocks, applying each scheduled parameter change at the block
// that contains its sample, and checks the switch fade never idles with a held record.
struct Change
{
    int atSample;
    const char* id;
    float value;
};

void renderWithChanges (FullEngine& engine, std::vector<float>& l, std::vector<float>& r, int block,
                        const std::vector<Change>& changes)
{
    size_t next = 0;
    for (int offset = 0; offset < (int) l.size(); offset += block)
    {
        const int n = std::min (block, (int) l.size() - offset);
        while (next < changes.size() && changes[next].atSample < offset + n)
        {
            engine.set (changes[next].id, changes[next].value);
            ++next;
        }
        engine.render (l.data() + offset, r.data() + offset, n, n);
        ASSERT_FALSE (probe (engine.eq).switchState() == SwitchPhase::idle && probe (engine.eq).hasPending());
    }
}

double maxSecondDifference (const std::vector<float>& x, size_t from, size_t to)
{
    double worst = 0.0;
    for (size_t i = from + 2; i < to; ++i)
        worst = std::max (worst, (double) std::abs (x[i] - 2.0f * x[i - 1] + x[i - 2]));
    return worst;
}
} // namespace

class HostBlocks : public ::testing::TestWithParam<int>
{
};

// A chain that changes the signal in every mode: a dry or a stale path in place of
// the processed one shows.
void setChangingChain (FullEngine& engine)
{
    engine.neutral();
    engine.set ("hpf_on", 1);
    engine.set ("hpf_freq", 60);
    engine.set ("band2_on", 1);
    engine.set ("band2_gain", 6);
    engine.set ("band2_freq", 310);
}

struct ModeSegment
{
    int from, phaseMode, osChoice;
};

// The latency-change run's modes from each input sample on.
const std::vector<ModeSegment>& latencyChangeSegments()
{
    static const std::vector<ModeSegment> segments {
        { 0, 0, 0 },
        { 12000, 2, 0 },
        { 36000, 2, 3 },
        { 60000, 1, 3 },
        { 84000, 1, 5 },
        { 108000, 0, 5 },
        { 132000, 0, 0 },
        { 156000, 2, 0 },
    };
    return segments;
}

// What each mode makes of the whole input when it runs from the start.
const std::vector<std::vector<float>>& latencyChangeReferences (const std::vector<float>& input)
{
    static const auto references = [&input] {
        std::vector<std::vector<float>> out;
        for (const auto& segment : latencyChangeSegments())
        {
            FullEngine engine (48000.0, 512, segment.phaseMode, segment.osChoice);
            setChangingChain (engine);
            engine.settle (4800);
            auto l = input, r = input;
            engine.render (l, r, 512);
            out.push_back (std::move (l));
        }
        return out;
    }();
    return references;
}

TEST_P (HostBlocks, LatencyChangesNeitherRepeatNorDropAudio)
{
    // Across phase-mode and oversampling switches the output must be, once each switch
    // has landed, what that mode makes of the input, in time: never a repeat, a gap
    // or the dry signal.
    const double rate = 48000.0;
    FullEngine engine (rate, 512, 0, 0);
    setChangingChain (engine);
    engine.settle (4800);

    const int n = 4 * 48000;
    auto l = twoTones (n, rate), r = l;
    const auto input = l;
    const auto& segments = latencyChangeSegments();
    std::vector<Change> changes;
    for (size_t k = 1; k < segments.size(); ++k)
    {
        const auto& before = segments[k - 1];
        const auto& now = segments[k];
        if (now.phaseMode != before.phaseMode)
            changes.push_back ({ now.from, "phase_mode", (float) now.phaseMode });
        if (now.osChoice != before.osChoice)
            changes.push_back ({ now.from, "oversampling", (float) now.osChoice });
    }
    renderWithChanges (engine, l, r, GetParam(), changes);

    const auto& references = latencyChangeReferences (input);
    for (size_t k = 0; k < segments.size(); ++k)
    {
        // From 250 ms after the switch (every fade and hold is over) to the block that
        // takes the next one.
        const int block = GetParam();
        const size_t from = (size_t) (k == 0 ? kLatency + 2400 : segments[k].from + 12000);
        const size_t to = k + 1 < segments.size() ? (size_t) (segments[k + 1].from / block * block) : (size_t) n;
        EXPECT_LT (maxAbsDiff (l, references[k], from, to, 0), 1e-4)
            << "phase mode " << segments[k].phaseMode << ", oversampling " << segments[k].osChoice;
        EXPECT_GT (maxAbsDiff (l, input, from, to, kLatency), 0.05) << "the processed signal differs from the dry one";
    }
    EXPECT_EQ (probe (engine.eq).engineLatency(), 4352);
}

TEST_P (HostBlocks, ASwitchLandsWithin50msAndTwoBlocks)
{
    // A band switched off lands in the output (in the host's compensated time) within
    // 50 ms plus two blocks, also for changes that move the engine latency.
    struct Case
    {
        int fromMode, toMode;
    };
    for (const auto c : { Case { 0, 0 }, Case { 0, 2 }, Case { 2, 0 }, Case { 1, 2 } })
    {
        const double rate = 48000.0;
        const int block = GetParam();
        FullEngine engine (rate, 512, c.fromMode, 0);
        engine.neutral();
        engine.set ("band2_on", 1);
        engine.set ("band2_gain", 12);
        engine.set ("band2_freq", 1000);
        engine.settle (24000);

        const int n = 60000, at = 9000;
        auto l = sine (1000.0, rate, n, 0.05f), r = l;
        const auto input = l;
        std::vector<Change> changes { { at, "band2_on", 0 } };
        if (c.toMode != c.fromMode)
            changes.push_back ({ at, "phase_mode", (float) c.toMode });
        renderWithChanges (engine, l, r, block, changes);

        // After landing, the output is the input itself (band off), 4422 late.
        const int changeBlock = (at / block) * block;
        const size_t landed = (size_t) (changeBlock + kLatency + (int) (0.05 * rate) + 2 * block);
        // (A band switched off holds 1 % of its gain for 50 ms before it is gone.)
        EXPECT_LT (maxAbsDiff (l, input, landed, (size_t) n, kLatency), 2e-3)
            << "from " << c.fromMode << " to " << c.toMode;
        // And before the change reached the output, the boost was there.
        EXPECT_GT (rms (l, (size_t) (changeBlock - 2500), (size_t) (changeBlock - 500)), 3.0f * rms (input, 0, 4000));
    }
}

INSTANTIATE_TEST_SUITE_P (Sizes, HostBlocks, ::testing::Values (32, 64, 256, 480, 512, 1024, 2048, 4096));

TEST (Bypass, FirModesCrossfadeWithoutAJump)
{
    // With a high-pass in the chain as well: wherever the chain passes flat, the
    // processed and the dry signal are in phase, so the crossfade between them
    // neither jumps nor dips.
    struct Case
    {
        const char* name;
        double freq;
        bool bell;
    };
    for (const auto c : { Case { "bell and HPF", 200.0, true }, Case { "HPF alone", 1000.0, false } })
        for (int mode : { 1, 2 })
        {
            const double rate = 48000.0;
            FullEngine engine (rate, 512, mode, 2);
            if (c.bell)
                settleOnOneBand (engine, 3, 9.0f, 200.0f);
            else
                engine.neutral();
            engine.set ("hpf_on", 1);
            engine.settle (24000);

            const int n = 48000;
            auto l = sine (c.freq, rate, n, 0.2f), r = l;
            const auto input = l;
            renderWithChanges (engine, l, r, 256, { { 8000, "bypass", 1 }, { 24000, "bypass", 0 } });

            // A sine's own second difference is tiny; a jump of the processed path while
            // the mix still hears it would stand out by orders of magnitude.
            const double steady = maxSecondDifference (l, 6000, 8000 + kLatency);
            EXPECT_LT (maxSecondDifference (l, 6000, (size_t) n), 1.5 * steady + 1e-5) << c.name << ", mode " << mode;

            // Level over every period through both crossfades: never below the quieter
            // of the two paths by more than 0.2 dB.
            const size_t period = (size_t) (rate / c.freq);
            const float quieter = std::min (rms (l, 6000, 8000), rms (input, 0, 4000));
            float lowest = 1.0f;
            for (size_t i = 6000; i + period <= (size_t) n; i += period)
                lowest = std::min (lowest, rms (l, i, i + period));
            EXPECT_GT (toDb (lowest / quieter), -0.2) << c.name << ", mode " << mode;

            // Fully bypassed in between, processed again at the end.
            EXPECT_EQ (maxAbsDiff (l, input, 12000, 24000, kLatency), 0.0);
            if (c.bell)
                EXPECT_GT (rms (l, (size_t) (n - 4000), (size_t) n), 2.0f * rms (input, 0, 4000));
        }
}

TEST (OutputGain, RampsAtOnePer5msFromUnity)
{
    const double rate = 48000.0;
    FullEngine engine (rate, 512, 0, 0);
    engine.neutral();
    engine.settle (4800);
    engine.set ("output_gain", 24.0f);
    std::vector<float> l ((size_t) 24000, 0.01f), r = l;
    engine.render (l, r, 128);
    const double target = std::pow (10.0, 24.0 / 20.0);
    // 37 ms in: 1 + 37/5; after 74 ms: at the target.
    EXPECT_NEAR (l[(size_t) (kLatency + 1776)] / 0.01, 1.0 + 1776 / 240.0, 0.02);
    EXPECT_NEAR (l[(size_t) (kLatency + 3600)] / 0.01, target, 1e-3);
}

class SaturationTypes : public ::testing::TestWithParam<int>
{
};

TEST_P (SaturationTypes, HarmonicsOfA1kHzSineAndNoDc)
{
    const int type = GetParam();
    const double rate = 48000.0;
    FullEngine engine (rate, 512, 1, 0);
    engine.neutral();
    engine.set ("type", (float) type);
    engine.settle (4800);

    const int n = 48000 * 2;
    auto l = sine (1000.0, rate, n, 0.9f), r = l;
    engine.render (l, r, 512);

    // DFT over the last second (whole periods).
    auto level = [&] (double f) {
        double re = 0, im = 0;
        for (int i = n - 48000; i < n; ++i)
        {
            re += l[(size_t) i] * std::cos (2 * kPi * f * i / rate);
            im += l[(size_t) i] * std::sin (2 * kPi * f * i / rate);
        }
        return toDb (std::hypot (re, im) / 48000.0 * (f == 0.0 ? 1.0 : 2.0) / 0.9);
    };
    const double h2 = level (2000.0), h3 = level (3000.0), dc = level (0.0);
    if (static_cast<ConsoleType> (type) == ConsoleType::digital)
    {
        EXPECT_LT (std::max (h2, h3), -120.0);
    }
    else
    {
        EXPECT_GT (h3, -100.0) << "type " << type;
        EXPECT_LT (h3, -20.0) << "type " << type;
    }
    EXPECT_LT (dc, -100.0);
}

INSTANTIATE_TEST_SUITE_P (Types, SaturationTypes, ::testing::Values (0, 1, 2, 3, 4, 5));

TEST (SaturationTypes, ANewTypeSaturatesFromTheBlockItsSwitchLandsIn)
{
    for (int phaseMode : { 0, 1 })
    {
        FullEngine reference (48000.0, 512, phaseMode, 0);
        reference.set ("type", 4);
        reference.settle (512);

        FullEngine engine (48000.0, 512, phaseMode, 0);
        engine.set ("type", 1);
        engine.settle (4800);
        engine.set ("type", 4);

        int landedAfter = -1;
        for (int block = 0; block < 40 && landedAfter < 0; ++block)
        {
            engine.settle (512);
            if (probe (engine.eq).targetSettings().type == ConsoleType::neve)
                landedAfter = block;
        }
        ASSERT_GE (landedAfter, 0) << "phase mode " << phaseMode;
        EXPECT_EQ (probe (engine.eq).satDrive(), probe (reference.eq).satDrive()) << "phase mode " << phaseMode;
        EXPECT_EQ (probe (engine.eq).satAsym(), probe (reference.eq).satAsym()) << "phase mode " << phaseMode;
    }
}

TEST (Solo, FirModesFadeToABandThatLinesUpWithTheFirOutput)
{
    // A 1 kHz tone through a +6 dB band at 1 kHz, then that band soloed: the solo signal
    // (the band's band-pass) arrives on time, so the 15 ms crossfade shows no jump and the
    // soloed output is the tone itself, lined up, at about the band's gain.
    for (int mode : { 1, 2 })
    {
        const double rate = 48000.0;
        FullEngine engine (rate, 512, mode, 0);
        settleOnOneBand (engine, 0, 6.0f, 1000.0f);

        const int n = 48000;
        auto l = sine (1000.0, rate, n, 0.1f), r = l;
        const auto input = l;
        std::vector<Change> changes { { 12000, "band2_solo", 1 } };
        renderWithChanges (engine, l, r, 480, changes);

        const double steady = maxSecondDifference (l, 6000, 12000);
        EXPECT_LT (maxSecondDifference (l, 6000, (size_t) n), 1.2 * steady) << "mode " << mode;
        const float gain = std::pow (10.0f, 6.0f / 20.0f);
        std::vector<float> expected (input.size());
        for (size_t i = 0; i < input.size(); ++i)
            expected[i] = input[i] * gain;
        EXPECT_LT (relativeErrorDb (l, expected, 30000, (size_t) n, kLatency), -30.0) << "mode " << mode;
    }
}

TEST (Solo, ABandSoloedAcrossAFirModeSwitchKeepsSounding)
{
    // Through the switch the output may pass by the dry signal (half the soloed band's
    // level here), but it never falls silent.
    for (auto [from, to] : { std::pair { 1, 2 }, std::pair { 2, 1 } })
    {
        const double rate = 48000.0;
        FullEngine engine (rate, 512, from, 0);
        settleOnOneBand (engine, 0, 6.0f, 1000.0f);
        engine.set ("band2_solo", 1);
        engine.settle (24000);

        const int n = 48000, at = 9600;
        auto l = sine (1000.0, rate, n, 0.1f), r = l;
        renderWithChanges (engine, l, r, 480, { { at, "phase_mode", (float) to } });

        const float steady = rms (l, 4800 + kLatency, at);
        int quietMs = 0;
        for (size_t i = (size_t) at; i + 48 <= (size_t) n; i += 48)
            quietMs += rms (l, i, i + 48) < 0.3f * steady ? 1 : 0;
        EXPECT_EQ (quietMs, 0) << from << " to " << to;
        EXPECT_NEAR (rms (l, (size_t) n - 4800, (size_t) n), steady, 0.05f * steady) << from << " to " << to;
    }
}

// Worst sample-to-sample step of the output after a filter switch, as a multiple of
// the steady sine's own largest step: a FIR kernel that changes while audio plays must
// not step the output.
struct FilterSwitchCase
{
    int phaseMode;
    const char* id;
    float from, to;
};

// Printed by value (the default would print the id's address, which changes from run to run).
void PrintTo (const FilterSwitchCase& c, std::ostream* os)
{
    *os << "mode " << c.phaseMode << ", " << c.id << " " << c.from << " -> " << c.to;
}

class FilterSwitch : public ::testing::TestWithParam<FilterSwitchCase>
{
};

TEST_P (FilterSwitch, DoesNotStepTheOutput)
{
    const auto c = GetParam();
    const double rate = 48000.0;
    FullEngine engine (rate, 512, c.phaseMode, 0);
    engine.neutral();
    engine.set (c.id, c.from);
    engine.settle (48000);

    const float amplitude = std::pow (10.0f, -12.0f / 20.0f);
    const int n = 48000, at = 6000;
    auto l = sine (1000.0, rate, n, amplitude), r = l;
    renderWithChanges (engine, l, r, 480, { { at, c.id, c.to } });

    // The steady output's own largest step, from past the onset's ringing to the switch.
    auto worstStep = [&l] (size_t from, size_t to) {
        double worst = 0.0;
        for (size_t i = from; i < to; ++i)
            worst = std::max (worst, (double) std::abs (l[i] - l[i - 1]));
        return worst;
    };
    const double ownStep = worstStep ((size_t) kLatency + 1000, (size_t) at);
    const double worst = worstStep ((size_t) at, (size_t) n);
    std::printf ("[ step     ] mode %d, %s %g -> %g: %.3f x the sine's own step\n", c.phaseMode, c.id, c.from, c.to,
                 worst / ownStep);
    EXPECT_LT (worst / ownStep, 1.01);
}

INSTANTIATE_TEST_SUITE_P (
    EveryFirMode, FilterSwitch,
    ::testing::Values (FilterSwitchCase { 0, "hpf_on", 0, 1 }, FilterSwitchCase { 0, "lpf_on", 0, 1 },
                       FilterSwitchCase { 1, "hpf_on", 0, 1 }, FilterSwitchCase { 1, "hpf_on", 1, 0 },
                       FilterSwitchCase { 1, "lpf_on", 0, 1 }, FilterSwitchCase { 1, "lpf_on", 1, 0 },
                       FilterSwitchCase { 2, "hpf_on", 0, 1 }, FilterSwitchCase { 2, "hpf_on", 1, 0 },
                       FilterSwitchCase { 2, "lpf_on", 0, 1 }, FilterSwitchCase { 2, "lpf_on", 1, 0 }),
    // Named by their fields, so the tests keep their names from build to build.
    [] (const auto& testCase) {
        const auto& c = testCase.param;
        return "Mode" + std::to_string (c.phaseMode) + "_" + std::string (c.id) + "_" + std::to_string ((int) c.from) + "to"
               + std::to_string ((int) c.to);
    });
