// The pure maths of the filter sections (every band shape, the solo band-pass and
// the console types' Q), and the engine's refresh that hands the coefficient
// designer its inputs.
#include "dsp/EqDsp.h"
#include "dsp/SectionDesign.h"

#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

// Normalises and stores one section's coefficients.
void store (BiquadSection& s, double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    s.b0 = b0 / a0;
    s.b1 = b1 / a0;
    s.b2 = b2 / a0;
    s.a1 = a1 / a0;
    s.a2 = a2 / a0;
}
} // namespace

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

// `away` follows a path whose power response is (1 - away^2)|H|^2 + away^2: at
// every frequency it stays between the full filter and a flat line, so switching
// such a filter on or off never dips below either end.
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

void designBandPass (BiquadSection& s, Trig t, double q) noexcept
{
    const double alpha = t.sn / (2.0 * q);
    store (s, alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * t.cs, 1.0 - alpha);
}

float consoleScaledQ (ConsoleType type, BandShape shape, float q, float g) noexcept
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
    return consoleScaledQ (type, shape, q, g);
}

//==============================================================================
DesignInputs EqDsp::currentDesignInputs (double rate, bool bypass) const noexcept
{
    return designInputsOf (smoothedSettings, dynamics.gains(), fades, rate, bypass);
}

bool EqDsp::designInputsMatch (const DesignInputs& last, double rate, bool bypass) const noexcept
{
    return ::designInputsMatch (last, smoothedSettings, dynamics.gains(), fades, rate, bypass);
}

void EqDsp::refreshCoefficients()
{
    designer.markDesigned();
    if (! parametersRead)
        return;

    const double r1 = processingRate > 1.0 ? processingRate : 1.0;
    if (designer.beginRefresh (r1))
        iir.setProcessingRate (r1);

    // A call at the end of a host block or for a settings switch designs without
    // stepping the glides and fades again.
    designer.stepGlidesAndFades (smoothedSettings, targetSettings, fades, designer.entersNewCell (refreshTick));

    designIfInputsChanged();
}

void EqDsp::designIfInputsChanged()
{
    if (designer.designIfInputsChanged (smoothedSettings, fades, processingRate, targetSettings.bypass, firDebounce != 0,
                                        { iir, solo, dynamics }))
        rebuildFirIfNeeded (false);
}
