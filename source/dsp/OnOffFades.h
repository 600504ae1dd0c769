#pragma once

#include "dsp/EqSettings.h"
#include "dsp/Modes.h"

#include <cmath>
#include <cstdint>

// The on/off fades of the bands and the HIGH PASS and LOW PASS filters (0..1, a
// little above 0 while a switched-off element holds), and the ticks each still holds.
class OnOffFades
{
public:
    // Every fade at its end for these settings, nothing held.
    void endAt (const EqSettings& settings) noexcept;
    // One refresh tick of an element's fade toward on or off, including the short
    // hold at 0.01 before a switched-off element drops out.
    void step (FadeSlot slot, bool on, float amount) noexcept
    {
        float& fade = at (slot);
        int32_t& held = holdOf (slot);
        if (on)
        {
            held = 0;
            if (fade < 1.0f)
                fade = std::fmin (fade + amount, 1.0f);
            else if (fade > 1.0f)
                fade = std::fmax (fade - amount, 1.0f);
            return;
        }

        if (held > 0)
        {
            if (held == 1)
                fade = 0.0f;
            --held;
            return;
        }

        const bool wasAbove = fade > 0.0f;
        if (fade < 0.0f)
            fade = std::fmin (fade + amount, 0.0f);
        else if (fade > 0.0f)
            fade = std::fmax (fade - amount, 0.0f);

        if (wasAbove && fade <= 0.0f)
        {
            fade = 0.01f;
            held = 75;
        }
    }

    float of (FadeSlot slot) const noexcept
    {
        return slot == FadeSlot::hpf ? hpf : (slot == FadeSlot::lpf ? lpf : band[toIndex (slot)]);
    }
    float ofBand (int b) const noexcept { return band[b]; }
    // Whether an element is heard at all.
    bool isLive (FadeSlot slot) const noexcept { return of (slot) > 0.0005f; }

private:
    friend class EqDspProbe;

    float& at (FadeSlot slot) noexcept
    {
        return slot == FadeSlot::hpf ? hpf : (slot == FadeSlot::lpf ? lpf : band[toIndex (slot)]);
    }
    int32_t& holdOf (FadeSlot slot) noexcept { return hold[toIndex (slot)]; }

    float band[3] { 1.0f, 1.0f, 1.0f };
    float hpf = 0.0f;
    float lpf = 0.0f;
    int32_t hold[kNumFadeSlots] {};
};
