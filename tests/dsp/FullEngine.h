#pragma once

#include "TestParameters.h"
#include "dsp/EqDsp.h"

#include <vector>

namespace varlo_test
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

    void set (const juce::String& id, float value) { params.set (id, value); }
    void prepare (double newRate, int newMaxBlock);
    void render (std::vector<float>& left, std::vector<float>& right, int blockSize);
    // Runs silence, one block at a time, until every fade and glide has arrived.
    void settle (int numSamples = 24000);
    // Every band, filter and type effect off.
    void neutral();
};

std::vector<float> lowNoise (int numSamples, unsigned seed, float amplitude = 0.25f);
double maxAbsDiff (const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to, int delayOfA);
// Error of a against b delayed, relative to b, in dB (RMS).
double relativeErrorDb (const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to, int delayOfA);
} // namespace varlo_test
