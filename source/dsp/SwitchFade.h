#pragma once

#include "dsp/Modes.h"

#include <algorithm>
#include <cstdint>

// The switch fade of the settings intake: a change that would click if glided fades
// the output to the dry signal, is applied there, and fades back in.
class SwitchFade
{
public:
    SwitchPhase phase() const noexcept { return state; }
    // The processed signal's share against the dry one.
    float processedGain() const noexcept { return gain; }
    // At rest with the processed signal fully in.
    bool isSettled() const noexcept { return state == SwitchPhase::idle && gain >= 1.0f; }
    // At the dry signal for at least this many samples.
    bool heldAtDryFor (int samples) const noexcept { return state == SwitchPhase::atDry && holdCounter >= samples; }

    void reset() noexcept
    {
        state = SwitchPhase::idle;
        gain = 1.0f;
        holdCounter = 0;
    }

    // A new record is held: fade out, unless already fading out or at the dry signal
    // with the held record about to be applied.
    void startFadeOut (bool appliesThisBlock) noexcept
    {
        if (state == SwitchPhase::fadingOut || appliesThisBlock)
            return;
        state = SwitchPhase::fadingOut;
        holdCounter = 0;
    }

    // One sample. rampStep: gain per sample; holdLimit: the longest fade-out before the
    // dry signal is taken anyway; holding: a record waits to be applied, which keeps the
    // processed path silent; warmup: samples still to wait at the dry signal before
    // fading back in.
    void step (float rampStep, int holdLimit, bool holding, int& warmup) noexcept
    {
        if (state == SwitchPhase::fadingOut)
        {
            gain = std::max (gain - rampStep, 0.0f);
            const int before = holdCounter++;
            if (before >= holdLimit || gain <= 0.0f)
            {
                state = SwitchPhase::atDry;
                gain = 0.0f;
                holdCounter = 0;
            }
        }
        else if (state == SwitchPhase::atDry)
        {
            if (holding)
            {
                gain = 0.0f;
                ++holdCounter;
            }
            else if (warmup > 0)
            {
                // A new engine latency or new oversamplers: their first samples still
                // carry the filters' fill from before.
                --warmup;
            }
            else
            {
                gain = std::min (gain + rampStep, 1.0f);
                if (gain >= 1.0f)
                {
                    state = SwitchPhase::idle;
                    gain = 1.0f;
                }
            }
        }
    }

private:
    friend class EqDspProbe;

    SwitchPhase state = SwitchPhase::idle;
    float gain = 1.0f; // of the processed signal against the dry one
    int32_t holdCounter = 0; // samples faded out, or held at the dry signal
};
