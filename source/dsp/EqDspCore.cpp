#include "dsp/EqDsp.h"

#include <algorithm>

// Mid/side coding is kept for as long as anything audible needs it, including an
// element that was switched off but is still fading out, so the coding never
// changes under a sound that depends on it.
bool EqDsp::midSideNeeded() const noexcept
{
    const auto& t = intake.target();
    const bool chainAudible = solo.state != SoloPhase::listening;
    const int soloBands = solo.state == SoloPhase::off ? 0
                                                       : (solo.mask | (solo.state == SoloPhase::listening ? 0 : solo.prevMask));

    for (int b = 0; b < 3; ++b)
    {
        const auto& band = t.bands[b];
        if (band.mode == ChannelMode::stereo || ! (band.on || bandIsLive (b)))
            continue;
        if (chainAudible || (soloBands & (1 << b)) != 0)
            return true;
    }
    return (t.hpfMode != ChannelMode::stereo && (t.hpfOn || fades.hpf > 0.0005f))
           || (t.lpfMode != ChannelMode::stereo && (t.lpfOn || fades.lpf > 0.0005f));
}

// Re-expresses every IIR and DC-blocker state in the other coding. The states are
// linear in the signal, so a chain that runs the same sections on both channels
// carries on as if it had always run in the new coding.
void EqDsp::convertIirCoding (bool toMidSide) noexcept
{
    auto convertPair = [toMidSide] (auto& a, auto& b) {
        const auto x = a, y = b;
        if (toMidSide)
        {
            a = (x + y) * 0.5f;
            b = (x - y) * 0.5f;
        }
        else
        {
            a = x + y;
            b = x - y;
        }
    };
    auto convertSections = [&] (BiquadSection& a, BiquadSection& b) {
        convertPair (a.z1, b.z1);
        convertPair (a.z2, b.z2);
    };

    for (int k = 0; k < 4; ++k)
    {
        convertSections (hpfSections[0][k], hpfSections[1][k]);
        convertSections (lpfSections[0][k], lpfSections[1][k]);
    }
    for (int b = 0; b < 3; ++b)
    {
        for (int k = 0; k < 3; ++k)
        {
            convertSections (bandSections[0][b][k], bandSections[1][b][k]);
            convertSections (solo.passSections[0][b][k], solo.passSections[1][b][k]);
        }
        for (int k = 0; k < 4; ++k)
            convertSections (solo.sections[0][b][k], solo.sections[1][b][k]);
    }
    convertPair (dcPrevIn[0], dcPrevIn[1]);
    convertPair (dcPrevOut[0], dcPrevOut[1]);
    iirMsCoded = toMidSide;
}

// A non-finite sample from the host would otherwise live on in the recursive
// states and silence the plug-in for good; such states start again from zero.
void EqDsp::clearNonFiniteStates() noexcept
{
    auto finite = [] (double v) { return v - v == 0.0; };
    auto check = [&] (BiquadSection& s) {
        if (! (finite (s.z1) && finite (s.z2)))
            s.clearState();
    };
    for (int c = 0; c < 2; ++c)
    {
        for (auto& s : hpfSections[c])
            check (s);
        for (auto& s : lpfSections[c])
            check (s);
        for (int b = 0; b < 3; ++b)
        {
            for (auto& s : bandSections[c][b])
                check (s);
            for (auto& s : solo.passSections[c][b])
                check (s);
            for (auto& s : solo.sections[c][b])
                check (s);
        }
        if (! (finite (dcPrevIn[c]) && finite (dcPrevOut[c])))
            dcPrevIn[c] = dcPrevOut[c] = 0.0f;
    }
    for (int b = 0; b < 3; ++b)
    {
        check (dynamics.detectorSections[b]);
        if (! (finite (dynamics.envelope[b]) && finite (dynamics.gainDb[b])))
        {
            dynamics.envelope[b] = dynamics.gainDb[b] = 0.0f;
            dynamics.detectorSections[b].clearState();
        }
    }
}

void EqDsp::soloSelection (bool (&cur)[2][3], bool (&prev)[2][3]) const noexcept
{
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 3; ++k)
        {
            const bool base = bandActsOn (k, c) && bandIsLive (k);
            cur[c][k] = base && (solo.mask & (1 << k)) != 0;
            prev[c][k] = base && (solo.prevMask & (1 << k)) != 0;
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

    solo.update (intake.target(), bandSections);

    bool dynamicsNeeded = false;
    for (const auto& b : t.bands)
        dynamicsNeeded = dynamicsNeeded || (b.on && b.dynOn && ! isPassShape (b.shape));

    const bool midSide = chans > 1 && midSideNeeded();
    const bool minimumPhase = t.phaseMode == PhaseMode::minimum;

    if (! minimumPhase && midSide != fir.isMidSideCoded())
        fir.convertCoding (midSide);
    if (midSide != iirMsCoded)
        convertIirCoding (midSide);

    if (dynamicsNeeded && dynamics.detectorMid.size() < static_cast<size_t> (numSamples))
    {
        dynamics.detectorMid.resize (static_cast<size_t> (numSamples));
        dynamics.detectorSide.resize (static_cast<size_t> (numSamples));
    }

    if (midSide)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float m = (left[i] + right[i]) * 0.5f;
            const float s = (left[i] - right[i]) * 0.5f;
            left[i] = m;
            right[i] = s;
        }
        if (dynamicsNeeded)
        {
            std::copy (left, left + numSamples, dynamics.detectorMid.begin());
            std::copy (right, right + numSamples, dynamics.detectorSide.begin());
        }
    }
    else if (dynamicsNeeded)
    {
        if (right != nullptr)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                dynamics.detectorMid[(size_t) i] = (left[i] + right[i]) * 0.5f;
                dynamics.detectorSide[(size_t) i] = (left[i] - right[i]) * 0.5f;
            }
        }
        else
        {
            std::copy (left, left + numSamples, dynamics.detectorMid.begin());
            std::fill (dynamics.detectorSide.begin(), dynamics.detectorSide.begin() + numSamples, 0.0f);
        }
    }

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

//==============================================================================
namespace
{
int soloedBands (const EqSettings& t) noexcept
{
    return (t.bands[0].solo ? 1 : 0) | (t.bands[1].solo ? 2 : 0) | (t.bands[2].solo ? 4 : 0);
}
} // namespace

void SoloListening::update (const EqSettings& t, const BiquadSection (&bandSections)[2][3][3]) noexcept
{
    const int selected = soloedBands (t);
    const bool anySolo = selected != 0;
    const int listenedBefore = state == SoloPhase::off ? 0 : mask;

    if (state == SoloPhase::off && anySolo)
    {
        state = SoloPhase::fading;
        fade = 0.0f;
        fadeTarget = 1.0f;
        mask = selected;
    }
    else if (state == SoloPhase::listening && anySolo && selected != mask)
    {
        state = SoloPhase::crossfading;
        prevMask = mask;
        fade = 0.0f;
        fadeTarget = 1.0f;
        mask = selected;
    }
    else if (state == SoloPhase::listening && ! anySolo)
    {
        state = SoloPhase::fading;
        fade = 1.0f;
        fadeTarget = 0.0f;
        prevMask = mask;
        mask = 0;
    }

    // A LOW PASS / HIGH PASS band that starts to be heard alone takes over the
    // chain's running states, so its solo signal starts without a warm-up.
    const int entering = (state == SoloPhase::off ? 0 : mask) & ~listenedBefore;
    for (int k = 0; k < 3; ++k)
    {
        const BandShape shape = t.bands[k].shape;
        if ((entering & (1 << k)) == 0 || ! isPassShape (shape))
            continue;
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < 3; ++j)
            {
                passSections[c][k][j].z1 = bandSections[c][k][j].z1;
                passSections[c][k][j].z2 = bandSections[c][k][j].z2;
            }
    }
}

void SoloListening::advanceFade (double processingRate) noexcept
{
    if (state != SoloPhase::fading && state != SoloPhase::crossfading)
        return;
    const double fs = processingRate > 1.0 ? processingRate : 1.0;
    const float step = static_cast<float> (1.0 / (fs * 0.015));
    if (fade < fadeTarget)
        fade = std::min (fade + step, fadeTarget);
    else if (fade > fadeTarget)
        fade = std::max (fade - step, fadeTarget);
    if (fade == fadeTarget)
        state = fadeTarget > 0.5f ? SoloPhase::listening : SoloPhase::off;
}

void SoloListening::startAt (const EqSettings& t) noexcept
{
    const int selected = soloedBands (t);
    mask = prevMask = selected;
    fade = fadeTarget = selected != 0 ? 1.0f : 0.0f;
    state = selected != 0 ? SoloPhase::listening : SoloPhase::off;
}
