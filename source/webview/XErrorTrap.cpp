// The X11 headers come with JUCE's own X11 wrappers only when asked for first.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "webview/XErrorTrap.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <mutex>

namespace VarloWeb
{

#if JUCE_LINUX || JUCE_BSD
// One handler of ours, in force while a trap or a quiet lease lives. It keeps
// the handler it replaced and passes that every error that is not ours. The
// handler runs on whichever thread met the error (a host's own connection may
// live on another thread): what it reads is atomic. Traps live on the message
// thread, the only one that uses JUCE's connection.
struct XErrorHandling
{
    static inline std::atomic<ScopedXErrorTrap*> innermost { nullptr };
    static inline std::atomic<::Display*> trappedDisplay { nullptr };
    static inline std::atomic<int> quietLeases { 0 };
    static inline std::atomic<XErrorHandler> replaced { nullptr };
    static inline std::mutex installLock;
    static inline bool installed = false; // under installLock

    static int handle (::Display* display, XErrorEvent* error)
    {
        if (display == trappedDisplay.load())
        {
            if (auto* trap = innermost.load())
                trap->caught = true;

            return 0;
        }

        if (quietLeases.load() > 0 && isJucesConnection (display))
            return 0;

        const auto previous = replaced.load();
        return previous != nullptr ? previous (display, error) : 0;
    }

    static bool isJucesConnection (::Display* display)
    {
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        return windowSystem != nullptr && windowSystem->getDisplay() == display;
    }

    static void install()
    {
        const std::scoped_lock lock (installLock);

        if (installed)
            return;

        replaced = XSetErrorHandler (handle);
        installed = true;
    }

    static void uninstallWhenUnused()
    {
        const std::scoped_lock lock (installLock);

        if (! installed || innermost.load() != nullptr || quietLeases.load() > 0)
            return;

        // Only our own is taken back: a handler installed after ours stays, and
        // passes errors on to ours, which passes them on to the one before.
        const auto current = XSetErrorHandler (replaced.load());

        if (current != handle)
            XSetErrorHandler (current);

        installed = false;
    }
};

ScopedXErrorTrap::ScopedXErrorTrap (_XDisplay* d) : display (d), outer (XErrorHandling::innermost.load())
{
    // Errors of earlier requests are not ours to catch: they go where they went.
    XSync (display, False);
    XErrorHandling::install();
    XErrorHandling::innermost = this;
    XErrorHandling::trappedDisplay = display;
}

ScopedXErrorTrap::~ScopedXErrorTrap()
{
    XSync (display, False);

    if (outer != nullptr && caught)
        outer->caught = true;

    XErrorHandling::trappedDisplay = outer != nullptr ? outer->display : nullptr;
    XErrorHandling::innermost = outer;
    XErrorHandling::uninstallWhenUnused();
}

bool ScopedXErrorTrap::caughtError()
{
    XSync (display, False);
    return caught;
}

bool callWithXErrorsTrapped (const std::function<void()>& calls)
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr)
    {
        calls();
        return false;
    }

    juce::XWindowSystemUtilities::ScopedXLock xLock;
    ScopedXErrorTrap trap (display);
    calls();
    return trap.caughtError();
}

QuietJuceXErrors::QuietJuceXErrors()
{
    ++XErrorHandling::quietLeases;
    XErrorHandling::install();
}

QuietJuceXErrors::~QuietJuceXErrors()
{
    if (--XErrorHandling::quietLeases == 0)
        XErrorHandling::uninstallWhenUnused();
}
#else
bool callWithXErrorsTrapped (const std::function<void()>& calls)
{
    calls();
    return false;
}

QuietJuceXErrors::QuietJuceXErrors() = default;
QuietJuceXErrors::~QuietJuceXErrors() = default;
#endif

} // namespace VarloWeb
