#pragma once

#include <functional>

struct _XDisplay;

namespace VarloWeb
{

/** While one lives, an X error caused on `display` (JUCE's connection) is caught
    here instead of reaching the process's X error handler: in a plug-in host
    that is the host's, which may end the whole process (GTK 2's does, for any
    connection). Our X calls on windows that may be gone (the helper's, the
    host's) run inside one. Errors on other connections still reach the handler
    installed before.

    Message thread only, on JUCE's one connection; traps may nest. */
class ScopedXErrorTrap
{
public:
    explicit ScopedXErrorTrap (_XDisplay* display);
    ~ScopedXErrorTrap();

    /** Waits for the server to have handled every request made so far, then
        tells whether any of them failed. */
    bool caughtError();

    ScopedXErrorTrap (const ScopedXErrorTrap&) = delete;
    ScopedXErrorTrap& operator= (const ScopedXErrorTrap&) = delete;

private:
    friend struct XErrorHandling;

    _XDisplay* display;
    ScopedXErrorTrap* outer;
    bool caught = false;
};

/** Runs `calls`, X calls on JUCE's connection, inside a ScopedXErrorTrap; true
    when one of them failed. Without a connection it just runs them. */
bool callWithXErrorsTrapped (const std::function<void()>& calls);

/** Held by every plug-in instance in a host: while one lives, X errors on JUCE's
    connection never reach the host's handler. JUCE's windows and the helper's
    can go away under JUCE's own X calls too (a focus change asks the X server
    about the window that had the focus), and JUCE leaves X errors to its host
    inside a plug-in. The standalone app needs none: JUCE handles them there. */
class QuietJuceXErrors
{
public:
    QuietJuceXErrors();
    ~QuietJuceXErrors();

    QuietJuceXErrors (const QuietJuceXErrors&) = delete;
    QuietJuceXErrors& operator= (const QuietJuceXErrors&) = delete;
};

} // namespace VarloWeb
