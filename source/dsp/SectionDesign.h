#pragma once

// dsp: the pure maths of one second-order section's coefficients, shared by the
// engine's design functions and the coefficient designer.

#include "dsp/BiquadSection.h"
#include "dsp/Modes.h"

// cos and sin of a corner frequency's angle at a rate.
struct Trig
{
    double cs, sn;
};

// Q within 0.05..40 (NaN: 0.05).
double clampQ (double q) noexcept;
// The angle of freq at rate, kept below Nyquist and above 2 Hz.
Trig trigFor (double freq, double rate) noexcept;
// One section of any band shape. A is 10^(gain/40) (bell and shelves only).
// For NOTCH, LOW PASS and HIGH PASS, `away` (0..1) moves the section toward
// identity; away = 0 is the plain cookbook design.
void designShape (BiquadSection& s, BandShape shape, Trig t, double q, double A, double away) noexcept;
// Band-pass with 0 dB peak, for solo listening.
void designBandPass (BiquadSection& s, Trig t, double q) noexcept;
// The Q a console type gives a band of this shape and absolute gain.
float consoleScaledQ (ConsoleType type, BandShape shape, float q, float absGainDb) noexcept;
