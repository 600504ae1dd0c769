#pragma once

#include <juce_dsp/juce_dsp.h>

#include "dsp/BiquadSection.h"
#include "dsp/DesignInputs.h"
#include "dsp/DryHistory.h"
#include "dsp/EqSettings.h"
#include "dsp/RealFft.h"

#include <memory>
#include <vector>

class FirConvolver;

// The FIR path of NATURAL and LINEAR: kernels designed from the IIR chain's response,
// the two convolvers that run them, and what lines the band dynamics and solo up with
// the path's latency.
class FirPath
{
public:
    // Render-thread scratch and state of the design and the path, sized once, at construction.
    struct Workspace
    {
        static constexpr int designSize = 8192;
        static constexpr int designBins = designSize / 2 + 1;
        static constexpr int maxSections = 17;
        static constexpr int dynHistoryTicks = 256;

        Workspace();

        // Design: per-bin e^-jw and e^-2jw, response accumulators, tap windows.
        std::vector<double> cosW, sinW, cos2W, sin2W;
        std::vector<double> responseRe, responseIm, magnitude;
        std::vector<float> spectrum; // 2 x designSize, the framework's real transform layout
        std::vector<float> taps[2];
        std::vector<float> linearWindow; // Blackman over 8192 taps
        std::vector<float> naturalWindow; // flat, then a raised-cosine fade over the last 512 of 4096

        // The band dynamics as the FIR output hears them: gains per refresh tick, read back
        // FIR latency later.
        float dynHistory[dynHistoryTicks][3] {};
        int dynHistoryPos = 0;
        float soloDynCorrection[3] { 1.0f, 1.0f, 1.0f };
        // The solo rings are only kept running while solo is in use; on its start they are
        // filled from the dry history instead.
        bool soloRingsLive = false;

        // Bypass: the FIR runs a pure delay.
        bool firBypassed = false;
    };

    // What a redesign does with the convolvers' running state: nothing is designed,
    // the new kernel takes over with a crossfade, or everything starts from silence.
    enum class Redesign
    {
        none,
        carryOn,
        fromSilence
    };

    FirPath();
    ~FirPath();

    FirPath (const FirPath&) = delete;
    FirPath& operator= (const FirPath&) = delete;

    // Off the render thread: buffers for the host's largest block.
    void prepare (int maxBlockSize);
    // No design in force and no latency; the convolvers from silence, in left/right.
    void reset();

    //==============================================================================
    // Design.
    // What the kernels in force were designed from (at the host rate; bypass = FIR bypassed).
    const DesignInputs& snapshot() const noexcept { return firSnapshot; }
    // Outside the FIR modes nothing is designed and the path adds no latency; true if it
    // just lost its latency.
    bool leaveFirModes (const DesignInputs& now) noexcept;
    // Whether and how these inputs are designed now. A change of the inputs waits a few
    // refresh ticks for the next, unless forced or the bypass or the mode moved.
    Redesign redesignFor (PhaseMode mode, const DesignInputs& now, bool force, bool inputsUnchanged) noexcept;
    // Designs each channel's kernel from its chain (a pure delay when bypassed) and loads
    // it; afterwards the path has the mode's latency.
    void design (PhaseMode mode, const DesignInputs& now, Redesign how, const EqSettings& settings,
                 const BiquadSection (&hpfSections)[2][4], const BiquadSection (&bandSections)[2][3][3],
                 const BiquadSection (&lpfSections)[2][4]);
    int latency() const noexcept { return firLatency; }
    // Debouncing a change of the inputs; the coefficient refresh designs on every tick meanwhile.
    bool isDebouncing() const noexcept { return firDebounce != 0; }

    // Bypassed, each kernel is a pure delay of the path's latency.
    bool isBypassed() const noexcept { return work->firBypassed; }
    void setBypassed (bool bypassed) noexcept { work->firBypassed = bypassed; }

    //==============================================================================
    // Running.
    // Feeds chans channels of n samples (silence for the others) and reads as many out:
    // into direct's channels where given, else into output().
    void run (const float* const* in, int chans, float* const* direct, int n);
    const float* output (int channel) const noexcept { return firOutput[channel].data(); }

    // Channel coding of the convolvers' running state.
    bool isMidSideCoded() const noexcept { return firMsCoded; }
    // Re-expresses the running state in the other coding. The convolution is linear,
    // so the output continues without a break.
    void convertCoding (bool toMidSide) noexcept;
    // Fills the convolvers from the dry history, in the given coding, so a switch into
    // the FIR modes starts with the path already run in.
    void primeConvolvers (const DryHistory& dry, bool midSide);

    //==============================================================================
    // The band dynamics as the FIR output hears them.
    // Records one refresh tick's gains.
    void recordDynamics (const float (&gainDb)[3]) noexcept;
    // The gains of FIR latency ago for the current ones; keeps per band what a soloed
    // band (heard without that delay) needs on top.
    void delayedDynamics (const float (&current)[3], const float (&bandFade)[3], float (&delayed)[3]) noexcept;
    float soloDynCorrection (int band) const noexcept { return work->soloDynCorrection[band]; }

    // Whether the solo rings run in step with the path; if not, a solo's start fills them.
    bool soloRingsLive() const noexcept { return work->soloRingsLive; }
    void setSoloRingsLive (bool live) noexcept { work->soloRingsLive = live; }

private:
    friend class EqDspProbe;

    DesignInputs firSnapshot; // of the last design
    std::unique_ptr<FirConvolver> firConvolvers[2];
    FftwPlannerIsThreadSafe fftwPlanner; // before the framework's transform below plans
    juce::dsp::FFT firFft { 13 };
    int32_t firLatency = 0;
    int32_t firDebounce = 0;
    bool firMsCoded = false;
    std::vector<float> firSilence[2];
    std::vector<float> firOutput[2];
    // Allocated once, with the path, so that the render thread never allocates for it.
    std::unique_ptr<Workspace> work;
};
