/*
 * Checks the EQ engine end to end through the FullEngine harness, reading internal state through
 * probe(engine.eq). Each test builds its own engine, sets parameters by string id, renders noise,
 * sines, impulses or constant signals, and compares the result with the untouched input, with
 * analytic filter responses or with values derived by hand. dftMagnitude measures single
 * frequencies of an impulse response. maxStep serves as a click detector. Some tests also write
 * probe state directly to force a solo phase or a target setting before rendering.
 */
#include <gtest/gtest.h>

#include "Analytic.h"
#include "FullEngine.h"
#include "EqDspProbe.h"

using namespace VarloTest;

namespace
{
// Evaluates the transform of x at one frequency by summing x[n]·e^(−j2πfn/rate), advancing the
// twiddle w by one complex multiply per sample instead of a fresh polar() call. For an impulse
// response this is |H(f)|; x = {1} gives 1 at every f.
double dftMagnitude (const std::vector<float>& x, double f, double rate)
{
    cplx sum = 0.0;
    const cplx step = std::polar (1.0, -2.0 * kPi * f / rate);
    cplx w = 1.0;
    for (float v : x)
    {
        sum += (double) v * w;
        w *= step;
    }
    return std::abs (sum);
}

// Largest absolute difference between neighbouring samples from index `from` on; `from` is raised
// to at least 1 so x[i − 1] exists, and vectors of zero or one sample give 0. A sine of amplitude
// A at f has a largest step near A·2πf/rate, so a click shows as a step well above that.
float maxStep (const std::vector<float>& x, size_t from = 1)
{
    float m = 0.0f;
    for (size_t i = std::max<size_t> (from, 1); i < x.size(); ++i)
        m = std::max (m, std::abs (x[i] - x[i - 1]));
    return m;
}
} // namespace

TEST (Core, EverythingOffLeavesTheSignalBitExact)
{
    // With neutral() settings the output must equal the input bit for bit, both for type 0 and for
    // type 4.
    for (int type : { 0, 4 })
    {
        FullEngine engine;
        engine.neutral();
        engine.set ("type", (float) type);
        auto l = whiteNoise (9000, 1, 0.3f), r = whiteNoise (9000, 2, 0.3f);
        // Copies kept for the exact comparison, since rendering overwrites l and r in place.
        const auto l0 = l, r0 = r;
        // 9000 is not a multiple of 333: 27 blocks cover 8991 samples and a 9-sample block ends
        // the run, so a partial block is exercised too.
        engine.renderLinedUp (l, r, 333);
        EXPECT_EQ (l, l0) << type;
        EXPECT_EQ (r, r0) << type;
        // Even with nothing audible, the refresh counter must pass 9000 − 32 = 8968.
        EXPECT_GT (probe (engine.eq).refreshTick(), 9000 - 32);
    }
}

TEST (Core, ImpulseResponseIsTheProductOfTheSectionResponses)
{
    const double rate = 48000.0;
    FullEngine engine (rate);
    engine.set ("band1_shape", 1);
    engine.set ("band1_freq", 100.0f);
    engine.set ("band1_gain", -4.0f);
    engine.set ("band1_q", 0.7f);
    engine.set ("band2_freq", 1000.0f);
    engine.set ("band2_gain", 6.0f);
    engine.set ("band2_q", 2.0f);
    engine.set ("band3_shape", 2);
    engine.set ("band3_freq", 8000.0f);
    engine.set ("band3_gain", 3.0f);
    engine.set ("hpf_on", 1);
    engine.set ("hpf_freq", 30.0f);
    engine.set ("lpf_on", 1);
    engine.set ("lpf_freq", 18000.0f);
    // The analytic responses below use the smoothed settings read after this settle, so the
    // comparison holds wherever smoothing has got to.
    engine.settle (64);
    // Reset clears the filter state so the impulse response starts from zero; the processing rate
    // is then pinned to the base rate that the analytic responses assume.
    engine.eq.reset();
    probe (engine.eq).processingRate() = rate;

    // 65536 samples, about 1.37 s at 48 kHz, of impulse response on both channels.
    const int n = 1 << 16;
    std::vector<float> l ((size_t) n, 0.0f), r ((size_t) n, 0.0f);
    l[0] = r[0] = 1.0f;
    engine.renderLinedUp (l, r, 512);

    const auto& s = probe (engine.eq).smoothedSettings();
    for (int i = 0; i <= 40; ++i)
    {
        // 41 log-spaced points from 20 Hz (i = 0) to 20 kHz (i = 40); i = 20 gives 20·√1000 ≈ 632
        // Hz.
        const double f = 20.0 * std::pow (1000.0, i / 40.0);
        cplx h = 1.0;
        for (int b = 0; b < 3; ++b)
            h *= analyticResponse (s.bands[b].shape, s.bands[b].freq, s.bands[b].q, s.bands[b].gain, rate, f);
        // The test models each pass filter as two identical sections, hence the squared response.
        h *= std::pow (analyticResponse (BandShape::highPass, s.hpfFreq, s.hpfQ, 0.0, rate, f), 2);
        h *= std::pow (analyticResponse (BandShape::lowPass, s.lpfFreq, s.lpfQ, 0.0, rate, f), 2);
        // Measured and analytic levels must agree within 0.01 dB on both channels.
        EXPECT_NEAR (toDb (dftMagnitude (l, f, rate)), toDb (std::abs (h)), 0.01) << f;
        EXPECT_NEAR (toDb (dftMagnitude (r, f, rate)), toDb (std::abs (h)), 0.01) << f;
    }
}

// A +12 dB bell at 1 kHz routed to stereo, mid or side, on signals with
// different stereo content.
TEST (Core, MidSideRouting)
{
    const double rate = 48000.0;
    // +12 dB as a linear factor, about 3.98.
    const double g = std::pow (10.0, 12.0 / 20.0);
    struct Input
    {
        const char* name;
        float left, right;
    };
    const Input inputs[] = { { "correlated", 1.0f, 1.0f }, { "anti-correlated", 1.0f, -1.0f }, { "left only", 1.0f, 0.0f } };
    for (ChannelMode mode : { ChannelMode::stereo, ChannelMode::mid, ChannelMode::side })
        for (const auto& in : inputs)
        {
            FullEngine engine (rate);
            engine.set ("band1_on", 0);
            engine.set ("band3_on", 0);
            engine.set ("band2_gain", 12.0f);
            engine.set ("band2_mode", (float) toIndex (mode));
            const auto x = sine (1000.0, rate, 24000, 0.2f);
            std::vector<float> l (x.size()), r (x.size());
            for (size_t i = 0; i < x.size(); ++i)
            {
                l[i] = x[i] * in.left;
                r[i] = x[i] * in.right;
            }
            engine.renderLinedUp (l, r, 512);

            // Mid is (L+R)/2 and side is (L−R)/2; the bell scales mid unless the mode is side and
            // side unless the mode is mid, so stereo scales both. Example: left only in mid mode
            // gives m = 0.5g ≈ 1.99 and sd = 0.5.
            const double m = (in.left + in.right) * 0.5 * (mode != ChannelMode::side ? g : 1.0);
            const double sd = (in.left - in.right) * 0.5 * (mode != ChannelMode::mid ? g : 1.0);
            // Decoding gives L = m + sd and R = m − sd; a sine of peak 0.2 has RMS 0.2/√2. For the
            // example above wantL ≈ 2.49·0.141 ≈ 0.352 and wantR ≈ 1.49·0.141 ≈ 0.211.
            const double wantL = std::abs (m + sd) * 0.2 / std::sqrt (2.0);
            const double wantR = std::abs (m - sd) * 0.2 / std::sqrt (2.0);
            // RMS is taken over the second half only, after the filter has settled; the tolerance
            // is 0.5 % relative.
            EXPECT_NEAR (rms (l, 12000, 24000), wantL, 0.005 * wantL + 1e-6) << in.name << " mode " << toIndex (mode);
            EXPECT_NEAR (rms (r, 12000, 24000), wantR, 0.005 * wantR + 1e-6) << in.name << " mode " << toIndex (mode);
        }
}

TEST (Core, DynamicsSettleToTheSetReduction)
{
    struct Row
    {
        const char* name;
        float range, left, right;
        BandShape shape;
        float expectedDb;
    };
    // Level 10 dB above a -20 dB threshold, or 4 dB when only one side carries it.
    const float level = std::pow (10.0f, -10.0f / 20.0f);
    // Worked cases: range −6 caps the 10 dB overshoot at −6, and range −24 lets it through as −10.
    // The one-sided row (2·level, 0) gives the same −10 as (level, level), so the detector sees
    // (L+R)/2. Left only at level then halves the detected level to −16 dB, 4 dB over threshold,
    // hence −4. The low-pass shape is expected to apply no reduction at all.
    const Row rows[] = {
        { "range 6", -6.0f, level, level, BandShape::bell, -6.0f },
        { "range 24", -24.0f, level, level, BandShape::bell, -10.0f },
        { "one-sided", -24.0f, 2.0f * level, 0.0f, BandShape::bell, -10.0f },
        { "left only", -24.0f, level, 0.0f, BandShape::bell, -4.0f },
        { "low pass never", -24.0f, level, level, BandShape::lowPass, 0.0f },
    };
    for (const auto& row : rows)
    {
        FullEngine engine;
        engine.set ("band2_on", 0);
        engine.set ("band3_on", 0);
        engine.set ("band1_freq", 1000.0f);
        engine.set ("band1_shape", (float) toIndex (row.shape));
        engine.set ("band1_dyn_on", 1);
        engine.set ("band1_dyn_thr", -20.0f);
        engine.set ("band1_dyn_rng", row.range);
        // Constant input for one second at the default rate, long enough for the detector to
        // settle.
        std::vector<float> l (48000, row.left), r (48000, row.right);
        engine.render (l, r, 512);
        EXPECT_NEAR (probe (engine.eq).dynGainDb()[0], row.expectedDb, 0.05) << row.name;
    }
}

TEST (Core, SwitchingDynamicsOffClearsTheirState)
{
    FullEngine engine;
    engine.set ("band1_dyn_on", 1);
    std::vector<float> l (24000, 0.5f), r (24000, 0.5f);
    engine.render (l, r, 512);
    // A constant 0.5 with default dynamics settings must first produce more than 1 dB of
    // reduction, or the check after switching off would prove nothing.
    ASSERT_LT (probe (engine.eq).dynGainDb()[0], -1.0f);
    engine.set ("band1_dyn_on", 0);
    engine.render (l, r, 512);
    // Switching dynamics off must zero gain and envelope exactly rather than let them decay.
    EXPECT_EQ (probe (engine.eq).dynGainDb()[0], 0.0f);
    EXPECT_EQ (probe (engine.eq).dynEnvelope()[0], 0.0f);
}

TEST (Core, SoloPlaysTheBandPassCascadeAfterA15msCrossfade)
{
    const double rate = 48000.0;
    FullEngine engine (rate);
    engine.set ("band2_gain", 6.0f);
    engine.set ("band2_q", 2.0f);
    engine.settle (4800);

    engine.set ("band2_solo", 1);
    std::vector<float> one (1, 0.0f), two (1, 0.0f);
    int samples = 0;
    // Renders one sample per call and stops on the first sample that reaches the listening phase;
    // samples + 1 counts that sample, expected at 0.015·48000 = 720 ± 2.
    for (; samples < 2000; ++samples)
    {
        engine.render (one.data(), two.data(), 1, 1);
        if (probe (engine.eq).soloState() == SoloPhase::listening)
            break;
    }
    EXPECT_NEAR (samples + 1, 0.015 * rate, 2.0);

    for (double f : { 500.0, 1000.0, 1500.0, 4000.0 })
    {
        auto l = sine (f, rate, 24000, 0.5f), r = l;
        engine.render (l, r, 256);
        const double bp = std::abs (analyticResponse (Prototype::bandPass, 1000.0, 2.0, 0.0, rate, f));
        // The test expects four band-pass sections in cascade times the band's +6 dB (≈ 1.995). At
        // 1 kHz, where the band-pass peaks at 0 dB, that is about 0.354·1.995 ≈ 0.705.
        const double want = 0.5 / std::sqrt (2.0) * std::pow (bp, 4) * std::pow (10.0, 6.0 / 20.0);
        EXPECT_NEAR (rms (l, 12000, 24000), want, 0.005 * want) << f;
        EXPECT_NEAR (rms (r, 12000, 24000), want, 0.005 * want) << f;
    }
}

// A lone LOW PASS band sounds the same soloed or not; the crossfade between the
// chain and the solo signal must therefore be inaudible.
TEST (Core, SoloedPassBandKeepsStatesOfItsOwn)
{
    // For shapes 4 and 5, soloing band 2 at sample 4800 and releasing it at 24000 must leave every
    // sample within 1e-5 of an unsoloed run over the same noise, crossfades included.
    for (int shape : { 4, 5 })
    {
        auto run = [shape] (bool toggleSolo) {
            FullEngine engine;
            engine.set ("band1_on", 0);
            engine.set ("band3_on", 0);
            engine.set ("band2_shape", (float) shape);
            engine.set ("band2_q", 2.0f);
            auto l = whiteNoise (48000, 7, 0.3f), r = whiteNoise (48000, 8, 0.3f);
            for (int pos = 0; pos < 48000; pos += 480)
            {
                if (toggleSolo && pos == 4800)
                    engine.set ("band2_solo", 1);
                if (toggleSolo && pos == 24000)
                    engine.set ("band2_solo", 0);
                engine.render (l.data() + pos, r.data() + pos, 480, 480);
            }
            return std::make_pair (l, r);
        };
        const auto plain = run (false);
        const auto soloed = run (true);
        for (size_t i = 0; i < plain.first.size(); ++i)
        {
            ASSERT_NEAR (soloed.first[i], plain.first[i], 1e-5) << shape << " at " << i;
            ASSERT_NEAR (soloed.second[i], plain.second[i], 1e-5) << shape << " at " << i;
        }
    }
}

TEST (Core, SoloOfABandThatIsOffIsSilent)
{
    FullEngine engine;
    engine.set ("band2_on", 0);
    engine.set ("band2_solo", 1);
    // Settling 9600 samples lets the solo fade finish before the silence is measured; the output
    // must be exactly zero.
    engine.settle (9600);
    auto l = sine (1000.0, 48000.0, 4800), r = l;
    engine.render (l, r, 512);
    EXPECT_EQ (rms (l, 0, l.size()), 0.0f);
}

// Glides and fades advance on the 32-sample grid of the processing rate only.
TEST (Core, GlideAndFadeSpeedDoNotDependOnBlockSize)
{
    std::vector<float> fades, gains;
    for (int blockSize : { 1, 7, 32, 100, 4096 })
    {
        // Each block size gets a fresh engine, so all runs start from the same state.
        FullEngine engine (48000.0, 512);
        engine.set ("band2_on", 0);
        engine.settle (4800);
        auto& eq = engine.eq;
        // Targets are written directly: band 2 starts fading in, and band 1's gain target moves to
        // 1 dB.
        probe (eq).targetSettings().bands[1].on = true;
        probe (eq).targetSettings().bands[0].gain = 1.0f;
        // The core alone, in calls of any length: a host block would also refresh
        // at its start and move the grid this test pins down.
        std::vector<float> l (360, 0.1f), r (360, 0.1f);
        // Flushes denormals for the scope, as a host processing call would.
        const juce::ScopedNoDenormals noDenormals;
        for (int pos = 0; pos < 360; pos += blockSize)
        {
            // 360 samples split into calls of blockSize; for 4096 this is one call of 360, for 7
            // it is 51 calls of 7 and a final call of 3.
            const int len = std::min (blockSize, 360 - pos);
            float* ptrs[2] = { l.data() + pos, r.data() + pos };
            juce::dsp::AudioBlock<float> block (ptrs, 2, (size_t) len);
            eq.processOsBlock (block, len);
            eq.refreshCoefficients(); // as a path that refreshes once more per call would
        }
        fades.push_back (probe (eq).bandFade()[1]);
        gains.push_back (probe (eq).smoothedSettings().bands[0].gain);
    }
    for (size_t i = 1; i < fades.size(); ++i)
    {
        // Bit-identical results across block sizes show the extra refresh per call does not speed
        // anything up. 360 samples are 11.25 steps of the 32-sample grid, and the fade is expected
        // to land between 0.4 and 0.6.
        EXPECT_EQ (fades[i], fades[0]) << i;
        EXPECT_EQ (gains[i], gains[0]) << i;
    }
    EXPECT_GT (fades[0], 0.4f);
    EXPECT_LT (fades[0], 0.6f);
}

// A sine through on/off, shape and type changes: no step larger than the
// clean sine's own, give or take the level the settings add.
TEST (Core, SettingChangesDoNotClick)
{
    const double rate = 48000.0;
    struct Change
    {
        const char* id;
        float value;
    };
    const std::vector<Change> changes = {
        { "band2_shape", 3 },
        { "band2_shape", 1 },
        { "type", 3 },
        { "band2_on", 0 },
        { "hpf_on", 1 },
        { "band2_on", 1 },
        { "type", 5 },
        { "hpf_slope", 2 },
        { "band3_shape", 5 },
        { "lpf_on", 1 },
        { "band2_mode", 1 },
        { "band2_solo", 1 },
        { "band2_solo", 0 },
        { "hpf_on", 0 },
        { "type", 0 },
        { "band2_shape", 4 },
        { "band2_shape", 0 },
        { "band2_mode", 0 },
    };
    // 16 divides the 4800-sample segment evenly; 1000 does not, so changes also fall inside render
    // calls with a partial last block.
    for (int blockSize : { 16, 128, 512, 1000 })
    {
        FullEngine engine (rate);
        engine.set ("band2_gain", 2.0f);
        engine.set ("band2_freq", 3000.0f);
        engine.set ("band3_freq", 10000.0f);
        engine.set ("hpf_freq", 100.0f);
        engine.set ("lpf_freq", 16000.0f);
        const int segment = 4800;
        // 18 changes plus the opening segment make 19 segments of 4800, 91200 samples in all.
        auto l = sine (1000.0, rate, segment * ((int) changes.size() + 1), 0.5f), r = l;
        // Measured before rendering, since l is overwritten; for peak 0.5 at 1 kHz, clean ≈
        // 0.5·2π·1000/48000 ≈ 0.065.
        const float clean = maxStep (l);
        for (size_t c = 0; c <= changes.size(); ++c)
        {
            if (c > 0)
                engine.set (changes[c - 1].id, changes[c - 1].value);
            engine.render (l.data() + c * segment, r.data() + c * segment, segment, blockSize);
        }
        EXPECT_LT (maxStep (l), 1.5f * clean) << blockSize;
        EXPECT_LT (maxStep (r), 1.5f * clean) << blockSize;
    }
}

// Mid/side coding that starts or stops between blocks carries the filter
// states over, so a running low-pass keeps ringing smoothly.
TEST (Core, MidSideCodingChangesDoNotStep)
{
    const double rate = 48000.0;
    for (int blockSize : { 64, 512 })
    {
        FullEngine engine (rate);
        engine.set ("band1_on", 0);
        engine.set ("band3_gain", 4.0f);
        engine.set ("band2_mode", 1);
        engine.set ("band2_gain", 6.0f);
        engine.set ("lpf_on", 1);
        engine.set ("lpf_slope", 2);
        engine.set ("lpf_freq", 4000.0f);
        engine.set ("lpf_q", 0.7f);
        const int segment = 9600;
        const int count = 5;
        auto l = sine (500.0, rate, segment * count, 0.3f), r = sine (500.0, rate, segment * count, 0.2f, 1.0);
        for (int c = 0; c < count; ++c)
        {
            if (c == 1)
                engine.set ("band3_solo", 1); // solo of a STEREO band: coding goes to left/right
            if (c == 2)
                engine.set ("band3_solo", 0); // back to mid/side
            if (c == 3)
                engine.set ("band2_on", 0); // the MID band fades out, then the coding stops
            engine.render (l.data() + c * segment, r.data() + c * segment, segment, blockSize);
        }
        // The settled first half-segment and the dry sine (heard during switch fades) set the scale.
        const int settled = 4800 + FullEngine::latency;
        const std::vector<float> settledL (l.begin() + settled, l.begin() + segment + FullEngine::latency);
        const std::vector<float> settledR (r.begin() + settled, r.begin() + segment + FullEngine::latency);
        // Largest step of the dry left sine: 0.3·2π·500/48000 ≈ 0.0196.
        const float dryStep = 0.3f * (float) (2.0 * kPi * 500.0 / rate);
        EXPECT_LT (maxStep (l, settled), 1.2f * std::max (dryStep, maxStep (settledL))) << blockSize;
        EXPECT_LT (maxStep (r, settled), 1.2f * std::max (dryStep, maxStep (settledR))) << blockSize;
        // With band 2 off at the end, no mid/side coding may remain active.
        EXPECT_FALSE (probe (engine.eq).iirMsCoded());
    }
}

TEST (Core, DetectorLevelMatchesTheLogarithm)
{
    // Sweeps 16 decades in steps of 1.0137, about 2700 points.
    for (float x = 1.0e-12f; x < 1.0e4f; x *= 1.0137f)
    {
        // As close as a float result allows.
        const double want = 20.0 * std::log10 ((double) x);
        // At x = 1e-12 (−240 dB) the allowed error is 2e-5 + 4.8e-5 ≈ 6.8e-5 dB.
        ASSERT_NEAR (EqDspProbe::detectorLevelDb (x), want, 2e-5 + 2e-7 * std::abs (want)) << x;
    }
}

// Adding a band to the solo selection crossfades from the old selection's
// signal to the new one's over 15 ms; releasing every solo during a fade-in
// lets the fade-in finish, then fades back.
TEST (Core, SoloSelectionChangesCrossfade)
{
    const double rate = 48000.0;
    FullEngine engine (rate);
    engine.set ("band1_freq", 300.0f);
    engine.set ("band3_freq", 5000.0f);
    engine.set ("band1_solo", 1);
    engine.settle (4800);
    ASSERT_EQ (probe (engine.eq).soloState(), SoloPhase::listening);

    const int n = 9600 + FullEngine::latency;
    // A 300 Hz and a 5000 Hz tone at the centres of bands 1 and 3, summed into both channels.
    auto l = sine (300.0, rate, n, 0.4f), r = sine (5000.0, rate, n, 0.4f);
    for (size_t i = 0; i < l.size(); ++i)
        l[i] += r[i];
    r = l;
    const auto input = l;

    engine.set ("band3_solo", 1);
    std::vector<SoloPhase> states;
    // Renders 16 samples per call and records the solo phase after each call.
    for (int pos = 0; pos < n; pos += 16)
    {
        engine.render (l.data() + pos, r.data() + pos, std::min (16, n - pos), 16);
        states.push_back (probe (engine.eq).soloState());
    }
    EXPECT_EQ (states.front(), SoloPhase::crossfading);
    const auto firstSolo = std::find (states.begin(), states.end(), SoloPhase::listening) - states.begin();
    // The first listening state must come about 720 samples (15 ms) after the change, within one
    // 16-sample call.
    EXPECT_NEAR (firstSolo * 16, 720, 16);
    // Mask 5 has bits 0 and 2 set, for bands 1 and 3.
    EXPECT_EQ (probe (engine.eq).soloMask(), 5);

    // Both soloed bands pass their own tone at unity gain (band-pass peaks at 0 dB).
    const float both = rms (l, 4800 + FullEngine::latency, (size_t) n);
    // Two sines of peak 0.4 each have RMS 0.283; together √(0.08 + 0.08) = 0.4.
    EXPECT_NEAR (both, 0.4f, 0.04f);
    std::vector<float> steps (l.begin(), l.end());
    EXPECT_LT (maxStep (steps), 1.2f * maxStep (input));

    // Release every solo while a fresh fade-in runs.
    engine.set ("band1_solo", 0);
    engine.set ("band3_solo", 0);
    // Forces a fade-in halfway done. At 720 samples per full fade, the remaining half needs about
    // 360 samples, which fit in the 480 rendered, so the state must reach listening. The next
    // sample then starts fading back toward 0.
    probe (engine.eq).soloState() = SoloPhase::fading;
    probe (engine.eq).soloFade() = 0.5f;
    probe (engine.eq).soloFadeTarget() = 1.0f;
    std::vector<float> a (480, 0.1f), b (480, 0.1f);
    engine.render (a.data(), b.data(), 480, 480);
    EXPECT_EQ (probe (engine.eq).soloState(), SoloPhase::listening);
    engine.render (a.data(), b.data(), 1, 1);
    EXPECT_EQ (probe (engine.eq).soloState(), SoloPhase::fading);
    EXPECT_EQ (probe (engine.eq).soloFadeTarget(), 0.0f);
}
