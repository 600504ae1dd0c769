#pragma once

#include "dsp/Modes.h"

#include <cstdint>

// The on/off fades of the bands and the HIGH PASS and LOW PASS filters (0..1, a
// little above 0 while a switched-off element holds), and the ticks each still holds.
struct OnOffFades
{
    float band[3] { 1.0f, 1.0f, 1.0f };
    float hpf = 0.0f;
    float lpf = 0.0f;
    int32_t hold[kNumFadeSlots] {};

    float& of (FadeSlot slot) noexcept
    {
        return slot == FadeSlot::hpf ? hpf : (slot == FadeSlot::lpf ? lpf : band[toIndex (slot)]);
    }
    int32_t& holdOf (FadeSlot slot) noexcept { return hold[toIndex (slot)]; }
};
