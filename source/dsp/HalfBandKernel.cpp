#include "dsp/HalfBandKernel.h"

#include <cstddef>
#include <utility>

namespace
{
// Built twice, for AVX2/FMA and for the baseline; the loader picks one for the
// processor. (Not under ThreadSanitizer: it would instrument the clones' resolver,
// which runs before the sanitizer is set up.)
#if defined(__GNUC__) && defined(__x86_64__) && ! defined(__clang__) && ! defined(__SANITIZE_THREAD__)
#define VARLO_HALFBAND_CLONES __attribute__ ((target_clones ("arch=x86-64-v3", "default")))
#else
#define VARLO_HALFBAND_CLONES
#endif

typedef float Lanes __attribute__ ((vector_size (32)));
constexpr int kLanes = 8;

// Everything below is inlined into the clones, so that each is built for its target:
// the helpers that pass vectors by value never make a call whose ABI could differ.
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

VARLO_INLINE Lanes splat (float x) noexcept
{
    return Lanes { x, x, x, x, x, x, x, x };
}

// The fold of V vectors of outputs from i on (one channel).
//
// Taps go by their residue r modulo 8: tap r + 8 t of output vector v reads the
// near input vector N(t - v) = x[i - r - 8 (t - v)] and the far one
// F(t + v) = x[i - 2m - 1 + r + 8 (t + v)]. So from one tap of a residue to the
// next each output vector takes its neighbour's input vectors: the V near and
// the V far ones stay in registers, and each step loads one new of each instead
// of 2 V. The slots rotate with the step (N(s) and F(s) live in slot s mod V),
// so the body is unrolled over 2 V steps and nothing moves between registers.
// Two sets of sums (even and odd steps) keep more additions in flight.
template <int V>
struct FoldWindow
{
    Lanes nearIn[(size_t) V], farIn[(size_t) V], sum[2][(size_t) V];
    const float* nearBase;
    const float* farBase;
    const float* taps;

    static constexpr int slot (int s) { return ((s % V) + V) % V; }

    template <int Phase>
    VARLO_INLINE void step (int t) noexcept
    {
        nearIn[slot (Phase)] = load (nearBase - kLanes * t);
        farIn[slot (Phase + V - 1)] = load (farBase + kLanes * (t + V - 1));
        const Lanes g = splat (taps[kLanes * t]);
#pragma GCC unroll 8
        for (int v = 0; v < V; ++v)
            sum[Phase % 2][v] += g * (nearIn[slot (Phase - v)] + farIn[slot (Phase + v)]);
    }

    template <int... Phase>
    VARLO_INLINE void steps (int t, std::integer_sequence<int, Phase...>) noexcept
    {
        (step<Phase> (t + Phase), ...);
    }

    template <int... Phase>
    VARLO_INLINE void lastSteps (int t, int count, std::integer_sequence<int, Phase...>) noexcept
    {
        ((t + Phase < count ? step<Phase> (t + Phase) : void()), ...);
    }

    VARLO_INLINE void clear() noexcept
    {
#pragma GCC unroll 8
        for (int v = 0; v < V; ++v)
            sum[0][v] = sum[1][v] = Lanes {};
    }

    // Taps r, r + 8, ... of the fold of 2 m + 2 inputs: the windows as the first
    // step expects them, N(-1) .. N(-(V - 1)) and F(0) .. F(V - 2).
    VARLO_INLINE void startResidue (const float* x, const float* allTaps, int i, int m, int r) noexcept
    {
        nearBase = x + i - r;
        farBase = x + i - 2 * m - 1 + r;
        taps = allTaps + r;
#pragma GCC unroll 8
        for (int k = 1; k < V; ++k)
        {
            nearIn[slot (-k)] = load (nearBase + kLanes * k);
            farIn[slot (k - 1)] = load (farBase + kLanes * (k - 1));
        }
    }

    // Any number of taps.
    VARLO_INLINE void run (const HalfBandPhases& f, const float* x, int i) noexcept
    {
        const int m = f.numTaps - 1;
        clear();
        for (int r = 0; r < kLanes && r <= m; ++r)
        {
            startResidue (x, f.taps, i, m, r);
            const int count = (m - r) / kLanes + 1;
            int t = 0;
            for (; t + 2 * V <= count; t += 2 * V)
                steps (t, std::make_integer_sequence<int, 2 * V> {});
            lastSteps (t, count, std::make_integer_sequence<int, 2 * V - 1> {});
        }
    }

    // M + 1 taps, known here: every step unrolled, every offset a constant.
    template <int M, int R, int... T>
    VARLO_INLINE void runResidue (const float* x, const float* allTaps, int i, std::integer_sequence<int, T...>) noexcept
    {
        startResidue (x, allTaps, i, M, R);
        (step<T> (T), ...);
    }

    template <int M, int... R>
    VARLO_INLINE void runFixed (const float* x, const float* allTaps, int i, std::integer_sequence<int, R...>) noexcept
    {
        clear();
        (runResidue<M, R> (x, allTaps, i, std::make_integer_sequence<int, (M - R) / kLanes + 1> {}), ...);
    }
};

// M < 0: the tap count is known only at run time.
template <int V, int M>
VARLO_INLINE void foldVectors (const HalfBandPhases& f, const float* x, int i, Lanes (&out)[(size_t) V]) noexcept
{
    FoldWindow<V> w;
    if constexpr (M < 0)
        w.run (f, x, i);
    else
        w.template runFixed<M> (x, f.taps, i, std::make_integer_sequence<int, (M + 1 < kLanes ? M + 1 : kLanes)> {});
#pragma GCC unroll 8
    for (int v = 0; v < V; ++v)
        out[v] = w.sum[0][v] + w.sum[1][v];
}

// One output of the fold with the same products added in the same order as each
// lane of the vectors above, so a sample comes out the same wherever a block is cut.
VARLO_INLINE float foldSample (const HalfBandPhases& f, const float* x, int i) noexcept
{
    const int m = f.numTaps - 1;
    float sum[2] {};
    for (int r = 0; r < kLanes && r <= m; ++r)
        for (int t = 0; r + kLanes * t <= m; ++t)
        {
            const int j = r + kLanes * t;
            sum[t % 2] += f.taps[j] * (x[i - j] + x[i - 2 * m - 1 + j]);
        }
    return sum[0] + sum[1];
}

template <int V, int M>
VARLO_INLINE void upVectors (const HalfBandPhases& f, const float* x, float* out, int i) noexcept
{
    const int m = f.numTaps - 1;
    const Lanes centre = splat (f.centre);
    Lanes even[(size_t) V];
    foldVectors<V, M> (f, x, i, even);
#pragma GCC unroll 8
    for (int v = 0; v < V; ++v)
    {
        const int at = i + v * kLanes;
        const Lanes odd = centre * load (x + at - m);
        store (out + 2 * at, __builtin_shufflevector (even[v], odd, 0, 8, 1, 9, 2, 10, 3, 11));
        store (out + 2 * at + kLanes, __builtin_shufflevector (even[v], odd, 4, 12, 5, 13, 6, 14, 7, 15));
    }
}

template <int V, int M>
VARLO_INLINE void downVectors (const HalfBandPhases& f, const float* e, const float* o, float* out, int i) noexcept
{
    const int m = f.numTaps - 1;
    const Lanes centre = splat (f.centre);
    Lanes sum[(size_t) V];
    foldVectors<V, M> (f, e, i, sum);
#pragma GCC unroll 8
    for (int v = 0; v < V; ++v)
    {
        const int at = i + v * kLanes;
        store (out + at, sum[v] + centre * load (o + at - m - 1));
    }
}

// Three vectors at a time fill the sixteen vector registers of AVX2. The channels
// go one after the other: sharing the tap loads would cost the window registers.
constexpr int kWide = 3;

template <int M>
VARLO_INLINE void upChannel (const HalfBandPhases& f, const float* x, float* out, int n) noexcept
{
    int i = 0;
    for (; i + kWide * kLanes <= n; i += kWide * kLanes)
        upVectors<kWide, M> (f, x, out, i);
    for (; i + kLanes <= n; i += kLanes)
        upVectors<1, M> (f, x, out, i);
    const int m = f.numTaps - 1;
    for (; i < n; ++i)
    {
        out[2 * i] = foldSample (f, x, i);
        out[2 * i + 1] = f.centre * x[i - m];
    }
}

template <int M>
VARLO_INLINE void downChannel (const HalfBandPhases& f, const float* e, const float* o, float* out, int n) noexcept
{
    int i = 0;
    for (; i + kWide * kLanes <= n; i += kWide * kLanes)
        downVectors<kWide, M> (f, e, o, out, i);
    for (; i + kLanes <= n; i += kLanes)
        downVectors<1, M> (f, e, o, out, i);
    const int m = f.numTaps - 1;
    for (; i < n; ++i)
        out[i] = foldSample (f, e, i) + f.centre * o[i - m - 1];
}
// The tap counts (m + 1) of the oversampler's designs get kernels of their own;
// any other count runs the general one.
using FixedTapCounts = std::integer_sequence<int, 6, 8, 9, 10, 12, 13, 20, 30>;

// Calls run.template go<M>() with M = numTaps - 1 when numTaps is one of the fixed
// counts, else with M = -1.
template <typename Run, int... Count>
VARLO_INLINE void withTapCount (int numTaps, const Run& run, std::integer_sequence<int, Count...>) noexcept
{
    if (! ((numTaps == Count ? (run.template go<Count - 1>(), true) : false) || ...))
        run.template go<-1>();
}

struct UpRun
{
    const HalfBandPhases& f;
    const float* const* x;
    float* const* out;
    int numChannels, n;

    template <int M>
    VARLO_INLINE void go() const noexcept
    {
        for (int c = 0; c < numChannels; ++c)
            upChannel<M> (f, x[c], out[c], n);
    }
};

struct DownRun
{
    const HalfBandPhases& f;
    const float* const* e;
    const float* const* o;
    float* const* out;
    int numChannels, n;

    template <int M>
    VARLO_INLINE void go() const noexcept
    {
        for (int c = 0; c < numChannels; ++c)
            downChannel<M> (f, e[c], o[c], out[c], n);
    }
};
} // namespace

VARLO_HALFBAND_CLONES
void halfBandUp (const HalfBandPhases& f, const float* const* x, float* const* out, int numChannels, int n) noexcept
{
    withTapCount (f.numTaps, UpRun { f, x, out, numChannels, n }, FixedTapCounts {});
}

VARLO_HALFBAND_CLONES
void halfBandDown (const HalfBandPhases& f, const float* const* e, const float* const* o, float* const* out,
                   int numChannels, int n) noexcept
{
    withTapCount (f.numTaps, DownRun { f, e, o, out, numChannels, n }, FixedTapCounts {});
}

VARLO_HALFBAND_CLONES
void splitPhases (const float* in, float* even, float* odd, int n) noexcept
{
    int i = 0;
    for (; i + kLanes <= n; i += kLanes)
    {
        const Lanes a = load (in + 2 * i), b = load (in + 2 * i + kLanes);
        store (even + i, __builtin_shufflevector (a, b, 0, 2, 4, 6, 8, 10, 12, 14));
        store (odd + i, __builtin_shufflevector (a, b, 1, 3, 5, 7, 9, 11, 13, 15));
    }
    for (; i < n; ++i)
    {
        even[i] = in[2 * i];
        odd[i] = in[2 * i + 1];
    }
}
