/*
 * Drives NoticePacing along a simulated millisecond timeline and records when each notice goes
 * out. Edits are fed through changed, and a timer polls due at a fixed period. The cases check the
 * pacing of clicks, drags and bursts, the minimum gap between notices, and that the final edit is
 * always covered.
 */
#include <gtest/gtest.h>
#include "core/EditedStateNotice.h"

#include <vector>

namespace
{
// Edits at the given times, the timer looking every `lookEveryMs` until
// `untilMs`: when each notice went.
std::vector<juce::int64> noticesFor (const std::vector<juce::int64>& edits, juce::int64 lookEveryMs, juce::int64 untilMs)
{
    NoticePacing pacing;
    std::vector<juce::int64> sent;
    // edits must be ascending, because next only moves forward past edits whose time equals the
    // current millisecond.
    size_t next = 0;

    for (juce::int64 t = 0; t <= untilMs; ++t)
    {
        // Every edit in the same millisecond is fed before that millisecond's timer look, so a
        // burst is seen as a whole.
        while (next < edits.size() && edits[next] == t)
            if (pacing.changed (edits[next++]))
                sent.push_back (t);

        // The timer looks only at multiples of lookEveryMs, so a notice falling due between looks
        // goes out at the next multiple.
        if (t % lookEveryMs == 0 && pacing.due (t))
            sent.push_back (t);
    }
    return sent;
}

std::vector<juce::int64> every (juce::int64 stepMs, juce::int64 fromMs, juce::int64 toMs)
{
    std::vector<juce::int64> times;
    // For example, every (10, 0, 990) gives 0, 10, …, 990, which is 100 edits.
    for (auto t = fromMs; t <= toMs; t += stepMs)
        times.push_back (t);
    return times;
}
} // namespace

TEST (EditedStateNotice, NoticesArePacedAndTheLastEditIsAlwaysTold)
{
    struct Case
    {
        const char* what;
        std::vector<juce::int64> edits;
        std::vector<juce::int64> expected;
    };

    const std::vector<Case> cases {
        { "one typed value: told at once, once", { 100 }, { 100 } },
        { "two clicks apart: each told at once", { 0, 600 }, { 0, 600 } },
        { "a second edit soon after: told when the interval is over", { 0, 100 }, { 0, 250 } },
        { "a drag of a second at 100 moves a second: a few notices, the last after the last move",
          every (10, 0, 990),
          { 0, 250, 500, 750, 1000 } },
        { "a preset load's burst of values: one at once, one after", every (1, 2000, 2055), { 2000, 2250 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case is polled every 50 ms for 5 s, long after its last edit.
        const auto sent = noticesFor (c.edits, 50, 5000);
        EXPECT_EQ (sent, c.expected);

        // Consecutive notices must be at least one interval apart.
        for (size_t i = 1; i < sent.size(); ++i)
            EXPECT_GE (sent[i] - sent[i - 1], NoticePacing::kIntervalMs);
        ASSERT_FALSE (sent.empty());
        // The last notice must not come before the last edit, so the final value is always told.
        EXPECT_GE (sent.back(), c.edits.back());
    }
}

TEST (EditedStateNotice, NothingIsToldWithoutAnEdit)
{
    NoticePacing pacing;
    // With no edit, due stays false across all forty looks, and nothing is left waiting
    // afterwards.
    for (juce::int64 t = 0; t < 2000; t += 50)
        EXPECT_FALSE (pacing.due (t));
    EXPECT_FALSE (pacing.waiting());
}
