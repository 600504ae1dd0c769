/*
 * Sets each band and pass-filter fade straight to 1 or 0 from the settings, with nothing held.
 */
#include "dsp/OnOffFades.h"

#include <algorithm>
#include <iterator>

void OnOffFades::endAt (const EqSettings& t) noexcept
{
    for (int b = 0; b < 3; ++b)
        band[b] = t.bands[b].on ? 1.0f : 0.0f;
    hpf = t.hpfOn ? 1.0f : 0.0f;
    lpf = t.lpfOn ? 1.0f : 0.0f;
    // A stale hold would make a later switch-off jump to zero instead of fading out.
    std::fill (std::begin (hold), std::end (hold), 0);
}
