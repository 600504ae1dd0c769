#include "dsp/EqDsp.h"
#include "dsp/Saturation.h"

// One host block, in segments: the output stage lines up, the FIR modes follow the
// bypass, a held switch is applied when due, then the dry history, the core (with the
// FIR modes' saturation stage), the output gain and the output stage.

namespace
{
// A non-finite sample from the host is taken as silence before anything hears it:
// then no recursive state (the oversamplers' filters included) can keep it, and
// nothing non-finite reaches the output.
void silenceNonFinite (float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = std::isfinite (samples[i]) ? samples[i] : 0.0f;
}
} // namespace

//==============================================================================
void EqDsp::process (juce::AudioBuffer<float>& buffer)
{
    const int total = buffer.getNumSamples();
    const int chans = juce::jmin (buffer.getNumChannels(), 2);
    if (total <= 0 || chans <= 0)
        return;

    juce::ScopedNoDenormals noDenormals;

    // Long host blocks run as segments, so that the dry history is never overwritten
    // before the output stage has read it.
    for (int offset = 0; offset < total; offset += OutputStage::kMaxBlock)
    {
        const int n = juce::jmin (OutputStage::kMaxBlock, total - offset);
        float* channels[2] = { buffer.getWritePointer (0, offset), chans > 1 ? buffer.getWritePointer (1, offset) : nullptr };
        juce::AudioBuffer<float> segment (channels, chans, n);
        processSegment (segment);
    }
}

void EqDsp::processSegment (juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    const int ch = juce::jmin (buffer.getNumChannels(), 2);
    const double rate = std::max (hostRate(), 1.0);
    // The bypass, delta and switch fades take 15 ms.
    const float rampStep = (float) (1.0 / (0.015 * rate));

    for (int c = 0; c < ch; ++c)
        silenceNonFinite (buffer.getWritePointer (c), n);

    output.ensureRings();
    startOutputStageIfNeeded();
    followFirBypass();
    applyPendingSwitchWhenDue();
    output.writeDry (buffer);
    rebuildOversamplerIfNeeded();
    runCore (buffer);
    output.applyOutputGain (buffer, intake.target(), rate);
    runOutputStage (buffer, rampStep, rate);
}

void EqDsp::startOutputStageIfNeeded()
{
    // First block after prepare or reset: the padded path starts lined up.
    if (output.isStarted())
        return;

    // The oversamplers and the FIR the first block runs are the ones for the settings
    // in force, not the ones left from before the preparation or the first parameter
    // read; the output stage then starts lined up with their latency.
    // A rebuild has designed them already.
    const bool rebuilt = rebuildOversamplerIfNeeded();
    if (! rebuilt && intake.hasRead() && intake.target().phaseMode != PhaseMode::minimum)
    {
        refreshCoefficientsForFir();
        rebuildFirIfNeeded (true);
    }

    output.start (juce::jlimit (0, kFixedLatency, engineLatency.load()));
    bypassWarmup = 0;
    switchWarmup = 0;
}

void EqDsp::followFirBypass()
{
    // Bypass in the FIR modes: the FIR turns into a pure delay and the saturation stage
    // stops only once the bypass mix has reached 1; both come back before the mix
    // leaves 1 again.
    const auto& T = intake.target();
    if (T.phaseMode == PhaseMode::minimum)
    {
        fir.setBypassed (false);
        return;
    }

    if (T.bypass && output.bypassLevel() >= 1.0f && ! fir.isBypassed())
    {
        fir.setBypassed (true);
        rebuildFirIfNeeded (false);
    }
    else if (! T.bypass && fir.isBypassed())
    {
        fir.setBypassed (false);
        rebuildFirIfNeeded (false);
        if (oversamplers.outer() != nullptr)
        {
            oversamplers.reset();
            // The oversampling filters start from silence: keep the dry signal
            // until they have filled.
            bypassWarmup = oversamplers.refillSamples();
        }
        iir.clearSaturation();
    }
}

void EqDsp::applyPendingSwitchWhenDue()
{
    // A held switch is applied once the output has been at the dry signal for long
    // enough: a longer engine latency needs that much silence of the processed path
    // behind it, since the pad tap then skips ahead by the difference.
    if (! intake.pendingAtDry())
        return;
    const auto& pending = intake.pending();
    const int newLatency = predictEngineLatency (pending.phaseMode, pending.osFactor);
    const int needed = std::max (0, newLatency - engineLatency.load());
    if (intake.pendingHeldFor (needed))
        applyPendingSwitch();
}

void EqDsp::runCore (juce::AudioBuffer<float>& buffer)
{
    // Chunks of at most the prepared block size through the core.
    const int n = buffer.getNumSamples();
    const int ch = juce::jmin (buffer.getNumChannels(), 2);
    for (int offset = 0; offset < n;)
    {
        const int len = std::min (n - offset, std::max (maxBlockSize, 1));
        float* ptrs[2] = { buffer.getWritePointer (0, offset), ch > 1 ? buffer.getWritePointer (1, offset) : nullptr };
        juce::dsp::AudioBlock<float> view (ptrs, (size_t) ch, (size_t) len);

        if (intake.target().phaseMode == PhaseMode::minimum)
        {
            runMinimumPhaseChunk (view, len);
        }
        else
        {
            processOsBlock (view, len);
            if (! fir.isBypassed())
                runFirSaturation (view, len);
        }
        offset += len;
    }
}

void EqDsp::runMinimumPhaseChunk (juce::dsp::AudioBlock<float>& view, int len)
{
    // The whole IIR chain runs at the oversampled rate.
    if (! oversamplers.oversampling())
    {
        processOsBlock (view, len);
        return;
    }

    oversamplers.runOversampled (view, [this] (juce::dsp::AudioBlock<float>& b) { processOsBlock (b, (int) b.getNumSamples()); });
}

void EqDsp::runFirSaturation (juce::dsp::AudioBlock<float>& view, int len)
{
    // In the FIR modes only the saturation stage runs oversampled.
    const int ch = (int) view.getNumChannels();
    if (oversamplers.oversampling())
    {
        oversamplers.runOversampled (view, [this] (juce::dsp::AudioBlock<float>& b) {
            const float pole = iir.osDcBlockPole();
            for (size_t c = 0; c < std::min<size_t> (b.getNumChannels(), 2); ++c)
                iir.saturate ((int) c, b.getChannelPointer (c), (int) b.getNumSamples(), pole);
        });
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

void EqDsp::applyPendingSwitch()
{
    const int latencyBefore = engineLatency.load();
    const OsFactor factorBefore = oversamplers.selectedFactor();
    const auto applied = intake.applyPending();
    const auto& T = intake.target();
    setSaturationForType (T.type);

    // A new oversampling factor is built here, while the output is at the dry signal,
    // so the engine latency changes at this block's first sample together with the rest.
    rebuildOversamplerIfNeeded();
    refreshCoefficientsForFir();

    const bool modeChanged = T.phaseMode != applied.phaseModeBefore;
    if (applied.structural && ! modeChanged)
        rebuildFirIfNeeded (true);

    if (T.phaseMode != PhaseMode::minimum && modeChanged)
        fir.primeConvolvers (output.dryHistory(), numChannels > 1 && midSideNeeded());

    // Back in MINIMUM the chain's states are from whatever it ran last, long ago: start
    // it from rest instead of ringing that out under the fade-in.
    if (T.phaseMode == PhaseMode::minimum && modeChanged)
    {
        iir.clearStates();
        solo.clearPassStates();
    }

    if (engineLatency.load() != latencyBefore || oversamplers.selectedFactor() != factorBefore)
        switchWarmup = oversamplers.refillSamples();
}

void EqDsp::runOutputStage (juce::AudioBuffer<float>& buffer, float rampStep, double rate)
{
    const OutputStage::Block block { intake.target(),
                                     intake.fade(),
                                     intake.holdsPending(),
                                     juce::jlimit (0, kFixedLatency, engineLatency.load()),
                                     bypassWarmup,
                                     switchWarmup,
                                     rampStep,
                                     rate };
    float* mono[1] = { output.run (buffer, block) };
    juce::AudioBuffer<float> analyserView (mono, 1, buffer.getNumSamples());
    feedAnalyzer (analyserView);
}
