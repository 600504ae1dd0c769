#include "dsp/OutputStage.h"

#include <algorithm>
#include <cmath>

namespace
{
// Calls run (ringIndex, offset, count) for the contiguous pieces of count samples
// that start at ring index start in a ring of ringSize (a power of two).
template <typename Run>
void forEachRingPiece (int start, int count, int ringSize, Run&& run)
{
    for (int done = 0; done < count;)
    {
        const int at = (start + done) & (ringSize - 1);
        const int piece = std::min (count - done, ringSize - at);
        run (at, done, piece);
        done += piece;
    }
}

// Delta and the switch fade against the dry signal; base is where a switch fades to.
inline float mixWithDry (float processed, float dry, float gain, float delta) noexcept
{
    const float m = processed - delta * dry;
    const float base = (1.0f - delta) * dry;
    return gain < 1.0f ? base + gain * (m - base) : m;
}

// One sample's step of a mix toward its target.
inline void rampToward (float& mix, float target, float step) noexcept
{
    if (mix < target)
        mix = std::min (mix + step, target);
    else if (mix > target)
        mix = std::max (mix - step, target);
}

// One sample's step of the bypass and delta mixes. While the oversamplers refill
// (bypassWarmup) the bypass is held at the dry signal.
inline void stepMixes (float& bypass, float& delta, float bypassTarget, float deltaTarget, float step,
                       int& bypassWarmup) noexcept
{
    if (bypassWarmup > 0)
    {
        --bypassWarmup;
        bypass = 1.0f;
    }
    else
        rampToward (bypass, bypassTarget, step);
    rampToward (delta, deltaTarget, step);
}
} // namespace

OutputStage::OutputStage()
    : gainRing ((size_t) kPadRingSize, 1.0f),
      latencyRing ((size_t) kPadRingSize, 0)
{
    analyserMono.reserve ((size_t) kMaxBlock);
}

void OutputStage::prepare()
{
    for (int ch = 0; ch < 2; ++ch)
    {
        dryRings[ch].assign ((size_t) kDryRingSize, 0.0f);
        padRings[ch].assign ((size_t) kPadRingSize, 0.0f);
    }
}

void OutputStage::reset() noexcept
{
    currentOutputGain = 1.0f;
    dryWritePos = 0;
    for (auto& ring : dryRings)
        std::fill (ring.begin(), ring.end(), 0.0f);
    padWritePos = 0;
    for (auto& ring : padRings)
        std::fill (ring.begin(), ring.end(), 0.0f);
    outputStageStarted = false;
}

void OutputStage::endMixesAt (bool bypass, bool delta) noexcept
{
    bypassMix = bypass ? 1.0f : 0.0f;
    deltaMix = delta ? 1.0f : 0.0f;
}

void OutputStage::ensureRings()
{
    for (int c = 0; c < 2; ++c)
    {
        if (dryRings[c].size() != (size_t) kDryRingSize)
            dryRings[c].assign ((size_t) kDryRingSize, 0.0f);
        if (padRings[c].size() != (size_t) kPadRingSize)
            padRings[c].assign ((size_t) kPadRingSize, 0.0f);
    }
}

void OutputStage::start (int latency) noexcept
{
    std::fill (gainRing.begin(), gainRing.end(), 1.0f);
    std::fill (latencyRing.begin(), latencyRing.end(), latency);
    ringBacklog = 0;
    padTap = kFixedLatency - latency;
    padTapPending = -1;
    lastLatency = latency;
    steadyRun = 0;
    outputStageStarted = true;
}

void OutputStage::writeDry (const juce::AudioBuffer<float>& buffer) noexcept
{
    // The write position moves on once the block has been mixed.
    const int n = buffer.getNumSamples();
    const int ch = juce::jmin (buffer.getNumChannels(), 2);
    for (int c = 0; c < 2; ++c)
    {
        const float* in = c < ch ? buffer.getReadPointer (c) : nullptr;
        float* ring = dryRings[c].data();
        forEachRingPiece (dryWritePos, n, kDryRingSize, [&] (int at, int from, int count) {
            if (in != nullptr)
                std::copy (in + from, in + from + count, ring + at);
            else
                std::fill (ring + at, ring + at + count, 0.0f);
        });
    }
}

void OutputStage::applyOutputGain (juce::AudioBuffer<float>& buffer, const EqSettings& settings, double rate) noexcept
{
    const int n = buffer.getNumSamples();
    const int ch = juce::jmin (buffer.getNumChannels(), 2);
    const float trim = settings.agc ? settings.agcTrim : 0.0f;
    const float targetGain = std::pow (10.0f, (settings.outputGain + trim) / 20.0f);
    if (std::abs (targetGain - 1.0f) < 0.0001f && std::abs (currentOutputGain - 1.0f) < 0.0001f)
        return;

    const float step = (float) (1.0 / (0.005 * rate));
    float* l = buffer.getWritePointer (0);
    float* r = ch > 1 ? buffer.getWritePointer (1) : nullptr;
    // In a local, stored back after the block: the samples written could alias it.
    float gain = currentOutputGain;
    for (int i = 0; i < n; ++i)
    {
        if (gain < targetGain)
            gain = std::min (gain + step, targetGain);
        else if (gain > targetGain)
            gain = std::max (gain - step, targetGain);
        if (gain != 1.0f)
        {
            l[i] *= gain;
            if (r != nullptr)
                r[i] *= gain;
        }
    }
    currentOutputGain = gain;
}

float* OutputStage::run (juce::AudioBuffer<float>& buffer, const Block& block) noexcept
{
    const int n = buffer.getNumSamples();
    const int ch = juce::jmin (buffer.getNumChannels(), 2);
    followLatency (block.latency);
    if (analyserMono.size() < (size_t) n)
        analyserMono.resize ((size_t) n);

    float* data[2] = { buffer.getWritePointer (0), ch > 1 ? buffer.getWritePointer (1) : nullptr };
    const float bypassTarget = block.settings.bypass ? 1.0f : 0.0f;
    const float deltaTarget = block.settings.delta ? 1.0f : 0.0f;
    const bool steady = isSteady (block, bypassTarget, deltaTarget);
    if (steady && steadyRun >= padTap)
    {
        runSettled (data, ch, n, block.latency);
    }
    else
    {
        steadyRun = steady ? steadyRun + n : 0;
        flushBacklog();
        mixBlock (data, ch, n, block);
    }
    advance (n);
    return analyserMono.data();
}

void OutputStage::followLatency (int latency) noexcept
{
    // A new engine latency took effect at this block's first sample. The tap moves when
    // the old latency's samples run out (shorter pad) or the new one's arrive (longer pad).
    if (latency == lastLatency)
        return;
    const int newTap = kFixedLatency - latency;
    padTapPending = newTap;
    padTapSwitchAt = sampleClock + std::min (padTap, newTap);
    lastLatency = latency;
}

// Settled: no fade, no bypass or delta, one latency for as long as the pad reaches
// back. The output is then the padded processed signal and nothing else.
bool OutputStage::isSteady (const Block& block, float bypassTarget, float deltaTarget) const noexcept
{
    return block.fade.isSettled() && ! block.holding && bypassMix == 0.0f && bypassTarget == 0.0f && deltaMix == 0.0f
           && deltaTarget == 0.0f && block.bypassWarmup == 0 && padTapPending < 0;
}

void OutputStage::runSettled (float* const* data, int ch, int n, int latency) noexcept
{
    float* mono = analyserMono.data();
    if (ch > 1)
        for (int i = 0; i < n; ++i)
            mono[i] = (data[0][i] + data[1][i]) * 0.5f;
    else
        std::copy (data[0], data[0] + n, mono);
    // The switch gain (1) and latency of these samples go into their rings only
    // when the stage next leaves this path; until then nothing reads them.
    ringBacklog = std::min (ringBacklog + n, kPadRingSize);
    backlogLatency = latency;

    // Sample by sample, each goes into the pad before the one a tap behind comes
    // out. Runs no longer than the tap (nor than the rest of the ring) read no
    // place they write, so each run can go in whole and then come out whole.
    const int tap = padTap;
    const int run = tap > 0 ? std::min (tap, kPadRingSize - tap) : n;
    for (int c = 0; c < ch; ++c)
    {
        float* ring = padRings[c].data();
        float* d = data[c];
        for (int from = 0; from < n; from += run)
        {
            const int count = std::min (run, n - from);
            const int writeAt = padWritePos + from;
            forEachRingPiece (writeAt, count, kPadRingSize, [&] (int at, int offset, int piece) {
                std::copy (d + from + offset, d + from + offset + piece, ring + at);
            });
            forEachRingPiece (writeAt - tap + kPadRingSize, count, kPadRingSize, [&] (int at, int offset, int piece) {
                std::copy (ring + at, ring + at + piece, d + from + offset);
            });
        }
    }
    steadyRun += n;
}

void OutputStage::flushBacklog() noexcept
{
    if (ringBacklog <= 0)
        return;
    forEachRingPiece (padWritePos - ringBacklog + kPadRingSize, ringBacklog, kPadRingSize, [&] (int at, int, int count) {
        std::fill (gainRing.begin() + at, gainRing.begin() + at + count, 1.0f);
        std::fill (latencyRing.begin() + at, latencyRing.begin() + at + count, backlogLatency);
    });
    ringBacklog = 0;
}

void OutputStage::mixBlock (float* const* data, int ch, int n, const Block& block) noexcept
{
    const int latency = block.latency;
    const int holdLimit = (int) (0.05 * block.rate);
    const float rampStep = block.rampStep;
    const bool holding = block.holding;
    const float bypassTarget = block.settings.bypass ? 1.0f : 0.0f;
    const float deltaTarget = block.settings.delta ? 1.0f : 0.0f;
    const int padStart = padWritePos, dryStart = dryWritePos;
    // Worked on in locals and stored back after the block: the samples written below
    // could alias them, which would reload each of them for every sample.
    SwitchFade fade = block.fade;
    int bypassWarmup = block.bypassWarmup, switchWarmup = block.switchWarmup;
    float b = bypassMix, d = deltaMix;
    int tap = padTap, tapPending = padTapPending;

    for (int i = 0; i < n; ++i)
    {
        stepMixes (b, d, bypassTarget, deltaTarget, rampStep, bypassWarmup);
        const float g = fade.processedGain();
        const int pos = (padStart + i) & (kPadRingSize - 1);
        const int dryPos = (dryStart + i) & (kDryRingSize - 1);
        if (tapPending >= 0 && sampleClock + i >= padTapSwitchAt)
        {
            tap = tapPending;
            tapPending = -1;
        }

        gainRing[(size_t) pos] = g;
        latencyRing[(size_t) pos] = latency;
        const int readPos = (pos - tap) & (kPadRingSize - 1);
        const bool lined = latencyRing[(size_t) readPos] + tap == kFixedLatency;
        const float gp = lined ? gainRing[(size_t) readPos] : 0.0f;

        float mono = 0.0f;
        for (int c = 0; c < ch; ++c)
        {
            // Bypass acts before the pad, against the dry signal lined up with the engine
            // latency, so it moves together with what the processed path carries.
            const float e = data[c][i];
            const float xe = dryRings[c][(size_t) ((dryPos - latency) & (kDryRingSize - 1))];
            const float pb = b >= 1.0f ? xe : (b > 0.0f ? e + b * (xe - e) : e);
            padRings[c][(size_t) pos] = pb;

            // What the analyser shows: the mix before the pad.
            mono += mixWithDry (pb, xe, g, d);

            const float x = dryRings[c][(size_t) ((dryPos - kFixedLatency) & (kDryRingSize - 1))];
            data[c][i] = mixWithDry (padRings[c][(size_t) readPos], x, gp, d);
        }
        analyserMono[(size_t) i] = ch > 1 ? mono * 0.5f : mono;

        // A held record keeps the processed path silent until it is applied.
        fade.step (rampStep, holdLimit, holding, switchWarmup);
    }

    block.fade = fade;
    block.bypassWarmup = bypassWarmup;
    block.switchWarmup = switchWarmup;
    bypassMix = b;
    deltaMix = d;
    padTap = tap;
    padTapPending = tapPending;
}

void OutputStage::advance (int n) noexcept
{
    dryWritePos = (dryWritePos + n) & (kDryRingSize - 1);
    padWritePos = (padWritePos + n) & (kPadRingSize - 1);
    sampleClock += n;
}
