#pragma once

#include <cmath>

// One second-order section in transposed direct form II, normalised so that
// a0 = 1. Coefficients and state stay in double precision.
struct BiquadSection
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;

    bool isIdentity() const noexcept
    {
        return b0 == 1.0 && b1 == 0.0 && b2 == 0.0 && a1 == 0.0 && a2 == 0.0;
    }

    void setIdentity() noexcept
    {
        b0 = 1.0;
        b1 = b2 = a1 = a2 = 0.0;
    }

    void clearState() noexcept { z1 = z2 = 0.0; }

    // Takes the coefficients of another section and keeps this one's state,
    // so a redesign never restarts a running filter.
    void copyCoefficientsFrom (const BiquadSection& other) noexcept
    {
        b0 = other.b0;
        b1 = other.b1;
        b2 = other.b2;
        a1 = other.a1;
        a2 = other.a2;
    }

    // The engine's way of running a section: float in, float out, tiny states
    // flushed to zero so a decaying tail never turns denormal.
    float processSample (float x) noexcept
    {
        const double in = x;
        const double y = b0 * in + z1;
        z1 = b1 * in - a1 * y + z2;
        z2 = b2 * in - a2 * y;
        if (std::abs (z1) < 1.0e-18)
            z1 = 0.0;
        if (std::abs (z2) < 1.0e-18)
            z2 = 0.0;
        return static_cast<float> (y);
    }
};
