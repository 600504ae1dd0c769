#pragma once

// dsp: the coefficient designer: glides the smoothed settings toward the target,
// steps the on/off fades on the refresh grid, and designs the chain's, the solo
// listening's and the detectors' sections, redoing only what moved.

#include "dsp/BandDynamics.h"
#include "dsp/DesignInputs.h"
#include "dsp/EqSettings.h"
#include "dsp/IirChain.h"
#include "dsp/OnOffFades.h"
#include "dsp/SoloListening.h"

#include <cstdint>

// The inputs in force, valid, with the given rate and bypass.
DesignInputs designInputsOf (const EqSettings& smoothed, const float (&dynGainDb)[3], const OnOffFades& fades, double rate,
                             bool bypass) noexcept;
// Whether the inputs in force equal `last` in every input (valid is not compared).
// Compared in place, since it runs on every refresh tick.
bool designInputsMatch (const DesignInputs& last, const EqSettings& smoothed, const float (&dynGainDb)[3],
                        const OnOffFades& fades, double rate, bool bypass) noexcept;

class CoefficientDesigner
{
public:
    // The stages a design writes into.
    struct Targets
    {
        IirChain& chain;
        SoloListening& solo;
        BandDynamics& dynamics;
    };

    // The next refresh designs everything afresh.
    void invalidate() noexcept { cache.valid = false; }
    // The next refresh steps the glides and fades whatever cell it falls in.
    void restartGrid() noexcept { cellStepped = false; }

    // The start of a refresh at the processing rate: true when the rate changed since
    // the last one (and with it the per-tick constants).
    bool beginRefresh (double rate) noexcept;
    // Whether the refresh at this refresh tick steps the glides and fades: once per
    // 32-sample cell, so their speed never depends on how often a refresh runs.
    bool entersNewCell (int32_t refreshTick) noexcept;
    // Discrete fields are taken on every call; glides and fades step when `step`.
    void stepGlidesAndFades (EqSettings& smoothed, const EqSettings& target, OnOffFades& fades, bool step) noexcept;
    // Designs what moved since the last design, or runs a design anyway while
    // `redesignAnyway` (the FIR design, which follows each one, is still waiting);
    // true if it designed.
    bool designIfInputsChanged (const EqSettings& smoothed, const OnOffFades& fades, double rate, bool bypass,
                                bool redesignAnyway, Targets targets) noexcept;

    // Marks the refresh as designing, as one that returns before designing does.
    void markDesigned() noexcept { designed = true; }
    // Whether the last refresh designed anything; while it did not, the IIR chain
    // is unchanged from the tick before.
    bool designedLastRefresh() const noexcept { return designed; }

private:
    friend class EqDspProbe;

    // What the last design of each element was made from, so a refresh redoes
    // only the parts whose inputs moved.
    struct PassDesignMemo
    {
        bool valid = false;
        float freq = 0.0f, q = 0.0f, fade = 0.0f;
        FilterSlope slope = FilterSlope::db12;
        double rate = 0.0;
    };
    struct BandDesignMemo
    {
        struct Extra
        {
            double freq = 0.0, alphaDivisor = 0.0;
        };
        bool valid = false;
        float freq = 0.0f, q = 0.0f, gain = 0.0f, cut = 0.0f, fade = 0.0f, dynGainDb = 0.0f;
        BandShape shape = BandShape::bell;
        ConsoleType type = ConsoleType::digital;
        bool on = false;
        double rate = 0.0, qc = 1.0, qs = 1.0, cs = 1.0, sn = 0.0, extraCs = 1.0, extraSn = 0.0;
        Extra extra;
    };

    // High-pass and low-pass filters. Switching them fades the response itself
    // rather than blending coefficients, which would swing the poles around.
    static void designPassFilter (PassDesignMemo& memo, IirChain& chain, IirChain::PassFilter filter, BandShape shape,
                                  float freq, float q, float fade, FilterSlope slope, double rate) noexcept;
    // A band's parts that neither its fade nor its dynamics move: its Q and angles,
    // the console type's extra bell, the solo band-pass and the detector; false if
    // they changed.
    bool updateBandStatics (int band, const EqSettings& smoothed, double rate, Targets targets) noexcept;
    // A band's sections at its fade and dynamics gain; `staticsSame` from above.
    void designBandSections (int band, const EqSettings& smoothed, float fade, bool staticsSame, Targets targets) noexcept;

    DesignInputs cache; // of the last coefficient design, at the processing rate
    PassDesignMemo hpfMemo, lpfMemo;
    BandDesignMemo bandMemo[3];
    // The 32-sample cell of refreshTick whose glide and fade step has been taken.
    uint32_t cellLast = 0;
    bool cellStepped = false;
    bool designed = true;
    // Per-tick constants, recomputed only when the processing rate changes.
    double glideRateCached = -1.0;
    double glideCoeff = 0.0;
    float fadeStep = 0.0f;
};
