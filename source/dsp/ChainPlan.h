#pragma once

#include "dsp/BiquadSection.h"

#include <cstring>

// The IIR chain of refresh intervals, both channels side by side. Coefficients
// are the same on both channels; a section that does not act on a channel runs
// as identity with zero state in that lane, which passes samples bit-exactly.
// The plan holds the coefficients as they were when it was made, so it can run
// after a later refresh has designed the sections afresh.
struct ChainPlan
{
    static constexpr int maxSections = 4 + 3 * 3 + 4;

    BiquadSection* lane[maxSections][2];
    double coeff[maxSections][5];
    int count = 0;

    void add (BiquadSection& s0, BiquadSection& s1, bool on0, bool on1) noexcept
    {
        if (! (on0 || on1) || s0.isIdentity())
            return;
        lane[count][0] = on0 ? &s0 : nullptr;
        lane[count][1] = on1 ? &s1 : nullptr;
        const BiquadSection& src = on0 ? s0 : s1;
        const double c[5] = { src.b0, src.b1, src.b2, src.a1, src.a2 };
        std::memcpy (coeff[count], c, sizeof c);
        ++count;
    }

    // The same sections on the same lanes with the same coefficients, bit for bit.
    bool sameAs (const ChainPlan& other) const noexcept
    {
        return count == other.count && std::memcmp (lane, other.lane, sizeof (lane[0]) * (size_t) count) == 0
               && std::memcmp (coeff, other.coeff, sizeof (coeff[0]) * (size_t) count) == 0;
    }
};

// Runs the chain over n samples of one or two channels (ch1 may be null) with the
// AVX2/FMA kernel, two sections to a vector; false (nothing done) on processors or
// builds without it. Same arithmetic, so the same bits, as the FMA build of the
// two-lane kernel. The run may span refresh intervals: the first ends after
// firstTick samples, the others every 32; tiny states are flushed at the end of
// each, as when every interval runs on its own.
bool runChainWide (ChainPlan& plan, float* ch0, float* ch1, int n, int firstTick) noexcept;
