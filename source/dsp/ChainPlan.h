#pragma once

#include "dsp/BiquadSection.h"

// The IIR chain of one refresh interval, both channels side by side. Coefficients
// are the same on both channels; a section that does not act on a channel runs
// as identity with zero state in that lane, which passes samples bit-exactly.
struct ChainPlan
{
    static constexpr int maxSections = 4 + 3 * 3 + 4;

    BiquadSection* lane[maxSections][2];
    int count = 0;

    void add (BiquadSection& s0, BiquadSection& s1, bool on0, bool on1) noexcept
    {
        if (! (on0 || on1) || s0.isIdentity())
            return;
        lane[count][0] = on0 ? &s0 : nullptr;
        lane[count][1] = on1 ? &s1 : nullptr;
        ++count;
    }
};

// Runs the chain over n samples of one or two channels (ch1 may be null) with the
// AVX2/FMA kernel, two sections to a vector; false (nothing done) on processors or
// builds without it. Same arithmetic, so the same bits, as the FMA build of the
// two-lane kernel.
bool runChainWide (ChainPlan& plan, float* ch0, float* ch1, int n) noexcept;
