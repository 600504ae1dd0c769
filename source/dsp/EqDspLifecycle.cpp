#include "dsp/EqDsp.h"
#include "dsp/RealFft.h"
#include "dsp/RenderWorkspace.h"

#include <algorithm>

EqDsp::EqDsp()
{
    // The analyser's transform is planned here, never on the render thread.
    RealFft::get<2048>();
}

EqDsp::~EqDsp() = default;

EqDsp::RenderWorkspace* EqDsp::createRenderWorkspace() { return new RenderWorkspace(); }

void EqDsp::RenderWorkspaceDeleter::operator() (RenderWorkspace* w) const noexcept { delete w; }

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

    if (! parametersRead)
        rebuildFirIfNeeded (true);

    fir.prepare (maxBlockSize);
    for (int ch = 0; ch < 2; ++ch)
    {
        dryRings[ch].assign (16384, 0.0f);
        padRings[ch].assign (8192, 0.0f);
    }

    solo.prepareRings (4353);
    solo.startAt (targetSettings);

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

    currentOutputGain = 1.0f;

    dryWritePos = 0;
    for (auto& ring : dryRings)
        std::fill (ring.begin(), ring.end(), 0.0f);
    outputStageStarted = false;

    endFadesAt (targetSettings);

    switchFade.state = SwitchPhase::idle;
    switchFade.gain = 1.0f;
    hasPending = false;
    switchFade.holdCounter = 0;

    padWritePos = 0;
    for (auto& ring : padRings)
        std::fill (ring.begin(), ring.end(), 0.0f);

    oversamplers.reset();

    spectrum.clear();
}

void EqDsp::endFadesAt (const EqSettings& t)
{
    bypassMix = t.bypass ? 1.0f : 0.0f;
    deltaMix = t.delta ? 1.0f : 0.0f;
    fades.endAt (t);
}
