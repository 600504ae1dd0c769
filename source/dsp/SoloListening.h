#pragma once

#include "dsp/BiquadSection.h"
#include "dsp/EqSettings.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Solo listening: which bands are heard alone, the fades into, out of and between
// selections, and the filters and rings the soloed bands are heard through. The
// engine's chain and FIR path mix its output in.
class SoloListening
{
public:
    // The FIR path's per-band delay rings: the longest FIR latency and one.
    static constexpr int kRingSize = 4353;

    // Follows the bands soloed in the settings in force. A LOW PASS / HIGH PASS band
    // that starts to be heard alone takes over the chain's running states, so its solo
    // signal starts without a warm-up.
    void update (const EqSettings& settings, const BiquadSection (&bandSections)[2][3][3]) noexcept;
    // One sample of the running fade, 15 ms long at this rate.
    void advanceFade (double processingRate) noexcept;
    // The selection of these settings heard at once, without a fade.
    void startAt (const EqSettings& settings) noexcept;
    // Nothing heard alone, every filter and ring from rest.
    void reset() noexcept;

    SoloPhase phase() const noexcept { return state; }
    // Whether a fade into, out of or between selections runs.
    bool isFading() const noexcept { return state == SoloPhase::fading || state == SoloPhase::crossfading; }
    // Whether the running fade goes back to the mix.
    bool fadingToMix() const noexcept { return state == SoloPhase::fading && fadeTarget <= 0.5f; }
    float fadeLevel() const noexcept { return fade; }
    // Bands heard alone (bit k for band k), and the bands faded from.
    int32_t selection() const noexcept { return mask; }
    int32_t previousSelection() const noexcept { return prevMask; }
    // The bands whose sound the output still carries: the selection, and while
    // fading also the one faded from.
    int32_t audibleBands() const noexcept
    {
        return state == SoloPhase::off ? 0 : (mask | (state == SoloPhase::listening ? 0 : prevMask));
    }

    // One sample of a band heard alone: its band-pass cascade at `bandGain`, or for
    // a LOW PASS / HIGH PASS band its own copy of the chain's sections.
    float bandOutput (int channel, int band, BandShape shape, float bandGain, float x) noexcept
    {
        if (isPassShape (shape))
        {
            for (auto& s : passSections[channel][band])
                if (! s.isIdentity())
                    x = s.processSample (x);
            return x;
        }
        for (auto& s : sections[channel][band])
            x = s.processSample (x);
        return x * bandGain;
    }
    // One sample through a band's band-pass cascade alone.
    float bandPass (int channel, int band, float x) noexcept
    {
        for (auto& s : sections[channel][band])
            x = s.processSample (x);
        return x;
    }

    // What the designer writes: each band's band-pass, and its copies of the chain's sections.
    void setBandPassCoefficients (int band, const BiquadSection& design) noexcept
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < 4; ++k)
                sections[ch][band][k].copyCoefficientsFrom (design);
    }
    void setPassCoefficients (int band, const BiquadSection (&design)[3], int first, int count) noexcept
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int k = first; k < first + count; ++k)
                passSections[ch][band][k].copyCoefficientsFrom (design[k]);
    }

    // The states in the other coding, and non-finite ones from rest.
    void convertCoding (bool toMidSide) noexcept;
    void clearNonFiniteStates() noexcept;
    // The copies of the chain's sections from rest, as the chain starts afresh.
    void clearPassStates() noexcept;

    // The FIR path's per-band delay lines.
    void prepareRings (size_t length);
    bool ringsEmpty() const noexcept { return rings[0][0].empty(); }
    void clearRings() noexcept;
    float& ringAt (int channel, int band, size_t slot) noexcept { return rings[channel][band][slot]; }
    int32_t ringPosition() const noexcept { return ringPos; }
    void advanceRing (int32_t length) noexcept { ringPos = (ringPos + 1) % length; }

private:
    friend class EqDspProbe;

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
