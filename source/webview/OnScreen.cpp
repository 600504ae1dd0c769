// The X11 headers come with JUCE's own X11 wrappers only when asked for first.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "webview/OnScreen.h"

#include "webview/HostKeys.h"
#include "webview/XErrorTrap.h"

namespace VarloWeb
{

#if JUCE_LINUX || JUCE_BSD
namespace
{
// ICCCM's WM_STATE: its first value is the state, 3 for iconic.
bool isIconic (::Display* display, ::Window window)
{
    // Asks only for the first 32-bit value and only for a property of type WM_STATE, so a property
    // of any other type or format counts as not iconic.
    auto* x11 = juce::X11Symbols::getInstance();
    const auto wmState = x11->xInternAtom (display, "WM_STATE", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;

    const auto status = x11->xGetWindowProperty (display, window, wmState, 0, 1, False, wmState,
                                                 &type, &format, &count, &remaining, &data);
    const bool iconic = status == Success && type == wmState && format == 32 && count > 0
                        && reinterpret_cast<const long*> (data)[0] == IconicState;

    if (data != nullptr)
        x11->xFree (data);

    return iconic;
}
} // namespace
#endif

bool isOnScreen (juce::Component& component)
{
    // JUCE's own view comes first: a hidden component, or one in a minimised JUCE window, is off
    // screen without asking the X server.
    if (! component.isShowing())
        return false;

#if JUCE_LINUX || JUCE_BSD
    auto* peer = component.getPeer();
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();

    // Without a peer or an X display there is nothing more to ask, so JUCE's answer stands.
    if (peer == nullptr || windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return true;

    auto* display = windowSystem->getDisplay();
    const auto window = reinterpret_cast<::Window> (peer->getNativeHandle());

    juce::XWindowSystemUtilities::ScopedXLock xLock;
    ScopedXErrorTrap trap (display);
    XWindowAttributes attributes {};

    // map_state is IsViewable only when the window and all its ancestors are mapped, so this one
    // check covers a host that unmaps an outer window.
    if (juce::X11Symbols::getInstance()->xGetWindowAttributes (display, window, &attributes) == 0
        || attributes.map_state != IsViewable)
        return false;

    const auto topLevel = static_cast<::Window> (findHostTopLevelWindow (display, window));
    // When no top level is found, the iconic test is skipped and the error trap decides the
    // result.
    const bool iconic = topLevel != 0 && isIconic (display, topLevel);
    return ! iconic && ! trap.caughtError();
#else
    return true;
#endif
}

} // namespace VarloWeb
