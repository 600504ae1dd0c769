#pragma once

#include <juce_dsp/juce_dsp.h>

#include "dsp/HalfBandOversampler.h"
#include "dsp/Modes.h"

#include <cmath>
#include <memory>

// Every oversampling factor's oversamplers, built once for the host's block size,
// and the ones in force. A change of factor on the render thread only picks from
// the bank (from rest), so it never allocates.
class OversamplerBank
{
public:
    using Oversampler = HalfBandOversampler;

    // Builds 2x, 4x, 8x and 16x at the host rate (1 to 4 stages) and the 2x stage 32x
    // adds on top of 16x, at 16 times the rate; none is in force afterwards.
    void build (int maxBlockSize);
    bool isBuilt() const noexcept { return bank[0] != nullptr; }

    // The factor's oversamplers in force, from rest (built first if they never were).
    void select (OsFactor factor, int maxBlockSize);
    // Whether the oversamplers in force were selected for this factor.
    bool matches (OsFactor factor) const noexcept { return valid && factor == selected; }
    // The next select() picks afresh, whatever the factor.
    void invalidate() noexcept { valid = false; }
    OsFactor selectedFactor() const noexcept { return selected; }

    // The oversamplers in force: none without oversampling; the nested one only at 32x.
    Oversampler* outer() const noexcept { return oversampler; }
    Oversampler* nested() const noexcept { return nestedOversampler; }
    // Whether a factor above 1x is in force.
    bool oversampling() const noexcept { return selected != OsFactor::off && oversampler != nullptr; }
    // Runs `stage` on the block at the oversampled rate (through the nested stage at
    // 32x) and brings the result back into the block. Only while oversampling().
    template <typename Stage>
    void runOversampled (juce::dsp::AudioBlock<float>& block, Stage&& stage)
    {
        auto up = oversampler->processSamplesUp (block);
        if (nestedOversampler != nullptr)
        {
            auto top = nestedOversampler->processSamplesUp (up);
            stage (top);
            nestedOversampler->processSamplesDown (up);
        }
        else
        {
            stage (up);
        }
        oversampler->processSamplesDown (block);
    }
    // Samples the dry signal is kept for after the oversamplers in force start from
    // silence: until their filters have filled, with a margin.
    int refillSamples() const noexcept
    {
        const float latency = oversampler != nullptr ? oversampler->getLatencyInSamples() : 0.0f;
        return 2 * (int) std::ceil (latency) + 64;
    }
    // Both in force from rest.
    void reset();

    // Latency at the host rate of the oversamplers in force, and of the factor's once
    // selected.
    double latencyInForce() const;
    double latencyOf (OsFactor factor) const;

private:
    std::unique_ptr<Oversampler> bank[4];
    std::unique_ptr<Oversampler> nestedBank;
    Oversampler* oversampler = nullptr;
    Oversampler* nestedOversampler = nullptr;
    bool valid = false;
    OsFactor selected = OsFactor::x2;
};
