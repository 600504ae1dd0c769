#include "dsp/OnOffFades.h"

#include <algorithm>
#include <cmath>
#include <iterator>

void OnOffFades::endAt (const EqSettings& t) noexcept
{
    for (int b = 0; b < 3; ++b)
        band[b] = t.bands[b].on ? 1.0f : 0.0f;
    hpf = t.hpfOn ? 1.0f : 0.0f;
    lpf = t.lpfOn ? 1.0f : 0.0f;
    std::fill (std::begin (hold), std::end (hold), 0);
}

void OnOffFades::step (FadeSlot slot, bool on, float step) noexcept
{
    float& fade = at (slot);
    int32_t& held = holdOf (slot);
    if (on)
    {
        held = 0;
        if (fade < 1.0f)
            fade = std::fmin (fade + step, 1.0f);
        else if (fade > 1.0f)
            fade = std::fmax (fade - step, 1.0f);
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
        fade = std::fmin (fade + step, 0.0f);
    else if (fade > 0.0f)
        fade = std::fmax (fade - step, 0.0f);

    if (wasAbove && fade <= 0.0f)
    {
        fade = 0.01f;
        held = 75;
    }
}
