#pragma once

#include "dsp/BiquadSection.h"
#include "dsp/EqSettings.h"

#include <vector>

// Per-band downward dynamics: a detector through each band's own static filter, a
// peak envelope and a gain change in dB that the next refresh ticks fold into the
// band's gain.
struct BandDynamics
{
    // Runs the detectors of the bands whose dynamics are on over numSamples of the
    // detector signals (0: none needs them in this call, and every gain returns to 0).
    void run (const EqSettings& settings, double processingRate, int numSamples);

    BiquadSection detectorSections[3];
    float gainDb[3] {}; // 0 or negative
    float envelope[3] {}; // linear amplitude
    // The mid and side signals the detectors listen to.
    std::vector<float> detectorMid;
    std::vector<float> detectorSide;
};
