/*
 * Counts leases from any thread in an atomic and keeps one pre-started HelperConnection while any
 * lease is held, changing it only on the message thread through update. The first lease, or a
 * take, arms a delay timer. timerCallback then starts the spare, loading the warm-up page if
 * setWarmUpPage has stored one under its mutex. take hands the spare over and re-arms the timer,
 * and when the last lease goes, update stops the timer and closes the spare.
 */
#include "webview/SpareHelper.h"

#include "webview/ResourceAnswers.h"

#include <cstdlib>
#include <mutex>

namespace VarloWeb
{

JUCE_IMPLEMENT_SINGLETON (SpareHelper)

std::atomic<int> SpareHelper::leases { 0 };

namespace
{
// The helper shows its page on an X display; without one it could not start.
bool hasDisplay()
{
    const char* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0;
}

// A whole copy is taken under the lock, so each spare starts with a matching url, provider and
// size.
struct WarmUpPage
{
    juce::String url;
    ResourceProvider provider;
    SpareHelper::WarmUpSize size;
};

std::mutex warmUpPageLock;
WarmUpPage warmUpPage; // guarded by warmUpPageLock

WarmUpPage currentWarmUpPage()
{
    const std::lock_guard<std::mutex> lock (warmUpPageLock);
    return warmUpPage;
}
} // namespace

SpareHelper::Lease::Lease()
{
    // Only the change from 0 to 1 posts an update; update reads the count when it runs, so a quick
    // drop and return is still handled.
    if (++leases == 1)
        leasesChanged();
}

SpareHelper::Lease::~Lease()
{
    if (--leases == 0)
        leasesChanged();
}

void SpareHelper::leasesChanged()
{
    // Leases come and go on any thread; the spare is only touched on the message thread.
    juce::MessageManager::callAsync ([] { getInstance()->update(); });
}

SpareHelper::~SpareHelper()
{
    stopTimer();
    clearSingletonInstance();
}

void SpareHelper::update()
{
    // update can be called any number of times: it arms the timer only when there is no spare and
    // none is already pending.
    if (leases.load() == 0)
    {
        stopTimer();
        spare.reset();
        return;
    }

    if (spare == nullptr && ! isTimerRunning())
        startTimer (startDelayMs);
}

void SpareHelper::timerCallback()
{
    // Stopping the timer first makes it one-shot. The conditions are checked again because leases
    // or the spare may have changed during the delay.
    stopTimer();

    if (leases.load() == 0 || spare != nullptr || ! hasDisplay())
        return;

    // The spare has no frame or close handlers; the caller of take sets them.
    spare = std::make_unique<HelperConnection> (nullptr, nullptr);
    std::vector<std::string> arguments;

    // A warm-up page needs both a URL and a provider. Its answerer is set before start, so the
    // page's requests are answered.
    if (const auto page = currentWarmUpPage(); page.url.isNotEmpty() && page.provider != nullptr)
    {
        spare->setAnswerer (answerResourcesFrom (page.provider));
        arguments.push_back (Pipe::warmUpUriArgument + page.url.toStdString());

        // The size is passed only when both sides are positive: {800, 600} gives
        // "--warm-up-size=800x600".
        if (const auto size = page.size != nullptr ? page.size() : juce::Point<int>(); size.x > 0 && size.y > 0)
            arguments.push_back (Pipe::warmUpSizeArgument + Pipe::formatSize ({ size.x, size.y }));
    }

    // A spare that cannot start is dropped, and another is tried only when update arms the timer
    // again.
    if (! spare->start (HelperConnection::findHelperExecutable(), arguments))
        spare.reset();
}

void SpareHelper::setWarmUpPage (const juce::String& url, ResourceProvider provider, WarmUpSize size)
{
    const std::lock_guard<std::mutex> lock (warmUpPageLock);
    warmUpPage = { url, std::move (provider), std::move (size) };
}

std::unique_ptr<HelperConnection> SpareHelper::take (const juce::File& helperExecutable)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* self = getInstanceWithoutCreating();

    // The spare is always started from findHelperExecutable, so a caller asking for any other
    // executable gets nothing.
    if (self == nullptr || self->spare == nullptr || helperExecutable != HelperConnection::findHelperExecutable())
        return nullptr;

    auto taken = std::move (self->spare);
    self->update(); // the next spare, a while from now

    // A spare that has died meanwhile (its display gone, killed) is dropped.
    return taken->isRunning() ? std::move (taken) : nullptr;
}

int SpareHelper::getSpareProcessId()
{
    auto* self = getInstanceWithoutCreating();
    // Returns -1 also when the spare has exited.
    return self != nullptr && self->spare != nullptr && self->spare->isRunning() ? self->spare->getProcessId() : -1;
}

} // namespace VarloWeb
