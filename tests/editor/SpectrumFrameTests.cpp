/*
 * Tests reduceSpectrum, which turns one frame of kAnalyserBins magnitudes into kSpectrumLevels
 * decibel levels, and spectrumScript, which turns those levels into a JavaScript call for the
 * page. Frame holds one frame, all zero unless a test sets bins. Its reduce method fills the
 * output with a sentinel before reducing, so a level that is never written is caught. The tests
 * cover the bin window each level reads at a given sample rate, the dB scale with its -120 and 12
 * limits, parabolic refinement of a peak from its two neighbours, non-finite magnitudes read as
 * silence, and the number format of the script.
 */
#include "editor/SpectrumFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace SpectrumFrame;

namespace
{
struct Frame
{
    // Bins run 0 to 1023, the last bin the clamped windows below expect.
    std::vector<float> bins = std::vector<float> (kAnalyserBins, 0.0f);

    SpectrumLevels reduce (double sampleRate) const
    {
        SpectrumLevels levels;
        // 999 is outside the -120 to 12 range reduceSpectrum writes, so an unwritten level fails
        // every comparison.
        levels.fill (999.0f);
        reduceSpectrum (bins.data(), sampleRate, levels);
        return levels;
    }
};

bool windowHolds (int level, double rate, int bin)
{
    const auto w = spectrumBinWindow (level, rate);
    return w.start <= bin && bin <= w.end;
}

// Uses 512 as the 0 dB reference, so 256 gives about -6.02 dB and 128 about -12.04 dB; the 1e-12
// keeps a zero magnitude finite at -240 dB.
double db (double magnitude) { return 20.0 * std::log10 (magnitude / 512.0 + 1e-12); }
} // namespace

TEST (SpectrumFrame, BinWindows)
{
    struct Case
    {
        double rate;
        int level, start, end;
    };

    // Each row gives a rate, a level and its expected inclusive window; at 192 kHz the six lowest
    // levels all land in bin 0.
    const Case cases[] = {
        { 48000.0, 0, 1, 1 }, // 20 and 22.676 Hz both round to bin 1
        { 48000.0, 27, 22, 29 },
        { 48000.0, 28, 25, 33 },
        { 48000.0, 55, 753, 853 },
        { 192000.0, 0, 0, 0 },
        { 192000.0, 1, 0, 0 },
        { 192000.0, 2, 0, 0 },
        { 192000.0, 3, 0, 0 },
        { 192000.0, 4, 0, 0 },
        { 192000.0, 5, 0, 0 },
    };

    for (const auto& c : cases)
    {
        const auto w = spectrumBinWindow (c.level, c.rate);
        EXPECT_EQ (w.start, c.start) << c.rate << " Hz, level " << c.level;
        EXPECT_EQ (w.end, c.end) << c.rate << " Hz, level " << c.level;
    }

    // Low rates clamp the top windows to the last bin; a zero rate divides by 1 Hz bins.
    EXPECT_EQ (spectrumBinWindow (55, 22050.0).end, 1023);
    EXPECT_EQ (spectrumBinWindow (0, 0.0).start, 1023);
    EXPECT_NEAR (spectrumCentreHz (0), 20.0, 1e-9);
    EXPECT_NEAR (spectrumCentreHz (55), 20000.0, 1e-6);
    // 55 equal ratio steps from 20 Hz to 20 kHz: 1000^(1/55) ≈ 1.13382.
    EXPECT_NEAR (spectrumCentreHz (1) / spectrumCentreHz (0), 1.13382, 1e-5);
}

TEST (SpectrumFrame, LevelsInDecibels)
{
    // Nothing at all: -240 dB, shown as -120.
    for (auto level : Frame {}.reduce (48000.0))
        EXPECT_EQ (level, -120.0f);

    // One bin of 512 with silent neighbours: 0 dB, the refinement changes nothing.
    Frame unit;
    unit.bins[100] = 512.0f;
    // A bin of 2048 (12.04 dB) is clamped to 12.
    Frame loud;
    // 2048 is 4 × 512, so 20·log10(4) ≈ 12.04 dB, above the 12 dB ceiling.
    loud.bins[100] = 2048.0f;

    const auto unitLevels = unit.reduce (48000.0);
    const auto loudLevels = loud.reduce (48000.0);
    // Counts the levels whose window holds bin 100, so the EXPECT_GE below rejects a run that
    // checked nothing.
    int holding = 0;

    for (int i = 0; i < kSpectrumLevels; ++i)
    {
        if (windowHolds (i, 48000.0, 100))
        {
            ++holding;
            EXPECT_FLOAT_EQ (unitLevels[(size_t) i], 0.0f) << i;
            EXPECT_EQ (loudLevels[(size_t) i], 12.0f) << i;
        }
        else
        {
            EXPECT_EQ (unitLevels[(size_t) i], -120.0f) << i;
        }
    }
    EXPECT_GE (holding, 1);
}

TEST (SpectrumFrame, ParabolicRefinement)
{
    Frame f;
    f.bins[99] = 256.0f;
    f.bins[100] = 512.0f;
    f.bins[101] = 128.0f;
    const auto levels = f.reduce (48000.0);

    // The vertex of the parabola through the three dB values.
    const auto y = db (512), yl = db (256), yr = db (128);
    // With y = 0, yl ≈ -6.02 and yr ≈ -12.04: d ≈ -18.06, the vertex offset p ≈ -0.167 bin, and
    // refined ≈ 0.25 dB.
    const auto d = yl - 2 * y + yr;
    const auto p = 0.5 * (yl - yr) / d;
    const auto refined = y - 0.25 * (yl - yr) * p;
    // Requires the refined value to differ measurably from the bin's own 0 dB, so the check below
    // can tell refinement happened.
    ASSERT_GT (refined, 0.2);

    for (int i = 0; i < kSpectrumLevels; ++i)
    {
        const auto w = spectrumBinWindow (i, 48000.0);
        const auto level = levels[(size_t) i];

        // A window ending at bin 99 sees only bin 99, which its higher right neighbour makes a
        // rising edge, so it keeps its own -6.02 dB.
        if (w.start <= 100 && 100 <= w.end)
        {
            EXPECT_NEAR (level, refined, 1e-4) << i;
        }
        else if (w.end == 99)
        {
            EXPECT_NEAR (level, db (256), 1e-4) << i << ": a rising edge is not refined";
        }
        else if (w.start == 101)
        {
            EXPECT_NEAR (level, db (128), 1e-4) << i;
        }
    }

    // Peaks in bin 1 and bin 1023 are left as they are, though their neighbours differ.
    Frame edges;
    // From the case table, level 0 at 48 kHz holds only bin 1, and level 55 at 22050 Hz ends at
    // bin 1023; both peaks are expected unchanged at 0 dB.
    edges.bins[1] = 512.0f;
    edges.bins[2] = 256.0f;
    edges.bins[1022] = 256.0f;
    edges.bins[1023] = 512.0f;
    EXPECT_FLOAT_EQ (edges.reduce (48000.0)[0], 0.0f);
    EXPECT_FLOAT_EQ (edges.reduce (22050.0)[55], 0.0f);

    // A peak in bin 2 is refined.
    Frame low;
    low.bins[1] = 128.0f;
    low.bins[2] = 512.0f;
    low.bins[3] = 256.0f;
    // The same vertex formula as above, with the neighbours swapped: yl = db(128), yr = db(256).
    const auto lowRefined = db (512) - 0.25 * (db (128) - db (256)) * (0.5 * (db (128) - db (256)) / (db (128) - 2 * db (512) + db (256)));
    const auto lowLevels = low.reduce (48000.0);
    int refinedLevels = 0;
    for (int i = 0; i < kSpectrumLevels; ++i)
        if (windowHolds (i, 48000.0, 2))
        {
            ++refinedLevels;
            EXPECT_NEAR (lowLevels[(size_t) i], lowRefined, 1e-4) << i;
        }
    EXPECT_GE (refinedLevels, 1);
}

TEST (SpectrumFrame, NonFiniteMagnitudesReadAsSilence)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    // A NaN first in a window must not hide the real peak after it.
    Frame mixed;
    // At 48 kHz level 28 spans bins 25 to 33, so the NaN comes first in that window and the 512
    // must still give 0 dB.
    mixed.bins[25] = nan;
    mixed.bins[26] = 512.0f;
    EXPECT_FLOAT_EQ (mixed.reduce (48000.0)[28], 0.0f);

    for (auto bad : { nan, inf, -inf })
    {
        Frame f;
        for (auto& b : f.bins)
            b = bad;
        for (auto level : f.reduce (48000.0))
            EXPECT_EQ (level, -120.0f) << bad;

        // Beside a real peak: the refinement sees silence, not a poisoned neighbour.
        Frame beside;
        beside.bins[100] = 512.0f;
        // If the bad neighbours were read as silence, the result would match the unit case above,
        // where the refinement changes nothing: exactly 0 dB.
        beside.bins[99] = bad;
        beside.bins[101] = bad;
        const auto besideLevels = beside.reduce (48000.0);
        for (int i = 0; i < kSpectrumLevels; ++i)
        {
            if (windowHolds (i, 48000.0, 100))
            {
                EXPECT_FLOAT_EQ (besideLevels[(size_t) i], 0.0f) << bad;
            }
        }
    }
}

TEST (SpectrumFrame, ScriptText)
{
    SpectrumLevels levels;
    levels.fill (-120.0f);
    // Each level checks one rule: 12 stays, -3.5 keeps its one decimal, -0.04 rounds to "-0.0",
    // NaN and infinity read -120, and -11.96 rounds to "-12.0".
    levels[0] = 12.0f;
    levels[1] = -3.5f;
    levels[2] = -0.04f;
    levels[3] = std::numeric_limits<float>::quiet_NaN();
    levels[4] = std::numeric_limits<float>::infinity();
    levels[5] = 0.0f;
    levels[6] = -11.96f;

    const auto script = spectrumScript (levels);
    const juce::String head = "if(window.__VarloSetSpectrum)window.__VarloSetSpectrum([";
    ASSERT_TRUE (script.startsWith (head));
    ASSERT_TRUE (script.endsWith ("]);"));

    // Drops the fixed head and the three-character "]);" tail, leaving just the comma-separated
    // list.
    const auto list = script.substring (head.length(), script.length() - 3);
    EXPECT_FALSE (list.containsChar (' '));
    // JSON has no literals for NaN or infinity, so neither may appear in the text.
    EXPECT_FALSE (list.containsIgnoreCase ("nan"));
    EXPECT_FALSE (list.containsIgnoreCase ("inf"));

    const auto numbers = juce::StringArray::fromTokens (list, ",", "");
    ASSERT_EQ (numbers.size(), kSpectrumLevels);
    EXPECT_EQ (numbers[0], "12.0");
    EXPECT_EQ (numbers[1], "-3.5");
    EXPECT_EQ (numbers[2], "-0.0");
    EXPECT_EQ (numbers[3], "-120.0");
    EXPECT_EQ (numbers[4], "-120.0");
    EXPECT_EQ (numbers[5], "0.0");
    EXPECT_EQ (numbers[6], "-12.0");
    // The last level, left at its -120 fill.
    EXPECT_EQ (numbers[55], "-120.0");

    // The whole array is valid JSON, so the page parses exactly these numbers.
    const auto parsed = juce::JSON::parse ("[" + list + "]");
    ASSERT_TRUE (parsed.isArray());
    EXPECT_EQ (parsed.size(), kSpectrumLevels);
}
