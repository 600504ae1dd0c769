#include <gtest/gtest.h>

#include "dsp/OutputStage.h"

#include <random>
#include <string>
#include <vector>

// The output stage on its own: whatever the engine latency, the processed path comes
// out padded to the fixed latency, under bypass and delta held at their ends.

TEST (OutputStage, PadsTheProcessedPathToTheFixedLatencyUnderEveryHeldMix)
{
    struct Row
    {
        std::string name;
        bool bypass, delta;
        float dryShare; // the output as a multiple of the input kFixedLatency back
    };
    // The stand-in engine halves the signal.
    const Row rows[] = {
        { "processed", false, false, 0.5f },
        { "bypass", true, false, 1.0f },
        { "delta", false, true, -0.5f },
        { "bypass and delta", true, true, 0.0f },
    };
    constexpr int kBlock = 512, kBlocks = 20;
    std::mt19937 gen (11);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    std::vector<float> input[2];
    for (auto& ch : input)
        for (int i = 0; i < kBlock * kBlocks; ++i)
            ch.push_back (dist (gen));
    // Before the start, the input reads as zero, so the first kFixedLatency output samples must be
    // silent.
    auto inputAt = [&] (int c, int i) { return i >= 0 ? input[c][(size_t) i] : 0.0f; };

    for (const auto& row : rows)
        for (int latency : { 0, 1000, OutputStage::kFixedLatency })
        {
            OutputStage stage;
            stage.prepare();
            stage.reset();
            // The mixes start at their end values so no ramp enters the exact comparison.
            stage.endMixesAt (row.bypass, row.delta);
            stage.start (latency);
            EqSettings settings;
            settings.bypass = row.bypass;
            settings.delta = row.delta;
            SwitchFade fade;
            int bypassWarmup = 0, switchWarmup = 0;

            juce::AudioBuffer<float> buffer (2, kBlock);
            for (int b = 0; b < kBlocks; ++b)
            {
                const int at = b * kBlock;
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < kBlock; ++i)
                        buffer.setSample (c, i, input[c][(size_t) (at + i)]);
                // The dry input must be captured before the buffer is overwritten with the engine
                // output below.
                stage.writeDry (buffer);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < kBlock; ++i)
                        buffer.setSample (c, i, 0.5f * inputAt (c, at + i - latency));

                const OutputStage::Block block { settings, fade, false, latency, bypassWarmup, switchWarmup, 0.001f, 48000.0 };
                stage.run (buffer, block);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < kBlock; ++i)
                        ASSERT_EQ (buffer.getSample (c, i), row.dryShare * inputAt (c, at + i - OutputStage::kFixedLatency))
                            << row.name << ", latency " << latency << ", channel " << c << ", sample " << at + i;
            }
            // After 20 blocks, nothing has set the switch fade moving, and the bypass level sits
            // at the row's end value.
            EXPECT_TRUE (fade.isSettled()) << row.name;
            EXPECT_EQ (stage.bypassLevel(), row.bypass ? 1.0f : 0.0f) << row.name;
        }
}
