#pragma once

#include "webview/PipeProtocol.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <string>

namespace varlo::web
{

/** Runs the web view helper program and carries frames to and from it over a
    socket pair (a two-way pipe). One background thread does all the I/O, so
    neither sending nor receiving ever blocks the message thread; received
    frames are handed to the message thread. Destroying the connection closes
    the socket, which makes the helper quit, and reaps the process. */
class HelperConnection : private juce::Thread
{
public:
    using FrameHandler = std::function<void (pipe::Frame)>;
    using ClosedHandler = std::function<void()>;

    /** Both handlers run on the message thread, never after destruction. */
    HelperConnection (FrameHandler onFrame, ClosedHandler onClosed);
    ~HelperConnection() override;

    /** Starts the helper with a fixed argument list (no shell involved). */
    bool start (const juce::File& helperExecutable);

    /** Queues a frame; returns at once. Frames sent before start() are kept. */
    void send (const pipe::Frame& frame);

    bool isRunning() const noexcept { return childPid > 0 && ! closed.load(); }
    int getProcessId() const noexcept { return childPid; }

    /** Where the helper is looked for: beside the binary holding this code (the
        plug-in's .so inside its bundle, or the standalone executable). */
    static juce::File findHelperExecutable();
    static constexpr const char* helperFileName = "varlo-webview-helper";

private:
    void run() override;
    void wake();
    void postFrame (pipe::Frame frame);
    void postClosed();
    void reapChild();

    FrameHandler frameHandler;
    ClosedHandler closedHandler;

    int socketFd = -1;
    int wakeFds[2] { -1, -1 };
    int childPid = -1;
    std::atomic<bool> closed { false };

    juce::CriticalSection outgoingLock;
    std::string outgoing;

    juce::WeakReference<HelperConnection> selfRef;
    JUCE_DECLARE_WEAK_REFERENCEABLE (HelperConnection)
    JUCE_DECLARE_NON_COPYABLE (HelperConnection)
};

} // namespace varlo::web
