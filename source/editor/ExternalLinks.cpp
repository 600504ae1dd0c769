#include "editor/ExternalLinks.h"

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#if __has_include(<linux/close_range.h>)
#include <linux/close_range.h>
#endif
extern char** environ;
#endif

#include <cstring>
#include <string>
#include <vector>

namespace ExternalLinks
{
namespace
{
enum class HostRule
{
    domainOrSubdomain, // the domain itself or any subdomain of it
    subdomainOnly // any subdomain, not the bare domain
};

struct AllowedHost
{
    const char* domain;
    HostRule rule;
};

// The destinations of the page's credits links.
constexpr AllowedHost kAllowedHosts[] = {
    { "dorvane.com", HostRule::domainOrSubdomain },
    { "facebook.com", HostRule::domainOrSubdomain },
    { "instagram.com", HostRule::domainOrSubdomain },
    { "soundcloud.com", HostRule::domainOrSubdomain },
    { "youtube.com", HostRule::domainOrSubdomain },
    { "spotify.com", HostRule::subdomainOnly }, // open.spotify.com and its siblings
};

constexpr int kMaxUrlLength = 2048;

bool isAsciiLetterOrDigit (juce::juce_wchar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isHexDigit (juce::juce_wchar c)
{
    return juce::CharacterFunctions::getHexDigitValue (c) >= 0;
}

// Characters a link may hold anywhere. Everything a shell or the desktop's
// opener scripts treat specially ($ ` ' " \ ; | & < > ( ) * ! and spaces)
// is refused, except "&", which queries need and which reaches the opener
// only as part of one argument.
bool isPlainUrlCharacter (juce::juce_wchar c)
{
    return isAsciiLetterOrDigit (c) || (c > 0 && c < 128 && std::strchr ("-._~/:@%?=&+#,", (int) c) != nullptr);
}

bool hasOnlyPlainCharacters (const juce::String& url)
{
    for (auto p = url.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (! isPlainUrlCharacter (c))
            return false;

        // A percent sign must start an escape: two hex digits.
        if (c == '%' && ! (isHexDigit (p[0]) && isHexDigit (p[1])))
            return false;
    }

    return true;
}

// Lower-case labels of letters, digits and hyphens, none empty.
bool isWellFormedHost (const juce::String& host)
{
    if (host.isEmpty() || host.startsWithChar ('.') || host.endsWithChar ('.') || host.contains (".."))
        return false;

    return host.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789-.");
}

bool isWellFormedPort (const juce::String& port)
{
    return port.isNotEmpty() && port.length() <= 5 && port.containsOnly ("0123456789")
           && port.getIntValue() >= 1 && port.getIntValue() <= 65535;
}

bool hostPassesAllowList (const juce::String& host)
{
    for (const auto& allowed : kAllowedHosts)
    {
        const juce::String domain (allowed.domain);

        if (host.endsWith ("." + domain) && host.length() > domain.length() + 1)
            return true;

        if (allowed.rule == HostRule::domainOrSubdomain && host == domain)
            return true;
    }

    return false;
}
} // namespace

bool isAllowed (const juce::String& url)
{
    static const juce::String scheme ("https://");

    if (url.length() > kMaxUrlLength || ! url.startsWith (scheme) || ! hasOnlyPlainCharacters (url))
        return false;

    // The authority runs to the first "/"; it may hold only a host and a port.
    const auto afterScheme = url.substring (scheme.length());
    const auto authority = afterScheme.upToFirstOccurrenceOf ("/", false, false);
    const auto host = authority.upToFirstOccurrenceOf (":", false, false);

    if (authority.containsChar (':') && ! isWellFormedPort (authority.fromFirstOccurrenceOf (":", false, false)))
        return false;

    return isWellFormedHost (host) && hostPassesAllowList (host);
}

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
namespace
{
std::string findProgram (const juce::String& program)
{
    if (program.isEmpty() || program.containsChar ('/'))
        return program.toStdString();

    // A fixed search path: the environment is not consulted.
    for (const char* folder : { "/usr/local/bin", "/usr/bin", "/bin" })
    {
        const auto candidate = std::string (folder) + "/" + program.toStdString();

        if (::access (candidate.c_str(), X_OK) == 0)
            return candidate;
    }

    return {};
}

// fork() for a process that already is the child of a fork: without the
// atfork handlers, which may wait for locks held by threads that do not
// exist in the copy.
pid_t forkInChild()
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    return ::_Fork();
#else
    return ::fork();
#endif
}

// In the new program's process, before exec: only async-signal-safe calls.
void closeDescriptorsOnExec()
{
#if defined(SYS_close_range) && defined(CLOSE_RANGE_CLOEXEC)
    if (::syscall (SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0)
        return;
#endif
    for (int fd = 3; fd < 4096; ++fd)
        ::fcntl (fd, F_SETFD, FD_CLOEXEC);
}

[[noreturn]] void execInChild (const char* path, char* const* argv, int statusFd)
{
    sigset_t none;
    sigemptyset (&none);
    ::sigprocmask (SIG_SETMASK, &none, nullptr);

    struct sigaction defaultAction
    {
    };
    defaultAction.sa_handler = SIG_DFL;
    ::sigaction (SIGPIPE, &defaultAction, nullptr);

    ::setsid();
    closeDescriptorsOnExec();
    ::execve (path, argv, environ);

    const int error = errno;
    [[maybe_unused]] const auto written = ::write (statusFd, &error, sizeof (error));
    ::_exit (127);
}
} // namespace

bool startDetached (const juce::String& program, const juce::StringArray& arguments)
{
    const auto path = findProgram (program);

    if (path.empty())
        return false;

    // Everything the child needs is built here: after fork it may only call
    // async-signal-safe functions.
    std::vector<std::string> strings { path };

    for (const auto& argument : arguments)
        strings.push_back (argument.toStdString());

    std::vector<char*> argv;

    for (auto& s : strings)
        argv.push_back (s.data());

    argv.push_back (nullptr);

    // Closed by a successful exec; an exec failure writes its errno instead.
    int statusPipe[2];

    if (::pipe2 (statusPipe, O_CLOEXEC) != 0)
        return false;

    // Fork twice: the middle process exits at once and is reaped here, and the
    // program, orphaned, belongs to init, which reaps it. No zombie stays.
    const auto middle = ::fork();

    if (middle == 0)
    {
        const auto grandchild = forkInChild();

        if (grandchild == 0)
            execInChild (path.c_str(), argv.data(), statusPipe[1]);

        ::_exit (grandchild > 0 ? 0 : 1);
    }

    ::close (statusPipe[1]);

    if (middle < 0)
    {
        ::close (statusPipe[0]);
        return false;
    }

    int status = 0;
    pid_t reaped;

    while ((reaped = ::waitpid (middle, &status, 0)) < 0 && errno == EINTR)
    {
    }

    // A host that ignores SIGCHLD has its children reaped for it (ECHILD).
    const bool forked = reaped == middle ? (WIFEXITED (status) && WEXITSTATUS (status) == 0)
                                         : errno == ECHILD;

    int execError = 0;
    ssize_t bytesRead;

    while ((bytesRead = ::read (statusPipe[0], &execError, sizeof (execError))) < 0 && errno == EINTR)
    {
    }

    ::close (statusPipe[0]);
    return forked && bytesRead == 0;
}

bool openInSystemBrowser (const juce::String& url)
{
#if JUCE_MAC
    return startDetached ("/usr/bin/open", { url });
#else
    return startDetached ("xdg-open", { url });
#endif
}
#else
bool startDetached (const juce::String&, const juce::StringArray&)
{
    return false;
}

bool openInSystemBrowser (const juce::String& url)
{
    // Windows hands the address to ShellExecute, without a command shell.
    return juce::URL (url).launchInDefaultBrowser();
}
#endif
} // namespace ExternalLinks
