#include "webview/SpareHelper.h"

#include <cstdlib>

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
} // namespace

SpareHelper::Lease::Lease()
{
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
    stopTimer();

    if (leases.load() == 0 || spare != nullptr || ! hasDisplay())
        return;

    spare = std::make_unique<HelperConnection> (nullptr, nullptr);

    if (! spare->start (HelperConnection::findHelperExecutable()))
        spare.reset();
}

std::unique_ptr<HelperConnection> SpareHelper::take (const juce::File& helperExecutable)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* self = getInstanceWithoutCreating();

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
    return self != nullptr && self->spare != nullptr && self->spare->isRunning() ? self->spare->getProcessId() : -1;
}

} // namespace VarloWeb
