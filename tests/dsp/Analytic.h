#pragma once

#include "dsp/BiquadSection.h"
#include "dsp/Modes.h"

#include <cmath>
#include <complex>

// Closed-form responses of the analog prototypes behind every section design,
// mapped to the digital frequency axis by the bilinear transform's warping.
namespace VarloTest
{
using cplx = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

inline double clampedQ (double q) { return q < 0.05 ? 0.05 : std::fmin (q, 40.0); }

inline double designFrequency (double f0, double rate)
{
    return f0 < 2.0 ? 2.0 : std::fmin (f0, 0.499 * rate);
}

// Prototype frequency variable s = j * Omega for frequency f of a section at f0.
inline cplx prototypeS (double f, double f0, double rate)
{
    return { 0.0, std::tan (kPi * f / rate) / std::tan (kPi * designFrequency (f0, rate) / rate) };
}

// Every band shape, and the band pass solo listening runs.
enum class Prototype
{
    bell,
    lowShelf,
    highShelf,
    notch,
    lowPass,
    highPass,
    bandPass
};

inline cplx analyticResponse (Prototype shape, double f0, double q, double gainDb, double rate, double f)
{
    q = clampedQ (q);
    const cplx s = prototypeS (f, f0, rate);
    const double A = std::pow (10.0, gainDb / 40.0);
    const double rootA = std::sqrt (A);
    const cplx den = s * s + s / q + 1.0;
    switch (shape)
    {
        case Prototype::bell: return (s * s + s * (A / q) + 1.0) / (s * s + s / (A * q) + 1.0);
        case Prototype::lowShelf: return A * (s * s + s * (rootA / q) + A) / (A * s * s + s * (rootA / q) + 1.0);
        case Prototype::highShelf: return A * (A * s * s + s * (rootA / q) + 1.0) / (s * s + s * (rootA / q) + A);
        case Prototype::notch: return (s * s + 1.0) / den;
        case Prototype::lowPass: return 1.0 / den;
        case Prototype::highPass: return s * s / den;
        case Prototype::bandPass: return (s / q) / den;
    }
    return 1.0;
}

inline cplx analyticResponse (BandShape shape, double f0, double q, double gainDb, double rate, double f)
{
    static_assert (static_cast<int> (Prototype::highPass) == toIndex (BandShape::highPass));
    return analyticResponse (static_cast<Prototype> (toIndex (shape)), f0, q, gainDb, rate, f);
}

constexpr BandShape kAllShapes[] = { BandShape::bell, BandShape::lowShelf, BandShape::highShelf,
                                     BandShape::notch, BandShape::lowPass, BandShape::highPass };

inline cplx sectionResponse (const BiquadSection& b, double f, double rate)
{
    const cplx z1 = std::polar (1.0, -2.0 * kPi * f / rate);
    const cplx z2 = z1 * z1;
    return (b.b0 + b.b1 * z1 + b.b2 * z2) / (1.0 + b.a1 * z1 + b.a2 * z2);
}

inline double toDb (double magnitude) { return 20.0 * std::log10 (std::fmax (magnitude, 1.0e-30)); }

inline bool polesInside (const BiquadSection& b)
{
    // Stability triangle of 1 + a1 z^-1 + a2 z^-2.
    return std::abs (b.a2) < 1.0 && std::abs (b.a1) < 1.0 + b.a2;
}
} // namespace VarloTest
