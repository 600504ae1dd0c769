#include "dsp/EqDsp.h"
#include "dsp/ChainPlan.h"
#include "dsp/PipelineSteps.h"
#include "dsp/Saturation.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VARLO_CHAIN_SSE2 1
#endif

// On x86-64 Linux with GCC the chain kernel also comes in an AVX2/FMA build,
// picked at load time on processors that have it.
// (Not under ThreadSanitizer, which would instrument the resolver that runs before it is set up.)
#if VARLO_CHAIN_SSE2 && defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && defined(__linux__) \
    && ! defined(__SANITIZE_THREAD__)
#define VARLO_CHAIN_CLONES __attribute__ ((target_clones ("arch=x86-64-v3", "default")))
#else
#define VARLO_CHAIN_CLONES
#endif

namespace
{
constexpr int kMaxChainSections = ChainPlan::maxSections;

#if VARLO_CHAIN_SSE2
VARLO_CHAIN_CLONES void runChain (ChainPlan& plan, float* ch0, float* ch1, int n) noexcept
{
    alignas (16) double coeff[kMaxChainSections][5][2];
    __m128d z1[kMaxChainSections], z2[kMaxChainSections];

    for (int j = 0; j < plan.count; ++j)
    {
        const double* c = plan.coeff[j];
        const double identity[5] = { 1.0, 0.0, 0.0, 0.0, 0.0 };
        for (int l = 0; l < 2; ++l)
            for (int m = 0; m < 5; ++m)
                coeff[j][m][l] = plan.lane[j][l] != nullptr ? c[m] : identity[m];
        auto* s0 = plan.lane[j][0];
        auto* s1 = plan.lane[j][1];
        z1[j] = _mm_set_pd (s1 != nullptr ? s1->z1 : 0.0, s0 != nullptr ? s0->z1 : 0.0);
        z2[j] = _mm_set_pd (s1 != nullptr ? s1->z2 : 0.0, s0 != nullptr ? s0->z2 : 0.0);
    }

    const __m128d absMask = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffLL));
    const __m128d tiny = _mm_set1_pd (1.0e-18);
    const int count = plan.count;
    if (count == 0)
        return;

    // Software pipeline: in step t, section j works on sample t - j, so the
    // sections of one step do not wait for each other. stage[j] holds the float
    // output of section j - 1 that section j takes next.
    __m128d stage[kMaxChainSections];
    auto runSection = [&] (int j, __m128d x) noexcept {
        const __m128d b0 = _mm_load_pd (coeff[j][0]);
        const __m128d b1 = _mm_load_pd (coeff[j][1]);
        const __m128d b2 = _mm_load_pd (coeff[j][2]);
        const __m128d a1 = _mm_load_pd (coeff[j][3]);
        const __m128d a2 = _mm_load_pd (coeff[j][4]);
        const __m128d y = _mm_add_pd (_mm_mul_pd (b0, x), z1[j]);
        const __m128d f1 = _mm_add_pd (_mm_mul_pd (b1, x), z2[j]);
        const __m128d f2 = _mm_mul_pd (b2, x);
        z1[j] = _mm_sub_pd (f1, _mm_mul_pd (a1, y));
        z2[j] = _mm_sub_pd (f2, _mm_mul_pd (a2, y));
        return _mm_cvtpd_ps (y); // each section hears the float output of the last
    };
    auto load = [&] (int i) noexcept {
        return _mm_cvtps_pd (_mm_set_ps (0.0f, 0.0f, ch1 != nullptr ? ch1[i] : 0.0f, ch0[i]));
    };
    auto store = [&] (int i, __m128 out) noexcept {
        ch0[i] = _mm_cvtss_f32 (out);
        if (ch1 != nullptr)
            ch1[i] = _mm_cvtss_f32 (_mm_shuffle_ps (out, out, 1));
    };
    auto step = [&] (int t, bool checked) noexcept {
        for (int j = count - 1; j >= 0; --j)
        {
            const int i = t - j;
            if (checked && (i < 0 || i >= n))
                continue;
            const __m128 y = runSection (j, j == 0 ? load (i) : stage[j]);
            if (j == count - 1)
                store (i, y);
            else
                stage[j + 1] = _mm_cvtps_pd (y);
        }
    };

    forEachPipelineStep (n, count, step);

    // Tiny states are flushed once per refresh interval rather than per sample:
    // a decaying tail still ends in exact zeros and never turns denormal.
    for (int j = 0; j < plan.count; ++j)
    {
        z1[j] = _mm_and_pd (z1[j], _mm_cmpge_pd (_mm_and_pd (z1[j], absMask), tiny));
        z2[j] = _mm_and_pd (z2[j], _mm_cmpge_pd (_mm_and_pd (z2[j], absMask), tiny));
        alignas (16) double a[2], b[2];
        _mm_store_pd (a, z1[j]);
        _mm_store_pd (b, z2[j]);
        for (int l = 0; l < 2; ++l)
            if (auto* s = plan.lane[j][l])
            {
                s->z1 = a[l];
                s->z2 = b[l];
            }
    }
}
#else
void runChain (ChainPlan& plan, float* ch0, float* ch1, int n) noexcept
{
    for (int l = 0; l < 2; ++l)
    {
        float* data = l == 0 ? ch0 : ch1;
        if (data == nullptr)
            continue;
        for (int i = 0; i < n; ++i)
        {
            float x = data[i];
            for (int j = 0; j < plan.count; ++j)
                if (auto* s = plan.lane[j][l])
                    x = s->processSample (x);
            data[i] = x;
        }
    }
}
#endif

// With the two-lane kernel the coefficients come from the plan too, so a run can
// be replayed interval by interval after the sections were designed afresh.
constexpr bool kRunsSpanTicks = VARLO_CHAIN_SSE2 + 0 == 1;

// Runs the chain over n samples spanning refresh intervals (the first ends after
// firstTick samples, the others every 32): with the wide kernel where it runs,
// else with the two-lane one interval by interval.
void runChainOverTicks (ChainPlan& plan, float* ch0, float* ch1, int n, int firstTick) noexcept
{
    if (runChainWide (plan, ch0, ch1, n, firstTick))
        return;
    for (int from = 0, tick = firstTick; from < n; from += tick, tick = kRefreshTickLength)
        runChain (plan, ch0 + from, ch1 != nullptr ? ch1 + from : nullptr, std::min (tick, n - from));
}

// The channels' data from sample `at` on the kernel's lanes: channel 0 first, or
// channel 1 alone on the first lane.
struct LaneSegments
{
    float* ch0;
    float* ch1;
};
LaneSegments laneSegments (float* const (&data)[2], const bool (&active)[2], int at) noexcept
{
    if (! active[0])
        return { active[1] ? data[1] + at : nullptr, nullptr };
    return { data[0] + at, active[1] ? data[1] + at : nullptr };
}

// Refresh intervals whose chain does not change (same sections, lanes and
// coefficients, same DC-blocker pole) run through it together, so the kernel's
// start and its pipeline's fill and drain come once per run, not once per interval.
struct ChainRun
{
    ChainPlan plan;
    bool active[2] {};
    int start = 0, length = 0, firstTick = 0;
    float pole = 0.0f;
    bool open = false;

    // Whether the run is open on these lanes, so an unchanged interval can join it.
    bool holds (const bool (&lanes)[2]) const noexcept
    {
        return open && active[0] == lanes[0] && active[1] == lanes[1];
    }

    // Adds an interval at `at`: to this run if its chain is the same, else to a new
    // one after this run has finished.
    void add (const ChainPlan& next, const bool (&lanes)[2], int at, int len, float nextPole, float* const (&data)[2],
              IirChain& chain) noexcept
    {
        if (kRunsSpanTicks && holds (lanes) && pole == nextPole && plan.sameAs (next))
        {
            length += len;
            return;
        }
        finish (data, chain);
        plan = next;
        active[0] = lanes[0];
        active[1] = lanes[1];
        start = at;
        length = firstTick = len;
        pole = nextPole;
        open = true;
        if (! kRunsSpanTicks)
            finish (data, chain);
    }

    // Runs the chain and the saturation after it over the run's samples.
    void finish (float* const (&data)[2], IirChain& chain) noexcept
    {
        if (! open)
            return;
        open = false;
        const LaneSegments seg = laneSegments (data, active, start);
        runChainOverTicks (plan, seg.ch0, seg.ch1, length, firstTick);
        for (int c = 0; c < 2; ++c)
            if (active[c])
                chain.saturate (c, data[c] + start, length, pole);
    }
};
} // namespace

// Solo output of one band: the band-pass cascade at the band's gain, or for a
// LOW PASS / HIGH PASS band its own filter on a state copy of its own.
float EqDsp::soloBandOutput (EqDsp& eq, int c, int k, float x) noexcept
{
    return eq.solo.bandOutput (c, k, eq.intake.target().bands[k].shape, eq.iir.bandGain (k), x);
}

float EqDsp::soloPathSample (int channel, float x, const bool (*mask)[3])
{
    float sum = 0.0f;
    for (int k = 0; k < 3; ++k)
        if (mask[channel][k])
            sum += soloBandOutput (*this, channel, k, x);
    return sum;
}

void EqDsp::processMinPhase (juce::dsp::AudioBlock<float>& block, int numSamples)
{
    if (numSamples <= 0 || block.getNumChannels() == 0)
        return;

    float* const data[2] = { block.getChannelPointer (0),
                             block.getNumChannels() > 1 ? block.getChannelPointer (1) : nullptr };
    const auto& t = intake.target();
    const bool anySolo = t.bands[0].solo || t.bands[1].solo || t.bands[2].solo;
    const bool fadingAtStart = solo.isFading();

    ChainRun run;
    for (int i = 0; i < numSamples;)
    {
        const int len = beginRefreshInterval (numSamples - i);
        bool active[2];
        chainActiveChannels (data, anySolo, active);

        if (kRunsSpanTicks && run.holds (active) && ! designer.designedLastRefresh() && solo.phase() == SoloPhase::off)
        {
            // Nothing designed at this tick: the chain is the one the open run holds.
            run.length += len;
        }
        else if (! (active[0] || active[1]))
        {
            run.finish (data, iir); // a run covers consecutive intervals only
        }
        else if (solo.phase() == SoloPhase::off)
        {
            // The chain and the saturation after it run once the run ends.
            run.add (chainPlanFor (active), active, i, len, iir.dcBlockPole(), data, iir);
        }
        else
        {
            // The chain keeps running under a held solo as well, so its states are
            // current when the crossfade back to the mix starts; the solo signal is
            // made from the interval's input.
            float input[2][kRefreshTickLength];
            for (int c = 0; c < 2; ++c)
                if (active[c])
                    std::copy (data[c] + i, data[c] + i + len, input[c]);
            ChainPlan plan = chainPlanFor (active);
            run.finish (data, iir);
            const LaneSegments seg = laneSegments (data, active, i);
            runChainOverTicks (plan, seg.ch0, seg.ch1, len, len);
            mixSoloInterval (data, input, active, i, len, fadingAtStart);
        }
        i += len;
    }
    run.finish (data, iir);
}

int EqDsp::beginRefreshInterval (int remaining)
{
    // One refresh interval: the tick before its first sample, then the samples up to the next one.
    refreshTickBeforeSample();
    const int untilNextTick = (kRefreshTickLength - (refreshTick & (kRefreshTickLength - 1))) & (kRefreshTickLength - 1);
    const int len = std::min (remaining, 1 + untilNextTick);
    advanceRefreshTick (len - 1);
    return len;
}

void EqDsp::chainActiveChannels (float* const (&data)[2], bool anySolo, bool (&active)[2]) const noexcept
{
    const auto& t = intake.target();
    const bool hpfLive = fades.isLive (FadeSlot::hpf);
    const bool lpfLive = fades.isLive (FadeSlot::lpf);
    for (int c = 0; c < 2; ++c)
    {
        active[c] = false;
        if (data[c] == nullptr)
            continue;
        bool a = anySolo || solo.isFading();
        a = a || (hpfLive && modeActsOn (t.hpfMode, c)) || (lpfLive && modeActsOn (t.lpfMode, c));
        for (int k = 0; k < 3 && ! a; ++k)
            a = bandActsOn (k, c) && bandIsLive (k);
        active[c] = a;
    }
}

ChainPlan EqDsp::chainPlanFor (const bool (&active)[2]) noexcept
{
    const bool bandLive[3] = { bandIsLive (0), bandIsLive (1), bandIsLive (2) };
    return iir.planFor (intake.target(), bandLive, active);
}

void EqDsp::mixSoloInterval (float* const (&data)[2], const float (&input)[2][kRefreshTickLength], const bool (&active)[2], int i,
                             int len, bool fadingAtStart)
{
    const bool saturating = iir.saturating();
    const float pole = iir.dcBlockPole();

    bool cur[2][3], prev[2][3];
    soloSelection (cur, prev);
    for (int n = 0; n < len; ++n)
    {
        const bool towardMix = solo.fadingToMix();
        const bool (*sel)[3] = towardMix ? prev : cur;
        for (int c = 0; c < 2; ++c)
        {
            if (! active[c])
                continue;
            const float x = input[c][n];
            float y;
            if (solo.phase() == SoloPhase::listening)
            {
                y = soloPathSample (c, x, cur);
            }
            else if (solo.phase() == SoloPhase::fading || solo.phase() == SoloPhase::off)
            {
                const float a = data[c][i + n];
                if (solo.phase() == SoloPhase::off)
                {
                    y = a;
                }
                else
                {
                    const float b = soloPathSample (c, x, sel);
                    y = a + (b - a) * solo.fadeLevel();
                }
            }
            else
            {
                float p = 0.0f, q = 0.0f;
                for (int k = 0; k < 3; ++k)
                {
                    if (! (prev[c][k] || cur[c][k]))
                        continue;
                    const float v = soloBandOutput (*this, c, k, x);
                    if (prev[c][k])
                        p += v;
                    if (cur[c][k])
                        q += v;
                }
                y = p + (q - p) * solo.fadeLevel();
            }

            if (saturating)
                y = iir.saturate (c, y, pole);
            else
                iir.clearSaturation (c);
            data[c][i + n] = y;
        }
        if (fadingAtStart)
            solo.advanceFade (processingRate);
    }
}
