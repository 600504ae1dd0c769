#include "dsp/ChainPlan.h"

#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#include <immintrin.h>

// Two sections to a 256-bit vector: lanes 0 and 1 hold section 2p on channels 0 and
// 1, lanes 2 and 3 section 2p + 1. Software pipeline as in the two-lane kernel: in
// step t, section j works on sample t - j, taking the float output section j - 1
// made in step t - 1. An odd count is padded with an identity section, which
// passes its input on exactly. With the pair count fixed at compile time the
// states stay in registers across the steps.
// Everything in here, lambdas included, is built for AVX2/FMA; it only runs where
// the processor has them.
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#include "dsp/PipelineSteps.h"
namespace
{
template <int Pairs>
void runPairs (ChainPlan& plan, float* ch0, float* ch1, int n, int firstTick) noexcept
{
    constexpr int sections = 2 * Pairs;
    constexpr auto pairs = static_cast<size_t> (Pairs);
    alignas (32) double coeff[pairs][5][4];
    __m256d z1[pairs], z2[pairs], stage[pairs];

    for (int p = 0; p < Pairs; ++p)
    {
        alignas (32) double s1[4], s2[4];
        for (int half = 0; half < 2; ++half)
        {
            const int j = 2 * p + half;
            BiquadSection* const* lanes = j < plan.count ? plan.lane[j] : nullptr;
            const double identity[5] = { 1.0, 0.0, 0.0, 0.0, 0.0 };
            const double* c = lanes != nullptr ? plan.coeff[j] : identity;
            for (int l = 0; l < 2; ++l)
            {
                const BiquadSection* s = lanes != nullptr ? lanes[l] : nullptr;
                for (int m = 0; m < 5; ++m)
                    coeff[p][m][2 * half + l] = s != nullptr ? c[m] : identity[m];
                s1[2 * half + l] = s != nullptr ? s->z1 : 0.0;
                s2[2 * half + l] = s != nullptr ? s->z2 : 0.0;
            }
        }
        z1[p] = _mm256_load_pd (s1);
        z2[p] = _mm256_load_pd (s2);
        stage[p] = _mm256_setzero_pd();
    }

    const __m256d absMask = _mm256_castsi256_pd (_mm256_set1_epi64x (0x7fffffffffffffffLL));
    const __m256d tiny = _mm256_set1_pd (1.0e-18);
    auto flushed = [&] (__m256d z) { return _mm256_and_pd (z, _mm256_cmp_pd (_mm256_and_pd (z, absMask), tiny, _CMP_GE_OQ)); };

    auto step = [&](int t, bool checked) __attribute__ ((always_inline))
    {
        const __m128d in = t < n ? _mm_cvtps_pd (_mm_set_ps (0.0f, 0.0f, ch1 != nullptr ? ch1[t] : 0.0f, ch0[t]))
                                 : _mm_setzero_pd();
        __m256d x[pairs];
        x[0] = _mm256_permute2f128_pd (_mm256_castpd128_pd256 (in), stage[0], 0x20);
        for (int p = 1; p < Pairs; ++p)
            x[p] = _mm256_permute2f128_pd (stage[p - 1], stage[p], 0x21);

        __m128 last = _mm_setzero_ps();
        for (int p = 0; p < Pairs; ++p)
        {
            const __m256d b0 = _mm256_load_pd (coeff[p][0]);
            const __m256d b1 = _mm256_load_pd (coeff[p][1]);
            const __m256d b2 = _mm256_load_pd (coeff[p][2]);
            const __m256d a1 = _mm256_load_pd (coeff[p][3]);
            const __m256d a2 = _mm256_load_pd (coeff[p][4]);
            const __m256d y = _mm256_fmadd_pd (b0, x[p], z1[p]);
            const __m256d f1 = _mm256_fmadd_pd (b1, x[p], z2[p]);
            __m256d n1 = _mm256_fnmadd_pd (a1, y, f1);
            __m256d n2 = _mm256_fmsub_pd (b2, x[p], _mm256_mul_pd (a2, y));
            if (checked)
            {
                // Only sections with a sample of this run in this step move on.
                const int lo = t - 2 * p, hi = lo - 1;
                const double keepLo = lo >= 0 && lo < n ? 0.0 : -1.0, keepHi = hi >= 0 && hi < n ? 0.0 : -1.0;
                const __m256d keep = _mm256_set_pd (keepHi, keepHi, keepLo, keepLo);
                n1 = _mm256_blendv_pd (n1, z1[p], keep);
                n2 = _mm256_blendv_pd (n2, z2[p], keep);
            }
            // Section j = m mod 32 has just taken the last sample of an interval: flush it.
            const int m = t + 1 - firstTick;
            if (m >= 0 && (m & 31) < sections && ((m & 31) >> 1) == p)
            {
                if ((m & 1) == 0)
                {
                    n1 = _mm256_blend_pd (n1, flushed (n1), 0x3);
                    n2 = _mm256_blend_pd (n2, flushed (n2), 0x3);
                }
                else
                {
                    n1 = _mm256_blend_pd (n1, flushed (n1), 0xc);
                    n2 = _mm256_blend_pd (n2, flushed (n2), 0xc);
                }
            }
            z1[p] = n1;
            z2[p] = n2;
            const __m128 rounded = _mm256_cvtpd_ps (y); // each section hears the float output of the last
            stage[p] = _mm256_cvtps_pd (rounded);
            last = rounded;
        }

        const int i = t - (sections - 1);
        if (! checked || (i >= 0 && i < n))
        {
            ch0[i] = _mm_cvtss_f32 (_mm_shuffle_ps (last, last, 2));
            if (ch1 != nullptr)
                ch1[i] = _mm_cvtss_f32 (_mm_shuffle_ps (last, last, 3));
        }
    };

    forEachPipelineStep (n, sections, step);

    // Tiny states are flushed once per refresh interval, as in the two-lane kernel;
    // again at the run's end (flushing twice changes nothing).
    for (int p = 0; p < Pairs; ++p)
    {
        const __m256d f1 = flushed (z1[p]);
        const __m256d f2 = flushed (z2[p]);
        alignas (32) double a[4], b[4];
        _mm256_store_pd (a, f1);
        _mm256_store_pd (b, f2);
        for (int half = 0; half < 2; ++half)
        {
            const int j = 2 * p + half;
            if (j >= plan.count)
                continue;
            for (int l = 0; l < 2; ++l)
                if (auto* s = plan.lane[j][l])
                {
                    s->z1 = a[2 * half + l];
                    s->z2 = b[2 * half + l];
                }
        }
    }
}

#pragma GCC pop_options

template <int... P>
bool runForPairs (int pairs, ChainPlan& plan, float* ch0, float* ch1, int n, int firstTick,
                  std::integer_sequence<int, P...>) noexcept
{
    return ((pairs == P + 1 ? (runPairs<P + 1> (plan, ch0, ch1, n, firstTick), true) : false) || ...);
}
} // namespace

bool runChainWide (ChainPlan& plan, float* ch0, float* ch1, int n, int firstTick) noexcept
{
    static const bool available = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    if (! available || plan.count == 0 || n <= 0)
        return false;
    constexpr int maxPairs = (ChainPlan::maxSections + 1) / 2;
    return runForPairs ((plan.count + 1) / 2, plan, ch0, ch1, n, firstTick, std::make_integer_sequence<int, maxPairs> {});
}
#else
bool runChainWide (ChainPlan&, float*, float*, int, int) noexcept
{
    return false;
}
#endif
