/*
 * Tests how EqDsp reads parameters from a value tree. The first read copies every value straight
 * into the target settings and ends all fades. Parameters missing from the tree fall back to fixed
 * values. Choice parameters map by index to their enums. On later reads, each change either glides
 * the target directly or is held as a pending record behind the switch fade, depending on its kind
 * and size. The tests reach inner state through probe(), and some set that state by hand before a
 * read so the routing can be checked from a known starting point.
 */
#include <gtest/gtest.h>

#include "FullEngine.h"
#include "EqDspProbe.h"

#include <functional>

using namespace VarloTest;

// After prepare, the first read leaves nothing to ramp. The smoothed settings equal the target,
// each band fade is at 1, and the filter fades sit at 0 because the filters start off.
TEST (Intake, FirstReadTakesEverythingAndEndsEveryFade)
{
    ParameterTree params;
    EqDsp eq;
    eq.prepare (48000.0, 2, 512);
    eq.setParametersFromApvts (params.tree());

    const auto& t = probe (eq).targetSettings();
    EXPECT_TRUE (probe (eq).parametersRead());
    EXPECT_EQ (t.osFactor, OsFactor::off);
    EXPECT_FALSE (t.hpfOn);
    EXPECT_FALSE (t.lpfOn);
    EXPECT_EQ (t.phaseMode, PhaseMode::natural);
    EXPECT_FLOAT_EQ (t.bands[0].freq, 80.0f);
    EXPECT_EQ (t.bands[2].dynRel, 60.0f);
    EXPECT_EQ (probe (eq).smoothedSettings().bands[1].freq, t.bands[1].freq);
    EXPECT_NEAR (t.bands[1].freq, 1000.0f, 0.01f);
    for (float f : probe (eq).bandFade())
        EXPECT_EQ (f, 1.0f);
    EXPECT_EQ (probe (eq).hpfFade(), 0.0f);
    EXPECT_EQ (probe (eq).lpfFade(), 0.0f);
    EXPECT_EQ (probe (eq).switchState(), SwitchPhase::idle);
    EXPECT_FALSE (probe (eq).hasPending());
}

// The tree holds only band1_gain, and no prepare is called. Every other field takes its fallback,
// and some fallbacks differ from ParameterTree's defaults: hpfOn reads true here, where the full
// tree leaves it false.
TEST (Intake, MissingParametersFallBack)
{
    BareProcessor processor;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "band1_gain", 1 }, "band1_gain",
                                                             juce::NormalisableRange<float> (-12.0f, 12.0f), 3.0f));
    juce::AudioProcessorValueTreeState tree (processor, nullptr, "PARAMETERS", std::move (layout));

    EqDsp eq;
    eq.setParametersFromApvts (tree);
    const auto& t = probe (eq).targetSettings();
    EXPECT_EQ (t.bands[0].gain, 3.0f);
    EXPECT_EQ (t.bands[1].freq, 1000.0f);
    EXPECT_EQ (t.osFactor, OsFactor::off);
    EXPECT_TRUE (t.hpfOn);
    EXPECT_EQ (t.hpfSlope, FilterSlope::db24);
    EXPECT_EQ (t.phaseMode, PhaseMode::natural);
    EXPECT_EQ (t.bands[0].dynRange, 0.0f);
}

// Choices map by index. Oversampling 5 becomes x32, hpf_slope 2 becomes db48, lpf_slope 0 becomes
// db12 and agc_mode 1 becomes peak. A cut of -12 comes through unchanged, and type 3 sets the
// saturation drive and asymmetry checked at the end.
TEST (Intake, ReadsChoicesAndClampsCut)
{
    ParameterTree params;
    params.set ("oversampling", 5);
    params.set ("hpf_slope", 2);
    params.set ("lpf_slope", 0);
    params.set ("agc_mode", 1);
    params.set ("band1_cut", -12.0f);
    params.set ("type", 3);
    EqDsp eq;
    eq.setParametersFromApvts (params.tree());
    EXPECT_EQ (probe (eq).targetSettings().osFactor, OsFactor::x32);
    EXPECT_EQ (probe (eq).targetSettings().hpfSlope, FilterSlope::db48);
    EXPECT_EQ (probe (eq).targetSettings().lpfSlope, FilterSlope::db12);
    EXPECT_EQ (probe (eq).targetSettings().agcMode, AgcMode::peak);
    EXPECT_EQ (probe (eq).targetSettings().bands[0].cut, -12.0f);
    EXPECT_EQ (probe (eq).targetSettings().bands[1].cut, 0.0f);
    EXPECT_FLOAT_EQ (probe (eq).satDrive(), 0.10f);
    EXPECT_FLOAT_EQ (probe (eq).satAsym(), 0.0001f);
}

// Which road a change takes: straight to the target (a glide) or behind the switch fade.
TEST (Intake, RoutesChangesByKindAndScore)
{
    // switches states the route a row expects. True means the change is held as pending with the
    // fade starting out and the target untouched. False means the target moves at once and the
    // switch stays idle.
    struct Row
    {
        const char* name;
        std::function<void (ParameterTree&)> before, change;
        bool switches;
    };
    auto none = [] (ParameterTree&) {};
    // The rows chart the boundary. One gain step of 1.2 glides, but two opposite 1.5 steps switch.
    // A frequency ratio of 1499.5/1000 glides, while 1.6 and 0.6 switch. A Q change glides on a
    // band at +0.5 dB but switches at -0.6 dB. A threshold change switches only when that band's
    // dynamics are on. Shape, mode, type, filter and oversampling changes always switch. Solo,
    // bypass, delta, AGC, output gain, trim and attack/release always glide.
    const std::vector<Row> rows = {
        { "gain +1.0", none, [] (ParameterTree& p) { p.set ("band1_gain", 1.0f); }, false },
        { "gain +1.2", none, [] (ParameterTree& p) { p.set ("band1_gain", 1.2f); }, false },
        { "two gains +1.5", none, [] (ParameterTree& p) { p.set ("band1_gain", 1.5f); p.set ("band2_gain", -1.5f); }, true },
        { "freq just under x1.5 + gain", none, [] (ParameterTree& p) { p.set ("band2_freq", 1499.5f); p.set ("band1_gain", 1.2f); }, false },
        { "freq x1.6 + gain", none, [] (ParameterTree& p) { p.set ("band2_freq", 1600.0f); p.set ("band1_gain", 1.2f); }, true },
        { "freq x0.6 + gain", none, [] (ParameterTree& p) { p.set ("band2_freq", 600.0f); p.set ("band1_gain", 1.2f); }, true },
        { "q at 0.5 dB", [] (ParameterTree& p) { p.set ("band3_gain", 0.5f); },
          [] (ParameterTree& p) { p.set ("band3_q", 3.0f); p.set ("hpf_q", 1.3f); p.set ("band1_gain", 1.2f); }, false },
        { "q at -0.6 dB", [] (ParameterTree& p) { p.set ("band3_gain", -0.6f); },
          [] (ParameterTree& p) { p.set ("band3_q", 3.0f); p.set ("hpf_q", 1.3f); p.set ("band1_gain", 1.2f); }, true },
        { "threshold, dynamics off", none,
          [] (ParameterTree& p) { p.set ("band1_dyn_thr", -30.0f); p.set ("lpf_q", 1.3f); p.set ("band2_gain", 2.0f); }, false },
        { "threshold, dynamics on", [] (ParameterTree& p) { p.set ("band1_dyn_on", 1); },
          [] (ParameterTree& p) { p.set ("band1_dyn_thr", -30.0f); p.set ("lpf_q", 1.3f); p.set ("band2_gain", 2.0f); }, true },
        { "cut -3.5 + hpf freq", none, [] (ParameterTree& p) { p.set ("band1_cut", -3.5f); p.set ("hpf_freq", 30.0f); }, true },
        { "lpf freq x0.69 + q", none, [] (ParameterTree& p) { p.set ("lpf_freq", 12400.0f); p.set ("lpf_q", 1.3f); p.set ("hpf_q", 1.3f); }, true },
        { "shape", none, [] (ParameterTree& p) { p.set ("band2_shape", 3); }, true },
        { "mode", none, [] (ParameterTree& p) { p.set ("band2_mode", 1); }, true },
        { "band on", none, [] (ParameterTree& p) { p.set ("band3_on", 0); }, true },
        { "dynamics on", none, [] (ParameterTree& p) { p.set ("band3_dyn_on", 1); }, true },
        { "type", none, [] (ParameterTree& p) { p.set ("type", 4); }, true },
        { "phase mode", none, [] (ParameterTree& p) { p.set ("phase_mode", 2); }, true },
        { "oversampling", none, [] (ParameterTree& p) { p.set ("oversampling", 1); }, true },
        { "hpf on", none, [] (ParameterTree& p) { p.set ("hpf_on", 1); }, true },
        { "lpf slope", none, [] (ParameterTree& p) { p.set ("lpf_slope", 2); }, true },
        { "hpf mode", none, [] (ParameterTree& p) { p.set ("hpf_mode", 2); }, true },
        { "solo", none, [] (ParameterTree& p) { p.set ("band1_solo", 1); }, false },
        { "bypass, delta, agc", none, [] (ParameterTree& p) { p.set ("bypass", 1); p.set ("delta", 1); p.set ("agc", 1); }, false },
        { "output gain, trim", none, [] (ParameterTree& p) { p.set ("output_gain", 12.0f); p.set ("agc_trim", -9.0f); }, false },
        { "attack, release", none, [] (ParameterTree& p) { p.set ("band1_dyn_atk", 90.0f); p.set ("band1_dyn_rel", 900.0f); }, false },
    };

    // Each row runs on a fresh engine and tree, so one row's held state or fade cannot leak into
    // the next.
    for (const auto& row : rows)
    {
        ParameterTree params;
        row.before (params);
        EqDsp eq;
        eq.prepare (48000.0, 2, 512);
        eq.setParametersFromApvts (params.tree());
        const EqSettings before = probe (eq).targetSettings();

        row.change (params);
        eq.setParametersFromApvts (params.tree());
        EXPECT_EQ (probe (eq).hasPending(), row.switches) << row.name;
        EXPECT_EQ (probe (eq).switchState(), row.switches ? SwitchPhase::fadingOut : SwitchPhase::idle) << row.name;
        // The comparison is bytewise over the whole EqSettings, so a change to any field counts as
        // the target having moved.
        const bool targetMoved = std::memcmp (&probe (eq).targetSettings(), &before, sizeof (EqSettings)) != 0;
        EXPECT_EQ (targetMoved, ! row.switches) << row.name;
    }
}

// The switch state is forced by hand. The test then checks that a read during a fade overwrites
// the held record with the newest full settings, leaves the fade gain and phase alone, and starts
// a fade only when none is running.
TEST (Intake, HeldRecordIsAlwaysTheNewestAndTheFadeIsNeverReArmed)
{
    struct Row
    {
        const char* name;
        SwitchPhase state;
        bool held;
        bool discrete;
        SwitchPhase expectedState;
    };
    const Row rows[] = {
        { "fading out, small change", SwitchPhase::fadingOut, true, false, SwitchPhase::fadingOut },
        { "fading out, discrete change", SwitchPhase::fadingOut, true, true, SwitchPhase::fadingOut },
        { "faded out, small change", SwitchPhase::atDry, true, false, SwitchPhase::atDry },
        { "faded out, discrete change", SwitchPhase::atDry, true, true, SwitchPhase::atDry },
        { "fading in, discrete change", SwitchPhase::atDry, false, true, SwitchPhase::fadingOut },
    };
    for (const auto& row : rows)
    {
        ParameterTree params;
        EqDsp eq;
        eq.prepare (48000.0, 2, 512);
        eq.setParametersFromApvts (params.tree());
        probe (eq).switchState() = row.state;
        probe (eq).hasPending() = row.held;
        // The held record starts as a copy of the target. The values checked afterwards can
        // therefore only have come from the new read.
        probe (eq).pendingSettings() = probe (eq).targetSettings();
        probe (eq).switchGain() = 0.4f;
        probe (eq).switchHoldCounter() = 17;

        // The discrete case changes band 2's shape (2 is highShelf) and leaves band 1's gain at 0.
        // The small case sets band 1's gain to 0.5 and leaves the shape at bell.
        params.set (row.discrete ? "band2_shape" : "band1_gain", row.discrete ? 2.0f : 0.5f);
        eq.setParametersFromApvts (params.tree());

        EXPECT_EQ (probe (eq).switchState(), row.expectedState) << row.name;
        // A record that was already held is never dropped by a later read.
        EXPECT_TRUE (probe (eq).hasPending() || ! row.held) << row.name;
        EXPECT_EQ (probe (eq).switchGain(), 0.4f) << row.name;
        if (row.held || row.discrete)
        {
            EXPECT_TRUE (probe (eq).hasPending()) << row.name;
            // Band 1's gain in the record shows which change was read: 0 after the shape change,
            // 0.5 after the gain change. Either way the target keeps the old bell shape while the
            // record waits.
            EXPECT_EQ (probe (eq).pendingSettings().bands[0].gain, row.discrete ? 0.0f : 0.5f) << row.name;
            EXPECT_EQ (probe (eq).pendingSettings().bands[1].shape, row.discrete ? BandShape::highShelf : BandShape::bell) << row.name;
            EXPECT_EQ (probe (eq).targetSettings().bands[1].shape, BandShape::bell) << row.name;
        }
        // A fade started by this read resets the hold counter from 17 to 0. A read that joins a
        // running fade leaves the counter as it was.
        if (row.expectedState == SwitchPhase::fadingOut && row.state != SwitchPhase::fadingOut)
        {
            EXPECT_EQ (probe (eq).switchHoldCounter(), 0) << row.name;
        }
    }
}

// Steady automation of one parameter must never keep a discrete change from
// landing, whatever the host's block size and rate.
TEST (Intake, DiscreteChangeAlwaysLandsUnderSteadyAutomation)
{
    // Block sizes run from single samples to 4096, and each rate is crossed with each size, so
    // landing cannot depend on how reads and blocks line up.
    const int blockSizes[] = { 1, 2, 7, 32, 63, 512, 4096 };
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    for (double rate : rates)
        for (int blockSize : blockSizes)
        {
            FullEngine engine (rate, 512);
            engine.settle (1024);
            // This is a quarter second of audio, for example 12000 samples at 48 kHz.
            const int total = (int) (0.25 * rate);
            std::vector<float> l ((size_t) blockSize), r ((size_t) blockSize);
            int landedAt = -1;
            for (int pos = 0, block = 0; pos < total && landedAt < 0; pos += blockSize, ++block)
            {
                // Band 1's gain toggles between 0 and 0.3 every block, so each read sees a fresh
                // change that must not keep postponing the held one.
                engine.set ("band1_gain", (block & 1) != 0 ? 0.3f : 0.0f);
                if (pos == 0)
                    engine.set ("band2_shape", 3);
                std::fill (l.begin(), l.end(), 0.1f);
                std::fill (r.begin(), r.end(), -0.1f);
                engine.render (l.data(), r.data(), blockSize, blockSize);
                // Shape value 3 is notch. The first block where the target shows it marks the
                // landing point.
                if (probe (engine.eq).targetSettings().bands[1].shape == BandShape::notch)
                    landedAt = pos;
            }
            ASSERT_GE (landedAt, 0) << "rate " << rate << " block " << blockSize;
            // The shape change must land within 16 ms plus one block. At 48 kHz with 512-sample
            // blocks that is 768 + 512 = 1280 samples.
            EXPECT_LE (landedAt, (int) (0.016 * rate) + blockSize) << "rate " << rate << " block " << blockSize;
            // The target ends with the latest automated gain, not the value that was held when the
            // fade began.
            EXPECT_EQ (probe (engine.eq).targetSettings().bands[0].gain, engine.params.get ("band1_gain"));
        }
}
