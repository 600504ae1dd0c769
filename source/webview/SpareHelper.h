#pragma once

#include "webview/BrowserOptions.h"
#include "webview/HelperConnection.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

namespace VarloWeb
{

/** One web view helper started ahead of need. A helper takes a few hundred
    milliseconds to start GTK, WebKit and WebKit's web process; an editor that
    opens while a spare is ready takes it instead, and its page starts loading at
    once. While at least one Lease is held, one spare is kept ready: started a
    while after the first lease (short-lived plug-in instances, such as a host's
    scan, start none) and again a while after each one taken. With the last
    lease gone, the spare is closed. */
class SpareHelper : private juce::Timer,
                    private juce::DeletedAtShutdown
{
public:
    /** Keeps a spare ready while it lives. Made and dropped on any thread. */
    class Lease
    {
    public:
        Lease();
        ~Lease();
        JUCE_DECLARE_NON_COPYABLE (Lease)
    };

    /** The running spare, if one was started for this executable, handed to the
        caller (which sets its handlers); otherwise nullptr. Message thread only. */
    static std::unique_ptr<HelperConnection> take (const juce::File& helperExecutable);

    /** A page each spare started from now on loads as it starts, with its scripts
        off (nothing of it runs or reaches the plug-in), instead of a blank
        document: its web process then has the page's style sheet, fonts and
        document worked through once, and an editor that takes it shows the page
        sooner. `provider` answers the page's resources on the spare's I/O
        thread, so it must be callable on any thread. `size`, asked on the
        message thread as each spare starts, gives the size the page is laid out
        and painted at offscreen (the size the next editor opens at); without
        it the page is only styled. Any thread. */
    using WarmUpSize = std::function<juce::Point<int>()>;
    static void setWarmUpPage (const juce::String& url, ResourceProvider provider, WarmUpSize size = nullptr);

    /** The process id of the spare ready now, or -1. Message thread only. */
    static int getSpareProcessId();

    /** How long after the first lease, or after a spare was taken, the next one starts. */
    static constexpr int startDelayMs = 1500;

    ~SpareHelper() override;
    JUCE_DECLARE_SINGLETON (SpareHelper, false)

private:
    SpareHelper() = default;
    static void leasesChanged();
    void update();
    void timerCallback() override;

    static std::atomic<int> leases;
    std::unique_ptr<HelperConnection> spare; // of HelperConnection::findHelperExecutable()
};

} // namespace VarloWeb
