#include "dsp/HalfBandKernel.h"

#include <cstddef>

namespace
{
// Built twice, for AVX/FMA and for the baseline; the loader picks one for the
// processor. (Not under ThreadSanitizer: it would instrument the clones' resolver,
// which runs before the sanitizer is set up.)
#if defined(__GNUC__) && defined(__x86_64__) && ! defined(__clang__) && ! defined(__SANITIZE_THREAD__)
 #define VARLO_HALFBAND_CLONES __attribute__ ((target_clones ("fma", "default")))
#else
 #define VARLO_HALFBAND_CLONES
#endif

typedef float Lanes __attribute__ ((vector_size (32)));
typedef int LaneIndex __attribute__ ((vector_size (32)));
constexpr int kLanes = 8;

// Everything below is inlined into the clones, so that each is built for its target:
// the helpers that pass vectors by value never make a call whose ABI could differ.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#define VARLO_INLINE inline __attribute__ ((always_inline))

VARLO_INLINE Lanes load (const float* p) noexcept
{
    Lanes v;
    __builtin_memcpy (&v, p, sizeof v);
    return v;
}

VARLO_INLINE void store (float* p, Lanes v) noexcept
{
    __builtin_memcpy (p, &v, sizeof v);
}

// The folded sums of V vectors of outputs from i on, for C channels at once: every
// tap is loaded once for all of them. Each lane adds the pairs in the order of the
// scalar fold below, so a sample comes out the same wherever a block is cut.
template <size_t C, size_t V>
VARLO_INLINE void foldVectors (const HalfBandPhases& f, const float* const* x, int i, Lanes (&acc)[C][V]) noexcept
{
    const int m = f.numTaps - 1;
    for (auto& channel : acc)
        for (auto& lanes : channel)
            lanes = Lanes {};
    for (int j = 0; j <= m; ++j)
    {
        const Lanes g = Lanes {} + f.taps[j];
        for (size_t c = 0; c < C; ++c)
        {
            const float* near = x[c] + i - j;
            const float* far = x[c] + i - 2 * m - 1 + j;
            for (size_t v = 0; v < V; ++v)
                acc[c][v] += g * (load (near + v * kLanes) + load (far + v * kLanes));
        }
    }
}

VARLO_INLINE float foldSample (const HalfBandPhases& f, const float* x, int i) noexcept
{
    const int m = f.numTaps - 1;
    float acc = 0.0f;
    for (int j = 0; j <= m; ++j)
        acc += f.taps[j] * (x[i - j] + x[i - 2 * m - 1 + j]);
    return acc;
}

template <size_t C, size_t V>
VARLO_INLINE void upVectors (const HalfBandPhases& f, const float* const* x, float* const* out, int i) noexcept
{
    const int m = f.numTaps - 1;
    const Lanes centre = Lanes {} + f.centre;
    Lanes acc[C][V];
    foldVectors<C, V> (f, x, i, acc);
    for (size_t c = 0; c < C; ++c)
        for (size_t v = 0; v < V; ++v)
        {
            const int at = i + (int) v * kLanes;
            const Lanes odd = centre * load (x[c] + at - m);
            store (out[c] + 2 * at, __builtin_shuffle (acc[c][v], odd, LaneIndex { 0, 8, 1, 9, 2, 10, 3, 11 }));
            store (out[c] + 2 * at + kLanes, __builtin_shuffle (acc[c][v], odd, LaneIndex { 4, 12, 5, 13, 6, 14, 7, 15 }));
        }
}

template <size_t C, size_t V>
VARLO_INLINE void downVectors (const HalfBandPhases& f, const float* const* e, const float* const* o, float* const* out,
                         int i) noexcept
{
    const int m = f.numTaps - 1;
    const Lanes centre = Lanes {} + f.centre;
    Lanes acc[C][V];
    foldVectors<C, V> (f, e, i, acc);
    for (size_t c = 0; c < C; ++c)
        for (size_t v = 0; v < V; ++v)
        {
            const int at = i + (int) v * kLanes;
            store (out[c] + at, acc[c][v] + centre * load (o[c] + at - m - 1));
        }
}

// Four vectors in flight, whether of one channel or of two, keep the adders busy.
template <size_t C>
VARLO_INLINE void upChannels (const HalfBandPhases& f, const float* const* x, float* const* out, int n) noexcept
{
    constexpr size_t wide = 4 / C;
    constexpr int step = (int) wide * kLanes;
    int i = 0;
    for (; i + step <= n; i += step)
        upVectors<C, wide> (f, x, out, i);
    for (; i + kLanes <= n; i += kLanes)
        upVectors<C, 1> (f, x, out, i);
    const int m = f.numTaps - 1;
    for (; i < n; ++i)
        for (size_t c = 0; c < C; ++c)
        {
            out[c][2 * i] = foldSample (f, x[c], i);
            out[c][2 * i + 1] = f.centre * x[c][i - m];
        }
}

template <size_t C>
VARLO_INLINE void downChannels (const HalfBandPhases& f, const float* const* e, const float* const* o, float* const* out,
                   int n) noexcept
{
    constexpr size_t wide = 4 / C;
    constexpr int step = (int) wide * kLanes;
    int i = 0;
    for (; i + step <= n; i += step)
        downVectors<C, wide> (f, e, o, out, i);
    for (; i + kLanes <= n; i += kLanes)
        downVectors<C, 1> (f, e, o, out, i);
    const int m = f.numTaps - 1;
    for (; i < n; ++i)
        for (size_t c = 0; c < C; ++c)
            out[c][i] = foldSample (f, e[c], i) + f.centre * o[c][i - m - 1];
}
} // namespace

VARLO_HALFBAND_CLONES
void halfBandUp (const HalfBandPhases& f, const float* const* x, float* const* out, int numChannels, int n) noexcept
{
    if (numChannels >= 2)
    {
        upChannels<2> (f, x, out, n);
        for (int c = 2; c < numChannels; ++c)
            upChannels<1> (f, x + c, out + c, n);
    }
    else if (numChannels == 1)
    {
        upChannels<1> (f, x, out, n);
    }
}

VARLO_HALFBAND_CLONES
void halfBandDown (const HalfBandPhases& f, const float* const* e, const float* const* o, float* const* out,
                   int numChannels, int n) noexcept
{
    if (numChannels >= 2)
    {
        downChannels<2> (f, e, o, out, n);
        for (int c = 2; c < numChannels; ++c)
            downChannels<1> (f, e + c, o + c, out + c, n);
    }
    else if (numChannels == 1)
    {
        downChannels<1> (f, e, o, out, n);
    }
}

VARLO_HALFBAND_CLONES
void splitPhases (const float* in, float* even, float* odd, int n) noexcept
{
    int i = 0;
    for (; i + kLanes <= n; i += kLanes)
    {
        const Lanes a = load (in + 2 * i), b = load (in + 2 * i + kLanes);
        store (even + i, __builtin_shuffle (a, b, LaneIndex { 0, 2, 4, 6, 8, 10, 12, 14 }));
        store (odd + i, __builtin_shuffle (a, b, LaneIndex { 1, 3, 5, 7, 9, 11, 13, 15 }));
    }
    for (; i < n; ++i)
    {
        even[i] = in[2 * i];
        odd[i] = in[2 * i + 1];
    }
}

#pragma GCC diagnostic pop
