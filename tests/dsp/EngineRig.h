#pragma once

#include "TestParameters.h"
#include "dsp/EqDsp.h"

#include <vector>

namespace varlo_test
{
// Drives the engine's intake and per-sample core the way a block does in the
// MINIMUM phase mode without oversampling: parameter read, a pending switch
// applied at zero processed gain, the core in chunks, and the switch fade
// against the (undelayed) dry input.
class EngineRig
{
public:
    explicit EngineRig (double rate = 48000.0, int maxBlock = 512);

    ParameterTree params;
    EqDsp eq;

    void set (const juce::String& id, float value) { params.set (id, value); }
    void prepare (double rate, int maxBlock);

    // Renders in place, cutting the signal into host blocks of blockSize.
    void render (float* left, float* right, int numSamples, int blockSize);
    void render (std::vector<float>& left, std::vector<float>& right, int blockSize)
    {
        render (left.data(), right.data(), (int) left.size(), blockSize);
    }

    // Runs silence until every glide and fade has arrived.
    void settle (int numSamples = 48000);

    double rate = 48000.0;
    int maxBlock = 512;

private:
    void renderBlock (float* left, float* right, int n);
    std::vector<float> dry[2];
};

std::vector<float> sine (double freq, double rate, int numSamples, float amplitude = 0.5f, double phase = 0.0);
float rms (const std::vector<float>& x, size_t from, size_t to);
} // namespace varlo_test
