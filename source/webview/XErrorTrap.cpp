// The X11 headers come with JUCE's own X11 wrappers only when asked for first.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "webview/XErrorTrap.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace varlo::web
{

#if JUCE_LINUX || JUCE_BSD
// One handler of ours, in force while a trap or a quiet lease lives. It keeps
// the handler it replaced and passes that every error that is not ours.
struct XErrorHandling
{
    static inline ScopedXErrorTrap* innermost = nullptr; // the traps alive, innermost first
    static inline int quietLeases = 0;
    static inline XErrorHandler replaced = nullptr;
    static inline bool installed = false;

    static int handle (::Display* display, XErrorEvent* error)
    {
        for (auto* trap = innermost; trap != nullptr; trap = trap->outer)
        {
            if (trap->display == display)
            {
                trap->caught = true;
                return 0;
            }
        }

        if (quietLeases > 0 && isJucesConnection (display))
            return 0;

        return replaced != nullptr ? replaced (display, error) : 0;
    }

    static bool isJucesConnection (::Display* display)
    {
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        return windowSystem != nullptr && windowSystem->getDisplay() == display;
    }

    static void install()
    {
        if (installed)
            return;

        replaced = XSetErrorHandler (handle);
        installed = true;
    }

    static void uninstallWhenUnused()
    {
        if (! installed || innermost != nullptr || quietLeases > 0)
            return;

        // Only our own is taken back: a handler installed after ours stays, and
        // passes errors on to ours, which passes them on to the one before.
        const auto current = XSetErrorHandler (replaced);

        if (current != handle)
            XSetErrorHandler (current);

        installed = false;
    }
};

ScopedXErrorTrap::ScopedXErrorTrap (_XDisplay* d) : display (d), outer (XErrorHandling::innermost)
{
    // Errors of earlier requests are not ours to catch: they go where they went.
    XSync (display, False);
    XErrorHandling::install();
    XErrorHandling::innermost = this;
}

ScopedXErrorTrap::~ScopedXErrorTrap()
{
    XSync (display, False);

    if (outer != nullptr && outer->display == display && caught)
        outer->caught = true;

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
    if (XErrorHandling::quietLeases > 0 && --XErrorHandling::quietLeases == 0)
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

} // namespace varlo::web
