#include "dsp/EqDsp.h"
#include "dsp/RenderWorkspace.h"
#include "dsp/Saturation.h"

// One host block: pending switch and convolver priming, oversampling, the core,
// the FIR modes' saturation stage, output gain, then the output stage.
//
// The output stage pads the processed path to the fixed latency and mixes it with
// the dry signal taken exactly kFixedLatency samples back. Every processed sample
// carries the engine latency it was made with and its switch-fade gain through the
// pad, so a change of engine latency moves the pad tap without replaying or dropping
// audio: a processed sample that does not line up under the tap in force is not
// mixed in, and a latency change is only applied once the switch fade has held the
// processed path silent for long enough.

namespace
{
constexpr int kMaxSegment = 4096;

// A non-finite sample from the host is taken as silence before anything hears it:
// then no recursive state (the oversamplers' filters included) can keep it, and
// nothing non-finite reaches the output.
void silenceNonFinite (float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = std::isfinite (samples[i]) ? samples[i] : 0.0f;
}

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
} // namespace

//==============================================================================
void EqDsp::process (juce::AudioBuffer<float>& buffer)
{
    const int total = buffer.getNumSamples();
    const int chans = juce::jmin (buffer.getNumChannels(), 2);
    if (total <= 0 || chans <= 0 || work == nullptr)
        return;

    juce::ScopedNoDenormals noDenormals;

    // Long host blocks run as segments, so that the dry history is never overwritten
    // before the output stage has read it.
    for (int offset = 0; offset < total; offset += kMaxSegment)
    {
        const int n = juce::jmin (kMaxSegment, total - offset);
        float* channels[2] = { buffer.getWritePointer (0, offset), chans > 1 ? buffer.getWritePointer (1, offset) : nullptr };
        juce::AudioBuffer<float> segment (channels, chans, n);
        processSegment (segment);
    }
}

void EqDsp::processSegment (juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    const int ch = juce::jmin (buffer.getNumChannels(), 2);
    auto& w = *work;
    const double fs = hostRate();
    const double fs1 = std::max (fs, 1.0);
    const float s15 = (float) (1.0 / (0.015 * fs1));

    for (int c = 0; c < ch; ++c)
        silenceNonFinite (buffer.getWritePointer (c), n);

    for (int c = 0; c < 2; ++c)
    {
        if (dryRings[c].size() != (size_t) kDryRingSize)
            dryRings[c].assign ((size_t) kDryRingSize, 0.0f);
        if (padRings[c].size() != (size_t) kPadRingSize)
            padRings[c].assign ((size_t) kPadRingSize, 0.0f);
    }

    // First block after prepare or reset: the padded path starts lined up.
    if (! outputStageStarted)
    {
        // The oversamplers and the FIR the first block runs are the ones for the settings
        // in force, not the ones left from before the preparation or the first parameter
        // read; the output stage then starts lined up with their latency.
        // A rebuild has designed them already.
        const bool rebuilt = rebuildOversamplerIfNeeded();
        if (! rebuilt && parametersRead && targetSettings.phaseMode != PhaseMode::minimum)
        {
            refreshCoefficientsForFir();
            rebuildFirIfNeeded (true);
        }

        const int latency = juce::jlimit (0, kFixedLatency, engineLatency.load());
        std::fill (w.gainRing.begin(), w.gainRing.end(), 1.0f);
        std::fill (w.latencyRing.begin(), w.latencyRing.end(), latency);
        w.ringBacklog = 0;
        w.padTap = kFixedLatency - latency;
        w.padTapPending = -1;
        w.lastLatency = latency;
        w.bypassWarmup = 0;
        w.switchWarmup = 0;
        w.steadyRun = 0;
        outputStageStarted = true;
    }

    // Bypass in the FIR modes: the FIR turns into a pure delay and the saturation stage
    // stops only once the bypass mix has reached 1; both come back before the mix
    // leaves 1 again.
    if (targetSettings.phaseMode != PhaseMode::minimum)
    {
        if (targetSettings.bypass && bypassMix >= 1.0f && ! fir.isBypassed())
        {
            fir.setBypassed (true);
            rebuildFirIfNeeded (false);
        }
        else if (! targetSettings.bypass && fir.isBypassed())
        {
            fir.setBypassed (false);
            rebuildFirIfNeeded (false);
            if (oversamplers.outer() != nullptr)
            {
                oversamplers.reset();
                // The oversampling filters start from silence: keep the dry signal
                // until they have filled.
                w.bypassWarmup = 2 * (int) std::ceil (oversamplers.outer()->getLatencyInSamples()) + 64;
            }
            iir.clearSaturation();
        }
    }
    else if (fir.isBypassed())
    {
        fir.setBypassed (false);
    }

    // 1. A held switch is applied once the output has been at the dry signal for long
    // enough: a longer engine latency needs that much silence of the processed path
    // behind it, since the pad tap then skips ahead by the difference.
    if (switchFade.state == SwitchPhase::atDry && hasPending)
    {
        const int newLatency = predictEngineLatency (pendingSettings.phaseMode, pendingSettings.osFactor);
        const int needed = std::max (0, newLatency - engineLatency.load());
        if (switchFade.holdCounter >= needed)
            applyPendingSwitch();
    }

    // The input goes into the dry history now; the write position moves on at the end.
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

    rebuildOversamplerIfNeeded();
    const auto& T = targetSettings;

    // Chunks through the core.
    for (int offset = 0; offset < n;)
    {
        const int len = std::min (n - offset, std::max (maxBlockSize, 1));
        float* ptrs[2] = { buffer.getWritePointer (0, offset), ch > 1 ? buffer.getWritePointer (1, offset) : nullptr };
        juce::dsp::AudioBlock<float> view (ptrs, (size_t) ch, (size_t) len);
        auto* oversampler = oversamplers.outer();
        auto* nestedOversampler = oversamplers.nested();
        const bool oversampled = oversamplers.selectedFactor() != OsFactor::off && oversampler != nullptr;

        if (T.phaseMode == PhaseMode::minimum)
        {
            if (oversampled)
            {
                auto up = oversampler->processSamplesUp (view);
                if (nestedOversampler != nullptr)
                {
                    auto top = nestedOversampler->processSamplesUp (up);
                    processOsBlock (top, (int) top.getNumSamples());
                    nestedOversampler->processSamplesDown (up);
                }
                else
                {
                    processOsBlock (up, (int) up.getNumSamples());
                }
                oversampler->processSamplesDown (view);
            }
            else
            {
                processOsBlock (view, len);
            }
        }
        else
        {
            processOsBlock (view, len);

            if (! fir.isBypassed())
            {
                if (oversampled)
                {
                    auto up = oversampler->processSamplesUp (view);
                    auto runSaturation = [this] (juce::dsp::AudioBlock<float>& b) {
                        const float pole = iir.osDcBlockPole();
                        for (size_t c = 0; c < std::min<size_t> (b.getNumChannels(), 2); ++c)
                            iir.saturate ((int) c, b.getChannelPointer (c), (int) b.getNumSamples(), pole);
                    };
                    if (nestedOversampler != nullptr)
                    {
                        auto top = nestedOversampler->processSamplesUp (up);
                        runSaturation (top);
                        nestedOversampler->processSamplesDown (up);
                    }
                    else
                    {
                        runSaturation (up);
                    }
                    oversampler->processSamplesDown (view);
                }
                else if (iir.saturating())
                {
                    for (int c = 0; c < ch; ++c)
                        iir.saturate (c, view.getChannelPointer ((size_t) c), len, iir.dcBlockPole());
                }
                else
                {
                    iir.clearSaturation();
                }
            }
        }
        offset += len;
    }

    // Output gain, a slope of 1.0 per 5 ms toward the target.
    const float targetGain = std::pow (10.0f, (T.outputGain + (T.agc ? T.agcTrim : 0.0f)) / 20.0f);
    if (! (std::abs (targetGain - 1.0f) < 0.0001f && std::abs (currentOutputGain - 1.0f) < 0.0001f))
    {
        const float step = (float) (1.0 / (0.005 * fs1));
        float* l = buffer.getWritePointer (0);
        float* r = ch > 1 ? buffer.getWritePointer (1) : nullptr;
        for (int i = 0; i < n; ++i)
        {
            if (currentOutputGain < targetGain)
                currentOutputGain = std::min (currentOutputGain + step, targetGain);
            else if (currentOutputGain > targetGain)
                currentOutputGain = std::max (currentOutputGain - step, targetGain);
            if (currentOutputGain != 1.0f)
            {
                l[i] *= currentOutputGain;
                if (r != nullptr)
                    r[i] *= currentOutputGain;
            }
        }
    }

    runOutputStage (buffer, s15, fs1);
}

void EqDsp::applyPendingSwitch()
{
    const int latencyBefore = engineLatency.load();
    const OsFactor factorBefore = oversamplers.selectedFactor();
    auto& T = targetSettings;
    const PhaseMode oldMode = T.phaseMode;
    const bool structural = structuralChange (pendingSettings, T);

    T = pendingSettings;
    hasPending = false;
    setSaturationForType (T.type);

    for (int k = 0; k < 3; ++k)
    {
        smoothedSettings.bands[k].gain = T.bands[k].gain;
        smoothedSettings.bands[k].freq = T.bands[k].freq;
        smoothedSettings.bands[k].q = T.bands[k].q;
        smoothedSettings.bands[k].cut = T.bands[k].cut;
    }
    smoothedSettings.hpfFreq = T.hpfFreq;
    smoothedSettings.hpfQ = T.hpfQ;
    smoothedSettings.lpfFreq = T.lpfFreq;
    smoothedSettings.lpfQ = T.lpfQ;

    // A new oversampling factor is built here, while the output is at the dry signal,
    // so the engine latency changes at this block's first sample together with the rest.
    rebuildOversamplerIfNeeded();
    refreshCoefficientsForFir();

    const bool modeChanged = T.phaseMode != oldMode;
    if (structural && ! modeChanged)
        rebuildFirIfNeeded (true);

    if (T.phaseMode != PhaseMode::minimum && modeChanged)
        fir.primeConvolvers (DryHistory { dryRings, kDryRingSize, dryWritePos }, numChannels > 1 && midSideNeeded());

    // Back in MINIMUM the chain's states are from whatever it ran last, long ago: start
    // it from rest instead of ringing that out under the fade-in.
    if (T.phaseMode == PhaseMode::minimum && modeChanged)
    {
        iir.clearStates();
        solo.clearPassStates();
    }

    if (engineLatency.load() != latencyBefore || oversamplers.selectedFactor() != factorBefore)
    {
        const auto* oversampler = oversamplers.outer();
        const double osLatency = oversampler != nullptr ? (double) oversampler->getLatencyInSamples() : 0.0;
        work->switchWarmup = 2 * (int) std::ceil (osLatency) + 64;
    }
}

void EqDsp::runOutputStage (juce::AudioBuffer<float>& buffer, float s15, double fs1)
{
    auto& w = *work;
    const auto& T = targetSettings;
    const int n = buffer.getNumSamples();
    const int ch = juce::jmin (buffer.getNumChannels(), 2);
    const int latency = juce::jlimit (0, kFixedLatency, engineLatency.load());

    // A new engine latency took effect at this block's first sample. The tap moves when
    // the old latency's samples run out (shorter pad) or the new one's arrive (longer pad).
    if (latency != w.lastLatency)
    {
        const int newTap = kFixedLatency - latency;
        w.padTapPending = newTap;
        w.padTapSwitchAt = w.sampleClock + std::min (w.padTap, newTap);
        w.lastLatency = latency;
    }
    if (w.analyserMono.size() < (size_t) n)
        w.analyserMono.resize ((size_t) n);

    const int holdLimit = (int) (0.05 * fs1);
    float* data[2] = { buffer.getWritePointer (0), ch > 1 ? buffer.getWritePointer (1) : nullptr };
    const float bypassTarget = T.bypass ? 1.0f : 0.0f;
    const float deltaTarget = T.delta ? 1.0f : 0.0f;

    // Settled: no fade, no bypass or delta, one latency for as long as the pad reaches
    // back. The output is then the padded processed signal and nothing else.
    const bool steady = switchFade.state == SwitchPhase::idle && ! hasPending && switchFade.gain >= 1.0f && bypassMix == 0.0f
                        && bypassTarget == 0.0f && deltaMix == 0.0f && deltaTarget == 0.0f
                        && w.bypassWarmup == 0 && w.padTapPending < 0;
    if (steady && w.steadyRun >= w.padTap)
    {
        float* mono = w.analyserMono.data();
        if (ch > 1)
            for (int i = 0; i < n; ++i)
                mono[i] = (data[0][i] + data[1][i]) * 0.5f;
        else
            std::copy (data[0], data[0] + n, mono);
        // The switch gain (1) and latency of these samples go into their rings only
        // when the output stage next leaves this path; until then nothing reads them.
        w.ringBacklog = std::min (w.ringBacklog + n, kPadRingSize);
        w.backlogLatency = latency;

        // Sample by sample, each goes into the pad before the one a tap behind comes
        // out. Runs no longer than the tap (nor than the rest of the ring) read no
        // place they write, so each run can go in whole and then come out whole.
        const int tap = w.padTap;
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
        w.steadyRun += n;
        finishOutputStage (n);
        return;
    }
    w.steadyRun = steady ? w.steadyRun + n : 0;
    if (w.ringBacklog > 0)
    {
        forEachRingPiece (padWritePos - w.ringBacklog + kPadRingSize, w.ringBacklog, kPadRingSize, [&] (int at, int, int count) {
            std::fill (w.gainRing.begin() + at, w.gainRing.begin() + at + count, 1.0f);
            std::fill (w.latencyRing.begin() + at, w.latencyRing.begin() + at + count, w.backlogLatency);
        });
        w.ringBacklog = 0;
    }

    for (int i = 0; i < n; ++i)
    {
        if (w.bypassWarmup > 0)
        {
            --w.bypassWarmup;
            bypassMix = 1.0f;
        }
        else if (bypassMix < bypassTarget)
            bypassMix = std::min (bypassMix + s15, bypassTarget);
        else if (bypassMix > bypassTarget)
            bypassMix = std::max (bypassMix - s15, bypassTarget);
        if (deltaMix < deltaTarget)
            deltaMix = std::min (deltaMix + s15, deltaTarget);
        else if (deltaMix > deltaTarget)
            deltaMix = std::max (deltaMix - s15, deltaTarget);

        const float b = bypassMix, d = deltaMix, g = switchFade.gain;
        const int pos = (padWritePos + i) & (kPadRingSize - 1);
        const int dryPos = (dryWritePos + i) & (kDryRingSize - 1);

        if (w.padTapPending >= 0 && w.sampleClock + i >= w.padTapSwitchAt)
        {
            w.padTap = w.padTapPending;
            w.padTapPending = -1;
        }

        w.gainRing[(size_t) pos] = g;
        w.latencyRing[(size_t) pos] = latency;
        const int readPos = (pos - w.padTap) & (kPadRingSize - 1);
        const bool lined = w.latencyRing[(size_t) readPos] + w.padTap == kFixedLatency;
        const float gp = lined ? w.gainRing[(size_t) readPos] : 0.0f;

        // Delta and the switch fade against the dry signal; base is where a switch fades to.
        auto mix = [d] (float p, float x, float gain) {
            const float m = p - d * x;
            const float base = (1.0f - d) * x;
            return gain < 1.0f ? base + gain * (m - base) : m;
        };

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
            mono += mix (pb, xe, g);

            const float x = dryRings[c][(size_t) ((dryPos - kFixedLatency) & (kDryRingSize - 1))];
            data[c][i] = mix (padRings[c][(size_t) readPos], x, gp);
        }
        w.analyserMono[(size_t) i] = ch > 1 ? mono * 0.5f : mono;

        // Switch fade. A held record keeps the processed path silent until it is applied.
        if (switchFade.state == SwitchPhase::fadingOut)
        {
            switchFade.gain = std::max (g - s15, 0.0f);
            const int before = switchFade.holdCounter++;
            if (before >= holdLimit || switchFade.gain <= 0.0f)
            {
                switchFade.state = SwitchPhase::atDry;
                switchFade.gain = 0.0f;
                switchFade.holdCounter = 0;
            }
        }
        else if (switchFade.state == SwitchPhase::atDry)
        {
            if (hasPending)
            {
                switchFade.gain = 0.0f;
                ++switchFade.holdCounter;
            }
            else if (w.switchWarmup > 0)
            {
                // A new engine latency or new oversamplers: their first samples still
                // carry the filters' fill from before.
                --w.switchWarmup;
            }
            else
            {
                switchFade.gain = std::min (g + s15, 1.0f);
                if (switchFade.gain >= 1.0f)
                {
                    switchFade.state = SwitchPhase::idle;
                    switchFade.gain = 1.0f;
                }
            }
        }
    }

    finishOutputStage (n);
}

void EqDsp::finishOutputStage (int n)
{
    auto& w = *work;
    dryWritePos = (dryWritePos + n) & (kDryRingSize - 1);
    padWritePos = (padWritePos + n) & (kPadRingSize - 1);
    w.sampleClock += n;

    float* monoChannel[1] = { w.analyserMono.data() };
    juce::AudioBuffer<float> analyserView (monoChannel, 1, n);
    feedAnalyzer (analyserView);
}
