#include "dsp/EqDsp.h"

namespace
{
std::unique_ptr<HalfBandOversampler> makeOversampler (int stages, int maxInputSamples)
{
    auto os = std::make_unique<HalfBandOversampler> (2, (size_t) stages);
    os->initProcessing ((size_t) maxInputSamples);
    return os;
}

// Halving stages of the oversampler a factor runs at the host rate; 32x adds its
// nested stage on top of 16x.
int stagesFor (OsFactor factor)
{
    switch (factor)
    {
        case OsFactor::x2: return 1;
        case OsFactor::x4: return 2;
        case OsFactor::x8: return 3;
        default: return 4;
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

void OversamplerBank::build (int maxBlockSize)
{
    oversampler = nullptr;
    nestedOversampler = nullptr;
    valid = false;
    for (int stages = 1; stages <= 4; ++stages)
        bank[stages - 1] = makeOversampler (stages, maxBlockSize);
    nestedBank = makeOversampler (1, maxBlockSize * 16);
}

void OversamplerBank::select (OsFactor factor, int maxBlockSize)
{
    selected = factor;

    // Prepared engines have the bank; one that never was builds it here, once.
    if (! isBuilt())
        build (maxBlockSize);

    oversampler = nullptr;
    nestedOversampler = nullptr;
    if (factor != OsFactor::off)
    {
        // From rest, as freshly built ones would start.
        oversampler = bank[stagesFor (factor) - 1].get();
        oversampler->reset();
        if (factor == OsFactor::x32)
        {
            nestedOversampler = nestedBank.get();
            nestedOversampler->reset();
        }
    }
    valid = true;
}

void OversamplerBank::reset()
{
    if (oversampler != nullptr)
        oversampler->reset();
    if (nestedOversampler != nullptr)
        nestedOversampler->reset();
}

double OversamplerBank::latencyInForce() const
{
    return oversamplingLatency (oversampler, nestedOversampler);
}

double OversamplerBank::latencyOf (OsFactor factor) const
{
    // The oversamplers' own latencies at the host rate (integer latency on); the nested
    // 2x stage of 32x runs at 16 times the host rate.
    return factor != OsFactor::off ? oversamplingLatency (bank[stagesFor (factor) - 1].get(),
                                                          factor == OsFactor::x32 ? nestedBank.get() : nullptr)
                                   : 0.0;
}

//==============================================================================
int EqDsp::computeEngineLatency() const
{
    const double firPart = intake.target().phaseMode != PhaseMode::minimum ? (double) fir.latency() : 0.0;
    return (int) std::lround (oversamplers.latencyInForce() + firPart);
}

int EqDsp::predictEngineLatency (PhaseMode phaseMode, OsFactor factor) const
{
    const double os = oversamplers.latencyOf (factor);
    const double firPart = firLatencyFor (phaseMode);
    return (int) std::lround (os + firPart);
}

void EqDsp::publishEngineLatency()
{
    engineLatency.exchange (computeEngineLatency());
}

bool EqDsp::rebuildOversamplerIfNeeded()
{
    const double fs = hostRate();
    const OsFactor factor = intake.target().osFactor;
    const int f1 = rateMultiplier (factor);

    // MINIMUM runs the core at the oversampled rate, the FIR modes at the host rate.
    processingRate = intake.target().phaseMode == PhaseMode::minimum ? fs * f1 : fs;

    if (oversamplers.matches (factor))
        return false;

    // The host rate only changes in prepare(), which always leads to a rebuild.
    iir.setOversampledRate (fs * f1);
    oversamplers.select (factor, maxBlockSize);

    // Design for the new processing rate at once, also when oversampling is now off:
    // after a preparation at a new host rate the first block must already run filters
    // (and an FIR) made for that rate.
    refreshCoefficientsForFir();
    if (intake.hasRead())
        rebuildFirIfNeeded (true);
    publishEngineLatency();
    return true;
}
