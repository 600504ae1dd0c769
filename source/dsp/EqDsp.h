#pragma once

// dsp: the equaliser engine, a facade over stage objects that turn a block of host audio into output.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "dsp/BandDynamics.h"
#include "dsp/BiquadSection.h"
#include "dsp/CoefficientDesigner.h"
#include "dsp/DesignInputs.h"
#include "dsp/EqSettings.h"
#include "dsp/FirPath.h"
#include "dsp/IirChain.h"
#include "dsp/OnOffFades.h"
#include "dsp/OutputStage.h"
#include "dsp/OversamplerBank.h"
#include "dsp/RefreshGrid.h"
#include "dsp/SettingsIntake.h"
#include "dsp/SoloListening.h"
#include "dsp/SpectrumTap.h"

class FirConvolver;

// The whole equaliser engine of one plug-in instance. prepare() and reset() run on
// a host thread; everything else runs on the render thread. The host never
// overlaps them, so nothing here is locked except the analyser frame.
class EqDsp
{
public:
    // The FIR path's convolver, by the name the engine's users know it.
    using FirConvolver = ::FirConvolver;

    EqDsp();
    ~EqDsp();

    EqDsp (const EqDsp&) = delete;
    EqDsp& operator= (const EqDsp&) = delete;

    void prepare (double newSampleRate, int newNumChannels, int maximumBlockSize);
    void reset();

    // Looks up the parameters of this tree once; again only for a different tree.
    // Call it off the render thread so the first block finds them bound.
    void bindParameters (const juce::AudioProcessorValueTreeState& apvts);
    // hostBypass: the host's own bypass switch, apart from the `bypass` parameter
    // (an LV2 host's "enabled" port); either one bypasses through the same mix.
    void setParametersFromApvts (const juce::AudioProcessorValueTreeState& apvts, bool hostBypass = false);
    void process (juce::AudioBuffer<float>& buffer);

    // The steps of a block, each callable on its own on the render thread.
    void refreshCoefficients();
    void processOsBlock (juce::dsp::AudioBlock<float>& block, int numSamples);
    void processMinPhase (juce::dsp::AudioBlock<float>& block, int numSamples);
    void processFir (juce::dsp::AudioBlock<float>& block, int numSamples);
    float soloPathSample (int channel, float x, const bool (*mask)[3]);
    float soloBandSample (int channel, int band, float x);
    // Sets the processing rate for the settings in force and, when the factor changed,
    // switches to that factor's oversamplers (from rest) and designs the filters and
    // the FIR afresh; true if it did.
    bool rebuildOversamplerIfNeeded();
    void rebuildFirIfNeeded (bool force);
    void feedAnalyzer (juce::AudioBuffer<float>& buffer);

    // What the editor reads: the analyser frames and the host rate.
    const SpectrumTap& spectrumTap() const noexcept { return spectrum; }
    // The rate the engine was prepared with (44100 before); the tap keeps it for the editor.
    double hostRate() const noexcept { return spectrum.getSampleRate(); }

    // Pure design functions.
    static void calcCoeffs (BandShape shape, double freq, double q, double gainDb, double rate,
                            double& b0, double& b1, double& b2, double& a1, double& a2);
    static float typeScaledQ (ConsoleType type, BandShape shape, float q, float absGainDb) noexcept;
    // Whether an element routed STEREO, MID or SIDE acts on channel 0 or 1 of the
    // processing coding.
    static bool modeActsOn (ChannelMode mode, int channel) noexcept { return channelModeActsOn (mode, channel); }
    // The FIR kernel of NATURAL or LINEAR: its length, and the tap of its centre, which
    // with the convolver's block is the latency the FIR path adds.
    struct FirGeometry
    {
        int origin, numTaps;
    };
    static constexpr FirGeometry firGeometryFor (PhaseMode phaseMode) noexcept
    {
        return phaseMode == PhaseMode::linear ? FirGeometry { 4096, 8192 } : FirGeometry { 1024, 4096 };
    }
    static int firLatencyFor (PhaseMode phaseMode) noexcept;

    static constexpr int kFixedLatency = OutputStage::kFixedLatency;

private:
    // Tests, benchmarks and tools read and set the state below through it alone.
    friend class EqDspProbe;

    // The saturation constants of an EQ type; whoever makes a type the one in force calls it.
    void setSaturationForType (ConsoleType type);
    // Every on/off, bypass and delta fade at its end for these settings.
    void endFadesAt (const EqSettings& settings);

    // Core helpers shared by the minimum-phase and FIR paths.
    // Runs the coefficient refresh on the 32-sample grid of the processing rate;
    // call once before every processed sample. The grid carries across calls, so
    // glides and fades take the same time whatever the host's block size.
    void refreshTickBeforeSample()
    {
        if ((refreshTick & (kRefreshTickLength - 1)) == 0)
            refreshCoefficients();
        advanceRefreshTick (1);
    }
    // The counter wraps (only its low bits matter), so it counts unsigned.
    void advanceRefreshTick (int samples) noexcept
    {
        refreshTick = static_cast<int32_t> (static_cast<uint32_t> (refreshTick) + static_cast<uint32_t> (samples));
    }
    void designIfInputsChanged();
    bool bandActsOn (int band, int channel) const noexcept { return modeActsOn (intake.target().bands[band].mode, channel); }
    bool bandIsLive (int band) const noexcept { return fades.isLive (bandFadeSlot (band)); }
    bool midSideNeeded() const noexcept;
    void convertIirCoding (bool toMidSide) noexcept;
    // The steps of the minimum-phase path's refresh intervals.
    int beginRefreshInterval (int remaining);
    void chainActiveChannels (float* const (&data)[2], bool anySolo, bool (&active)[2]) const noexcept;
    ChainPlan chainPlanFor (const bool (&active)[2]) noexcept;
    void mixSoloInterval (float* const (&data)[2], const float (&input)[2][kRefreshTickLength], const bool (&active)[2], int start,
                          int length, bool fadingAtStart);
    void runBandDynamics (int numSamples);
    void clearNonFiniteStates() noexcept;
    void soloSelection (bool (&cur)[2][3], bool (&prev)[2][3]) const noexcept;
    static float detectorLevelDb (float linear) noexcept;

    // Engine latency by the latency formula, from the oversamplers built and firLatency.
    int computeEngineLatency() const;
    // The latency a phase mode and oversampling factor will have once switched to,
    // from the oversamplers built for that factor.
    int predictEngineLatency (PhaseMode phaseMode, OsFactor osFactor) const;
    void publishEngineLatency();
    // refreshCoefficients, with the FIR modes' dynamics gain delayed by the FIR latency.
    void refreshCoefficientsForFir();
    // The steps of processFir: one refresh tick (recording the dynamics the FIR output
    // will hear), the tick grid over a block without solo, the solo rings filled from the
    // dry history, and the solo mix over a block.
    void firTick();
    void runFirTicks (int numSamples);
    void startFirSoloRings (int chans);
    void mixFirSolo (float* const* data, int chans, int numSamples);
    // One channel's output sample from its input x and FIR output y, while solo is heard.
    float soloMixSample (int channel, float x, float y, int readPos, const bool (&heardBands)[3],
                         const bool (&previousBands)[3]);
    // The steps of one segment of a host block, in the order they run.
    void processSegment (juce::AudioBuffer<float>& buffer);
    void startOutputStageIfNeeded();
    void followFirBypass();
    void applyPendingSwitchWhenDue();
    void applyPendingSwitch();
    void runCore (juce::AudioBuffer<float>& buffer);
    void runMinimumPhaseChunk (juce::dsp::AudioBlock<float>& view, int numSamples);
    void runFirSaturation (juce::dsp::AudioBlock<float>& view, int numSamples);
    void runOutputStage (juce::AudioBuffer<float>& buffer, float rampStep, double rate);
    // Solo output of one band for one sample.
    static float soloBandOutput (EqDsp& eq, int channel, int band, float x) noexcept;

    // The dry history's length, which the FIR path reads too.
    static constexpr int kDryRingSize = OutputStage::kDryRingSize;

    // What a coefficient or FIR design is made from.
    using DesignInputs = ::DesignInputs;
    // The inputs in force, valid, with the given rate and bypass.
    DesignInputs currentDesignInputs (double rate, bool bypass) const noexcept;
    // Whether the inputs in force equal these in every input (valid is not compared).
    // Compared in place, since it runs on every refresh tick.
    bool designInputsMatch (const DesignInputs& last, double rate, bool bypass) const noexcept;

    //==============================================================================
    // Members, in construction order.
    // The analyser frames and the host rate, which the editor reads.
    SpectrumTap spectrum;
    double processingRate = 44100.0;
    int32_t numChannels = 2;
    int32_t maxBlockSize = 512;
    // The parameter tree's settings records and the switch fade.
    SettingsIntake intake;

    IirChain iir;
    BandDynamics dynamics;
    SoloListening solo;
    OversamplerBank oversamplers;
    // The dry history, the pad and the bypass, delta and switch mix.
    OutputStage output;
    OnOffFades fades;
    std::atomic<int32_t> engineLatency { 0 };
    int32_t refreshTick = 0;
    // The FIR path of NATURAL and LINEAR, with its design and convolvers.
    FirPath fir;

    //==============================================================================
    // Additions beyond the base model.
    CoefficientDesigner designer;

    // Samples the output stage keeps to the dry signal while filters that started from
    // silence fill: after the FIR modes' bypass ends (the oversamplers restart), and
    // after a switch to a new engine latency or new oversamplers.
    int bypassWarmup = 0;
    int switchWarmup = 0;
};
