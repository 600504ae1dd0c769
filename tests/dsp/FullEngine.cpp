/*
 * Drives the equaliser engine as a host would, for tests: parameters live in a tree, prepare hands
 * rate and block size to the engine, and render cuts caller buffers into host blocks, reads the
 * parameters before each block and processes it in place. settle, neutral and renderLinedUp are
 * built on render, and the free functions make test signals and measure levels and differences
 * between outputs.
 */
#include "FullEngine.h"

#include <cmath>
#include <random>

namespace VarloTest
{
// Phase mode and oversampling go into the tree before preparing; the engine only sees the tree
// when render reads it.
FullEngine::FullEngine (double r, int block, int phaseMode, int osChoice) : rate (r), maxBlock (block)
{
    params.set ("phase_mode", (float) phaseMode);
    params.set ("oversampling", (float) osChoice);
    prepare (r, block);
}

void FullEngine::prepare (double newRate, int newMaxBlock)
{
    rate = newRate;
    maxBlock = newMaxBlock;
    eq.prepare (newRate, 2, newMaxBlock);
}

void FullEngine::render (float* left, float* right, int numSamples, int blockSize)
{
    for (int offset = 0; offset < numSamples; offset += blockSize)
    {
        // The last block may be short: 1000 samples in blocks of 512 run as 512, then 488.
        const int n = std::min (blockSize, numSamples - offset);
        float* channels[2] = { left + offset, right != nullptr ? right + offset : nullptr };
        // With right null the buffer has one channel, and the null second pointer is never used.
        juce::AudioBuffer<float> buffer (channels, right != nullptr ? 2 : 1, n);
        // Parameters are read once per block, so a set() between render calls takes effect from
        // the next block.
        eq.setParametersFromApvts (params.tree());
        eq.process (buffer);
    }
}

void FullEngine::renderLinedUp (std::vector<float>& left, std::vector<float>& right, int blockSize)
{
    // The appended zeros push the delayed tail out; erasing the first latency samples then returns
    // both vectors to their input length.
    for (auto* x : { &left, &right })
        x->insert (x->end(), (size_t) latency, 0.0f);
    render (left, right, blockSize);
    for (auto* x : { &left, &right })
        x->erase (x->begin(), x->begin() + latency);
}

void FullEngine::settle (int numSamples)
{
    std::vector<float> l ((size_t) numSamples, 0.0f), r ((size_t) numSamples, 0.0f);
    render (l, r, maxBlock);
}

void FullEngine::neutral()
{
    for (int b = 1; b <= 3; ++b)
        set ("band" + juce::String (b) + "_on", 0.0f);
    set ("hpf_on", 0.0f);
    set ("lpf_on", 0.0f);
    set ("type", 0.0f);
}

std::vector<float> sine (double freq, double rate, int numSamples, float amplitude, double phase)
{
    std::vector<float> out ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        out[(size_t) i] = amplitude * (float) std::sin (2.0 * 3.14159265358979323846 * freq * i / rate + phase);
    return out;
}

float rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return (float) std::sqrt (sum / (double) (to - from));
}

std::vector<float> whiteNoise (int numSamples, unsigned seed, float amplitude)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    std::vector<float> out ((size_t) numSamples);
    for (auto& x : out)
        x = dist (rng);
    return out;
}

std::vector<float> lowNoise (int numSamples, unsigned seed, float amplitude)
{
    // White noise through a few one-pole low-passes: band-limited well below any
    // oversampling filter's transition band.
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> out ((size_t) numSamples);
    double a = 0, b = 0, c = 0;
    for (auto& x : out)
    {
        // Three cascaded one-pole low-passes, each with coefficient 0.2.
        a += 0.2 * (dist (rng) - a);
        b += 0.2 * (a - b);
        c += 0.2 * (b - c);
        x = (float) (c * amplitude * 4.0);
    }
    return out;
}

double maxAbsDiff (const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to, int delayOfA)
{
    double worst = 0.0;
    for (size_t i = from; i < to; ++i)
        worst = std::max (worst, (double) std::abs (a[i] - b[i - (size_t) delayOfA]));
    return worst;
}
double relativeErrorDb (const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to, int delayOfA)
{
    double err = 0.0, ref = 0.0;
    for (size_t i = from; i < to; ++i)
    {
        const double want = b[i - (size_t) delayOfA];
        err += (a[i] - want) * (a[i] - want);
        ref += want * want;
    }
    // The 1e-30 floors keep the log finite for a silent b or an exact match; an exact match gives
    // -300 dB.
    return 10.0 * std::log10 (err / std::max (ref, 1e-30) + 1e-30);
}
} // namespace VarloTest
