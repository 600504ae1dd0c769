#include "dsp/EqDsp.h"
#include "dsp/RenderWorkspace.h"

namespace
{
std::unique_ptr<HalfBandOversampler> makeOversampler (int stages, int maxInputSamples)
{
    auto os = std::make_unique<HalfBandOversampler> (2, (size_t) stages);
    os->initProcessing ((size_t) maxInputSamples);
    return os;
}

int stagesFor (int factor)
{
    switch (factor)
    {
        case 2:  return 1;
        case 4:  return 2;
        case 8:  return 3;
        default: return 4; // 16x, and 32x before its nested stage
    }
}

// Latency at the host rate of an oversampler and the nested one run inside it (at 16
// times the host rate); either may be absent.
double oversamplingLatency (const HalfBandOversampler* os, const HalfBandOversampler* nested)
{
    const double outer = os != nullptr ? (double) os->getLatencyInSamples() : 0.0;
    const double inner = nested != nullptr ? (double) nested->getLatencyInSamples() : 0.0;
    return outer + 0.0625 * inner;
}
} // namespace

int EqDsp::computeEngineLatency() const
{
    const double fir = targetSettings.phaseMode != PhaseMode::minimum ? (double) firLatency : 0.0;
    return (int) std::lround (oversamplingLatency (oversampler, nestedOversampler) + fir);
}

int EqDsp::predictEngineLatency (int phaseMode, int factor) const
{
    // The oversamplers' own latencies at the host rate (integer latency on); the nested
    // 2x stage of 32x runs at 16 times the host rate.
    const double os = factor >= 2 ? oversamplingLatency (oversamplerBank[stagesFor (factor) - 1].get(),
                                                         factor == 32 ? nestedOversamplerBank.get() : nullptr)
                                  : 0.0;
    const double fir = firLatencyFor (phaseMode);
    return (int) std::lround (os + fir);
}

void EqDsp::buildOversamplerBank()
{
    oversampler = nullptr;
    nestedOversampler = nullptr;
    oversamplerValid = false;
    for (int stages = 1; stages <= 4; ++stages)
        oversamplerBank[stages - 1] = makeOversampler (stages, maxBlockSize);
    nestedOversamplerBank = makeOversampler (1, maxBlockSize * 16);
}

void EqDsp::publishEngineLatency()
{
    engineLatency.exchange (computeEngineLatency());
}

bool EqDsp::rebuildOversamplerIfNeeded()
{
    const double fs = sampleRate.load();
    const int factor = targetSettings.osFactor;
    const int f1 = factor >= 2 ? factor : 1;

    // MINIMUM runs the core at the oversampled rate, the FIR modes at the host rate.
    processingRate = targetSettings.phaseMode == PhaseMode::minimum ? fs * f1 : fs;

    if (oversamplerValid && factor == builtOsFactor)
        return false;

    builtOsFactor = factor;
    // The host rate only changes in prepare(), which always leads to a rebuild.
    osDcBlockR = std::exp (-10.0 * juce::MathConstants<double>::pi / std::max (fs * f1, 1.0));

    // Prepared engines have the bank; one that never was builds it here, once.
    if (oversamplerBank[0] == nullptr)
        buildOversamplerBank();

    oversampler = nullptr;
    nestedOversampler = nullptr;
    if (factor >= 2)
    {
        // From rest, as freshly built ones would start.
        oversampler = oversamplerBank[stagesFor (factor) - 1].get();
        oversampler->reset();
        if (factor == 32)
        {
            nestedOversampler = nestedOversamplerBank.get();
            nestedOversampler->reset();
        }
    }
    oversamplerValid = true;

    // Design for the new processing rate at once, also when oversampling is now off:
    // after a preparation at a new host rate the first block must already run filters
    // (and an FIR) made for that rate.
    refreshCoefficientsForFir();
    if (parametersRead)
        rebuildFirIfNeeded (true);
    publishEngineLatency();
    return true;
}
