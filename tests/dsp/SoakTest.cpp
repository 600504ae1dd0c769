/*
 * Runs a full engine for a configurable number of seconds of full-scale noise or sine, in chunks
 * of half a second to a second, and checks that no output sample is non-finite and the loudest
 * stays under +30 dBFS. Before each chunk, randomise changes parameters, and now and then the
 * engine is prepared again at another rate and maximum block size. A second test moves one
 * engine's refresh counter to just below the signed 32-bit wrap and requires bit-identical output
 * against an untouched engine in phase modes 0, 1 and 2. Every random source has a fixed seed, so
 * a failing run repeats exactly.
 */
#include <gtest/gtest.h>

#include "FullEngine.h"
#include "EqDspProbe.h"

#include <cmath>
#include <cstdlib>
#include <random>

using namespace VarloTest;

namespace
{
// Seconds of audio to run; the sanitizer build of test.sh asks for minutes.
double soakSeconds()
{
    // std::atof gives 0 for text that is not a number, so an unreadable value runs for the
    // 1-second floor rather than for no time at all.
    if (const char* s = std::getenv ("VARLO_SOAK_SECONDS"))
        return std::max (1.0, std::atof (s));
    return 20.0;
}

// Each call draws a fresh set: dynamics times, thresholds, filter frequencies and gains change on
// every call, while switches, shapes and modes change only with the probability given to coin, so
// most chunks keep the previous structure.
void randomise (FullEngine& engine, std::mt19937& rng)
{
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    // Choice parameters take their index as a float, so pick (6) gives one of 0 to 5 in that form.
    auto pick = [&] (int n) { return (float) std::uniform_int_distribution<int> (0, n - 1) (rng); };
    // Returns 1.0 or 0.0, so one helper both gates whether a parameter changes and gives the 0/1
    // value of an on/off parameter.
    auto coin = [&] (float p) { return unit (rng) < p ? 1.0f : 0.0f; };
    // Spreads values evenly per octave: lo times (hi / lo) to a uniform power, so for 20 to 20000
    // Hz a draw of 0.5 gives 20 times the square root of 1000, about 632 Hz.
    auto logUniform = [&] (float lo, float hi) { return lo * std::pow (hi / lo, unit (rng)); };

    // Parameter ids are built as "band1_gain" up to "band3_dyn_rel".
    for (int b = 1; b <= 3; ++b)
    {
        const juce::String p = "band" + juce::String (b) + "_";
        if (coin (0.5f) > 0)
        {
            engine.set (p + "gain", -12.0f + 24.0f * unit (rng));
            engine.set (p + "freq", logUniform (20.0f, 20000.0f));
            engine.set (p + "q", logUniform (0.3f, 10.0f));
        }
        if (coin (0.2f) > 0)
            engine.set (p + "shape", pick (6));
        if (coin (0.2f) > 0)
            engine.set (p + "mode", pick (3));
        if (coin (0.2f) > 0)
            engine.set (p + "on", coin (0.7f));
        if (coin (0.1f) > 0)
            engine.set (p + "solo", coin (0.3f));
        if (coin (0.2f) > 0)
            engine.set (p + "dyn_on", coin (0.5f));
        // Threshold drawn from 0 to -60 and range from 0 to -24 on every call, whether or not the
        // band's dynamics are on.
        engine.set (p + "dyn_thr", -60.0f * unit (rng));
        engine.set (p + "dyn_rng", -24.0f * unit (rng));
        engine.set (p + "dyn_atk", logUniform (0.1f, 100.0f));
        engine.set (p + "dyn_rel", logUniform (10.0f, 1000.0f));
    }
    // Only band 1 has a cut parameter here, drawn from 0 to -12.
    engine.set ("band1_cut", -12.0f * unit (rng));
    if (coin (0.15f) > 0)
        engine.set ("type", pick (6));
    if (coin (0.15f) > 0)
        engine.set ("phase_mode", pick (3));
    if (coin (0.15f) > 0)
        engine.set ("oversampling", pick (6));
    if (coin (0.2f) > 0)
        engine.set ("hpf_on", coin (0.5f));
    if (coin (0.2f) > 0)
        engine.set ("lpf_on", coin (0.5f));
    engine.set ("hpf_freq", logUniform (20.0f, 500.0f));
    engine.set ("lpf_freq", logUniform (2000.0f, 20000.0f));
    engine.set ("hpf_q", logUniform (0.3f, 2.0f));
    engine.set ("lpf_q", logUniform (0.3f, 2.0f));
    if (coin (0.2f) > 0)
        engine.set ("hpf_slope", pick (3));
    if (coin (0.2f) > 0)
        engine.set ("lpf_slope", pick (3));
    if (coin (0.1f) > 0)
        engine.set ("hpf_mode", pick (3));
    if (coin (0.1f) > 0)
        engine.set ("lpf_mode", pick (3));
    if (coin (0.1f) > 0)
        engine.set ("bypass", coin (0.3f));
    if (coin (0.1f) > 0)
        engine.set ("delta", coin (0.3f));
    // Output gain lands between -12 and +6 dB, and the AGC trim between -6 and 0 dB.
    engine.set ("output_gain", -12.0f + 18.0f * unit (rng));
    engine.set ("agc", coin (0.3f));
    engine.set ("agc_trim", -6.0f + 6.0f * unit (rng));
}
} // namespace

// Random settings, block sizes and preparations for minutes of 0 dBFS audio: the
// output stays finite and below +30 dBFS.
TEST (Soak, RandomSettingsBlockSizesAndRatesStayFiniteAndBounded)
{
    // A fixed seed, so a failure at a given time in the log can be replayed.
    std::mt19937 rng (20261216);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const double rates[] = { 44100.0, 48000.0, 88200.0, 96000.0 };
    // Includes 1 and odd sizes such as 17 and 255, so blocks that do not divide any grid or buffer
    // length are exercised.
    const int blockSizes[] = { 1, 17, 32, 64, 128, 255, 256, 480, 512, 1024, 2048, 4096 };

    FullEngine engine (48000.0, 512, 1, 0);
    const double seconds = soakSeconds();
    double rendered = 0.0;
    float loudest = 0.0f;
    // Noise state and sine phase persist across chunks, so each chunk's signal continues the
    // previous one's sequence.
    uint32_t noiseState = 1;
    double phase = 0.0;

    while (rendered < seconds)
    {
        // About one chunk in twenty re-prepares; the maximum block is drawn only from indices 3 to
        // 11, that is 64 to 4096.
        if (unit (rng) < 0.05f)
        {
            const double rate = rates[std::uniform_int_distribution<int> (0, 3) (rng)];
            const int maxBlock = blockSizes[std::uniform_int_distribution<int> (3, 11) (rng)];
            engine.prepare (rate, maxBlock);
        }
        randomise (engine, rng);

        // Half a second to a second of one block size and one signal.
        const int block = blockSizes[std::uniform_int_distribution<int> (0, 11) (rng)];
        // Uses the engine's current rate, so at 96 kHz a draw of 0.2 gives 0.6 s, or 57600
        // samples.
        const int n = (int) (engine.rate * (0.5 + 0.5 * unit (rng)));
        const bool useNoise = unit (rng) < 0.5f;
        // 20 times 1000 to a uniform power puts the sine between 20 Hz and 20 kHz, evenly per
        // decade.
        const double freq = 20.0 * std::pow (1000.0, unit (rng));
        std::vector<float> l ((size_t) n), r ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            if (useNoise)
            {
                // Unsigned arithmetic wraps modulo 2^32; reading the state as int32 and dividing
                // by 2^31 maps it into [-1, 1), full-scale noise.
                noiseState = noiseState * 1664525u + 1013904223u;
                l[(size_t) i] = (float) ((int32_t) noiseState) / 2147483648.0f;
                noiseState = noiseState * 1664525u + 1013904223u;
                r[(size_t) i] = (float) ((int32_t) noiseState) / 2147483648.0f;
            }
            else
            {
                // Left takes the sine and right the cosine of the same phase, so the channels
                // differ while both stay at full scale.
                phase += 2.0 * juce::MathConstants<double>::pi * freq / engine.rate;
                l[(size_t) i] = (float) std::sin (phase);
                r[(size_t) i] = (float) std::cos (phase);
            }
        }

        // One chunk in ten renders the left channel alone; copying it into r afterwards lets the
        // check below read both vectors unchanged.
        if (unit (rng) < 0.1f)
        {
            // A one-channel host buffer now and then.
            engine.render (l.data(), nullptr, n, block);
            r = l;
        }
        else
        {
            engine.render (l, r, block);
        }
        for (size_t i = 0; i < l.size(); ++i)
        {
            // ASSERT stops the test at the first bad sample, with the time reached so far in the
            // message.
            ASSERT_TRUE (std::isfinite (l[i]) && std::isfinite (r[i])) << "at " << rendered << " s";
            loudest = std::max ({ loudest, std::abs (l[i]), std::abs (r[i]) });
        }
        // Divides by the rate in force for this chunk, so the total counts seconds of audio
        // whatever rates were used.
        rendered += n / engine.rate;
    }

    // +30 dBFS is 10^(30/20), about 31.6 in linear amplitude.
    EXPECT_LT (loudest, std::pow (10.0f, 30.0f / 20.0f));
}

// The refresh grid's sample counter runs for as long as the plug-in plays and wraps
// after 2^32 samples (a day at 48 kHz, hours at high rates). Carried across its wrap,
// it must behave exactly as it did before: here one engine's counter is moved to just
// below the wrap, on the same 32-sample grid, and both engines must render the same
// bits through a glide in every phase mode. The sanitizer build runs this too.
TEST (Soak, RefreshCounterCarriesOnThroughItsWrap)
{
    // Each phase mode gets its own pair of engines, built and settled the same way.
    for (int phaseMode = 0; phaseMode < 3; ++phaseMode)
    {
        FullEngine plain (48000.0, 512, phaseMode, 0), wrapping (48000.0, 512, phaseMode, 0);
        for (auto* engine : { &plain, &wrapping })
        {
            engine->set ("band2_gain", 6.0f);
            engine->set ("band2_dyn_on", 1.0f);
            engine->set ("band2_dyn_thr", -30.0f);
            engine->settle();
        }

        const uint32_t tick = static_cast<uint32_t> (probe (wrapping.eq).refreshTick());
        // tick & ~31 rounds the counter down to its 32-sample grid, so adding shift keeps the low
        // five bits and lands 2048 samples below 0x7FFFFFE0; for example a tick of 100 becomes
        // 0x7FFFF7E0 + 4. Both terms are multiples of 32, so shift is too.
        const uint32_t shift = (0x7FFFFFE0u - 2048u) - (tick & ~31u);
        probe (wrapping.eq).refreshTick() = static_cast<int32_t> (tick + shift);
        // The cell counter moves by the same distance in 32-sample cells, which is exact because
        // shift is a multiple of 32, so tick and cell stay in step as they were before.
        probe (wrapping.eq).refreshCellLast() += shift >> 5;

        // This gain change starts the glide only after the shift, so the glide runs across the
        // wrap, about 2080 samples into the 16384 rendered.
        for (auto* engine : { &plain, &wrapping })
            engine->set ("band2_gain", -4.0f);

        auto left = sine (1000.0, 48000.0, 16384), right = sine (250.0, 48000.0, 16384);
        auto left2 = left, right2 = right;
        plain.render (left, right, 256);
        wrapping.render (left2, right2, 256);

        // A negative signed tick shows the counter went past INT32_MAX during the render.
        EXPECT_LT (probe (wrapping.eq).refreshTick(), 0) << "phase mode " << phaseMode << ": the counter did not wrap";
        // Requires exact equality, not a tolerance: the wrapped engine must reproduce every bit.
        ASSERT_EQ (maxAbsDiff (left2, left, 0, left.size(), 0), 0.0) << "phase mode " << phaseMode;
        ASSERT_EQ (maxAbsDiff (right2, right, 0, right.size(), 0), 0.0) << "phase mode " << phaseMode;
    }
}
