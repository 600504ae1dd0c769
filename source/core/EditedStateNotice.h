#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** When a held-back notice may go: the first change goes at once, later ones
    at most once per interval, and the last change of a burst is always
    followed by one. Times in milliseconds on any steady clock. */
class NoticePacing
{
public:
    static constexpr juce::int64 kIntervalMs = 250;

    /** A change at `nowMs`; true when the notice goes now. */
    bool changed (juce::int64 nowMs) noexcept;

    /** A later look at `nowMs`; true when a held-back notice goes now. */
    bool due (juce::int64 nowMs) noexcept;

    /** A change is waiting for its notice. */
    bool waiting() const noexcept { return held; }

private:
    bool mayGo (juce::int64 nowMs) const noexcept { return ! sentOnce || nowMs - lastSentMs >= kIntervalMs; }
    void sent (juce::int64 nowMs) noexcept;

    bool sentOnce = false;
    bool held = false;
    juce::int64 lastSentMs = 0;
};

/** Tells the host that what it saves has changed when the editor changed it,
    paced so a node drag does not become a flood of notices. An LV2 host
    cannot see such a change otherwise: the page's values reach it only as
    plug-in output, which marks no session as modified. Message thread only. */
class EditedStateNotice : private juce::Timer
{
public:
    explicit EditedStateNotice (std::function<void()> tellHost);
    ~EditedStateNotice() override;

    void stateEdited();

private:
    void timerCallback() override;
    static juce::int64 now() noexcept;

    std::function<void()> tellHost;
    NoticePacing pacing;
};
