#include "dsp/EqDsp.h"

#include <algorithm>

// Mid/side coding is kept for as long as anything audible needs it, including an
// element that was switched off but is still fading out, so the coding never
// changes under a sound that depends on it.
bool EqDsp::midSideNeeded() const noexcept
{
    const auto& t = intake.target();
    const bool chainAudible = solo.phase() != SoloPhase::listening;
    const int soloBands = solo.audibleBands();

    for (int b = 0; b < 3; ++b)
    {
        const auto& band = t.bands[b];
        if (band.mode == ChannelMode::stereo || ! (band.on || bandIsLive (b)))
            continue;
        if (chainAudible || (soloBands & (1 << b)) != 0)
            return true;
    }
    return (t.hpfMode != ChannelMode::stereo && (t.hpfOn || fades.isLive (FadeSlot::hpf)))
           || (t.lpfMode != ChannelMode::stereo && (t.lpfOn || fades.isLive (FadeSlot::lpf)));
}

// Re-expresses every IIR and DC-blocker state in the other coding, the solo
// listening's sections with the chain's.
void EqDsp::convertIirCoding (bool toMidSide) noexcept
{
    iir.convertCoding (toMidSide);
    solo.convertCoding (toMidSide);
}

// A non-finite sample from the host would otherwise live on in the recursive
// states and silence the plug-in for good; such states start again from zero.
void EqDsp::clearNonFiniteStates() noexcept
{
    iir.clearNonFiniteStates();
    solo.clearNonFiniteStates();
    dynamics.clearNonFiniteStates();
}

void EqDsp::soloSelection (bool (&cur)[2][3], bool (&prev)[2][3]) const noexcept
{
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 3; ++k)
        {
            const bool base = bandActsOn (k, c) && bandIsLive (k);
            cur[c][k] = base && (solo.selection() & (1 << k)) != 0;
            prev[c][k] = base && (solo.previousSelection() & (1 << k)) != 0;
        }
}

void EqDsp::processOsBlock (juce::dsp::AudioBlock<float>& block, int numSamples)
{
    if (numSamples <= 0 || block.getNumChannels() == 0)
        return;

    const int chans = block.getNumChannels() > 1 ? 2 : 1;
    float* left = block.getChannelPointer (0);
    float* right = chans > 1 ? block.getChannelPointer (1) : nullptr;
    const auto& t = intake.target();

    solo.update (intake.target(), iir.getBandSections());

    bool dynamicsNeeded = false;
    for (const auto& b : t.bands)
        dynamicsNeeded = dynamicsNeeded || (b.on && b.dynOn && ! isPassShape (b.shape));

    const bool midSide = chans > 1 && midSideNeeded();
    const bool minimumPhase = t.phaseMode == PhaseMode::minimum;

    if (! minimumPhase && midSide != fir.isMidSideCoded())
        fir.convertCoding (midSide);
    if (midSide != iir.midSideCoded())
        convertIirCoding (midSide);

    if (midSide)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float m = (left[i] + right[i]) * 0.5f;
            const float s = (left[i] - right[i]) * 0.5f;
            left[i] = m;
            right[i] = s;
        }
    }
    if (dynamicsNeeded)
        dynamics.listenTo (left, right, numSamples, midSide);

    runBandDynamics (dynamicsNeeded ? numSamples : 0);
    if (dynamicsNeeded)
        clearNonFiniteStates(); // before the refresh folds a gain change into the design

    if (minimumPhase)
        processMinPhase (block, numSamples);
    else
        processFir (block, numSamples);

    clearNonFiniteStates();

    if (midSide)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float m = left[i], s = right[i];
            left[i] = m + s;
            right[i] = m - s;
        }
    }
}
