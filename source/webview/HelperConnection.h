#pragma once

#include "webview/PipeProtocol.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace VarloWeb
{

/** Runs the web view helper program and carries frames to and from it over a
    socket pair (a two-way pipe). One background thread does all the I/O, so
    neither sending nor receiving ever blocks the message thread; received
    frames are handed to the message thread. The helper inherits no descriptor
    but its end of the channel. When its stream ends, the helper is reaped at
    once. Destroying the connection closes the socket, which makes the helper
    quit, and reaps the process within milliseconds, killing it if need be. */
class HelperConnection : private juce::Thread
{
public:
    using FrameHandler = std::function<void (Pipe::Frame)>;
    using ClosedHandler = std::function<void()>;
    /** Answers a frame on the I/O thread as it arrives, or gives nullopt to
        hand it to the message thread as any other. */
    using Answerer = std::function<std::optional<Pipe::Frame> (const Pipe::Frame&)>;

    /** Both handlers run on the message thread, never after destruction. Either
        may be empty: what arrives meanwhile is kept for setHandlers(). */
    HelperConnection (FrameHandler onFrame, ClosedHandler onClosed);
    ~HelperConnection() override;

    /** Passes the helper's frames and its end to new handlers from now on (a
        spare helper is started with none and handed to its editor later).
        Frames, and the end, that arrived with no handler to take them are passed
        on first, in order, asynchronously. Message thread only. */
    void setHandlers (FrameHandler onFrame, ClosedHandler onClosed);

    /** Replaces what answers frames on the I/O thread (none at first). Any thread. */
    void setAnswerer (Answerer answerer);

    /** Starts the helper with a fixed argument list (no shell involved): the
        channel, then `moreArguments`. */
    bool start (const juce::File& helperExecutable, const std::vector<std::string>& moreArguments = {});

    /** Queues a frame; returns at once. Frames sent before start() are kept for
        the helper; once it has quit or could not start, frames are dropped. While
        the helper takes nothing (hung), at most maxQueuedBytes wait; frames
        beyond that, and frames too large for the channel, are dropped. */
    void send (const Pipe::Frame& frame);

    bool isRunning() const noexcept { return childPid.load() > 0 && ! closed.load(); }
    int getProcessId() const noexcept { return childPid.load(); }

    /** Bytes waiting for the helper, not yet handed to the socket. */
    std::size_t getNumQueuedBytes() const;
    /** Frames dropped because nobody would take them or they did not fit. */
    std::size_t getNumDroppedFrames() const noexcept { return droppedFrames.load(); }

    static constexpr std::size_t maxQueuedBytes = static_cast<std::size_t> (Pipe::maxBodyBytes) + (16u << 20);

    /** Where the helper is looked for: beside the binary holding this code (the
        plug-in's .so inside its bundle, or the standalone executable). */
    static juce::File findHelperExecutable();
    static constexpr const char* helperFileName = "varlo-webview-helper";

private:
    void run() override;
    void wake();
    void postFrame (Pipe::Frame frame);
    void postClosed();
    void deliverFrame (Pipe::Frame frame);
    void deliverClosed();
    void deliverHeld();
    void reapChild (int graceMs);

    FrameHandler frameHandler;
    ClosedHandler closedHandler;

    // What arrived while nobody could take it (message thread only).
    std::deque<Pipe::Frame> heldFrames;
    bool heldClosed = false;

    int socketFd = -1;
    int wakeFds[2] { -1, -1 };
    std::atomic<int> childPid { -1 };
    std::atomic<bool> closed { false };
    std::atomic<std::size_t> droppedFrames { 0 };

    juce::CriticalSection answererLock;
    Answerer answerer; // guarded by answererLock

    juce::CriticalSection outgoingLock;
    std::string outgoing;
    bool startFailed = false; // guarded by outgoingLock

    juce::WeakReference<HelperConnection> selfRef;
    JUCE_DECLARE_WEAK_REFERENCEABLE (HelperConnection)
    JUCE_DECLARE_NON_COPYABLE (HelperConnection)
};

} // namespace VarloWeb
