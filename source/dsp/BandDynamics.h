#pragma once

#include "dsp/BiquadSection.h"
#include "dsp/EqSettings.h"

#include <cstddef>
#include <vector>

// Per-band downward dynamics: a detector through each band's own static filter, a
// peak envelope and a gain change in dB that the next refresh ticks fold into the
// band's gain.
class BandDynamics
{
public:
    // Host thread: room for the detector signals of this many samples.
    void prepare (size_t maxSamples);
    // Detectors from rest, no gain change.
    void reset() noexcept;
    // Render thread: the detectors listen to the mid and side of these channels
    // (already mid and side when `midSide`; right may be null). Grows the detector
    // signals if numSamples exceeds the room prepared.
    void listenTo (const float* left, const float* right, int numSamples, bool midSide);
    // Runs the detectors of the bands whose dynamics are on over numSamples of the
    // detector signals (0: none needs them in this call, and every gain returns to 0).
    void run (const EqSettings& settings, double processingRate, int numSamples);
    // A non-finite detector or envelope starts again from rest.
    void clearNonFiniteStates() noexcept;

    // The gain changes in dB (0 or negative), by band.
    const float (&gains() const noexcept)[3] { return gainDb; }
    // The FIR path designs with the gain of a moment ago and then puts back the newest.
    void setGain (int band, float db) noexcept { gainDb[band] = db; }
    // The designer gives each band's detector the band's static filter.
    void setDetectorCoefficients (int band, const BiquadSection& design) noexcept
    {
        detectorSections[band].copyCoefficientsFrom (design);
    }

private:
    friend class EqDspProbe;

    BiquadSection detectorSections[3];
    float gainDb[3] {}; // 0 or negative
    float envelope[3] {}; // linear amplitude
    // The mid and side signals the detectors listen to.
    std::vector<float> detectorMid;
    std::vector<float> detectorSide;
};
