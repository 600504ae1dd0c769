#pragma once

#include "dsp/EqDsp.h"
#include "dsp/FirPath.h"

// The one way tests, benchmarks and tools reach the engine's inner state: every
// record, state machine, fade, section and buffer they read or set, by name. The
// engine's own interface is used wherever it is enough.
class EqDspProbe
{
public:
    explicit EqDspProbe (EqDsp& engine) noexcept : eq (engine) {}

    // Settings records and the intake.
    EqSettings& targetSettings() noexcept { return eq.intake.targetSettings; }
    EqSettings& smoothedSettings() noexcept { return eq.intake.smoothedSettings; }
    EqSettings& pendingSettings() noexcept { return eq.intake.pendingSettings; }
    bool& hasPending() noexcept { return eq.intake.hasPending; }
    bool& parametersRead() noexcept { return eq.intake.parametersRead; }
    void endFadesAt (const EqSettings& settings) { eq.endFadesAt (settings); }

    // The switch fade.
    SwitchPhase& switchState() noexcept { return eq.intake.switchFade.state; }
    float& switchGain() noexcept { return eq.intake.switchFade.gain; }
    int32_t& switchHoldCounter() noexcept { return eq.intake.switchFade.holdCounter; }

    // Solo listening.
    SoloPhase& soloState() noexcept { return eq.solo.state; }
    int32_t& soloMask() noexcept { return eq.solo.mask; }
    int32_t& soloPrevMask() noexcept { return eq.solo.prevMask; }
    float& soloFade() noexcept { return eq.solo.fade; }
    float& soloFadeTarget() noexcept { return eq.solo.fadeTarget; }
    auto& soloRings() noexcept { return eq.solo.rings; }

    // On/off fades, by element.
    auto& bandFade() noexcept { return eq.fades.band; }
    float& hpfFade() noexcept { return eq.fades.hpf; }
    float& lpfFade() noexcept { return eq.fades.lpf; }
    float& fade (FadeSlot slot) noexcept { return eq.fades.at (slot); }
    int32_t& offHold (FadeSlot slot) noexcept { return eq.fades.holdOf (slot); }
    float& bypassMix() noexcept { return eq.output.bypassMix; }

    // Coefficient design.
    auto& hpfSections() noexcept { return eq.iir.hpfSections; }
    auto& lpfSections() noexcept { return eq.iir.lpfSections; }
    auto& bandSections() noexcept { return eq.iir.bandSections; }
    auto& coeffCache() noexcept { return eq.designer.cache; }
    int32_t& refreshTick() noexcept { return eq.refreshTick; }
    uint32_t& refreshCellLast() noexcept { return eq.designer.cellLast; }
    void advanceRefreshTick (int samples) noexcept { eq.advanceRefreshTick (samples); }
    double& processingRate() noexcept { return eq.processingRate; }
    float& satDrive() noexcept { return eq.iir.satDrive; }
    float& satAsym() noexcept { return eq.iir.satAsym; }
    double& dcBlockR() noexcept { return eq.iir.dcBlockR; }

    // Dynamics.
    auto& dynGainDb() noexcept { return eq.dynamics.gainDb; }
    auto& dynEnvelope() noexcept { return eq.dynamics.envelope; }
    std::vector<float>& detectorMid() noexcept { return eq.dynamics.detectorMid; }
    static float detectorLevelDb (float linear) noexcept { return EqDsp::detectorLevelDb (linear); }

    // IIR coding.
    bool& iirMsCoded() noexcept { return eq.iir.iirMsCoded; }

    // FIR path.
    auto& firSnapshot() noexcept { return eq.fir.firSnapshot; }
    auto& firConvolvers() noexcept { return eq.fir.firConvolvers; }
    int32_t& firLatency() noexcept { return eq.fir.firLatency; }
    int32_t& firDebounce() noexcept { return eq.fir.firDebounce; }
    auto& firSilence() noexcept { return eq.fir.firSilence; }
    // The FIR design's scratch (taps) and the path's state (firBypassed, ...).
    FirPath::Workspace& work() noexcept { return *eq.fir.work; }

    // Oversampling and latency.
    OsFactor builtOsFactor() const noexcept { return eq.oversamplers.selectedFactor(); }
    OversamplerBank::Oversampler* oversampler() noexcept { return eq.oversamplers.outer(); }
    OversamplerBank::Oversampler* nestedOversampler() noexcept { return eq.oversamplers.nested(); }
    int predictEngineLatency (PhaseMode phaseMode, OsFactor osFactor) const { return eq.predictEngineLatency (phaseMode, osFactor); }
    int engineLatency() const noexcept { return eq.engineLatency.load(); }

    // Output stage and preparation.
    auto& dryRings() noexcept { return eq.output.dryRings; }
    auto& padRings() noexcept { return eq.output.padRings; }
    int32_t numChannels() const noexcept { return eq.numChannels; }
    int32_t maxBlockSize() const noexcept { return eq.maxBlockSize; }

    // The analyser: a frame as if the engine had published one.
    SpectrumTap& spectrum() noexcept { return eq.spectrum; }

private:
    EqDsp& eq;
};

inline EqDspProbe probe (EqDsp& engine) noexcept { return EqDspProbe (engine); }
// For reading a const engine's state.
inline EqDspProbe probe (const EqDsp& engine) noexcept { return EqDspProbe (const_cast<EqDsp&> (engine)); }
