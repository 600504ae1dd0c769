#pragma once

#include "dsp/Modes.h"

#include <cstdint>

// The switch fade of the settings intake: a change that would click if glided fades
// the output to the dry signal, is applied there, and fades back in.
struct SwitchFade
{
    SwitchPhase state = SwitchPhase::idle;
    float gain = 1.0f; // of the processed signal against the dry one
    int32_t holdCounter = 0; // samples faded out, or held at the dry signal
};
