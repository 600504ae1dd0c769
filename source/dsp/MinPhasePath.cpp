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
constexpr int kTickLength = 32;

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
};

// Runs the chain over n samples spanning refresh intervals (the first ends after
// firstTick samples, the others every 32): with the wide kernel where it runs,
// else with the two-lane one interval by interval.
void runChainOverTicks (ChainPlan& plan, float* ch0, float* ch1, int n, int firstTick) noexcept
{
    if (runChainWide (plan, ch0, ch1, n, firstTick))
        return;
    for (int from = 0, tick = firstTick; from < n; from += tick, tick = kTickLength)
        runChain (plan, ch0 + from, ch1 != nullptr ? ch1 + from : nullptr, std::min (tick, n - from));
}

// With the two-lane kernel the coefficients come from the plan too, so a run can
// be replayed interval by interval after the sections were designed afresh.
constexpr bool kRunsSpanTicks = VARLO_CHAIN_SSE2 + 0 == 1;
} // namespace

// Solo output of one band: the band-pass cascade at the band's gain, or for a
// LOW PASS / HIGH PASS band its own filter on a state copy of its own.
float EqDsp::soloBandOutput (EqDsp& eq, int c, int k, float x) noexcept
{
    if (isPassShape (eq.intake.target().bands[k].shape))
    {
        for (auto& s : eq.solo.passSections[c][k])
            if (! s.isIdentity())
                x = s.processSample (x);
        return x;
    }
    for (auto& s : eq.solo.sections[c][k])
        x = s.processSample (x);
    return x * eq.bandLinearGain[k];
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

    float* data[2] = { block.getChannelPointer (0), block.getNumChannels() > 1 ? block.getChannelPointer (1) : nullptr };
    const auto& t = intake.target();
    const bool anySolo = t.bands[0].solo || t.bands[1].solo || t.bands[2].solo;
    const bool fadingAtStart = solo.state == SoloPhase::fading || solo.state == SoloPhase::crossfading;

    ChainRun run;
    auto finishRun = [&] {
        if (! run.open)
            return;
        run.open = false;
        float* seg[2] = { run.active[0] ? data[0] + run.start : nullptr, run.active[1] ? data[1] + run.start : nullptr };
        if (seg[0] == nullptr)
            std::swap (seg[0], seg[1]);
        runChainOverTicks (run.plan, seg[0], seg[1], run.length, run.firstTick);
        for (int c = 0; c < 2; ++c)
            if (run.active[c])
                saturateBlock (data[c] + run.start, run.length, satDrive, satAsym, run.pole, dcPrevIn[c], dcPrevOut[c]);
    };

    int i = 0;
    while (i < numSamples)
    {
        // One refresh interval: the tick before sample i, then the samples up to the next one.
        refreshTickBeforeSample();
        const int untilNextTick = (kTickLength - (refreshTick & (kTickLength - 1))) & (kTickLength - 1);
        const int len = std::min (numSamples - i, 1 + untilNextTick);
        advanceRefreshTick (len - 1);

        const bool hpfLive = fades.hpf > 0.0005f;
        const bool lpfLive = fades.lpf > 0.0005f;

        bool active[2] = { false, false };
        for (int c = 0; c < 2; ++c)
        {
            if (data[c] == nullptr)
                continue;
            bool a = anySolo || solo.state == SoloPhase::fading || solo.state == SoloPhase::crossfading;
            a = a || (hpfLive && modeActsOn (t.hpfMode, c)) || (lpfLive && modeActsOn (t.lpfMode, c));
            for (int k = 0; k < 3 && ! a; ++k)
                a = bandActsOn (k, c) && bandIsLive (k);
            active[c] = a;
        }

        // Nothing designed at this tick: the chain is the one the open run holds.
        if (kRunsSpanTicks && run.open && ! designer.designed && solo.state == SoloPhase::off && run.active[0] == active[0]
            && run.active[1] == active[1])
        {
            run.length += len;
            i += len;
            continue;
        }

        if (active[0] || active[1])
        {
            float* seg[2] = { active[0] ? data[0] + i : nullptr, active[1] ? data[1] + i : nullptr };
            if (seg[0] == nullptr)
            {
                // Keep channel 0 as the kernel's first lane.
                seg[0] = seg[1];
                seg[1] = nullptr;
            }
            const int lane0 = active[0] ? 0 : 1;

            float input[2][kTickLength];
            const bool soloing = solo.state != SoloPhase::off;
            if (soloing)
                for (int c = 0; c < 2; ++c)
                    if (active[c])
                        std::copy (data[c] + i, data[c] + i + len, input[c]);

            // The chain keeps running under a held solo as well, so its states are
            // current when the crossfade back to the mix starts.
            {
                ChainPlan plan;
                auto laneOn = [&] (int c, bool acts) { return active[c] && acts; };
                auto addFor = [&] (BiquadSection& s0, BiquadSection& s1, bool on0, bool on1) {
                    if (lane0 == 0)
                        plan.add (s0, s1, on0, on1);
                    else
                        plan.add (s1, s0, on1, on0);
                };
                const int hpfCount = sectionsFor (t.hpfSlope);
                const int lpfCount = sectionsFor (t.lpfSlope);
                for (int k = 0; k < hpfCount; ++k)
                    addFor (hpfSections[0][k], hpfSections[1][k], laneOn (0, modeActsOn (t.hpfMode, 0)),
                            laneOn (1, modeActsOn (t.hpfMode, 1)));
                for (int b = 0; b < 3; ++b)
                {
                    if (! bandIsLive (b))
                        continue;
                    for (int k = 0; k < 3; ++k)
                        addFor (bandSections[0][b][k], bandSections[1][b][k], laneOn (0, bandActsOn (b, 0)),
                                laneOn (1, bandActsOn (b, 1)));
                }
                for (int k = 0; k < lpfCount; ++k)
                    addFor (lpfSections[0][k], lpfSections[1][k], laneOn (0, modeActsOn (t.lpfMode, 0)),
                            laneOn (1, modeActsOn (t.lpfMode, 1)));
                const float pole = static_cast<float> (dcBlockR);
                if (! soloing)
                {
                    // The chain and the saturation after it run once the run ends.
                    if (kRunsSpanTicks && run.open && run.active[0] == active[0] && run.active[1] == active[1]
                        && run.pole == pole && run.plan.sameAs (plan))
                    {
                        run.length += len;
                    }
                    else
                    {
                        finishRun();
                        run.plan = plan;
                        run.active[0] = active[0];
                        run.active[1] = active[1];
                        run.start = i;
                        run.length = run.firstTick = len;
                        run.pole = pole;
                        run.open = true;
                        if (! kRunsSpanTicks)
                            finishRun();
                    }
                }
                else
                {
                    finishRun();
                    runChainOverTicks (plan, seg[0], seg[1], len, len);
                }
            }

            const bool saturating = satDrive > 0.0001f;
            const float pole = static_cast<float> (dcBlockR);

            if (soloing)
            {
                bool cur[2][3], prev[2][3];
                soloSelection (cur, prev);
                for (int n = 0; n < len; ++n)
                {
                    const bool towardMix = solo.state == SoloPhase::fading && solo.fadeTarget <= 0.5f;
                    const bool (*sel)[3] = towardMix ? prev : cur;
                    for (int c = 0; c < 2; ++c)
                    {
                        if (! active[c])
                            continue;
                        const float x = input[c][n];
                        float y;
                        if (solo.state == SoloPhase::listening)
                        {
                            y = soloPathSample (c, x, cur);
                        }
                        else if (solo.state == SoloPhase::fading || solo.state == SoloPhase::off)
                        {
                            const float a = data[c][i + n];
                            if (solo.state == SoloPhase::off)
                            {
                                y = a;
                            }
                            else
                            {
                                const float b = soloPathSample (c, x, sel);
                                y = a + (b - a) * solo.fade;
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
                            y = p + (q - p) * solo.fade;
                        }

                        if (saturating)
                            y = saturateSample (y, satDrive, satAsym, pole, dcPrevIn[c], dcPrevOut[c]);
                        else
                            dcPrevIn[c] = dcPrevOut[c] = 0.0f;
                        data[c][i + n] = y;
                    }
                    if (fadingAtStart)
                        solo.advanceFade (processingRate);
                }
            }
        }
        else
        {
            finishRun(); // a run covers consecutive intervals only
        }

        i += len;
    }
    finishRun();
}
