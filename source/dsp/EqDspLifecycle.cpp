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

    dynamics.detectorMid.assign (static_cast<size_t> (32 * maxBlockSize), 0.0f);
    dynamics.detectorSide.assign (static_cast<size_t> (32 * maxBlockSize), 0.0f);

    oversamplers.build (maxBlockSize);

    refreshTick = 0;
    designer.cellStepped = false;
    reset();
    refreshCoefficients();

    if (! intake.hasRead())
        rebuildFirIfNeeded (true);

    fir.prepare (maxBlockSize);
    for (int ch = 0; ch < 2; ++ch)
    {
        for (auto& ring : solo.rings[ch])
            ring.assign (4353, 0.0f);
    }
    output.prepare();

    solo.startAt (intake.target());

    // Builds the oversamplers for the settings in force and publishes the engine latency.
    rebuildOversamplerIfNeeded();
}

void EqDsp::reset()
{
    auto clearAll = [] (auto& sections) {
        for (auto& s : sections)
            s.clearState();
    };
    for (int ch = 0; ch < 2; ++ch)
    {
        clearAll (hpfSections[ch]);
        clearAll (lpfSections[ch]);
        for (int b = 0; b < 3; ++b)
        {
            clearAll (bandSections[ch][b]);
            clearAll (solo.sections[ch][b]);
            clearAll (solo.passSections[ch][b]);
        }
    }
    clearAll (dynamics.detectorSections);
    iirMsCoded = false;

    std::fill (std::begin (bandLinearGain), std::end (bandLinearGain), 1.0f);
    std::fill (std::begin (dynamics.gainDb), std::end (dynamics.gainDb), 0.0f);
    std::fill (std::begin (dynamics.envelope), std::end (dynamics.envelope), 0.0f);

    designer.cache.valid = false;
    fir.reset();

    for (auto& rings : solo.rings)
        for (auto& ring : rings)
            std::fill (ring.begin(), ring.end(), 0.0f);
    solo.ringPos = 0;

    solo.fade = solo.fadeTarget = 0.0f;
    solo.state = SoloPhase::off;
    solo.mask = solo.prevMask = 0;

    output.reset();

    endFadesAt (intake.target());
    intake.resetSwitch();

    oversamplers.reset();

    std::fill (std::begin (dcPrevIn), std::end (dcPrevIn), 0.0f);
    std::fill (std::begin (dcPrevOut), std::end (dcPrevOut), 0.0f);

    spectrum.clear();
}

void EqDsp::endFadesAt (const EqSettings& t)
{
    output.endMixesAt (t.bypass, t.delta);
    for (int b = 0; b < 3; ++b)
        fades.band[b] = t.bands[b].on ? 1.0f : 0.0f;
    fades.hpf = t.hpfOn ? 1.0f : 0.0f;
    fades.lpf = t.lpfOn ? 1.0f : 0.0f;
    std::fill (std::begin (fades.hold), std::end (fades.hold), 0);
}
