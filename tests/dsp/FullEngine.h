#pragma once

#include "TestParameters.h"
#include "dsp/EqDsp.h"

#include <vector>

namespace VarloTest
{
// The whole engine as the processor drives it: a parameter read, then process(),
// block by block, in place.
struct FullEngine
{
    explicit FullEngine (double rate = 48000.0, int maxBlock = 512, int phaseMode = 0, int osChoice = 0);

    ParameterTree params;
    EqDsp eq;
    double rate;
    int maxBlock;

    // Every mode's output comes this many samples after its input.
    static constexpr int latency = EqDsp::kFixedLatency;

    void set (const juce::String& id, float value) { params.set (id, value); }
    void prepare (double newRate, int newMaxBlock);
    // In place, in host blocks of blockSize; right may be null for one channel.
    void render (float* left, float* right, int numSamples, int blockSize);
    void render (std::vector<float>& left, std::vector<float>& right, int blockSize)
    {
        render (left.data(), right.data(), (int) left.size(), blockSize);
    }
    // As render, then moved back by the latency: sample i of the result answers
    // input sample i (the signal is followed by silence to push it out).
    void renderLinedUp (std::vector<float>& left, std::vector<float>& right, int blockSize);
    // Runs silence, one block at a time, until every fade and glide has arrived.
    void settle (int numSamples = 24000);
    // Every band, filter and type effect off.
    void neutral();
};

std::vector<float> sine (double freq, double rate, int numSamples, float amplitude = 0.5f, double phase = 0.0);
float rms (const std::vector<float>& x, size_t from, size_t to);
// Uniform white noise in [-amplitude, amplitude].
std::vector<float> whiteNoise (int numSamples, unsigned seed, float amplitude = 1.0f);
std::vector<float> lowNoise (int numSamples, unsigned seed, float amplitude = 0.25f);
double maxAbsDiff (const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to, int delayOfA);
// Error of a against b delayed, relative to b, in dB (RMS).
double relativeErrorDb (const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to, int delayOfA);
} // namespace VarloTest
