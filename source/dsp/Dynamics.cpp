#include "dsp/EqDsp.h"

#include <cmath>

// Per-band downward dynamics: a detector through the band's own static filter,
// a peak envelope and a gain change in dB that the next refresh ticks fold into
// the band's gain. numSamples is 0 when no band needs dynamics in this call.
void EqDsp::runBandDynamics (int numSamples)
{
    const auto& t = targetSettings;
    const bool anySolo = t.bands[0].solo || t.bands[1].solo || t.bands[2].solo;
    const double fs = processingRate;

    struct Running
    {
        BiquadSection* section;
        const float* detector;
        double attack, release;
        float range, threshold, quickThreshold, fullRangeLevel, env, gain;
        int band;
    };
    Running running[3];
    int count = 0;

    for (int k = 0; k < 3; ++k)
    {
        const auto& band = t.bands[k];
        const bool active = numSamples > 0 && band.on && band.dynOn && band.shape != 4 && band.shape != 5
                            && (! anySolo || band.solo);
        if (! active)
        {
            if (dynGainDb[k] != 0.0f || dynEnvelope[k] != 0.0f)
                dynGainDb[k] = dynEnvelope[k] = 0.0f;
            continue;
        }

        auto& r = running[count++];
        r.band = k;
        r.section = &detectorSections[k];
        r.detector = band.mode == 2 ? detectorSide.data() : detectorMid.data();
        r.attack = 1.0 - std::exp (-1.0 / (std::fmax (band.dynAtk, 0.05f) * 0.001 * fs));
        r.release = 1.0 - std::exp (-1.0 / (std::fmax (band.dynRel, 1.0f) * 0.001 * fs));
        r.range = std::abs (band.dynRange);
        r.threshold = band.dynThr;
        r.quickThreshold = static_cast<float> (std::pow (10.0, r.threshold / 20.0) * 0.999999999999);
        // Above threshold + range the reduction is the full range: no logarithm needed.
        r.fullRangeLevel = static_cast<float> (std::pow (10.0, (r.threshold + r.range) / 20.0));
        r.env = dynEnvelope[k];
        r.gain = dynGainDb[k];
    }

    // The bands run side by side, sample by sample, so their recursions overlap.
    for (int i = 0; i < numSamples; ++i)
    {
        for (int j = 0; j < count; ++j)
        {
            auto& r = running[j];
            const float level = std::abs (r.section->processSample (r.detector[i]));
            const float envDiff = level - r.env;
            r.env = r.env + static_cast<float> (static_cast<double> (envDiff) * (level > r.env ? r.attack : r.release));

            float targetGain = 0.0f;
            const float probe = r.env + 1.0e-12f;
            if (probe > r.fullRangeLevel)
            {
                targetGain = -r.range;
            }
            else if (probe > r.quickThreshold)
            {
                const float levelDb = 20.0f * std::log10 (probe);
                if (levelDb > r.threshold)
                    targetGain = -std::fmin (levelDb - r.threshold, r.range);
            }

            const float gainDiff = targetGain - r.gain;
            r.gain = r.gain + static_cast<float> (static_cast<double> (gainDiff) * (targetGain < r.gain ? r.attack : r.release));
        }
    }

    for (int j = 0; j < count; ++j)
    {
        dynEnvelope[running[j].band] = running[j].env;
        dynGainDb[running[j].band] = running[j].gain;
    }
}
