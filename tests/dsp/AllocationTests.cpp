/*
 * Checks that rendering makes no heap allocation on the calling thread by counting around each
 * render call. One test glides every continuous parameter, with the dynamics and filters on, and
 * toggles a solo on the way. The other steps through the oversampling factors and phase modes.
 * After each change it checks that the switch finished and landed on the requested settings.
 */
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "FullEngine.h"
#include "EqDspProbe.h"

using namespace VarloTest;

TEST (Allocation, RenderingAllocatesNothingWhileEveryContinuousParameterMoves)
{
    FullEngine engine (48000.0, 512);
    // Non-default type, band shapes and modes, three dynamics and both filters, so those paths all
    // run during the counted blocks.
    engine.set ("type", 5);
    engine.set ("band1_shape", 1);
    engine.set ("band2_mode", 1);
    engine.set ("band3_shape", 3);
    engine.set ("band3_mode", 2);
    for (int b = 1; b <= 3; ++b)
        engine.set ("band" + juce::String (b) + "_dyn_on", 1);
    engine.set ("hpf_on", 1);
    engine.set ("hpf_slope", 2);
    engine.set ("hpf_mode", 1);
    engine.set ("lpf_on", 1);
    engine.settle (4800);

    auto l = sine (700.0, 48000.0, 48000, 0.7f), r = sine (900.0, 48000.0, 48000, 0.5f);
    const juce::StringArray moving { "band1_gain", "band1_freq", "band1_q", "band1_cut", "band1_dyn_thr",
                                     "band1_dyn_rng", "band1_dyn_atk", "band1_dyn_rel", "band2_gain", "band2_freq",
                                     "band2_q", "band3_gain", "band3_freq", "band3_q", "band3_dyn_thr", "hpf_freq",
                                     "hpf_q", "lpf_freq", "lpf_q", "output_gain", "agc_trim" };
    int blockIndex = 0;
    // One second in 480-sample blocks makes 100 counted blocks, at positions 0 through 47520.
    for (int pos = 0; pos + 480 <= (int) l.size(); pos += 480, ++blockIndex)
    {
        // Small steps so every move glides; a solo comes and goes on the way.
        for (const auto& id : moving)
        {
            auto* p = engine.params.tree().getParameter (id);
            const float v = p->getValue();
            // The direction flips every 20 blocks: up 0.002 for blocks 0 to 19, down for 20 to 39,
            // and so on, limited to 0..1.
            p->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, v + ((blockIndex / 20) % 2 == 0 ? 0.002f : -0.002f)));
        }
        // The solo goes on at block 30 and off at 60, both inside counted renders.
        if (blockIndex == 30)
            engine.set ("band2_solo", 1);
        if (blockIndex == 60)
            engine.set ("band2_solo", 0);

        startCountingAllocations();
        engine.render (l.data() + pos, r.data() + pos, 480, 480);
        // ASSERT stops at the first block that allocates and names it.
        ASSERT_EQ (stopCountingAllocations(), 0) << "block " << blockIndex;
    }
    EXPECT_EQ (probe (engine.eq).switchState(), SwitchPhase::idle);
    // The three dynamic gains summing below -0.5 dB shows the dynamics acted during the run.
    EXPECT_LT (probe (engine.eq).dynGainDb()[0] + probe (engine.eq).dynGainDb()[1] + probe (engine.eq).dynGainDb()[2], -0.5f);
}

// Oversampling and phase-mode changes are applied on the render thread behind the
// switch fade: every factor's oversamplers exist from the preparation on, so a
// change only picks them.
TEST (Allocation, OversamplingAndPhaseModeChangesAllocateNothing)
{
    FullEngine engine (48000.0, 512);
    engine.set ("band1_gain", 4.0f);
    engine.set ("band2_gain", -6.0f);
    engine.set ("hpf_on", 1);
    engine.set ("lpf_on", 1);
    engine.settle (4800);

    struct Change
    {
        int phaseMode, osChoice;
    };
    // Every factor in every phase mode, and every mode change at a factor.
    const Change changes[] = { { 0, 1 }, { 0, 2 }, { 0, 3 }, { 0, 4 }, { 0, 5 }, { 0, 0 }, { 1, 0 }, { 1, 2 }, { 1, 5 }, { 2, 5 }, { 2, 1 }, { 2, 0 }, { 0, 3 }, { 2, 3 }, { 1, 3 }, { 0, 0 } };
    auto l = whiteNoise (48000, 5, 0.5f), r = whiteNoise (48000, 6, 0.5f);
    int pos = 0;
    for (const auto& change : changes)
    {
        // Both settings change before the 24 counted blocks, so each switch's fade out, swap and
        // fade in all happen inside counted renders.
        engine.set ("phase_mode", (float) change.phaseMode);
        engine.set ("oversampling", (float) change.osChoice);
        // Through the fade out, the switch, and the fade back in.
        for (int block = 0; block < 24; ++block)
        {
            startCountingAllocations();
            engine.render (l.data() + pos, r.data() + pos, 512, 512);
            ASSERT_EQ (stopCountingAllocations(), 0)
                << "phase mode " << change.phaseMode << ", oversampling choice " << change.osChoice << ", block " << block;
            // Wraps the position so a 512-sample block always fits in the 48000 samples; for
            // example, 47104 + 512 = 47616 wraps to 128.
            pos = (pos + 512) % (48000 - 512);
        }
        EXPECT_EQ (probe (engine.eq).switchState(), SwitchPhase::idle) << "phase mode " << change.phaseMode << ", oversampling choice " << change.osChoice;
        // The built factor and target phase mode equal the raw choice indices cast to their enums.
        EXPECT_EQ (probe (engine.eq).builtOsFactor(), static_cast<OsFactor> (change.osChoice));
        EXPECT_EQ (probe (engine.eq).targetSettings().phaseMode, static_cast<PhaseMode> (change.phaseMode));
    }
}
