/*
 * Tests the spectrum tap that the EQ feeds. A full-scale sine at bin 46 of a 2048-sample frame
 * gives a fixed peak and neighbours. One frame appears per 2048 samples fed, with the remainder
 * left in the FIFO. Through the whole engine, the frame appears before the latency pad, and it is
 * empty with delta on.
 */
#include <gtest/gtest.h>

#include "FullEngine.h"

#include <cmath>

using namespace VarloTest;

namespace
{
void feed (EqDsp& eq, std::vector<float>& mono, int block)
{
    for (int offset = 0; offset < (int) mono.size(); offset += block)
    {
        // Points into the vector instead of copying; the last block is shorter when the size is
        // not a multiple of block.
        float* ch[1] = { mono.data() + offset };
        juce::AudioBuffer<float> buffer (ch, 1, std::min (block, (int) mono.size() - offset));
        eq.feedAnalyzer (buffer);
    }
}
} // namespace

TEST (Analyser, FullScaleSineAtABinCentre)
{
    EqDsp eq;
    eq.prepare (48000.0, 2, 512);
    std::vector<float> x (2048);
    // Exactly 46 periods in 2048 samples put the tone on a bin centre.
    for (int i = 0; i < 2048; ++i)
        x[(size_t) i] = (float) std::sin (2.0 * juce::MathConstants<double>::pi * 46.0 * i / 2048.0);
    feed (eq, x, 2048);

    ASSERT_TRUE (eq.spectrumTap().hasFrame());
    float frame[SpectrumTap::kNumBins];
    eq.spectrumTap().copyFrame (frame);
    // The neighbours at about half the peak and bin 40 near zero pin down the frame's scaling and
    // spread.
    EXPECT_NEAR (frame[46], 511.75f, 0.01f);
    EXPECT_NEAR (frame[45], 256.06f, 0.01f);
    EXPECT_NEAR (frame[47], 256.06f, 0.01f);
    EXPECT_LT (frame[40], 0.01f);
}

TEST (Analyser, OneFrameEvery2048Samples)
{
    EqDsp eq;
    eq.prepare (48000.0, 2, 512);
    std::vector<float> block (64, 0.25f);
    // 31 blocks of 64 make 1984 samples, one block short of 2048; the 32nd completes a frame and
    // leaves the FIFO empty.
    for (int i = 1; i <= 31; ++i)
    {
        feed (eq, block, 64);
        ASSERT_FALSE (eq.spectrumTap().hasFrame()) << "block " << i;
    }
    feed (eq, block, 64);
    EXPECT_TRUE (eq.spectrumTap().hasFrame());
    EXPECT_EQ (eq.spectrumTap().getFifoFill(), 0);

    eq.reset();
    // reset drops the pending frame.
    EXPECT_FALSE (eq.spectrumTap().hasFrame());
    std::vector<float> big (3000, 0.25f);
    feed (eq, big, 3000);
    EXPECT_TRUE (eq.spectrumTap().hasFrame());
    // 3000 samples give one frame and leave 3000 - 2048 = 952 waiting.
    EXPECT_EQ (eq.spectrumTap().getFifoFill(), 952);
}

TEST (Analyser, ShowsTheEngineOutputBeforeThePad)
{
    // A 3 kHz sine through the whole engine: the frame appears without waiting for the
    // 4422-sample pad, and with delta on (nothing to equalise) the frame is empty.
    FullEngine engine (48000.0, 512, 0, 0);
    engine.neutral();
    engine.settle (4800);
    // Resetting here means the frame below comes only from the sine rendered next.
    engine.eq.reset();
    auto l = sine (3000.0, 48000.0, 2048, 0.5f), r = l;
    engine.render (l, r, 512);
    ASSERT_TRUE (engine.eq.spectrumTap().hasFrame());
    float frame[SpectrumTap::kNumBins];
    engine.eq.spectrumTap().copyFrame (frame);
    // 3000 Hz at 48 kHz falls on bin 3000 * 2048 / 48000 = 128.
    EXPECT_GT (frame[128], 200.0f);

    engine.set ("delta", 1);
    engine.settle (4800);
    auto l2 = sine (3000.0, 48000.0, 4096, 0.5f), r2 = l2;
    engine.render (l2, r2, 512);
    engine.eq.spectrumTap().copyFrame (frame);
    EXPECT_LT (frame[128], 1e-3f);
}
