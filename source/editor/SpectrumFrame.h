#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace SpectrumFrame
{

/** The page's analyser shows 56 levels at 20 * 1000^(i/55) Hz, 20 Hz to 20 kHz. */
constexpr int kSpectrumLevels = 56;
constexpr int kAnalyserBins = 1024; // of a 2048-point FFT
constexpr float kSilentLevelDb = -120.0f;
constexpr float kLoudestLevelDb = 12.0f;

using SpectrumLevels = std::array<float, kSpectrumLevels>;

/** Centre frequency of level i. */
double spectrumCentreHz (int level);

/** The analyser bins that level `level` reads at `sampleRate`: from the bin
    nearest the lower neighbouring centre to the one nearest the upper one. */
struct BinWindow
{
    int start, end; // inclusive
};

BinWindow spectrumBinWindow (int level, double sampleRate);

/** Reduces one analyser frame (1024 linear magnitudes, 512 = 0 dB) to the 56
    levels in dB: the peak of each window, refined by parabolic interpolation,
    clamped to -120..12. Non-finite magnitudes read as silence, so one bad bin
    cannot hide the rest or reach the page. Allocates nothing: it runs under
    the analyser lock. */
void reduceSpectrum (const float* magnitudes, double sampleRate, SpectrumLevels& levels) noexcept;

/** The script that hands the levels to the page, one decimal each. A non-finite
    level is written -120.0: "nan" would be a script error in the page. */
juce::String spectrumScript (const SpectrumLevels& levels);

} // namespace SpectrumFrame
