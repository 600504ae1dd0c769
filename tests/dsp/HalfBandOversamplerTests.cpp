#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "dsp/HalfBandKernel.h"
#include "dsp/HalfBandOversampler.h"

#include <cmath>
#include <functional>
#include <random>

namespace
{
using Framework = juce::dsp::Oversampling<float>;

std::unique_ptr<Framework> frameworkOversampler (int stages, int maxBlock)
{
    auto os = std::make_unique<Framework> (2, (size_t) stages, Framework::filterHalfBandFIREquiripple, true, true);
    os->initProcessing ((size_t) maxBlock);
    return os;
}

std::unique_ptr<HalfBandOversampler> ownOversampler (int stages, int maxBlock)
{
    auto os = std::make_unique<HalfBandOversampler> (2, (size_t) stages);
    os->initProcessing ((size_t) maxBlock);
    return os;
}

// Full scale is 1: -120 dB of it.
constexpr float kTolerance = 1.0e-6f;

// One factor as the engine builds it: 2x to 16x in one oversampler, 32x as 16x
// with a one-stage oversampler inside at its top rate.
struct Factor
{
    int factor, stages;
    bool nested;
};
const Factor kFactors[] = { { 2, 1, false }, { 4, 2, false }, { 8, 3, false }, { 16, 4, false }, { 32, 4, true } };

// A pair of oversampler chains for one factor, ours and the framework's.
template <typename OS>
struct Chain
{
    std::unique_ptr<OS> outer, inner;

    juce::dsp::AudioBlock<float> up (juce::dsp::AudioBlock<float>& block)
    {
        auto top = outer->processSamplesUp (block);
        if (inner != nullptr)
        {
            middle = top;
            top = inner->processSamplesUp (middle);
        }
        return top;
    }

    void down (juce::dsp::AudioBlock<float>& block)
    {
        if (inner != nullptr)
            inner->processSamplesDown (middle);
        outer->processSamplesDown (block);
    }

    juce::dsp::AudioBlock<float> middle;
};

template <typename OS, typename Make>
Chain<OS> makeChain (const Factor& f, int maxBlock, Make make)
{
    Chain<OS> chain;
    chain.outer = make (f.stages, maxBlock);
    if (f.nested)
        chain.inner = make (1, maxBlock * 16);
    return chain;
}

struct Signal
{
    const char* name;
    std::function<float (int channel, int i)> sample;
};

std::vector<Signal> signals()
{
    auto noise = std::make_shared<std::vector<float>> (2 * 8192);
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    for (auto& x : *noise)
        x = dist (rng);
    const double pi = juce::MathConstants<double>::pi;
    return {
        { "full-scale noise", [noise] (int c, int i) { return (*noise)[(size_t) (c * 8192 + i % 8192)]; } },
        { "sine at 0.45 of the rate", [pi] (int c, int i) { return (float) std::sin (2.0 * pi * 0.45 * i + c); } },
        { "sine at 0.499 of the rate", [pi] (int c, int i) { return (float) std::sin (2.0 * pi * 0.499 * i + c); } },
        { "impulses", [] (int c, int i) { return i % (301 + 17 * c) == 5 ? 1.0f : 0.0f; } },
    };
}

float maxDifference (const juce::dsp::AudioBlock<float>& a, const juce::dsp::AudioBlock<float>& b, int channels)
{
    float worst = 0.0f;
    for (int c = 0; c < channels; ++c)
        for (size_t i = 0; i < a.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (a.getSample (c, (int) i) - b.getSample (c, (int) i)));
    return worst;
}
} // namespace

// Each factor's latency is the framework's, a whole number of samples; together
// they are the engine's 49, 61, 65, 67 and the nested 49.
TEST (HalfBandOversampler, LatencyOfEveryFactorIsTheFrameworks)
{
    const float expected[] = { 49.0f, 61.0f, 65.0f, 67.0f };
    for (int stages = 1; stages <= 4; ++stages)
    {
        HalfBandOversampler ours (2, (size_t) stages);
        Framework theirs (2, (size_t) stages, Framework::filterHalfBandFIREquiripple, true, true);
        // (The framework makes its latency whole when it is made ready.)
        ours.initProcessing (64);
        theirs.initProcessing (64);
        EXPECT_EQ (ours.getLatencyInSamples(), theirs.getLatencyInSamples()) << stages << " stages";
        EXPECT_EQ (ours.getLatencyInSamples(), expected[stages - 1]) << stages << " stages";
        EXPECT_EQ (ours.getOversamplingFactor(), theirs.getOversamplingFactor());
        EXPECT_EQ (ours.getNumStages(), (size_t) stages);
    }
    // 32x: 16x and the nested 2x at 16 times the rate.
    HalfBandOversampler outer (2, 4), nested (2, 1);
    EXPECT_EQ (outer.getLatencyInSamples() + 0.0625f * nested.getLatencyInSamples(), 67.0f + 0.0625f * 49.0f);
}

// For every factor, signal, block size and channel count: the top-rate block after
// up-sampling, and the result of up and down with a non-linear stage in between
// (both down-samplers get the same top-rate input), equal the framework's within
// -120 dB of full scale, sample by sample.
TEST (HalfBandOversampler, OutputEqualsTheFrameworksWithinFloatRounding)
{
    constexpr int maxBlock = 512;
    // Block lengths in turn, 1 and odd ones among them.
    const std::vector<std::vector<int>> blockSequences { { 512 }, { 1 }, { 37, 1, 512, 255, 3, 100 } };
    for (const auto& f : kFactors)
        for (const auto& signal : signals())
            for (const auto& lengths : blockSequences)
                for (int channels : { 2, 1 })
                {
                    if (channels == 1 && lengths.size() == 1 && lengths[0] == 1)
                        continue;
                    SCOPED_TRACE (testing::Message() << f.factor << "x, " << signal.name << ", blocks of " << lengths[0]
                                                     << (lengths.size() > 1 ? " and others" : "") << ", " << channels
                                                     << " channel(s)");
                    auto ours = makeChain<HalfBandOversampler> (f, maxBlock, ownOversampler);
                    auto theirs = makeChain<Framework> (f, maxBlock, frameworkOversampler);
                    // At least a few thousand samples, past every filter's length.
                    const int total = lengths.size() == 1 && lengths[0] == 1 ? 700 : 6000;
                    juce::AudioBuffer<float> a (channels, maxBlock), b (channels, maxBlock);
                    float worstUp = 0.0f, worstDown = 0.0f;
                    for (int pos = 0, k = 0; pos < total; ++k)
                    {
                        const int n = std::min (lengths[(size_t) k % lengths.size()], total - pos);
                        for (int c = 0; c < channels; ++c)
                            for (int i = 0; i < n; ++i)
                                a.setSample (c, i, signal.sample (c, pos + i)), b.setSample (c, i, signal.sample (c, pos + i));
                        juce::dsp::AudioBlock<float> blockA = juce::dsp::AudioBlock<float> (a).getSubBlock (0, (size_t) n);
                        juce::dsp::AudioBlock<float> blockB = juce::dsp::AudioBlock<float> (b).getSubBlock (0, (size_t) n);

                        auto topOurs = ours.up (blockA);
                        auto topTheirs = theirs.up (blockB);
                        ASSERT_EQ (topOurs.getNumSamples(), (size_t) (n * f.factor));
                        ASSERT_EQ (topOurs.getNumChannels(), topTheirs.getNumChannels());
                        worstUp = std::max (worstUp, maxDifference (topOurs, topTheirs, (int) topOurs.getNumChannels()));

                        // A stage that makes content above the band, then the same input for both.
                        for (size_t c = 0; c < topTheirs.getNumChannels(); ++c)
                            for (size_t i = 0; i < topTheirs.getNumSamples(); ++i)
                            {
                                const float y = std::tanh (3.0f * topTheirs.getSample ((int) c, (int) i));
                                topTheirs.setSample ((int) c, (int) i, y);
                                topOurs.setSample ((int) c, (int) i, y);
                            }
                        ours.down (blockA);
                        theirs.down (blockB);
                        worstDown = std::max (worstDown, maxDifference (blockA, blockB, channels));
                        pos += n;
                    }
                    EXPECT_LE (worstUp, kTolerance);
                    EXPECT_LE (worstDown, kTolerance);
                }
}

// Every sample comes out the same, bit for bit, wherever the blocks are cut: the
// vector and the sample-by-sample paths of the kernels add alike.
TEST (HalfBandOversampler, OutputDoesNotDependOnWhereBlocksAreCut)
{
    for (const auto& f : kFactors)
    {
        std::vector<float> results[2];
        const std::vector<int> lengths[2] = { { 512 }, { 37, 1, 255, 8, 100, 23 } };
        for (int run = 0; run < 2; ++run)
        {
            auto ours = makeChain<HalfBandOversampler> (f, 512, ownOversampler);
            const auto all = signals();
            const auto& noise = all[0];
            juce::AudioBuffer<float> buffer (2, 512);
            for (int pos = 0, k = 0; pos < 4096; ++k)
            {
                const int n = std::min (lengths[run][(size_t) k % lengths[run].size()], 4096 - pos);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < n; ++i)
                        buffer.setSample (c, i, noise.sample (c, pos + i));
                juce::dsp::AudioBlock<float> block = juce::dsp::AudioBlock<float> (buffer).getSubBlock (0, (size_t) n);
                auto top = ours.up (block);
                for (size_t c = 0; c < 2; ++c)
                    for (size_t i = 0; i < top.getNumSamples(); ++i)
                    {
                        results[run].push_back (top.getSample ((int) c, (int) i));
                        top.setSample ((int) c, (int) i, std::tanh (3.0f * top.getSample ((int) c, (int) i)));
                    }
                ours.down (block);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < n; ++i)
                        results[run].push_back (buffer.getSample (c, i));
                pos += n;
            }
        }
        // The same samples, gathered in another order: compare them sorted.
        for (auto& r : results)
            std::sort (r.begin(), r.end());
        EXPECT_TRUE (results[0] == results[1]) << f.factor << "x";
    }
}

// The signal really goes through: a sine low in the band comes out of up and down
// delayed by the latency, at its level within the designs' pass-band ripple
// (about 0.5 % at 16x).
TEST (HalfBandOversampler, SineComesBackWholeAfterTheLatency)
{
    for (const auto& f : kFactors)
    {
        auto ours = makeChain<HalfBandOversampler> (f, 256, ownOversampler);
        const double latency = ours.outer->getLatencyInSamples() + (f.nested ? 0.0625 * ours.inner->getLatencyInSamples() : 0.0);
        const double w = 2.0 * juce::MathConstants<double>::pi * 0.01;
        juce::AudioBuffer<float> buffer (2, 256);
        float worst = 0.0f;
        for (int pos = 0; pos < 256 * 20; pos += 256)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (c, i, 0.5f * (float) std::sin (w * (pos + i)));
            juce::dsp::AudioBlock<float> block (buffer);
            ours.up (block);
            ours.down (block);
            if (pos >= 256 * 4)
                for (int i = 0; i < 256; ++i)
                    worst = std::max (worst, std::abs (buffer.getSample (1, i) - 0.5f * (float) std::sin (w * (pos + i - latency))));
        }
        EXPECT_LT (worst, 0.004f) << f.factor << "x";
    }
}

// Once made, processing and reset allocate nothing, for any block length.
TEST (HalfBandOversampler, ProcessingAllocatesNothing)
{
    for (const auto& f : kFactors)
    {
        auto ours = makeChain<HalfBandOversampler> (f, 512, ownOversampler);
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        for (int n : { 512, 1, 333, 64 })
        {
            juce::dsp::AudioBlock<float> block = juce::dsp::AudioBlock<float> (buffer).getSubBlock (0, (size_t) n);
            VarloTest::startCountingAllocations();
            auto top = ours.up (block);
            top.multiplyBy (0.5f);
            ours.down (block);
            ours.outer->reset();
            EXPECT_EQ (VarloTest::stopCountingAllocations(), 0) << f.factor << "x, " << n << " samples";
        }
    }
}

// The kernels against the sums written out, in double, for every tap count up to
// beyond the largest design (the designs' own counts and the general kernel) and
// block lengths around the vector widths; both phases, up and down.
TEST (HalfBandKernel, EveryTapCountAndLengthMatchesTheDirectSum)
{
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    for (int numTaps = 1; numTaps <= 34; ++numTaps)
    {
        const int m = numTaps - 1;
        std::vector<float> taps ((size_t) numTaps);
        for (auto& t : taps)
            t = 0.1f * dist (rng);
        HalfBandPhases f;
        f.taps = taps.data();
        f.numTaps = numTaps;
        f.centre = 0.5f;
        for (int n : { 1, 7, 8, 9, 23, 24, 25, 49, 100, 512 })
        {
            // Lines exactly as long as the kernels may read.
            std::vector<float> line ((size_t) (2 * m + 1 + n)), odd ((size_t) (m + 1 + n));
            for (auto& v : line)
                v = dist (rng);
            for (auto& v : odd)
                v = dist (rng);
            const float* x = line.data() + 2 * m + 1;
            const float* o = odd.data() + m + 1;
            std::vector<float> up ((size_t) (2 * n)), down ((size_t) n);
            float* upOut = up.data();
            float* downOut = down.data();
            halfBandUp (f, &x, &upOut, 1, n);
            halfBandDown (f, &x, &o, &downOut, 1, n);
            double worst = 0.0;
            for (int i = 0; i < n; ++i)
            {
                double fold = 0.0;
                for (int j = 0; j <= m; ++j)
                    fold += (double) taps[(size_t) j] * ((double) x[i - j] + (double) x[i - 2 * m - 1 + j]);
                worst = std::max ({ worst, std::abs (fold - up[(size_t) (2 * i)]),
                                    std::abs ((double) f.centre * x[i - m] - up[(size_t) (2 * i + 1)]),
                                    std::abs (fold + (double) f.centre * o[i - m - 1] - down[(size_t) i]) });
            }
            EXPECT_LT (worst, 1.0e-6) << numTaps << " taps, " << n << " samples";
        }
    }
}
