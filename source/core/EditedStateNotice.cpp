/*
 * Paces the editor's notices to the host. NoticePacing decides from timestamps whether a change
 * may be reported now or must be held, and EditedStateNotice calls tellHost when it may. A held
 * change is picked up by a timer that checks at a fifth of the interval and stops once nothing
 * waits.
 */
#include "core/EditedStateNotice.h"

bool NoticePacing::changed (juce::int64 nowMs) noexcept
{
    if (mayGo (nowMs))
    {
        sent (nowMs);
        return true;
    }

    // Too soon after the last notice: due() sends this one once the interval has passed.
    held = true;
    return false;
}

bool NoticePacing::due (juce::int64 nowMs) noexcept
{
    if (! held || ! mayGo (nowMs))
        return false;

    sent (nowMs);
    return true;
}

void NoticePacing::sent (juce::int64 nowMs) noexcept
{
    sentOnce = true;
    held = false;
    lastSentMs = nowMs;
}

//==============================================================================
EditedStateNotice::EditedStateNotice (std::function<void()> tell) : tellHost (std::move (tell)) {}

EditedStateNotice::~EditedStateNotice()
{
    // The host is letting the instance go: nothing of it is left to save.
    stopTimer();
}

void EditedStateNotice::stateEdited()
{
    if (pacing.changed (now()) && tellHost != nullptr)
        tellHost();

    if (pacing.waiting() && ! isTimerRunning())
        startTimer (static_cast<int> (NoticePacing::kIntervalMs / 5));
}

void EditedStateNotice::timerCallback()
{
    if (pacing.due (now()) && tellHost != nullptr)
        tellHost();

    if (! pacing.waiting())
        stopTimer();
}

juce::int64 EditedStateNotice::now() noexcept
{
    return static_cast<juce::int64> (juce::Time::getMillisecondCounterHiRes());
}
