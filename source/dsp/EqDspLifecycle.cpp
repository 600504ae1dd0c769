#include "dsp/EqDsp.h"
#include "dsp/RealFft.h"

#include <algorithm>

EqDsp::EqDsp()
{
    // The analyser's transform is planned here, never on the render thread.
    RealFft::get<2048>();
}

EqDsp::~EqDsp() = default;

void EqDsp::prepare (double newSampleRate, int newNumChannels, int maximumBlockSize)
{
    spectrum.setSampleRate (newSampleRate > 0.0 ? newSampleRate : 44100.0); // NaN fails the test too
    numChannels = juce::jlimit (1, 2, newNumChannels);
    maxBlockSize = maximumBlockSize > 64 ? maximumBlockSize : 64;

    dynamics.prepare (static_cast<size_t> (32 * maxBlockSize));

    oversamplers.build (maxBlockSize);

    refreshTick = 0;
    designer.restartGrid();
    reset();
    refreshCoefficients();

    if (! intake.hasRead())
        rebuildFirIfNeeded (true);

    fir.prepare (maxBlockSize);
    output.prepare();

    solo.prepareRings ((size_t) SoloListening::kRingSize);
    solo.startAt (intake.target());

    // Builds the oversamplers for the settings in force and publishes the engine latency.
    rebuildOversamplerIfNeeded();
}

void EqDsp::reset()
{
    dynamics.reset();
    iir.reset();

    designer.invalidate();
    fir.reset();

    solo.reset();

    output.reset();

    endFadesAt (intake.target());
    intake.resetSwitch();

    oversamplers.reset();

    spectrum.clear();
}

void EqDsp::endFadesAt (const EqSettings& t)
{
    output.endMixesAt (t.bypass, t.delta);
    fades.endAt (t);
}
