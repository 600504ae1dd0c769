#include "webview/HelperConnection.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace VarloWeb
{

namespace
{
void setNonBlocking (int fd)
{
    ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) | O_NONBLOCK);
}

// The helper's environment: ours, except that GTK must use X11 (the page is
// embedded with XEmbed, also under a Wayland session).
std::vector<std::string> makeHelperEnvironment()
{
    std::vector<std::string> env;

    for (auto** e = environ; e != nullptr && *e != nullptr; ++e)
        if (std::strncmp (*e, "GDK_BACKEND=", 12) != 0)
            env.emplace_back (*e);

    env.emplace_back ("GDK_BACKEND=x11");
    return env;
}
} // namespace

HelperConnection::HelperConnection (FrameHandler onFrame, ClosedHandler onClosed)
    : juce::Thread ("varlo web view I/O"),
      frameHandler (std::move (onFrame)),
      closedHandler (std::move (onClosed))
{
    // Made here, on the message thread, so the I/O thread only ever copies it.
    selfRef = this;
}

HelperConnection::~HelperConnection()
{
    signalThreadShouldExit();
    wake();
    stopThread (2000);

    // Closing our end is what tells the helper to quit. This runs on the message
    // thread as the editor closes: a helper that does not go at once (hung,
    // stopped) is killed rather than waited for.
    if (socketFd >= 0)
        ::close (socketFd);

    for (auto fd : wakeFds)
        if (fd >= 0)
            ::close (fd);

    reapChild (5);
}

juce::File HelperConnection::findHelperExecutable()
{
    // Inside a plug-in this is the plug-in's own shared library, so the helper
    // installed beside it in the bundle is found whatever the host's location.
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile (helperFileName);
}

void HelperConnection::setAnswerer (Answerer newAnswerer)
{
    const juce::ScopedLock sl (answererLock);
    answerer = std::move (newAnswerer);
}

bool HelperConnection::start (const juce::File& helperExecutable, const std::vector<std::string>& moreArguments)
{
    if (childPid.load() > 0)
        return false;

    const auto failed = [this] {
        const juce::ScopedLock sl (outgoingLock);
        startFailed = true;
        outgoing.clear();
        return false;
    };

    if (! helperExecutable.existsAsFile())
        return failed();

    int fds[2];

    if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return failed();

    if (::pipe2 (wakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        ::close (fds[0]);
        ::close (fds[1]);
        return failed();
    }

    // The child keeps its end of the channel and the host's stdout and stderr
    // (for its diagnostics), nothing else the host has open: no audio devices,
    // pipes or sockets without close-on-exec, and no stdin.
    constexpr int childFd = 3;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], childFd);
    posix_spawn_file_actions_addclosefrom_np (&actions, childFd + 1);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    const auto path = helperExecutable.getFullPathName().toStdString();
    std::string fdArg = Pipe::bridgeFdArgument + std::to_string (childFd);
    auto arguments = moreArguments;
    std::vector<char*> argv { const_cast<char*> (path.c_str()), fdArg.data() };
    for (auto& argument : arguments)
        argv.push_back (argument.data());
    argv.push_back (nullptr);

    auto envStrings = makeHelperEnvironment();
    std::vector<char*> envp;
    for (auto& s : envStrings)
        envp.push_back (s.data());
    envp.push_back (nullptr);

    pid_t pid = -1;
    const auto result = posix_spawn (&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    ::close (fds[1]);

    if (result != 0)
    {
        ::close (fds[0]);
        return failed();
    }

    childPid = pid;
    socketFd = fds[0];
    setNonBlocking (socketFd);
    startThread();
    return true;
}

void HelperConnection::send (const Pipe::Frame& frame)
{
    if (! Pipe::fitsInFrame (frame))
    {
        ++droppedFrames;
        return;
    }

    const auto bytes = Pipe::encode (frame);

    {
        const juce::ScopedLock sl (outgoingLock);

        if (startFailed || closed.load() || outgoing.size() + bytes.size() > maxQueuedBytes)
        {
            ++droppedFrames;
            return;
        }

        outgoing += bytes;
    }

    wake();
}

std::size_t HelperConnection::getNumQueuedBytes() const
{
    const juce::ScopedLock sl (outgoingLock);
    return outgoing.size();
}

void HelperConnection::wake()
{
    if (wakeFds[1] >= 0)
    {
        const char byte = 1;
        [[maybe_unused]] auto n = ::write (wakeFds[1], &byte, 1);
    }
}

void HelperConnection::run()
{
    Pipe::Decoder decoder;
    std::string writing;
    char buffer[65536];

    while (! threadShouldExit())
    {
        if (writing.empty())
        {
            const juce::ScopedLock sl (outgoingLock);
            writing.swap (outgoing);
        }

        pollfd fds[2] {};
        fds[0].fd = socketFd;
        fds[0].events = static_cast<short> (POLLIN | (writing.empty() ? 0 : POLLOUT));
        fds[1].fd = wakeFds[0];
        fds[1].events = POLLIN;

        if (::poll (fds, 2, 1000) < 0 && errno != EINTR)
            break;

        if ((fds[1].revents & POLLIN) != 0)
            while (::read (wakeFds[0], buffer, sizeof (buffer)) > 0)
            {
            }

        if ((fds[0].revents & POLLOUT) != 0 && ! writing.empty())
        {
            const auto n = ::send (socketFd, writing.data(), writing.size(), MSG_NOSIGNAL);

            if (n > 0)
                writing.erase (0, static_cast<std::size_t> (n));
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                break;
        }

        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
        {
            const auto n = ::read (socketFd, buffer, sizeof (buffer));

            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                break;

            if (n > 0)
            {
                if (! decoder.feed (buffer, static_cast<std::size_t> (n)))
                    break;

                while (auto frame = decoder.next())
                {
                    std::optional<Pipe::Frame> reply;

                    {
                        const juce::ScopedLock sl (answererLock);

                        if (answerer != nullptr)
                            reply = answerer (*frame);
                    }

                    if (reply.has_value())
                        send (*reply);
                    else
                        postFrame (std::move (*frame));
                }
            }
        }
    }

    {
        const juce::ScopedLock sl (outgoingLock);
        closed = true;
        outgoing.clear();
    }

    if (! threadShouldExit())
    {
        // The helper has gone (or broke the channel): reap it now rather than
        // leave a zombie until the editor closes. Shutting the socket down makes
        // a helper that is still alive quit by itself.
        ::shutdown (socketFd, SHUT_RDWR);
        reapChild (1000);
        postClosed();
    }
}

void HelperConnection::postFrame (Pipe::Frame frame)
{
    auto weak = selfRef;
    juce::MessageManager::callAsync ([weak, f = std::move (frame)]() mutable {
        if (auto* self = weak.get())
            self->deliverFrame (std::move (f));
    });
}

void HelperConnection::postClosed()
{
    auto weak = selfRef;
    juce::MessageManager::callAsync ([weak] {
        if (auto* self = weak.get())
            self->deliverClosed();
    });
}

void HelperConnection::deliverFrame (Pipe::Frame frame)
{
    heldFrames.push_back (std::move (frame));
    deliverHeld();
}

void HelperConnection::deliverClosed()
{
    heldClosed = true;
    deliverHeld();
}

void HelperConnection::setHandlers (FrameHandler onFrame, ClosedHandler onClosed)
{
    JUCE_ASSERT_MESSAGE_THREAD
    frameHandler = std::move (onFrame);
    closedHandler = std::move (onClosed);

    if (heldFrames.empty() && ! heldClosed)
        return;

    auto weak = selfRef;
    juce::MessageManager::callAsync ([weak] {
        if (auto* self = weak.get())
            self->deliverHeld();
    });
}

void HelperConnection::deliverHeld()
{
    // Frames wait, in the order the helper sent them, until there is a handler;
    // the end comes after the last of them.
    juce::WeakReference<HelperConnection> self (this);

    while (! heldFrames.empty() && frameHandler != nullptr)
    {
        auto frame = std::move (heldFrames.front());
        heldFrames.pop_front();
        // A copy: the handler may delete the connection while it runs.
        auto handler = frameHandler;
        handler (std::move (frame));

        if (self.get() == nullptr)
            return;
    }

    if (heldFrames.empty() && heldClosed && closedHandler != nullptr)
    {
        heldClosed = false;
        auto handler = closedHandler;
        handler();
    }
}

void HelperConnection::reapChild (int graceMs)
{
    const auto pid = childPid.load();

    if (pid <= 0)
        return;

    // The helper exits within milliseconds of seeing its socket close; give it
    // the grace period, then make sure it is gone. A killed process (even a
    // stopped one) is reaped at once.
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (graceMs);

    for (;;)
    {
        const auto reaped = ::waitpid (pid, nullptr, WNOHANG);

        // ECHILD: the host ignores SIGCHLD, so the system has reaped it already.
        if (reaped == pid || (reaped < 0 && errno == ECHILD))
        {
            childPid = -1;
            return;
        }

        if (juce::Time::getMillisecondCounter() >= deadline || (graceMs > 5 && threadShouldExit()))
            break;

        ::usleep (500);
    }

    ::kill (pid, SIGKILL);
    while (::waitpid (pid, nullptr, 0) < 0 && errno == EINTR)
    {
    }
    childPid = -1;
}

} // namespace VarloWeb
