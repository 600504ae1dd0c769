#include <gtest/gtest.h>

#include "FullEngine.h"
#include "dsp/FirConvolver.h"

#include <cmath>
#include <memory>

using VarloTest::whiteNoise;

namespace
{
// Streams a signal through a convolver the way the FIR path does: sample by
// sample into the input block, then as many samples out of the queue as went in.
std::vector<float> stream (EqDsp::FirConvolver& conv, const std::vector<float>& input, int hostBlock)
{
    std::vector<float> out;
    out.reserve (input.size());
    for (size_t start = 0; start < input.size(); start += (size_t) hostBlock)
    {
        const size_t end = std::min (input.size(), start + (size_t) hostBlock);
        for (size_t i = start; i < end; ++i)
        {
            conv.writeInput (&input[i], 1);
            if (conv.inputBlockFull())
                conv.runBlock();
        }
        out.resize (end);
        conv.readOutput (out.data() + start, (int) (end - start));
    }
    return out;
}

// Reference: direct convolution in double, delayed by the convolver's block.
std::vector<double> directConvolution (const std::vector<float>& x, const std::vector<float>& h, int delay)
{
    std::vector<double> y (x.size(), 0.0);
    for (size_t n = (size_t) delay; n < x.size(); ++n)
    {
        const size_t m = n - (size_t) delay;
        double acc = 0.0;
        for (size_t k = 0; k < h.size() && k <= m; ++k)
            acc += (double) h[k] * x[m - k];
        y[n] = acc;
    }
    return y;
}

double relativeErrorDb (const std::vector<float>& got, const std::vector<double>& want)
{
    double err = 0.0, ref = 0.0;
    for (size_t i = 0; i < want.size(); ++i)
    {
        err += (got[i] - want[i]) * (got[i] - want[i]);
        ref += want[i] * want[i];
    }
    return 10.0 * std::log10 (err / ref);
}
} // namespace

class ConvolverAgainstDirect : public ::testing::TestWithParam<int>
{
};

TEST_P (ConvolverAgainstDirect, MatchesDirectConvolutionDelayedByOneBlock)
{
    // A decaying random filter of the LINEAR length and a noise input.
    auto taps = whiteNoise (8192, 7);
    for (size_t k = 0; k < taps.size(); ++k)
        taps[k] *= (float) std::exp (-(double) k / 1500.0);
    const auto input = whiteNoise (24000, 11);

    EqDsp::FirConvolver conv;
    conv.loadFilter (taps.data(), (int) taps.size(), true);
    conv.reset();
    ASSERT_EQ (conv.partitionCount(), 32);

    const auto got = stream (conv, input, GetParam());
    const auto want = directConvolution (input, taps, EqDsp::FirConvolver::blockSize);
    EXPECT_LT (relativeErrorDb (got, want), -110.0);
}

INSTANTIATE_TEST_SUITE_P (HostBlockSizes, ConvolverAgainstDirect,
                          ::testing::Values (1, 17, 64, 255, 256, 257, 512, 4096));

TEST (FirConvolver, UnloadedConvolverOutputsSilenceAfterTheQueuedBlock)
{
    EqDsp::FirConvolver conv;
    conv.reset();
    const auto got = stream (conv, whiteNoise (1000, 3), 100);
    for (float v : got)
        EXPECT_EQ (v, 0.0f);
}

TEST (FirConvolver, SwappingTheFilterInPlaceKeepsTheStreamRunning)
{
    // Two unit impulses at different taps: after the swap, old input is read
    // through the new filter, with no gap and no reset.
    std::vector<float> a (4096, 0.0f), b (4096, 0.0f);
    a[100] = 1.0f;
    b[300] = 1.0f;
    EqDsp::FirConvolver conv;
    conv.loadFilter (a.data(), (int) a.size(), true);
    conv.reset();
    const auto input = whiteNoise (4096, 5);
    std::vector<float> first (input.begin(), input.begin() + 2048), second (input.begin() + 2048, input.end());
    const auto out1 = stream (conv, first, 2048);
    conv.loadFilter (b.data(), (int) b.size(), false);
    const auto out2 = stream (conv, second, 2048);
    EXPECT_NEAR (out1[1000], input[1000 - 356], 1e-6);
    EXPECT_NEAR (out2[1000], input[2048 + 1000 - 556], 1e-6);
}

TEST (FirConvolver, MidSideCodingOfTheStateIsLossless)
{
    // Same filter in both convolvers: converting the running state to mid/side and
    // feeding mid/side from then on must give the mid/side of the left/right result.
    auto taps = whiteNoise (2048, 9);
    EqDsp::FirConvolver l, r, refL, refR;
    for (auto* c : { &l, &r, &refL, &refR })
    {
        c->loadFilter (taps.data(), (int) taps.size(), true);
        c->reset();
    }
    const auto inL = whiteNoise (3000, 1), inR = whiteNoise (3000, 2);
    std::vector<float> l1 (inL.begin(), inL.begin() + 1500), r1 (inR.begin(), inR.begin() + 1500);
    stream (l, l1, 100);
    stream (r, r1, 100);
    const auto wantL = stream (refL, inL, 100), wantR = stream (refR, inR, 100);

    EqDsp::FirConvolver::convertCoding (l, r, true);
    std::vector<float> m2, s2;
    for (size_t i = 1500; i < 3000; ++i)
    {
        m2.push_back ((inL[i] + inR[i]) * 0.5f);
        s2.push_back ((inL[i] - inR[i]) * 0.5f);
    }
    const auto gotM = stream (l, m2, 100), gotS = stream (r, s2, 100);
    for (size_t i = 0; i < gotM.size(); ++i)
    {
        EXPECT_NEAR (gotM[i] + gotS[i], wantL[1500 + i], 1e-4);
        EXPECT_NEAR (gotM[i] - gotS[i], wantR[1500 + i], 1e-4);
    }
}

TEST (FirConvolver, ReplacingTheFilterCrossfadesBetweenBothWholeOutputsOverOneBlock)
{
    // Before the block after the swap: the old filter's output exactly; in that block a
    // linear crossfade to the new filter's; after it, the new filter's exactly. Alone
    // and as a pair whose second convolver runs the first's filters.
    auto a = whiteNoise (4096, 21), b = whiteNoise (4096, 22);
    for (size_t k = 0; k < a.size(); ++k)
    {
        a[k] *= (float) std::exp (-(double) k / 600.0);
        b[k] *= (float) std::exp (-(double) k / 900.0);
    }
    const auto inL = whiteNoise (6144, 23), inR = whiteNoise (6144, 24);
    constexpr int block = EqDsp::FirConvolver::blockSize;
    const int swapAt = 2048;

    EqDsp::FirConvolver l, r;
    l.loadFilter (a.data(), (int) a.size(), true);
    r.copyFilterFrom (l, true);
    l.reset();
    r.reset();
    for (int start = 0; start < (int) inL.size(); start += block)
    {
        if (start == swapAt)
        {
            l.loadFilter (b.data(), (int) b.size(), false);
            r.copyFilterFrom (l, false);
        }
        l.writeInput (inL.data() + start, block);
        r.writeInput (inR.data() + start, block);
        EqDsp::FirConvolver::runBlockPair (l, r);
    }
    // (The queue starts with the one block of silence reset() puts there.)
    for (auto [conv, input] : { std::pair { &l, &inL }, std::pair { &r, &inR } })
    {
        std::vector<float> got (input->size());
        conv->readOutput (got.data(), (int) got.size());
        const auto oldOut = directConvolution (*input, a, block), newOut = directConvolution (*input, b, block);
        double worst = 0.0;
        for (int i = 0; i < (int) input->size(); ++i)
        {
            const int j = i - (swapAt + block);
            const double g = j < 0 ? 0.0 : (j >= block ? 1.0 : (j + 0.5) / block);
            const double want = oldOut[(size_t) i] + g * (newOut[(size_t) i] - oldOut[(size_t) i]);
            worst = std::max (worst, std::abs (got[(size_t) i] - want));
        }
        EXPECT_LT (worst, 1e-4);
    }
}

namespace
{
// A convolver whose filter is a unit impulse at tap 0: its output is its input one
// block later.
std::unique_ptr<EqDsp::FirConvolver> oneBlockDelay()
{
    constexpr int block = EqDsp::FirConvolver::blockSize;
    std::vector<float> impulse (block, 0.0f);
    impulse[0] = 1.0f;
    auto conv = std::make_unique<EqDsp::FirConvolver>();
    conv->loadFilter (impulse.data(), block, true);
    conv->reset();
    return conv;
}
} // namespace

TEST (FirConvolver, StreamsBlockByBlockAndReadsZerosPastItsQueue)
{
    constexpr int block = EqDsp::FirConvolver::blockSize;
    auto convolver = oneBlockDelay();
    auto& conv = *convolver;

    const auto input = whiteNoise (2 * block, 4);
    EXPECT_EQ (conv.writeInput (input.data(), 100), 100);
    EXPECT_FALSE (conv.inputBlockFull());
    EXPECT_EQ (conv.writeInput (input.data() + 100, 2 * block - 100), block - 100);
    ASSERT_TRUE (conv.inputBlockFull());
    conv.runBlock();
    EXPECT_EQ (conv.inputFilled(), 0);

    // The block of silence reset() queued, the input block, then nothing.
    std::vector<float> out (3 * block, -1.0f);
    conv.readOutput (out.data(), 3 * block);
    for (int i = 0; i < 3 * block; ++i)
    {
        const float want = i >= block && i < 2 * block ? input[(size_t) (i - block)] : 0.0f;
        ASSERT_NEAR (out[(size_t) i], want, 1e-6) << "sample " << i;
    }
}

TEST (FirConvolver, KeepingTheNewestOutputDropsEverythingBeforeIt)
{
    constexpr int block = EqDsp::FirConvolver::blockSize;
    auto convolver = oneBlockDelay();
    auto& conv = *convolver;

    const auto input = whiteNoise (3 * block, 6);
    for (int b = 0; b < 3; ++b)
        conv.runBlock (input.data() + b * block);
    conv.keepNewestOutput (block);

    std::vector<float> out (2 * block, -1.0f);
    conv.readOutput (out.data(), 2 * block);
    for (int i = 0; i < block; ++i)
        ASSERT_NEAR (out[(size_t) i], input[(size_t) (2 * block + i)], 1e-6) << "sample " << i;
    for (int i = block; i < 2 * block; ++i)
        ASSERT_EQ (out[(size_t) i], 0.0f) << "sample " << i;
}
