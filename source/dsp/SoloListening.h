#pragma once

#include "dsp/BiquadSection.h"
#include "dsp/EqSettings.h"

#include <cstdint>
#include <vector>

// Solo listening: which bands are heard alone, the fades into, out of and between
// selections, and the filters and rings the soloed bands are heard through. The
// engine's chain and FIR path mix its output in.
struct SoloListening
{
    // Follows the bands soloed in the settings in force. A LOW PASS / HIGH PASS band
    // that starts to be heard alone takes over the chain's running states, so its solo
    // signal starts without a warm-up.
    void update (const EqSettings& settings, const BiquadSection (&bandSections)[2][3][3]) noexcept;
    // One sample of the running fade, 15 ms long at this rate.
    void advanceFade (double processingRate) noexcept;
    // The selection of these settings heard at once, without a fade.
    void startAt (const EqSettings& settings) noexcept;

    SoloPhase state = SoloPhase::off;
    float fade = 0.0f;
    float fadeTarget = 0.0f;
    int32_t mask = 0; // bands heard alone, bit k for band k
    int32_t prevMask = 0; // the bands faded from
    // Each band's band-pass cascade at its own gain.
    BiquadSection sections[2][3][4];
    // A soloed LOW PASS / HIGH PASS band listens through copies of its chain
    // sections with states of their own, so the chain's states are never stepped
    // twice for one sample.
    BiquadSection passSections[2][3][3];
    // The FIR path's per-band delay lines.
    std::vector<float> rings[2][3];
    int32_t ringPos = 0;
};
