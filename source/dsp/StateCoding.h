#pragma once

// dsp: what every stage with recursive states does to them: change their coding, clear non-finite ones.

#include "dsp/BiquadSection.h"

// Re-expresses a pair of channel states (left/right or mid/side) in the other
// coding. The states are linear in the signal, so a filter that runs the same
// sections on both channels carries on as if it had always run in the new coding.
template <typename Value>
inline void convertStateCoding (Value& a, Value& b, bool toMidSide) noexcept
{
    const auto x = a, y = b;
    if (toMidSide)
    {
        a = (x + y) * 0.5f;
        b = (x - y) * 0.5f;
    }
    else
    {
        a = x + y;
        b = x - y;
    }
}

inline void convertStateCoding (BiquadSection& a, BiquadSection& b, bool toMidSide) noexcept
{
    convertStateCoding (a.z1, b.z1, toMidSide);
    convertStateCoding (a.z2, b.z2, toMidSide);
}

// Whether a recursive state is a finite number; a non-finite one starts again from zero.
inline bool isFiniteState (double v) noexcept { return v - v == 0.0; }

inline void clearIfNonFinite (BiquadSection& s) noexcept
{
    if (! (isFiniteState (s.z1) && isFiniteState (s.z2)))
        s.clearState();
}
