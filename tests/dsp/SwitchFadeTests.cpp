#include <gtest/gtest.h>

#include "dsp/SwitchFade.h"

#include <string>
#include <vector>

// The switch fade's state machine on its own, sample by sample: out to the dry
// signal, held there while a record waits, a warmup, then back in.

namespace
{
struct Run
{
    std::vector<SwitchPhase> phases;
    std::vector<float> gains;
};

Run stepMany (SwitchFade& fade, int samples, float rampStep, int holdLimit, bool holding, int& warmup)
{
    Run run;
    for (int i = 0; i < samples; ++i)
    {
        fade.step (rampStep, holdLimit, holding, warmup);
        run.phases.push_back (fade.phase());
        run.gains.push_back (fade.processedGain());
    }
    return run;
}
} // namespace

TEST (SwitchFade, StartsSettledAndResetsThere)
{
    SwitchFade fade;
    EXPECT_TRUE (fade.isSettled());
    EXPECT_EQ (fade.phase(), SwitchPhase::idle);
    EXPECT_EQ (fade.processedGain(), 1.0f);

    fade.startFadeOut (false);
    int warmup = 0;
    stepMany (fade, 3, 0.25f, 100, true, warmup);
    EXPECT_FALSE (fade.isSettled());
    fade.reset();
    EXPECT_TRUE (fade.isSettled());
    EXPECT_FALSE (fade.heldAtDryFor (0));
}

TEST (SwitchFade, FadesOutToTheDrySignalByGainOrByTheHoldLimit)
{
    struct Row
    {
        std::string name;
        float rampStep;
        int holdLimit;
        int samplesToDry; // the sample (1-based) at which it reaches the dry signal
    };
    const Row rows[] = {
        { "by gain", 0.25f, 100, 4 },
        { "by the hold limit", 0.01f, 5, 6 },
        { "limit of zero", 0.01f, 0, 1 },
    };
    for (const auto& row : rows)
    {
        SwitchFade fade;
        fade.startFadeOut (false);
        EXPECT_EQ (fade.phase(), SwitchPhase::fadingOut) << row.name;
        int warmup = 0;
        const auto run = stepMany (fade, row.samplesToDry, row.rampStep, row.holdLimit, true, warmup);
        for (int i = 0; i + 1 < row.samplesToDry; ++i)
        {
            EXPECT_EQ (run.phases[(size_t) i], SwitchPhase::fadingOut) << row.name << " sample " << i;
            EXPECT_LT (run.gains[(size_t) i], i == 0 ? 1.0f : run.gains[(size_t) i - 1]) << row.name << " sample " << i;
        }
        EXPECT_EQ (run.phases.back(), SwitchPhase::atDry) << row.name;
        EXPECT_EQ (run.gains.back(), 0.0f) << row.name;
        EXPECT_TRUE (fade.heldAtDryFor (0)) << row.name;
        EXPECT_FALSE (fade.heldAtDryFor (1)) << row.name;
    }
}

TEST (SwitchFade, HoldsAtTheDrySignalWhileARecordWaitsThenWarmsUpAndFadesBackIn)
{
    SwitchFade fade;
    fade.startFadeOut (false);
    int warmup = 3;
    stepMany (fade, 4, 0.25f, 100, true, warmup);
    ASSERT_EQ (fade.phase(), SwitchPhase::atDry);

    // Held: silent, counting the samples it has been held.
    const auto held = stepMany (fade, 7, 0.25f, 100, true, warmup);
    for (float g : held.gains)
        EXPECT_EQ (g, 0.0f);
    EXPECT_TRUE (fade.heldAtDryFor (7));
    EXPECT_FALSE (fade.heldAtDryFor (8));
    EXPECT_EQ (warmup, 3);

    // Released: the warmup first, still at the dry signal.
    const auto warming = stepMany (fade, 3, 0.25f, 100, false, warmup);
    EXPECT_EQ (warmup, 0);
    for (size_t i = 0; i < warming.phases.size(); ++i)
    {
        EXPECT_EQ (warming.phases[i], SwitchPhase::atDry);
        EXPECT_EQ (warming.gains[i], 0.0f);
    }

    // Then back in, in steps of the ramp, ending settled.
    const auto back = stepMany (fade, 4, 0.25f, 100, false, warmup);
    const float expected[] = { 0.25f, 0.5f, 0.75f, 1.0f };
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ (back.gains[i], expected[i]) << i;
    EXPECT_EQ (back.phases[2], SwitchPhase::atDry);
    EXPECT_TRUE (fade.isSettled());
}

TEST (SwitchFade, ANewRecordDoesNotRestartAFadeOutNorOneAboutToBeApplied)
{
    int warmup = 0;
    {
        SwitchFade fade;
        fade.startFadeOut (false);
        stepMany (fade, 2, 0.1f, 100, true, warmup);
        const float gain = fade.processedGain();
        fade.startFadeOut (false);
        stepMany (fade, 1, 0.1f, 100, true, warmup);
        EXPECT_FLOAT_EQ (fade.processedGain(), gain - 0.1f);
    }
    {
        SwitchFade fade;
        fade.startFadeOut (false);
        stepMany (fade, 20, 0.1f, 100, true, warmup);
        ASSERT_TRUE (fade.heldAtDryFor (5));
        fade.startFadeOut (true);
        EXPECT_EQ (fade.phase(), SwitchPhase::atDry);
        EXPECT_TRUE (fade.heldAtDryFor (5));
        // Not about to be applied: the fade goes out again from where it is.
        fade.startFadeOut (false);
        EXPECT_EQ (fade.phase(), SwitchPhase::fadingOut);
    }
}
