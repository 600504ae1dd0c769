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

        const double attack = 1.0 - std::exp (-1.0 / (std::fmax (band.dynAtk, 0.05f) * 0.001 * fs));
        const double release = 1.0 - std::exp (-1.0 / (std::fmax (band.dynRel, 1.0f) * 0.001 * fs));
        const float range = std::abs (band.dynRange);
        const float threshold = band.dynThr;
        const float quickThreshold = static_cast<float> (std::pow (10.0, threshold / 20.0) * 0.999999999999);

        const float* detector = band.mode == 2 ? detectorSide.data() : detectorMid.data();
        auto& section = detectorSections[k];
        float env = dynEnvelope[k];
        float gain = dynGainDb[k];

        for (int i = 0; i < numSamples; ++i)
        {
            const float level = std::abs (section.processSample (detector[i]));
            const float envDiff = level - env;
            env = env + static_cast<float> (static_cast<double> (envDiff) * (level > env ? attack : release));

            float targetGain = 0.0f;
            if (env + 1.0e-12f > quickThreshold)
            {
                const float levelDb = 20.0f * std::log10 (env + 1.0e-12f);
                if (levelDb > threshold)
                    targetGain = -std::fmin (levelDb - threshold, range);
            }

            const float gainDiff = targetGain - gain;
            gain = gain + static_cast<float> (static_cast<double> (gainDiff) * (targetGain < gain ? attack : release));
        }

        dynEnvelope[k] = env;
        dynGainDb[k] = gain;
    }
}
