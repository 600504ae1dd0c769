/*
 * Simulates a host driving the EQ engine in the minimum phase mode without oversampling. render
 * cuts a buffer into host blocks. Each block reads the parameters, applies a pending settings
 * record while the switch fade sits at zero gain, and runs the core in chunks of at most the
 * engine's maxBlockSize. It then blends the processed output back toward a saved dry copy by the
 * switch gain. The switch phase, gain and hold counter live on the engine and carry from block to
 * block. sine and rms build and measure the test signals.
 */
#include "EngineRig.h"

#include <cmath>

namespace varlo_test
{
EngineRig::EngineRig (double r, int block)
{
    // Set before prepare so that the first block's parameter read already sees this phase mode.
    params.set ("phase_mode", 0);
    prepare (r, block);
}

void EngineRig::prepare (double r, int block)
{
    rate = r;
    maxBlock = block;
    eq.prepare (r, 2, block);
    // The switch branch in renderBlock also restores this rate before it refreshes the
    // coefficients.
    eq.processingRate = r; // MINIMUM without oversampling runs at the host rate
    // At least 64 samples. renderBlock grows both buffers if a host block is longer.
    dry[0].assign ((size_t) juce::jmax (block, 64), 0.0f);
    dry[1].assign ((size_t) juce::jmax (block, 64), 0.0f);
}

void EngineRig::render (float* left, float* right, int numSamples, int blockSize)
{
    const juce::ScopedNoDenormals noDenormals;
    // The last chunk is shorter. For example, 1000 samples in blocks of 512 run as 512 and then
    // 488.
    for (int offset = 0; offset < numSamples; offset += blockSize)
        renderBlock (left + offset, right != nullptr ? right + offset : nullptr,
                     juce::jmin (blockSize, numSamples - offset));
}

void EngineRig::settle (int numSamples)
{
    // Zero-filled input whose output is discarded. Only the engine's internal state advances, in
    // host blocks of 512.
    std::vector<float> l ((size_t) numSamples, 0.0f), r ((size_t) numSamples, 0.0f);
    render (l, r, 512);
}

void EngineRig::renderBlock (float* left, float* right, int n)
{
    eq.setParametersFromApvts (params.tree());

    // Phase 2 is the hold at zero processed gain. Copying the pending record into both target and
    // smoothed settings skips the glides, so the new settings take effect at once while they
    // cannot be heard.
    if (eq.switchState == 2 && eq.hasPending)
    {
        eq.targetSettings = eq.pendingSettings;
        eq.hasPending = false;
        auto& sm = eq.smoothedSettings;
        const auto& t = eq.targetSettings;
        for (int b = 0; b < 3; ++b)
        {
            sm.bands[b].gain = t.bands[b].gain;
            sm.bands[b].freq = t.bands[b].freq;
            sm.bands[b].q = t.bands[b].q;
            sm.bands[b].cut = t.bands[b].cut;
        }
        sm.hpfFreq = t.hpfFreq;
        sm.hpfQ = t.hpfQ;
        sm.lpfFreq = t.lpfFreq;
        sm.lpfQ = t.lpfQ;
        eq.processingRate = rate;
        eq.refreshCoefficients();
    }

    // A null right pointer makes every block mono.
    const int chans = right != nullptr ? 2 : 1;
    if ((int) dry[0].size() < n)
    {
        dry[0].resize ((size_t) n);
        dry[1].resize ((size_t) n);
    }
    // The core processes in place, so the dry input must be copied before it runs.
    std::copy (left, left + n, dry[0].begin());
    if (right != nullptr)
        std::copy (right, right + n, dry[1].begin());

    for (int offset = 0; offset < n; offset += eq.maxBlockSize)
    {
        const int len = juce::jmin (eq.maxBlockSize, n - offset);
        float* ptrs[2] = { left + offset, right != nullptr ? right + offset : nullptr };
        juce::dsp::AudioBlock<float> block (ptrs, (size_t) chans, (size_t) len);
        eq.processOsBlock (block, len);
    }

    // The fade lasts 15 ms. At 48 kHz, step is 1/720 per sample and holdLimit is 2400 samples.
    const float step = 1.0f / (0.015f * (float) rate);
    const int holdLimit = (int) (0.05 * rate);
    for (int i = 0; i < n; ++i)
    {
        const float g = eq.switchGain;
        if (g < 1.0f)
        {
            // A linear mix, dry + g·(wet − dry). At g = 1 the processed sample is left untouched.
            left[i] = dry[0][(size_t) i] + g * (left[i] - dry[0][(size_t) i]);
            if (right != nullptr)
                right[i] = dry[1][(size_t) i] + g * (right[i] - dry[1][(size_t) i]);
        }
        if (eq.switchState == 1)
        {
            eq.switchGain = std::fmax (g - step, 0.0f);
            // The post-increment compares the count taken before this sample. The fade ends when
            // the gain reaches zero or the count reaches holdLimit, whichever comes first.
            const int before = eq.switchHoldCounter++;
            if (before >= holdLimit || eq.switchGain <= 0.0f)
            {
                eq.switchState = 2;
                eq.switchGain = 0.0f;
                eq.switchHoldCounter = 0;
            }
        }
        else if (eq.switchState == 2)
        {
            // Hold at zero while a record waits; it is applied at the next block start.
            if (! eq.hasPending)
            {
                // The gain rises only after renderBlock has consumed the record at a block start.
                // Reaching 1 returns the switch to phase 0.
                eq.switchGain = std::fmin (g + step, 1.0f);
                if (eq.switchGain >= 1.0f)
                {
                    eq.switchState = 0;
                    eq.switchGain = 1.0f;
                }
            }
        }
    }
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
    // Averages over the half-open range [from, to), so callers pass a non-empty range.
    return (float) std::sqrt (sum / (double) (to - from));
}
} // namespace varlo_test
