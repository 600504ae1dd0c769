#pragma once

// The block kernels of one two-times half-band FIR stage. A half-band filter of
// 4 m + 3 taps has zeros at every odd tap but the centre one (2 m + 1) and is
// symmetric, so per output sample of the even phase only m + 1 products of a
// folded pair of inputs remain:
//
//   fold[i] = sum over j = 0..m of taps[j] * (x[i - j] + x[i - 2m - 1 + j])
//
// where taps[j] is the filter's tap 2 j. The odd phase is the centre tap alone.
// Both kernels read their inputs from lines that hold the history before the
// block: x[-(2 m + 1)] .. x[-1] must be valid.
struct HalfBandPhases
{
    const float* taps = nullptr; // m + 1 even-phase taps, outermost first
    int numTaps = 0; // m + 1
    float centre = 0.0f; // the centre tap
};

// Up-sampling: out[2 i] = fold[i], out[2 i + 1] = centre * x[i - m], for i in
// 0 .. n - 1 (2 n outputs), for x[c] and out[c] with c < numChannels.
void halfBandUp (const HalfBandPhases& f, const float* const* x, float* const* out, int numChannels, int n) noexcept;

// Down-sampling of a signal split into its even samples e and odd samples o:
// out[i] = fold over e at i + centre * o[i - m - 1], for i in 0 .. n - 1; o[-(m + 1)]
// .. o[-1] must be valid as well.
void halfBandDown (const HalfBandPhases& f, const float* const* e, const float* const* o, float* const* out,
                   int numChannels, int n) noexcept;

// Splits 2 n interleaved samples into their even and odd samples.
void splitPhases (const float* in, float* even, float* odd, int n) noexcept;
