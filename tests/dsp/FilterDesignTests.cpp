/*
 * Tests the engine's biquad design and its refresh logic. Raw calcCoeffs output is checked against
 * reference numbers and analytic responses, along with frequency and Q clamping, console-type Q
 * scaling, the extra sections, and the HPF and LPF slopes. DesignRig writes target settings
 * straight into a settled FullEngine through the probe and designs them with no glide. tick moves
 * the engine one cell along its 32-sample refresh grid, so tests can step glides and fades one
 * cell at a time. Responses are read by evaluating the designed sections with sectionResponse,
 * multiplied in series by cascade.
 */
#include <gtest/gtest.h>

#include "Analytic.h"
#include "FullEngine.h"
#include "EqDspProbe.h"

#include <vector>

using namespace VarloTest;

namespace
{
BiquadSection design (BandShape shape, double freq, double q, double gainDb, double rate)
{
    BiquadSection s;
    // Calls the static designer directly, so no engine state or smoothing is involved.
    EqDsp::calcCoeffs (shape, freq, q, gainDb, rate, s.b0, s.b1, s.b2, s.a1, s.a2);
    return s;
}

std::vector<double> logFrequencies (double from, double to, int count)
{
    std::vector<double> f;
    // Geometric spacing that includes both ends, so count must be at least 2. For 20 to 20000 Hz
    // with 31 points, the ratio is 1000^(1/30) ≈ 1.259, about a third of an octave per step.
    for (int i = 0; i < count; ++i)
        f.push_back (from * std::pow (to / from, i / (double) (count - 1)));
    return f;
}

// An engine whose settings the test writes directly, then designs from.
struct DesignRig
{
    // The short settle lets the engine read its parameters.
    // NothingMovesBeforeTheFirstParameterRead shows that a refresh designs nothing before that
    // read.
    explicit DesignRig (double rate = 48000.0) : engine (rate) { engine.settle (64); }

    EqSettings& settings() { return probe (engine.eq).targetSettings(); }

    // Designs the target settings as if they had always been set: no glide, no fade.
    void design()
    {
        // Copying target into smoothed removes the glide, and endFadesAt puts every on/off fade at
        // its end state.
        probe (engine.eq).smoothedSettings() = probe (engine.eq).targetSettings();
        probe (engine.eq).endFadesAt (probe (engine.eq).targetSettings());
        // Invalidating the cache forces refreshCoefficients to design. Otherwise unchanged inputs
        // would skip the design, as SettledEngineDesignsNothingUntilAnInputChanges shows.
        probe (engine.eq).coeffCache().valid = false;
        engine.eq.refreshCoefficients();
    }

    FullEngine engine;
};

// One refresh tick of the 32-sample grid.
void tick (EqDsp& eq)
{
    // Moving to the next grid cell is what lets a refresh step glides and fades. A refresh alone
    // within one cell steps nothing.
    probe (eq).advanceRefreshTick (32);
    eq.refreshCoefficients();
}

cplx cascade (const BiquadSection* s, int count, double f, double rate)
{
    cplx h = 1.0;
    for (int k = 0; k < count; ++k)
        h *= sectionResponse (s[k], f, rate);
    return h;
}
} // namespace

TEST (FilterDesign, ReproducesReferenceCoefficients)
{
    struct Row
    {
        BandShape shape;
        double freq, q, gain, rate;
        double expected[5];
    };
    // Coefficient order is b0, b1, b2, a1, a2. The 5e-11 tolerance pins the exact formulas, not
    // just the response.
    const Row rows[] = {
        { BandShape::bell, 1000.0, 1.0, 6.0, 48000.0, { 1.0439530870, -1.8953207239, 0.8677222848, -1.8953207239, 0.9116753718 } },
        { BandShape::highPass, 80.0, 0.7, 0.0, 48000.0, { 0.9925484751, -1.9850969503, 0.9925484751, -1.9850425267, 0.9851513738 } },
        { BandShape::lowShelf, 100.0, 0.7, -3.0, 44100.0, { 0.9982422980, -1.9778513791, 0.9797780005, -1.9778165363, 0.9780551413 } },
    };
    for (const auto& row : rows)
    {
        const auto s = design (row.shape, row.freq, row.q, row.gain, row.rate);
        const double got[5] = { s.b0, s.b1, s.b2, s.a1, s.a2 };
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR (got[i], row.expected[i], 5.0e-11) << "shape " << toIndex (row.shape) << " coefficient " << i;
    }
}

// Each shape is designed 72 times (4 rates × 3 centres × 3 Qs × 2 gains) and compared at 31
// frequencies. The 1.536 MHz rate puts every centre far below Nyquist.
TEST (FilterDesign, EveryShapeMatchesItsAnalyticResponseAndIsStable)
{
    const double rates[] = { 44100.0, 48000.0, 96000.0, 1536000.0 };
    const double centres[] = { 30.0, 1000.0, 15000.0 };
    const double qs[] = { 0.3, 1.0, 10.0 };
    const double gains[] = { -12.0, 6.0 };
    const auto freqs = logFrequencies (20.0, 20000.0, 31);

    for (BandShape shape : kAllShapes)
        for (double rate : rates)
            for (double f0 : centres)
                for (double q : qs)
                    for (double gain : gains)
                    {
                        const auto s = design (shape, f0, q, gain, rate);
                        // Stability is checked first, because a response match alone says nothing
                        // about the poles.
                        ASSERT_TRUE (polesInside (s)) << toIndex (shape) << " " << rate << " " << f0 << " " << q;
                        for (double f : freqs)
                        {
                            const double want = toDb (std::abs (analyticResponse (shape, f0, q, gain, rate, f)));
                            const double got = toDb (std::abs (sectionResponse (s, f, rate)));
                            // Below −60 dB, dB values swing widely with tiny coefficient errors.
                            // There the test only requires the design to be below −55 dB as well.
                            if (want > -60.0)
                                ASSERT_NEAR (got, want, 0.01) << "shape " << toIndex (shape) << " rate " << rate << " f0 " << f0
                                                              << " q " << q << " gain " << gain << " at " << f;
                            else
                                ASSERT_LT (got, -55.0);
                        }
                    }
}

TEST (FilterDesign, ClampsFrequencyAndQ)
{
    struct Row
    {
        double freq, q, sameFreq, sameQ, rate;
    };
    // Each row pairs an out-of-range input with the value it must clamp to. The numbers show
    // frequency limited to 0.499·rate (23952 at 48 kHz, 15968 at 32 kHz) and to at least 2 Hz, and
    // Q limited to 0.05–40.
    const Row rows[] = {
        { 30000.0, 1.0, 23952.0, 1.0, 48000.0 },
        { 1.0, 1.0, 2.0, 1.0, 48000.0 },
        { 20000.0, 1.0, 15968.0, 1.0, 32000.0 },
        { 1000.0, 0.01, 1000.0, 0.05, 48000.0 },
        { 1000.0, 100.0, 1000.0, 40.0, 48000.0 },
    };
    for (const auto& row : rows)
        for (BandShape shape : kAllShapes)
        {
            const auto a = design (shape, row.freq, row.q, 6.0, row.rate);
            const auto b = design (shape, row.sameFreq, row.sameQ, 6.0, row.rate);
            EXPECT_NEAR (a.b0, b.b0, 1e-12);
            EXPECT_NEAR (a.b1, b.b1, 1e-12);
            EXPECT_NEAR (a.a1, b.a1, 1e-12);
            EXPECT_NEAR (a.a2, b.a2, 1e-12);
        }
}

TEST (FilterDesign, ConsoleTypesScaleQ)
{
    struct Row
    {
        ConsoleType type;
        BandShape shape;
        float q, gain, expected;
    };
    // Expected Q per console type and shape. The out-of-range type 9 leaves Q unchanged, and the
    // digital row shows Q 0.01 still clamped to 0.05.
    const Row rows[] = {
        { ConsoleType::digital, BandShape::bell, 2.0f, 6.0f, 2.0f },
        { ConsoleType::analog, BandShape::lowShelf, 2.0f, 6.0f, 1.84f },
        { ConsoleType::pultec, BandShape::lowShelf, 1.0f, 6.0f, 1.4f },
        { ConsoleType::pultec, BandShape::bell, 1.0f, 6.0f, 0.75f },
        { ConsoleType::pultec, BandShape::lowPass, 1.0f, 0.0f, 0.75f },
        { ConsoleType::ssl, BandShape::bell, 1.0f, 4.0f, 1.3f },
        { ConsoleType::ssl, BandShape::highShelf, 1.0f, 4.0f, 1.22f },
        { ConsoleType::ssl, BandShape::highPass, 1.0f, 0.0f, 1.05f },
        { ConsoleType::neve, BandShape::bell, 10.0f, 0.0f, 1.8f },
        { ConsoleType::neve, BandShape::notch, 1.0f, 0.0f, 0.88f },
        { ConsoleType::neve, BandShape::lowShelf, 10.0f, 0.0f, 8.8f },
        { ConsoleType::api, BandShape::bell, 0.3f, 0.0f, 0.18f },
        { ConsoleType::api, BandShape::lowShelf, 1.0f, 5.0f, 1.2f },
        { ConsoleType::api, BandShape::lowPass, 1.0f, 0.0f, 1.1f },
        { static_cast<ConsoleType> (9), BandShape::bell, 1.0f, 6.0f, 1.0f },
        { ConsoleType::digital, BandShape::bell, 0.01f, 0.0f, 0.05f },
    };
    for (const auto& row : rows)
        EXPECT_NEAR (EqDsp::typeScaledQ (row.type, row.shape, row.q, row.gain), row.expected, 1e-5)
            << "type " << toIndex (row.type) << " shape " << toIndex (row.shape);
}

TEST (FilterDesign, ConsoleTypesAddTheirSections)
{
    struct Row
    {
        const char* name;
        ConsoleType type;
        int band;
        BandShape shape;
        float freq, gain, cut;
        // Section [1] of a band is the console's extra bell, compared against a plain bell design
        // at 48 kHz. Section [2] is non-identity only when a cut shelf is expected.
        double extraFreq, extraQ, extraGain; // 0 = identity extra section
        bool cutShelf;
    };
    const Row rows[] = {
        { "pultec low shelf boost", ConsoleType::pultec, 0, BandShape::lowShelf, 100.0f, 6.0f, 0.0f, 200.0, 0.8, -0.9, false },
        { "pultec low shelf cut", ConsoleType::pultec, 0, BandShape::lowShelf, 100.0f, -6.0f, 0.0f, 0.0, 0.0, 0.0, false },
        { "ssl low shelf", ConsoleType::ssl, 1, BandShape::lowShelf, 1000.0f, 4.0f, 0.0f, 2000.0, 1.0, -0.6, false },
        { "ssl high shelf", ConsoleType::ssl, 2, BandShape::highShelf, 8000.0f, 4.0f, 0.0f, 4000.0, 1.0, -0.6, false },
        { "digital ignores cut", ConsoleType::digital, 0, BandShape::bell, 100.0f, 3.0f, -12.0f, 0.0, 0.0, 0.0, false },
        { "pultec cut below threshold", ConsoleType::pultec, 0, BandShape::bell, 100.0f, 3.0f, -0.001f, 0.0, 0.0, 0.0, false },
        { "pultec cut", ConsoleType::pultec, 0, BandShape::bell, 100.0f, 3.0f, -0.002f, 0.0, 0.0, 0.0, true },
        { "pultec cut not on a pass band", ConsoleType::pultec, 0, BandShape::lowPass, 100.0f, 3.0f, -6.0f, 0.0, 0.0, 0.0, false },
    };
    for (const auto& row : rows)
    {
        DesignRig d;
        auto& band = d.settings().bands[row.band];
        d.settings().type = row.type;
        band.shape = row.shape;
        band.freq = row.freq;
        band.gain = row.gain;
        band.cut = row.cut;
        band.q = 1.0f;
        d.design();

        for (int ch = 0; ch < 2; ++ch)
        {
            // bandSections is indexed by channel, band, then section. Both channels must carry the
            // same extra section.
            const auto& extra = probe (d.engine.eq).bandSections()[ch][row.band][1];
            if (row.extraFreq > 0.0)
            {
                const auto want = design (BandShape::bell, row.extraFreq, row.extraQ, row.extraGain, 48000.0);
                EXPECT_NEAR (extra.b0, want.b0, 1e-9) << row.name;
                EXPECT_NEAR (extra.a1, want.a1, 1e-9) << row.name;
                EXPECT_NEAR (extra.a2, want.a2, 1e-9) << row.name;
            }
            else if (! isPassShape (row.shape))
            {
                EXPECT_TRUE (extra.isIdentity()) << row.name;
            }
            EXPECT_EQ (! probe (d.engine.eq).bandSections()[ch][row.band][2].isIdentity(), row.cutShelf) << row.name;
        }
    }
}

TEST (FilterDesign, SlopesOfTheHighAndLowPassFilters)
{
    // At 1.536 MHz, even 64 kHz is far below Nyquist, so the measured stopband slope is the
    // filter's own. Both slope checks span one octave, from 16× to 32× away from the cutoff.
    const double rate = 1536000.0;
    for (FilterSlope slopeChoice : { FilterSlope::db12, FilterSlope::db24, FilterSlope::db48 })
    {
        const int slope = dbPerOctave (slopeChoice);
        DesignRig d (rate);
        // The designer uses processingRate rather than the rig's host rate, so it is set to match.
        probe (d.engine.eq).processingRate() = rate;
        auto& s = d.settings();
        s.hpfOn = s.lpfOn = true;
        s.hpfSlope = s.lpfSlope = slopeChoice;
        s.hpfFreq = 200.0f;
        s.lpfFreq = 2000.0f;
        s.hpfQ = s.lpfQ = 0.7f;
        d.design();

        // The HPF is read on channel 0 and the LPF on channel 1, so both channels are exercised.
        const auto hp = [&] (double f) { return toDb (std::abs (cascade (probe (d.engine.eq).hpfSections()[0], 4, f, rate))); };
        const auto lp = [&] (double f) { return toDb (std::abs (cascade (probe (d.engine.eq).lpfSections()[1], 4, f, rate))); };
        EXPECT_NEAR (hp (200.0 / 16.0) - hp (200.0 / 32.0), slope, 0.5) << slope;
        EXPECT_NEAR (lp (2000.0 * 16.0) - lp (2000.0 * 32.0), slope, 0.5) << slope;
        EXPECT_NEAR (hp (20000.0), 0.0, 0.01);
        EXPECT_NEAR (lp (20.0), 0.0, 0.01);
    }
}

// While an element fades in or out, its response stays between flat and the
// full filter at every frequency, and a switched-off notch or pass band really
// fades rather than holding full depth.
TEST (FilterDesign, FadingElementsStayBetweenFlatAndFullResponse)
{
    struct Row
    {
        const char* name;
        int element; // 0 HPF, 1 LPF, 2 band 1
        BandShape shape;
        float freq, q, gain;
        FilterSlope slope;
    };
    const Row rows[] = {
        { "hpf 48 q0.7", 0, BandShape::highPass, 200.0f, 0.7f, 0.0f, FilterSlope::db48 },
        { "hpf 48 q10", 0, BandShape::highPass, 200.0f, 10.0f, 0.0f, FilterSlope::db48 },
        { "hpf 12 q2", 0, BandShape::highPass, 100.0f, 2.0f, 0.0f, FilterSlope::db12 },
        { "lpf 48 q0.7", 1, BandShape::lowPass, 5000.0f, 0.7f, 0.0f, FilterSlope::db48 },
        { "lpf 24 q10", 1, BandShape::lowPass, 3000.0f, 10.0f, 0.0f, FilterSlope::db24 },
        { "notch q0.3", 2, BandShape::notch, 1000.0f, 0.3f, 0.0f, FilterSlope::db24 },
        { "notch q10", 2, BandShape::notch, 1000.0f, 10.0f, 0.0f, FilterSlope::db24 },
        { "band low pass", 2, BandShape::lowPass, 1000.0f, 0.7f, 0.0f, FilterSlope::db24 },
        { "band high pass q5", 2, BandShape::highPass, 1000.0f, 5.0f, 0.0f, FilterSlope::db24 },
        { "bell", 2, BandShape::bell, 1000.0f, 2.0f, 12.0f, FilterSlope::db24 },
        { "low shelf", 2, BandShape::lowShelf, 300.0f, 0.7f, -12.0f, FilterSlope::db24 },
    };
    const double rate = 48000.0;
    const auto freqs = logFrequencies (20.0, 20000.0, 61);

    for (const auto& row : rows)
    {
        DesignRig d (rate);
        auto& eq = d.engine.eq;
        auto& s = d.settings();
        s.hpfSlope = s.lpfSlope = row.slope;
        // The HPF, LPF and band 1 share one frequency and Q, so a single row describes any of the
        // three elements.
        s.hpfFreq = s.lpfFreq = row.freq;
        s.hpfQ = s.lpfQ = row.q;
        auto& band = s.bands[0];
        band.shape = row.shape;
        band.freq = row.freq;
        band.q = row.q;
        band.gain = row.gain;
        // Bands 2 and 3 are off, so only the element under test shapes the combined response.
        s.bands[1].on = s.bands[2].on = false;
        s.hpfOn = row.element == 0;
        s.lpfOn = row.element == 1;
        band.on = row.element == 2;
        d.design();

        auto response = [&] (double f) {
            cplx h = cascade (probe (eq).hpfSections()[0], 4, f, rate) * cascade (probe (eq).lpfSections()[0], 4, f, rate);
            return toDb (std::abs (h * cascade (probe (eq).bandSections()[0][0], 3, f, rate)));
        };
        std::vector<double> full;
        for (double f : freqs)
            full.push_back (response (f));

        // Fade out, tick by tick, until the element is gone; then back in.
        for (bool on : { false, true })
        {
            s.hpfOn = row.element == 0 && on;
            s.lpfOn = row.element == 1 && on;
            band.on = row.element == 2 && on;
            // 120 ticks is more than the 98 that OffFadeHoldsBrieflyThenDrops needs for an off
            // fade to reach zero. Each direction ends fully settled.
            for (int t = 0; t < 120; ++t)
            {
                tick (eq);
                for (size_t i = 0; i < freqs.size(); ++i)
                {
                    const double got = response (freqs[i]);
                    // A 0.5 dB margin on both sides. During a fade the response must lie between
                    // flat and the full response at each frequency.
                    ASSERT_GE (got, std::fmin (0.0, full[i]) - 0.5) << row.name << " tick " << t << " at " << freqs[i];
                    ASSERT_LE (got, std::fmax (0.0, full[i]) + 0.5) << row.name << " tick " << t << " at " << freqs[i];
                }
                for (int k = 0; k < 4; ++k)
                    ASSERT_TRUE (polesInside (probe (eq).hpfSections()[0][k]) && polesInside (probe (eq).lpfSections()[0][k]));
                for (int k = 0; k < 3; ++k)
                    ASSERT_TRUE (polesInside (probe (eq).bandSections()[0][0][k]));

                // Tick 11 is about half-way down the 22-tick ramp. A notch that kept full depth
                // would fail the −12 dB bound.
                if (! on && t == 11 && row.element == 2 && row.shape == BandShape::notch)
                {
                    // Half-way out: the notch is only a few dB deep.
                    const double depth = toDb (std::abs (cascade (probe (eq).bandSections()[0][0], 3, row.freq, rate)));
                    EXPECT_GT (depth, -12.0) << row.name;
                    EXPECT_LT (depth, -1.0) << row.name;
                }
            }
            // After the loop the fade value is exactly 0 or 1, not merely close.
            const float fade = row.element == 0 ? probe (eq).hpfFade() : (row.element == 1 ? probe (eq).lpfFade() : probe (eq).bandFade()[0]);
            EXPECT_EQ (fade, on ? 1.0f : 0.0f) << row.name;
        }
    }
}

TEST (FilterDesign, OffFadeHoldsBrieflyThenDrops)
{
    DesignRig d;
    auto& eq = d.engine.eq;
    d.settings().bands[1].on = false;
    std::vector<float> fades;
    for (int t = 1; t <= 100; ++t)
    {
        tick (eq);
        fades.push_back (probe (eq).bandFade()[1]);
    }
    // The first tick takes 32 of a 720-sample ramp, which is 15 ms at 48 kHz. After 22 ticks the
    // fade is about 0.022, and the 23rd tick floors it at 0.01.
    EXPECT_NEAR (fades[0], 1.0f - 32.0f / 720.0f, 1e-6);
    EXPECT_GT (fades[21], 0.01f);
    // The floor of 0.01 holds from the 23rd to the 97th tick. That is 75 ticks of 32, or 2400
    // samples (50 ms at 48 kHz), before the drop to 0.
    EXPECT_EQ (fades[22], 0.01f); // 23rd tick
    EXPECT_EQ (fades[96], 0.01f); // 97th tick
    EXPECT_EQ (fades[97], 0.0f); // 98th tick
    // At fade zero, the switched-off band designs to an identity section.
    EXPECT_TRUE (probe (eq).bandSections()[0][1][0].isIdentity());
}

TEST (FilterDesign, SettledEngineDesignsNothingUntilAnInputChanges)
{
    DesignRig d;
    auto& eq = d.engine.eq;
    d.engine.settle (48000);
    // A sentinel value. Any design that runs would replace it.
    probe (eq).bandSections()[0][0][0].b0 = 42.0; // a design would overwrite this
    eq.refreshCoefficients();
    EXPECT_EQ (probe (eq).bandSections()[0][0][0].b0, 42.0);

    // Changing only the mode still updates the design cache, even though the coefficients stay the
    // same.
    probe (eq).targetSettings().bands[0].mode = ChannelMode::mid; // unused by the coefficients, still a design input
    eq.refreshCoefficients();
    EXPECT_EQ (probe (eq).coeffCache().bands[0].mode, ChannelMode::mid);

    // A changed gain plus a grid step makes the next refresh design again.
    probe (eq).targetSettings().bands[0].gain = 3.0f;
    tick (eq);
    EXPECT_NE (probe (eq).bandSections()[0][0][0].b0, 42.0);
}

TEST (FilterDesign, ExtraRefreshesWithinOneGridCellDoNotStepGlidesOrFades)
{
    DesignRig d;
    auto& eq = d.engine.eq;
    probe (eq).targetSettings().bands[0].gain = 6.0f;
    probe (eq).targetSettings().bands[1].on = false;
    tick (eq);
    const float gain = probe (eq).smoothedSettings().bands[0].gain, fade = probe (eq).bandFade()[1];
    // These refreshes stay in the same grid cell, so the gain glide and fade must not move.
    for (int i = 0; i < 5; ++i)
        eq.refreshCoefficients();
    EXPECT_EQ (probe (eq).smoothedSettings().bands[0].gain, gain);
    EXPECT_EQ (probe (eq).bandFade()[1], fade);
    tick (eq);
    // The next grid cell steps both: the gain moves toward 6 dB and the band fade keeps falling.
    EXPECT_GT (probe (eq).smoothedSettings().bands[0].gain, gain);
    EXPECT_LT (probe (eq).bandFade()[1], fade);
}

TEST (FilterDesign, NothingMovesBeforeTheFirstParameterRead)
{
    EqDsp eq;
    // A bare engine that never reads its parameters, unlike DesignRig's settled one.
    eq.prepare (48000.0, 2, 512);
    probe (eq).targetSettings().bands[0].gain = 6.0f;
    eq.refreshCoefficients();
    // Before the first parameter read, a refresh leaves the sections flat and the smoothed gain at
    // zero.
    EXPECT_TRUE (probe (eq).bandSections()[0][0][0].isIdentity());
    EXPECT_EQ (probe (eq).smoothedSettings().bands[0].gain, 0.0f);
}
