#pragma once

// dsp: the IIR chain: the filter and band sections of the minimum-phase path, each
// band's linear gain, and the console types' saturation with its DC blocker.

#include "dsp/BiquadSection.h"
#include "dsp/ChainPlan.h"
#include "dsp/EqSettings.h"
#include "dsp/Saturation.h"

#include <algorithm>
#include <cmath>

class IirChain
{
public:
    // Every state from rest, unity band gains, left/right coding.
    void reset() noexcept;
    // The sections' and the saturation's states from rest, the design kept.
    void clearStates() noexcept;
    // Re-expresses the section and DC-blocker states in the other coding.
    void convertCoding (bool toMidSide) noexcept;
    bool midSideCoded() const noexcept { return iirMsCoded; }
    // A non-finite sample from the host would otherwise live on in the recursive
    // states and silence the plug-in for good; such states start again from zero.
    void clearNonFiniteStates() noexcept;

    // The saturation constants of an EQ type.
    void setSaturationForType (ConsoleType type) noexcept;
    // The DC blocker's poles for the processing rate and for the oversampled rate.
    void setProcessingRate (double rate) noexcept { dcBlockR = std::exp (-31.41592653589793 / rate); }
    void setOversampledRate (double rate) noexcept { osDcBlockR = std::exp (-10.0 * 3.141592653589793238 / std::max (rate, 1.0)); }
    float dcBlockPole() const noexcept { return static_cast<float> (dcBlockR); }
    float osDcBlockPole() const noexcept { return static_cast<float> (osDcBlockR); }

    // The saturation stage over a run of one channel, or of one sample.
    bool saturating() const noexcept { return satDrive > 0.0001f; }
    void saturate (int channel, float* data, int n, float pole) noexcept
    {
        saturateBlock (data, n, satDrive, satAsym, pole, dcPrevIn[channel], dcPrevOut[channel]);
    }
    float saturate (int channel, float x, float pole) noexcept
    {
        return saturateSample (x, satDrive, satAsym, pole, dcPrevIn[channel], dcPrevOut[channel]);
    }
    void clearSaturation (int channel) noexcept { dcPrevIn[channel] = dcPrevOut[channel] = 0.0f; }
    void clearSaturation() noexcept { dcPrevIn[0] = dcPrevIn[1] = dcPrevOut[0] = dcPrevOut[1] = 0.0f; }

    // The sections a refresh interval runs, in chain order, on the active lanes
    // (channel 0 first, or channel 1 alone); bands not live are left out.
    ChainPlan planFor (const EqSettings& t, const bool (&bandLive)[3], const bool (&active)[2]) noexcept
    {
        ChainPlan plan;
        const int lane0 = active[0] ? 0 : 1;
        auto laneOn = [&] (int c, ChannelMode mode) { return active[c] && channelModeActsOn (mode, c); };
        auto addFor = [&] (BiquadSection& s0, BiquadSection& s1, ChannelMode mode) {
            if (lane0 == 0)
                plan.add (s0, s1, laneOn (0, mode), laneOn (1, mode));
            else
                plan.add (s1, s0, laneOn (1, mode), laneOn (0, mode));
        };

        for (int k = 0; k < sectionsFor (t.hpfSlope); ++k)
            addFor (hpfSections[0][k], hpfSections[1][k], t.hpfMode);
        for (int b = 0; b < 3; ++b)
            if (bandLive[b])
                for (int k = 0; k < 3; ++k)
                    addFor (bandSections[0][b][k], bandSections[1][b][k], t.bands[b].mode);
        for (int k = 0; k < sectionsFor (t.lpfSlope); ++k)
            addFor (lpfSections[0][k], lpfSections[1][k], t.lpfMode);
        return plan;
    }

    // One sample through a band's own sections, as the FIR path's solo hears a
    // LOW PASS / HIGH PASS band.
    float runBand (int channel, int band, float x) noexcept
    {
        for (auto& s : bandSections[channel][band])
            x = s.processSample (x);
        return x;
    }
    float bandGain (int band) const noexcept { return bandLinearGain[band]; }

    // What the designer writes: a pass filter's first `active` sections of the
    // design (the rest identity), and a band's first `count` sections and gain.
    enum class PassFilter
    {
        hpf,
        lpf
    };
    void setPassSections (PassFilter filter, const BiquadSection& design, int active) noexcept
    {
        auto& sections = filter == PassFilter::hpf ? hpfSections : lpfSections;
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < 4; ++k)
            {
                if (k < active)
                    sections[ch][k].copyCoefficientsFrom (design);
                else
                    sections[ch][k].setIdentity();
            }
    }
    void setBandSections (int band, const BiquadSection (&design)[3], int first, int count) noexcept
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int k = first; k < first + count; ++k)
                bandSections[ch][band][k].copyCoefficientsFrom (design[k]);
    }
    void setBandGain (int band, float gain) noexcept { bandLinearGain[band] = gain; }

    // The sections as designed, for the FIR design and the solo listening.
    const BiquadSection (&getHpfSections() const noexcept)[2][4] { return hpfSections; }
    const BiquadSection (&getLpfSections() const noexcept)[2][4] { return lpfSections; }
    const BiquadSection (&getBandSections() const noexcept)[2][3][3] { return bandSections; }

private:
    friend class EqDspProbe;

    BiquadSection hpfSections[2][4];
    BiquadSection lpfSections[2][4];
    BiquadSection bandSections[2][3][3];
    float bandLinearGain[3] { 1.0f, 1.0f, 1.0f };
    float satDrive = 0.0f;
    float satAsym = 0.0f;
    float dcPrevIn[2] {};
    float dcPrevOut[2] {};
    double dcBlockR = 0.9993;
    double osDcBlockR = 0.9993;
    // Coding the section states and DC blockers are in (true: mid/side).
    bool iirMsCoded = false;
};
