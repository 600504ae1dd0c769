/*
 * Turns one analyser frame of linear FFT magnitudes into the page's dB levels and then into script
 * text. spectrumBinWindow maps each level to the bins between its neighbours' centres.
 * reduceSpectrum takes the loudest bin in that window, refines it with a parabola in dB through
 * that bin and its two neighbours, and clamps the result. spectrumScript then writes the levels
 * out for the page.
 */
#include "editor/SpectrumFrame.h"

#include <cmath>

namespace SpectrumFrame
{

namespace
{
int nearestBin (double hz, double binHz)
{
    // Rounds to the nearest bin, then clamps to 0..1023, so a centre above Nyquist at a low sample
    // rate still names a real bin; at 48 kHz, 1000 Hz / 23.4375 = 42.67 gives bin 43.
    return juce::jlimit (0, kAnalyserBins - 1, static_cast<int> (std::lround (hz / binHz)));
}

float binMagnitude (const float* magnitudes, int bin) noexcept
{
    const auto m = magnitudes[bin];
    return std::isfinite (m) ? m : 0.0f;
}

float toDb (float magnitude) noexcept
{
    // 512 reads as 0 dB; the 1e-12 keeps log10 off zero, so a silent bin gives about -240 dB,
    // which the caller clamps to -120.
    return 20.0f * std::log10 (magnitude * (1.0f / 512.0f) + 1e-12f);
}
} // namespace

double spectrumCentreHz (int level)
{
    return 20.0 * std::pow (1000.0, level / static_cast<double> (kSpectrumLevels - 1));
}

BinWindow spectrumBinWindow (int level, double sampleRate)
{
    // The floor of 1 keeps binHz above zero, so a zero or negative sample rate cannot divide by
    // zero in nearestBin.
    const auto binHz = std::max (sampleRate, 1.0) / 2048.0;
    const auto lo = level == 0 ? 20.0 : spectrumCentreHz (level - 1);
    const auto hi = level == kSpectrumLevels - 1 ? 20000.0 : spectrumCentreHz (level + 1);
    const auto a = nearestBin (lo, binHz);
    const auto b = nearestBin (hi, binHz);
    return { std::min (a, b), std::max (a, b) };
}

void reduceSpectrum (const float* magnitudes, double sampleRate, SpectrumLevels& levels) noexcept
{
    for (int i = 0; i < kSpectrumLevels; ++i)
    {
        const auto window = spectrumBinWindow (i, sampleRate);

        auto peakBin = window.start;
        auto peak = binMagnitude (magnitudes, peakBin);

        for (int bin = window.start + 1; bin <= window.end; ++bin)
        {
            const auto m = binMagnitude (magnitudes, bin);

            if (m > peak)
            {
                peak = m;
                peakBin = bin;
            }
        }

        auto y = toDb (peak);

        // Needs both neighbours and keeps bin 0 out of the fit: peakBin-1 is at least 1 and
        // peakBin+1 at most 1023.
        if (peakBin >= 2 && peakBin <= kAnalyserBins - 2)
        {
            const auto yl = toDb (binMagnitude (magnitudes, peakBin - 1));
            const auto yr = toDb (binMagnitude (magnitudes, peakBin + 1));

            if (y >= yl && y >= yr)
            {
                // d is the parabola's curvature; a flat top has no clear vertex and is skipped.
                // With yl=-10, y=-6 and yr=-8: d=-6, p=0.167, and y becomes -5.92.
                const auto d = yl - 2.0f * y + yr;

                if (d < -1e-6f)
                {
                    const auto p = juce::jlimit (-1.0f, 1.0f, 0.5f * (yl - yr) / d);
                    y -= 0.25f * (yl - yr) * p;
                }
            }
        }

        levels[(size_t) i] = std::isfinite (y) ? juce::jlimit (kSilentLevelDb, kLoudestLevelDb, y) : kSilentLevelDb;
    }
}

juce::String spectrumScript (const SpectrumLevels& levels)
{
    juce::String script;
    script.preallocateBytes (64 + kSpectrumLevels * 8);
    // Each frame checks for the page's callback first, so a frame sent before the page defines it
    // is dropped rather than raising an error.
    script << "if(window.__VarloSetSpectrum)window.__VarloSetSpectrum([";

    for (size_t i = 0; i < levels.size(); ++i)
    {
        if (i > 0)
            script << ",";

        script << juce::String (std::isfinite (levels[i]) ? levels[i] : kSilentLevelDb, 1);
    }

    script << "]);";
    return script;
}

} // namespace SpectrumFrame
