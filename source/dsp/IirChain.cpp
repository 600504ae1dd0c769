/*
 * Keeps the IIR chain's running state across blocks. reset and clearStates zero every section of
 * both channels. convertCoding rewrites each left/right state pair into the other coding so the
 * output carries on. clearNonFiniteStates clears only the sections whose state went non-finite.
 * setSaturationForType picks the saturation amounts from per-type tables.
 */
#include "dsp/IirChain.h"
#include "dsp/StateCoding.h"

#include <algorithm>
#include <iterator>

namespace
{
// Indexed by the console type's index; setSaturationForType reads these only for types from
// digital to api, and any other type gets zero drive and asymmetry.
constexpr float kSatDrive[6] = { 0.0f, 0.25f, 0.35f, 0.10f, 0.08f, 0.13f };
constexpr float kSatAsym[6] = { 0.0f, 0.002f, 0.004f, 0.0001f, 0.0001f, -0.0001f };
} // namespace

void IirChain::reset() noexcept
{
    clearStates();
    iirMsCoded = false;
    std::fill (std::begin (bandLinearGain), std::end (bandLinearGain), 1.0f);
}

void IirChain::clearStates() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        for (auto& section : hpfSections[c])
            section.clearState();
        for (auto& section : lpfSections[c])
            section.clearState();
        for (auto& band : bandSections[c])
            for (auto& section : band)
                section.clearState();
        clearSaturation (c);
    }
}

void IirChain::convertCoding (bool toMidSide) noexcept
{
    for (int k = 0; k < 4; ++k)
    {
        convertStateCoding (hpfSections[0][k], hpfSections[1][k], toMidSide);
        convertStateCoding (lpfSections[0][k], lpfSections[1][k], toMidSide);
    }
    for (int b = 0; b < 3; ++b)
        for (int k = 0; k < 3; ++k)
            convertStateCoding (bandSections[0][b][k], bandSections[1][b][k], toMidSide);
    // The DC blocker's previous input and output are recoded along with the sections, so its state
    // matches the samples it sees next.
    convertStateCoding (dcPrevIn[0], dcPrevIn[1], toMidSide);
    convertStateCoding (dcPrevOut[0], dcPrevOut[1], toMidSide);
    iirMsCoded = toMidSide;
}

void IirChain::clearNonFiniteStates() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        for (auto& s : hpfSections[c])
            clearIfNonFinite (s);
        for (auto& s : lpfSections[c])
            clearIfNonFinite (s);
        for (auto& band : bandSections[c])
            for (auto& s : band)
                clearIfNonFinite (s);
        // A non-finite DC state clears the channel through clearSaturation, as clearStates does.
        if (! (isFiniteState (dcPrevIn[c]) && isFiniteState (dcPrevOut[c])))
            clearSaturation (c);
    }
}

void IirChain::setSaturationForType (ConsoleType type) noexcept
{
    const int i = toIndex (type);
    const bool known = i >= toIndex (ConsoleType::digital) && i <= toIndex (ConsoleType::api);
    satDrive = known ? kSatDrive[i] : 0.0f;
    satAsym = known ? kSatAsym[i] : 0.0f;
}
