#pragma once

// dsp: the pure maths of one second-order section's coefficients, shared by the
// engine's design functions and the coefficient designer.

#include "dsp/BiquadSection.h"
#include "dsp/Modes.h"

#include <cmath>

// cos and sin of a corner frequency's angle at a rate.
struct Trig
{
    double cs, sn;
};

// The functions are defined here so the designer's every-tick redesigns inline them.
namespace SectionMaths
{
constexpr double twoPi = 6.283185307179586476925286766559;

// Normalises and stores one section's coefficients.
inline void store (BiquadSection& s, double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    s.b0 = b0 / a0;
    s.b1 = b1 / a0;
    s.b2 = b2 / a0;
    s.a1 = a1 / a0;
    s.a2 = a2 / a0;
}
} // namespace SectionMaths

// Q within 0.05..40 (NaN: 0.05).
inline double clampQ (double q) noexcept
{
    if (! (q >= 0.05)) // also catches NaN
        return 0.05;
    return q < 40.0 ? q : 40.0;
}

// The angle of freq at rate, kept below Nyquist and above 2 Hz.
inline Trig trigFor (double freq, double rate) noexcept
{
    const double r = rate >= 1.0 ? rate : 1.0;
    double w0;
    if (! (freq >= 2.0))
        w0 = 2.0 * SectionMaths::twoPi / r;
    else
        w0 = SectionMaths::twoPi * std::fmin (freq, 0.499 * r) / r;
    return { std::cos (w0), std::sin (w0) };
}

// One section of any band shape. A is 10^(gain/40) (bell and shelves only).
// For NOTCH, LOW PASS and HIGH PASS, `away` (0..1) moves the section toward
// identity along a path whose power response is (1 - away^2)|H|^2 + away^2: at
// every frequency it stays between the full filter and a flat line, so switching
// such a filter on or off never dips below either end. away = 0 is the plain
// cookbook design.
inline void designShape (BiquadSection& s, BandShape shape, Trig t, double q, double A, double away) noexcept
{
    const double cs = t.cs, sn = t.sn;
    const double alpha = sn / (2.0 * q);

    switch (shape)
    {
        case BandShape::bell:
            SectionMaths::store (s, 1.0 + alpha * A, -2.0 * cs, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * cs, 1.0 - alpha / A);
            return;
        case BandShape::lowShelf:
        {
            const double beta = std::sqrt (A) * sn / q;
            SectionMaths::store (s,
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
            SectionMaths::store (s,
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
            SectionMaths::store (s, 1.0, -2.0 * cs, 1.0, a0, a1, a2);
        else if (shape == BandShape::lowPass)
            SectionMaths::store (s, (1.0 - cs) / 2.0, 1.0 - cs, (1.0 - cs) / 2.0, a0, a1, a2);
        else
            SectionMaths::store (s, (1.0 + cs) / 2.0, -(1.0 + cs), (1.0 + cs) / 2.0, a0, a1, a2);
        return;
    }

    // Bilinear images of the analog prototypes with the numerator moved toward the
    // denominator: HP  (s^2 + m s + g)/(s^2 + s/Q + 1), LP (g s^2 + m s + 1)/(...),
    // notch (s^2 + g s/Q + 1)/(...), with m^2 = g (2 + (1/Q^2 - 2) g).
    const double g = away < 1.0 ? away : 1.0;
    const double hi = (1.0 + cs) * 0.5, lo = (1.0 - cs) * 0.5, mid = sn * 0.5;

    if (shape == BandShape::notch)
    {
        SectionMaths::store (s, 1.0 + g * alpha, -2.0 * cs, 1.0 - g * alpha, a0, a1, a2);
        return;
    }

    const double m = std::sqrt (std::fmax (0.0, g * (2.0 + (1.0 / (q * q) - 2.0) * g)));

    if (shape == BandShape::highPass)
        SectionMaths::store (s, hi + m * mid + g * lo, 2.0 * (g * lo - hi), hi - m * mid + g * lo, a0, a1, a2);
    else
        SectionMaths::store (s, g * hi + m * mid + lo, 2.0 * (lo - g * hi), g * hi - m * mid + lo, a0, a1, a2);
}

// Band-pass with 0 dB peak, for solo listening.
inline void designBandPass (BiquadSection& s, Trig t, double q) noexcept
{
    const double alpha = t.sn / (2.0 * q);
    SectionMaths::store (s, alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * t.cs, 1.0 - alpha);
}

// The Q a console type gives a band of this shape and absolute gain.
float consoleScaledQ (ConsoleType type, BandShape shape, float q, float absGainDb) noexcept;
