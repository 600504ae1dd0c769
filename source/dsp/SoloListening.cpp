/*
 * Tracks which bands are heard alone as a bit mask and fades the output into, out of and between
 * selections. update reacts to the settings in force, advanceFade moves the fade one sample and
 * settles the state, and startAt or reset jump straight to a state. The band-pass cascades, the
 * pass-shape copies of the chain's sections and the FIR path's delay rings live here too, with
 * helpers that convert, clear or zero their states.
 */
#include "dsp/SoloListening.h"
#include "dsp/StateCoding.h"

#include <algorithm>

namespace
{
// Bit k is set when band k is soloed: bands 0 and 2 soloed give 1 | 4 = 5.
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

    // While a fade or crossfade runs, no branch below matches, so a change of solo is only taken
    // up by a later call once the fade has settled to listening or off.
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
    // Example: band 0 was heard (listenedBefore 1) and bands 0 and 1 now are (mask 3), so entering
    // is 3 & ~1 = 2 and only band 1 takes over states; fading out leaves mask 0, so nothing
    // enters.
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
    // The rate is floored at 1 so the step stays finite. At 48000 Hz the step is 1 / 720, so a
    // full fade takes 720 samples.
    const double fs = processingRate > 1.0 ? processingRate : 1.0;
    const float step = static_cast<float> (1.0 / (fs * 0.015));
    if (fade < fadeTarget)
        fade = std::min (fade + step, fadeTarget);
    else if (fade > fadeTarget)
        fade = std::max (fade - step, fadeTarget);
    // The exact comparison holds because the step above is clamped to the target. The target then
    // picks listening or off.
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

void SoloListening::reset() noexcept
{
    for (int c = 0; c < 2; ++c)
        for (int b = 0; b < 3; ++b)
        {
            for (auto& s : sections[c][b])
                s.clearState();
            for (auto& s : passSections[c][b])
                s.clearState();
        }
    clearRings();
    fade = fadeTarget = 0.0f;
    state = SoloPhase::off;
    mask = prevMask = 0;
}

void SoloListening::convertCoding (bool toMidSide) noexcept
{
    for (int b = 0; b < 3; ++b)
    {
        for (int k = 0; k < 3; ++k)
            convertStateCoding (passSections[0][b][k], passSections[1][b][k], toMidSide);
        for (int k = 0; k < 4; ++k)
            convertStateCoding (sections[0][b][k], sections[1][b][k], toMidSide);
    }
}

void SoloListening::clearNonFiniteStates() noexcept
{
    for (int c = 0; c < 2; ++c)
        for (int b = 0; b < 3; ++b)
        {
            for (auto& s : passSections[c][b])
                clearIfNonFinite (s);
            for (auto& s : sections[c][b])
                clearIfNonFinite (s);
        }
}

void SoloListening::clearPassStates() noexcept
{
    for (auto& channel : passSections)
        for (auto& band : channel)
            for (auto& s : band)
                s.clearState();
}

void SoloListening::prepareRings (size_t length)
{
    for (auto& channelRings : rings)
        for (auto& ring : channelRings)
            ring.assign (length, 0.0f);
    ringPos = 0;
}

// Zeroes the rings in place and keeps their length, unlike prepareRings, which reassigns them.
void SoloListening::clearRings() noexcept
{
    for (auto& channelRings : rings)
        for (auto& ring : channelRings)
            std::fill (ring.begin(), ring.end(), 0.0f);
    ringPos = 0;
}
