#include "dsp/EqDsp.h"

#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

struct Trig
{
    double cs, sn;
};

double clampQ (double q) noexcept
{
    if (! (q >= 0.05)) // also catches NaN
        return 0.05;
    return q < 40.0 ? q : 40.0;
}

Trig trigFor (double freq, double rate) noexcept
{
    const double r = rate >= 1.0 ? rate : 1.0;
    double w0;
    if (! (freq >= 2.0))
        w0 = 2.0 * twoPi / r;
    else
        w0 = twoPi * std::fmin (freq, 0.499 * r) / r;
    return { std::cos (w0), std::sin (w0) };
}

// Normalises and stores one section's coefficients.
void store (BiquadSection& s, double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    s.b0 = b0 / a0;
    s.b1 = b1 / a0;
    s.b2 = b2 / a0;
    s.a1 = a1 / a0;
    s.a2 = a2 / a0;
}

// One section of any band shape. A is 10^(gain/40) (bell and shelves only).
// For NOTCH, LOW PASS and HIGH PASS, `away` (0..1) moves the section toward
// identity along a path whose power response is (1 - away^2)|H|^2 + away^2: at
// every frequency it stays between the full filter and a flat line, so switching
// such a filter on or off never dips below either end. away = 0 is the plain
// cookbook design.
void designShape (BiquadSection& s, BandShape shape, Trig t, double q, double A, double away) noexcept
{
    const double cs = t.cs, sn = t.sn;
    const double alpha = sn / (2.0 * q);

    switch (shape)
    {
        case BandShape::bell:
            store (s, 1.0 + alpha * A, -2.0 * cs, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * cs, 1.0 - alpha / A);
            return;
        case BandShape::lowShelf:
        {
            const double beta = std::sqrt (A) * sn / q;
            store (s,
                   A * ((A + 1.0) - (A - 1.0) * cs + beta),
                   2.0 * A * ((A - 1.0) - (A + 1.0) * cs),
                   A * ((A + 1.0) - (A - 1.0) * cs - beta),
                   (A + 1.0) + (A - 1.0) * cs + beta,
                   -2.0 * ((A - 1.0) + (A + 1.0) * cs),
                   (A + 1.0) + (A - 1.0) * cs - beta);
            return;
        }
        case BandShape::highShelf:
        {
            const double beta = std::sqrt (A) * sn / q;
            store (s,
                   A * ((A + 1.0) + (A - 1.0) * cs + beta),
                   -2.0 * A * ((A - 1.0) + (A + 1.0) * cs),
                   A * ((A + 1.0) + (A - 1.0) * cs - beta),
                   (A + 1.0) - (A - 1.0) * cs + beta,
                   2.0 * ((A - 1.0) - (A + 1.0) * cs),
                   (A + 1.0) - (A - 1.0) * cs - beta);
            return;
        }
        default:
            break;
    }

    if (! (shape == BandShape::notch || isPassShape (shape)))
    {
        s.setIdentity();
        return;
    }

    const double a0 = 1.0 + alpha, a1 = -2.0 * cs, a2 = 1.0 - alpha;

    if (away <= 0.0)
    {
        if (shape == BandShape::notch)
            store (s, 1.0, -2.0 * cs, 1.0, a0, a1, a2);
        else if (shape == BandShape::lowPass)
            store (s, (1.0 - cs) / 2.0, 1.0 - cs, (1.0 - cs) / 2.0, a0, a1, a2);
        else
            store (s, (1.0 + cs) / 2.0, -(1.0 + cs), (1.0 + cs) / 2.0, a0, a1, a2);
        return;
    }

    // Bilinear images of the analog prototypes with the numerator moved toward the
    // denominator: HP  (s^2 + m s + g)/(s^2 + s/Q + 1), LP (g s^2 + m s + 1)/(...),
    // notch (s^2 + g s/Q + 1)/(...), with m^2 = g (2 + (1/Q^2 - 2) g).
    const double g = away < 1.0 ? away : 1.0;
    const double hi = (1.0 + cs) * 0.5, lo = (1.0 - cs) * 0.5, mid = sn * 0.5;

    if (shape == BandShape::notch)
    {
        store (s, 1.0 + g * alpha, -2.0 * cs, 1.0 - g * alpha, a0, a1, a2);
        return;
    }

    const double m = std::sqrt (std::fmax (0.0, g * (2.0 + (1.0 / (q * q) - 2.0) * g)));

    if (shape == BandShape::highPass)
        store (s, hi + m * mid + g * lo, 2.0 * (g * lo - hi), hi - m * mid + g * lo, a0, a1, a2);
    else
        store (s, g * hi + m * mid + lo, 2.0 * (lo - g * hi), g * hi - m * mid + lo, a0, a1, a2);
}

// Band-pass with 0 dB peak, for solo listening.
void designBandPass (BiquadSection& s, Trig t, double q) noexcept
{
    const double alpha = t.sn / (2.0 * q);
    store (s, alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * t.cs, 1.0 - alpha);
}

void linearGlide (float& s, float t, double a) noexcept
{
    const float d = t - s;
    s = s + static_cast<float> (static_cast<double> (d) * a);
}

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

// Steps one on/off fade by a refresh tick, including the short hold at 0.01
// before a switched-off element drops out.
void stepFade (float& fade, int32_t& hold, bool on, float step) noexcept
{
    if (on)
    {
        hold = 0;
        if (fade < 1.0f)
            fade = std::fmin (fade + step, 1.0f);
        else if (fade > 1.0f)
            fade = std::fmax (fade - step, 1.0f);
        return;
    }

    if (hold > 0)
    {
        if (hold == 1)
            fade = 0.0f;
        --hold;
        return;
    }

    const bool wasAbove = fade > 0.0f;
    if (fade < 0.0f)
        fade = std::fmin (fade + step, 0.0f);
    else if (fade > 0.0f)
        fade = std::fmax (fade - step, 0.0f);

    if (wasAbove && fade <= 0.0f)
    {
        fade = 0.01f;
        hold = 75;
    }
}

} // namespace

//==============================================================================
void EqDsp::calcCoeffs (BandShape shape, double freq, double q, double gainDb, double rate,
                        double& b0, double& b1, double& b2, double& a1, double& a2)
{
    BiquadSection s;
    const bool withGain = hasGain (shape);
    const double A = withGain ? std::pow (10.0, gainDb / 40.0) : 1.0;
    designShape (s, shape, trigFor (freq, rate), clampQ (q), A, 0.0);
    b0 = s.b0;
    b1 = s.b1;
    b2 = s.b2;
    a1 = s.a1;
    a2 = s.a2;
}

float EqDsp::typeScaledQ (ConsoleType type, BandShape shape, float q, float g) noexcept
{
    q = std::fmax (q, 0.05f);
    const bool bellOrNotch = shape == BandShape::bell || shape == BandShape::notch;
    const bool shelf = shape == BandShape::lowShelf || shape == BandShape::highShelf;
    const bool pass = isPassShape (shape);

    switch (type)
    {
        case ConsoleType::analog: return 0.92f * q;
        case ConsoleType::pultec: return shape == BandShape::lowShelf ? 1.4f * q : 0.75f * q;
        case ConsoleType::ssl:
            if (bellOrNotch)
                return (0.9f + 0.1f * g) * q;
            if (shelf)
                return (0.9f + 0.08f * g) * q;
            return pass ? 1.05f * q : q;
        case ConsoleType::neve:
            if (bellOrNotch)
                return std::fmin (0.88f * q, 1.8f);
            return (shelf || pass) ? 0.88f * q : q;
        case ConsoleType::api:
            if (bellOrNotch)
                return (0.6f + 0.15f * g) * q;
            if (shelf)
                return (0.6f + 0.12f * g) * q;
            return pass ? 1.1f * q : q;
        default:
            return q;
    }
}

//==============================================================================
bool EqDsp::designInputsMatch (const DesignInputs& c, double rate, bool bypass) const noexcept
{
    const auto& s = intake.smoothed();
    for (int b = 0; b < 3; ++b)
    {
        const auto& x = c.bands[b];
        const auto& y = s.bands[b];
        if (! (x.gain == y.gain && x.freq == y.freq && x.q == y.q && x.cut == y.cut && x.dynGainDb == dynamics.gainDb[b]
               && x.fade == fades.band[b] && x.shape == y.shape && x.mode == y.mode && x.on == y.on))
            return false;
    }
    return c.hpfFreq == s.hpfFreq && c.hpfQ == s.hpfQ && c.lpfFreq == s.lpfFreq && c.lpfQ == s.lpfQ && c.type == s.type
           && c.phaseMode == s.phaseMode && c.hpfSlope == s.hpfSlope && c.lpfSlope == s.lpfSlope
           && c.hpfMode == s.hpfMode && c.lpfMode == s.lpfMode && c.hpfOn == s.hpfOn && c.lpfOn == s.lpfOn
           && c.bypass == bypass && c.hpfFade == fades.hpf && c.lpfFade == fades.lpf && c.rate == rate;
}

EqDsp::DesignInputs EqDsp::currentDesignInputs (double rate, bool bypass) const noexcept
{
    const auto& s = intake.smoothed();
    DesignInputs in;
    in.valid = true;
    for (int b = 0; b < 3; ++b)
    {
        const auto& band = s.bands[b];
        in.bands[b] = { band.gain, band.freq, band.q, band.cut, dynamics.gainDb[b], fades.band[b], band.shape, band.mode, band.on };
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
    in.hpfFade = fades.hpf;
    in.lpfFade = fades.lpf;
    in.rate = rate;
    return in;
}

//==============================================================================
void EqDsp::refreshCoefficients()
{
    designer.designed = true;
    if (! intake.hasRead())
        return;

    const double r1 = processingRate > 1.0 ? processingRate : 1.0;
    if (r1 != designer.glideRateCached)
    {
        designer.glideRateCached = r1;
        designer.glideCoeff = 1.0 - std::exp (-32.0 / (0.005 * r1));
        designer.fadeStep = static_cast<float> (32.0 / (0.015 * r1));
        dcBlockR = std::exp (-31.41592653589793 / r1);
    }

    // Glides and fades step once per 32-sample cell of the processing rate, so
    // their speed never depends on how often this runs: a call at the end of a
    // host block or for a settings switch designs without stepping again.
    const uint32_t cell = static_cast<uint32_t> (refreshTick) >> 5;
    const bool stepThisCall = ! designer.cellStepped || cell != designer.cellLast;
    designer.cellStepped = true;
    designer.cellLast = cell;

    // Discrete fields are taken on every call; glides and fades step per cell.
    stepGlidesAndFades (stepThisCall);

    designIfInputsChanged();
}

void EqDsp::stepGlidesAndFades (bool step) noexcept
{
    const double a = designer.glideCoeff;
    auto& sm = intake.smoothed();
    const auto& tg = intake.target();
    for (int b = 0; b < 3; ++b)
    {
        auto& s = sm.bands[b];
        const auto& t = tg.bands[b];
        if (step)
        {
            linearGlide (s.gain, t.gain, a);
            glideCorner (s.freq, s.q, t.freq, t.q, a);
            linearGlide (s.cut, t.cut, a);
        }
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

    if (! step)
        return;
    for (int b = 0; b < 3; ++b)
        stepFade (fades.band[b], fades.holdOf (bandFadeSlot (b)), sm.bands[b].on, designer.fadeStep);
    stepFade (fades.hpf, fades.holdOf (FadeSlot::hpf), sm.hpfOn, designer.fadeStep);
    stepFade (fades.lpf, fades.holdOf (FadeSlot::lpf), sm.lpfOn, designer.fadeStep);
}

void EqDsp::designIfInputsChanged()
{
    const double r = processingRate;
    const auto& sm = intake.smoothed();
    const auto& tg = intake.target();

    // Skip the design while none of its inputs moved.
    auto& c = designer.cache;
    designer.designed = ! (c.valid && ! fir.isDebouncing() && designInputsMatch (c, r, tg.bypass));
    if (! designer.designed)
        return;

    // A design only recomputes what its own inputs touch: while just the band
    // dynamics move, that is each band's gain section, without trigonometry.
    if (! c.valid)
    {
        designer.hpfMemo.valid = designer.lpfMemo.valid = false;
        for (auto& m : designer.bandMemo)
            m.valid = false;
    }

    // High-pass and low-pass filters. Switching them fades the response itself
    // rather than blending coefficients, which would swing the poles around.
    auto designPassFilter = [r] (PassDesignMemo& memo, BiquadSection (&sections)[2][4], BandShape shape, float freq,
                                 float q, float fade, FilterSlope slope) {
        if (memo.valid && memo.freq == freq && memo.q == q && memo.fade == fade && memo.slope == slope
            && memo.rate == r)
            return;
        memo = { true, freq, q, fade, slope, r };

        const int active = fade > 0.0005f ? sectionsFor (slope) : 0;
        BiquadSection design;
        if (active > 0)
            designShape (design, shape, trigFor (freq, r), clampQ (q), 1.0, 1.0 - std::fmin (fade, 1.0f));
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < 4; ++k)
            {
                if (k < active)
                    sections[ch][k].copyCoefficientsFrom (design);
                else
                    sections[ch][k].setIdentity();
            }
    };
    designPassFilter (designer.hpfMemo, hpfSections, BandShape::highPass, sm.hpfFreq, sm.hpfQ, fades.hpf, sm.hpfSlope);
    designPassFilter (designer.lpfMemo, lpfSections, BandShape::lowPass, sm.lpfFreq, sm.lpfQ, fades.lpf, sm.lpfSlope);

    for (int b = 0; b < 3; ++b)
    {
        const auto& s = sm.bands[b];
        auto& memo = designer.bandMemo[b];
        const float F = fades.band[b];
        const BandShape shape = s.shape;
        const bool pass = isPassShape (shape);

        const bool staticSame = memo.valid && memo.freq == s.freq && memo.q == s.q && memo.gain == s.gain
                                && memo.cut == s.cut && memo.shape == shape && memo.type == sm.type
                                && memo.on == s.on && memo.rate == r;
        if (! staticSame)
        {
            memo.valid = true;
            memo.freq = s.freq;
            memo.q = s.q;
            memo.gain = s.gain;
            memo.cut = s.cut;
            memo.shape = shape;
            memo.type = sm.type;
            memo.on = s.on;
            memo.rate = r;
            memo.fade = -1.0f;
            memo.dynGainDb = 1.0e30f;

            const float d = typeScaledQ (sm.type, shape, s.q, std::abs (s.gain));
            memo.qc = clampQ (d);
            memo.qs = clampQ (0.55 * static_cast<double> (d));
            const Trig t = trigFor (s.freq, r);
            memo.cs = t.cs;
            memo.sn = t.sn;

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
            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < 4; ++k)
                    solo.sections[ch][b][k].copyCoefficientsFrom (bandPass);

            if (s.on)
            {
                const double detA = pass ? 1.0 : std::pow (10.0, static_cast<double> (s.gain) / 40.0);
                designShape (dynamics.detectorSections[b], shape, t, memo.qc, detA, 0.0);
            }
            else
            {
                dynamics.detectorSections[b].setIdentity();
            }
        }

        if (staticSame && memo.fade == F && memo.dynGainDb == dynamics.gainDb[b])
            continue;
        const bool fadeChanged = memo.fade != F;
        memo.fade = F;
        memo.dynGainDb = dynamics.gainDb[b];

        const Trig t { memo.cs, memo.sn };
        const float faded = (s.gain + dynamics.gainDb[b]) * F;
        const double A = std::pow (10.0, static_cast<double> (faded) / 40.0);
        bandLinearGain[b] = static_cast<float> (A * A);

        BiquadSection sec[3];
        if (F > 0.0005f)
        {
            designShape (sec[0], shape, t, memo.qc, A, 1.0 - std::fmin (F, 1.0f));

            const float G = s.gain;
            const bool extraApplies = memo.extra.freq > 0.0 && (sm.type != ConsoleType::pultec || G > 0.0f);
            if (extraApplies)
                // The console type's extra bell: a BELL whose alpha is sn / alphaDivisor.
                designShape (sec[1], BandShape::bell, { memo.extraCs, memo.extraSn }, 0.5 * memo.extra.alphaDivisor,
                             std::pow (10.0, static_cast<double> (-0.15f * G * F) / 40.0), 0.0);
            else if (pass)
                sec[1].copyCoefficientsFrom (sec[0]);

            if (sm.type == ConsoleType::pultec && b == 0 && ! pass && s.cut < -0.001f)
            {
                const double cutA = std::pow (10.0, static_cast<double> (F * s.cut) / 40.0);
                designShape (sec[2], BandShape::lowShelf, t, memo.qs, cutA, 0.0);
            }
        }

        // Sections that only the fade moves are rewritten only when it does.
        const int count = (fadeChanged || ! staticSame) ? 3 : 1;
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < count; ++k)
            {
                bandSections[ch][b][k].copyCoefficientsFrom (sec[k]);
                solo.passSections[ch][b][k].copyCoefficientsFrom (sec[k]);
            }
        if (count == 1 && pass)
            for (int ch = 0; ch < 2; ++ch)
            {
                bandSections[ch][b][1].copyCoefficientsFrom (sec[1]);
                solo.passSections[ch][b][1].copyCoefficientsFrom (sec[1]);
            }
    }

    c = currentDesignInputs (r, tg.bypass);

    rebuildFirIfNeeded (false);
}
