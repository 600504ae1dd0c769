/*
 * Turns the smoothed EQ settings into biquad coefficients once per refresh tick. beginRefresh
 * derives the glide and fade rates from the sample rate. stepGlidesAndFades moves the smoothed
 * settings toward the targets, but only on ticks where entersNewCell reports a new cell.
 * designIfInputsChanged compares a cache of every design input and skips the work when nothing
 * moved. Per-filter memos then keep each redesign to the parts whose own inputs changed. Results
 * go to the IIR chain, the solo filters and the band detectors through Targets.
 */
#include "dsp/CoefficientDesigner.h"
#include "dsp/RefreshGrid.h"
#include "dsp/SectionDesign.h"

#include <cmath>

namespace
{
// One-pole step: s moves the fraction a of the remaining distance toward t; with a = 1 it lands
// exactly on t.
void linearGlide (float& s, float t, double a) noexcept
{
    const float d = t - s;
    s = s + static_cast<float> (static_cast<double> (d) * a);
}

// Log-scale step: multiplies by (t/s)^a, so 100 to 400 Hz with a = 0.5 lands on 200 Hz. A zero or
// negative endpoint has no ratio, so s jumps to t.
void geometricGlide (float& s, float t, double a) noexcept
{
    if (s == t)
        return;
    if (t > 0.0f && s > 0.0f)
        s = s * static_cast<float> (std::pow (static_cast<double> (t) / static_cast<double> (s), a));
    else
        s = t;
}

// A filter's corner glides on a log scale, its Q linearly.
void glideCorner (float& freq, float& q, float targetFreq, float targetQ, double a) noexcept
{
    geometricGlide (freq, targetFreq, a);
    linearGlide (q, targetQ, a);
}
} // namespace

//==============================================================================
bool designInputsMatch (const DesignInputs& c, const EqSettings& s, const float (&dynGainDb)[3], const OnOffFades& fades,
                        double rate, bool bypass) noexcept
{
    // Exact float equality on purpose: any change at all, even a glide's last tiny step, counts as
    // a moved input and forces a design.
    for (int b = 0; b < 3; ++b)
    {
        const auto& x = c.bands[b];
        const auto& y = s.bands[b];
        if (! (x.gain == y.gain && x.freq == y.freq && x.q == y.q && x.cut == y.cut && x.dynGainDb == dynGainDb[b]
               && x.fade == fades.ofBand (b) && x.shape == y.shape && x.mode == y.mode && x.on == y.on))
            return false;
    }
    return c.hpfFreq == s.hpfFreq && c.hpfQ == s.hpfQ && c.lpfFreq == s.lpfFreq && c.lpfQ == s.lpfQ && c.type == s.type
           && c.phaseMode == s.phaseMode && c.hpfSlope == s.hpfSlope && c.lpfSlope == s.lpfSlope
           && c.hpfMode == s.hpfMode && c.lpfMode == s.lpfMode && c.hpfOn == s.hpfOn && c.lpfOn == s.lpfOn
           && c.bypass == bypass && c.hpfFade == fades.of (FadeSlot::hpf) && c.lpfFade == fades.of (FadeSlot::lpf) && c.rate == rate;
}

DesignInputs designInputsOf (const EqSettings& s, const float (&dynGainDb)[3], const OnOffFades& fades, double rate,
                             bool bypass) noexcept
{
    DesignInputs in;
    in.valid = true;
    for (int b = 0; b < 3; ++b)
    {
        const auto& band = s.bands[b];
        in.bands[b] = { band.gain, band.freq, band.q, band.cut, dynGainDb[b], fades.ofBand (b), band.shape, band.mode, band.on };
    }
    in.hpfFreq = s.hpfFreq;
    in.hpfQ = s.hpfQ;
    in.lpfFreq = s.lpfFreq;
    in.lpfQ = s.lpfQ;
    in.type = s.type;
    in.phaseMode = s.phaseMode;
    in.hpfSlope = s.hpfSlope;
    in.lpfSlope = s.lpfSlope;
    in.hpfMode = s.hpfMode;
    in.lpfMode = s.lpfMode;
    in.hpfOn = s.hpfOn;
    in.lpfOn = s.lpfOn;
    in.bypass = bypass;
    in.hpfFade = fades.of (FadeSlot::hpf);
    in.lpfFade = fades.of (FadeSlot::lpf);
    in.rate = rate;
    return in;
}

//==============================================================================
bool CoefficientDesigner::beginRefresh (double r1) noexcept
{
    // Unchanged rate: the coefficients from the last call still hold, and false tells the caller
    // nothing was recomputed.
    if (r1 == glideRateCached)
        return false;
    glideRateCached = r1;
    // One-pole smoothing with a 5 ms time constant, applied once per tick; at 48 kHz the constant
    // is 240 samples.
    glideCoeff = 1.0 - std::exp (-(double) kRefreshTickLength / (0.005 * r1));
    // Linear fade step sized so an on/off fade crosses its full 0..1 range in 15 ms.
    fadeStep = static_cast<float> ((double) kRefreshTickLength / (0.015 * r1));
    return true;
}

bool CoefficientDesigner::entersNewCell (int32_t refreshTick) noexcept
{
    // Cells of 32 ticks: ticks 0..31 are cell 0 and tick 32 starts cell 1. The unsigned cast keeps
    // negative tick counts in well-defined cells.
    const uint32_t cell = static_cast<uint32_t> (refreshTick) >> 5;
    // The first call always steps, whatever its cell.
    const bool step = ! cellStepped || cell != cellLast;
    cellStepped = true;
    cellLast = cell;
    return step;
}

void CoefficientDesigner::stepGlidesAndFades (EqSettings& sm, const EqSettings& tg, OnOffFades& fades, bool step) noexcept
{
    const double a = glideCoeff;
    for (int b = 0; b < 3; ++b)
    {
        auto& s = sm.bands[b];
        const auto& t = tg.bands[b];
        // Continuous values glide only on a step, so their speed follows cells rather than how
        // often this is called.
        if (step)
        {
            linearGlide (s.gain, t.gain, a);
            glideCorner (s.freq, s.q, t.freq, t.q, a);
            linearGlide (s.cut, t.cut, a);
        }
        // Switch-like values have no in-between state and are copied straight from the target on
        // every call.
        s.shape = t.shape;
        s.mode = t.mode;
        s.on = t.on;
    }
    if (step)
    {
        glideCorner (sm.hpfFreq, sm.hpfQ, tg.hpfFreq, tg.hpfQ, a);
        glideCorner (sm.lpfFreq, sm.lpfQ, tg.lpfFreq, tg.lpfQ, a);
    }
    sm.type = tg.type;
    sm.phaseMode = tg.phaseMode;
    sm.hpfSlope = tg.hpfSlope;
    sm.lpfSlope = tg.lpfSlope;
    sm.hpfMode = tg.hpfMode;
    sm.lpfMode = tg.lpfMode;
    sm.hpfOn = tg.hpfOn;
    sm.lpfOn = tg.lpfOn;

    // Fades advance toward each filter's new on state, and only on step calls, like the glides.
    if (! step)
        return;
    for (int b = 0; b < 3; ++b)
        fades.step (bandFadeSlot (b), sm.bands[b].on, fadeStep);
    fades.step (FadeSlot::hpf, sm.hpfOn, fadeStep);
    fades.step (FadeSlot::lpf, sm.lpfOn, fadeStep);
}

//==============================================================================
bool CoefficientDesigner::designIfInputsChanged (const EqSettings& sm, const OnOffFades& fades, double r, bool bypass,
                                                 bool redesignAnyway, Targets targets) noexcept
{
    // Skip the design while none of its inputs moved.
    designed = ! (cache.valid && ! redesignAnyway && designInputsMatch (cache, sm, targets.dynamics.gains(), fades, r, bypass));
    // designed stays readable afterwards, so callers can tell whether this refresh produced new
    // coefficients.
    if (! designed)
        return false;

    // A design only recomputes what its own inputs touch: while just the band
    // dynamics move, that is each band's gain section, without trigonometry.
    if (! cache.valid)
    {
        // A cache that has never been filled means the memos cannot be trusted either, so every
        // filter is redesigned.
        hpfMemo.valid = lpfMemo.valid = false;
        for (auto& m : bandMemo)
            m.valid = false;
    }

    designPassFilter (hpfMemo, targets.chain, IirChain::PassFilter::hpf, BandShape::highPass, sm.hpfFreq, sm.hpfQ,
                      fades.of (FadeSlot::hpf), sm.hpfSlope, r);
    designPassFilter (lpfMemo, targets.chain, IirChain::PassFilter::lpf, BandShape::lowPass, sm.lpfFreq, sm.lpfQ,
                      fades.of (FadeSlot::lpf), sm.lpfSlope, r);

    for (int b = 0; b < 3; ++b)
    {
        const bool staticsSame = updateBandStatics (b, sm, r, targets);
        designBandSections (b, sm, fades.ofBand (b), staticsSame, targets);
    }

    // The cache is taken after the design, with the dynamics gains that the design just used.
    cache = designInputsOf (sm, targets.dynamics.gains(), fades, r, bypass);
    return true;
}

void CoefficientDesigner::designPassFilter (PassDesignMemo& memo, IirChain& chain, IirChain::PassFilter filter,
                                            BandShape shape, float freq, float q, float fade, FilterSlope slope,
                                            double r) noexcept
{
    if (memo.valid && memo.freq == freq && memo.q == q && memo.fade == fade && memo.slope == slope && memo.rate == r)
        return;
    memo = { true, freq, q, fade, slope, r };

    // A fade at or below 0.0005 counts as off: zero active sections, with the section left as
    // identity.
    const int active = fade > 0.0005f ? sectionsFor (slope) : 0;
    BiquadSection design;
    if (active > 0)
        designShape (design, shape, trigFor (freq, r), clampQ (q), 1.0, 1.0 - std::fmin (fade, 1.0f));
    chain.setPassSections (filter, design, active);
}

bool CoefficientDesigner::updateBandStatics (int b, const EqSettings& sm, double r, Targets targets) noexcept
{
    const auto& s = sm.bands[b];
    auto& memo = bandMemo[b];
    const BandShape shape = s.shape;
    const bool pass = isPassShape (shape);

    // True means nothing static changed, and designBandSections may then skip its work or rewrite
    // only the first section.
    if (memo.valid && memo.freq == s.freq && memo.q == s.q && memo.gain == s.gain && memo.cut == s.cut
        && memo.shape == shape && memo.type == sm.type && memo.on == s.on && memo.rate == r)
        return true;

    memo.valid = true;
    memo.freq = s.freq;
    memo.q = s.q;
    memo.gain = s.gain;
    memo.cut = s.cut;
    memo.shape = shape;
    memo.type = sm.type;
    memo.on = s.on;
    memo.rate = r;
    // Values no real input takes, so the following designBandSections call always misses its memo
    // and rewrites all sections.
    memo.fade = -1.0f;
    memo.dynGainDb = 1.0e30f;

    const float d = consoleScaledQ (sm.type, shape, s.q, std::abs (s.gain));
    memo.qc = clampQ (d);
    // A second, wider Q (0.55 of the scaled one) used only by the pultec cut shelf.
    memo.qs = clampQ (0.55 * static_cast<double> (d));
    const Trig t = trigFor (s.freq, r);
    memo.cs = t.cs;
    memo.sn = t.sn;

    // Console types that add an extra bell: an octave above a low shelf, or an octave below an ssl
    // high shelf. A zero freq means none.
    if (sm.type == ConsoleType::pultec && shape == BandShape::lowShelf)
        memo.extra = { 2.0 * static_cast<double> (s.freq), 1.6 };
    else if (sm.type == ConsoleType::ssl && shape == BandShape::lowShelf)
        memo.extra = { 2.0 * static_cast<double> (s.freq), 2.0 };
    else if (sm.type == ConsoleType::ssl && shape == BandShape::highShelf)
        memo.extra = { 0.5 * static_cast<double> (s.freq), 2.0 };
    else
        memo.extra = { 0.0, 0.0 };
    if (memo.extra.freq > 0.0)
    {
        const Trig te = trigFor (memo.extra.freq, r);
        memo.extraCs = te.cs;
        memo.extraSn = te.sn;
    }

    BiquadSection bandPass;
    designBandPass (bandPass, t, memo.qc);
    targets.solo.setBandPassCoefficients (b, bandPass);

    BiquadSection detector;
    if (s.on)
    {
        // The detector hears the band's static shape at its set gain (pass shapes at unity),
        // without fade or dynamics. A band that is off gets a default, identity section.
        const double detA = pass ? 1.0 : std::pow (10.0, static_cast<double> (s.gain) / 40.0);
        designShape (detector, shape, t, memo.qc, detA, 0.0);
    }
    targets.dynamics.setDetectorCoefficients (b, detector);
    return false;
}

void CoefficientDesigner::designBandSections (int b, const EqSettings& sm, float F, bool staticSame,
                                              Targets targets) noexcept
{
    const auto& s = sm.bands[b];
    auto& memo = bandMemo[b];
    const BandShape shape = s.shape;
    const bool pass = isPassShape (shape);
    const float dynGainDb = targets.dynamics.gains()[b];

    // Nothing moved: the sections in the chain are still current.
    if (staticSame && memo.fade == F && memo.dynGainDb == dynGainDb)
        return;
    const bool fadeChanged = memo.fade != F;
    memo.fade = F;
    memo.dynGainDb = dynGainDb;

    const Trig t { memo.cs, memo.sn };
    const float faded = (s.gain + dynGainDb) * F;
    // Half the dB in the exponent gives the shelf and bell amplitude. A * A is the full linear
    // gain, so 6 dB gives A ≈ 1.413 and A * A ≈ 1.995.
    const double A = std::pow (10.0, static_cast<double> (faded) / 40.0);
    targets.chain.setBandGain (b, static_cast<float> (A * A));

    BiquadSection sec[3];
    // At or below this fade the band counts as off, and all three sections stay identity.
    if (F > 0.0005f)
    {
        designShape (sec[0], shape, t, memo.qc, A, 1.0 - std::fmin (F, 1.0f));

        const float G = s.gain;
        // Pultec adds its extra bell only for boost; it dips by 0.15 of the gain times the fade.
        const bool extraApplies = memo.extra.freq > 0.0 && (sm.type != ConsoleType::pultec || G > 0.0f);
        if (extraApplies)
            // The console type's extra bell: a BELL whose alpha is sn / alphaDivisor.
            designShape (sec[1], BandShape::bell, { memo.extraCs, memo.extraSn }, 0.5 * memo.extra.alphaDivisor,
                         std::pow (10.0, static_cast<double> (-0.15f * G * F) / 40.0), 0.0);
        else if (pass)
            sec[1].copyCoefficientsFrom (sec[0]);

        // Pultec's low band adds its cut as a separate shelf, only when the cut is below -0.001
        // dB.
        if (sm.type == ConsoleType::pultec && b == 0 && ! pass && s.cut < -0.001f)
        {
            const double cutA = std::pow (10.0, static_cast<double> (F * s.cut) / 40.0);
            designShape (sec[2], BandShape::lowShelf, t, memo.qs, cutA, 0.0);
        }
    }

    // Sections that only the fade moves are rewritten only when it does.
    const int count = (fadeChanged || ! staticSame) ? 3 : 1;
    targets.chain.setBandSections (b, sec, 0, count);
    targets.solo.setPassCoefficients (b, sec, 0, count);
    // A pass shape's second section copies the first, so it must follow when only the first was
    // rewritten.
    if (count == 1 && pass)
    {
        targets.chain.setBandSections (b, sec, 1, 1);
        targets.solo.setPassCoefficients (b, sec, 1, 1);
    }
}
