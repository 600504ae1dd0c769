// The X11 headers come with JUCE's own X11 wrappers only when asked for first.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "webview/HostKeys.h"
#include "webview/XErrorTrap.h"

namespace VarloWeb
{

#if JUCE_LINUX || JUCE_BSD
namespace
{
// Checks only whether WM_STATE is present: a zero-length request returns the property's type
// without its data, and a type of None means it is absent.
bool hasWmState (::Display* display, ::Window window, Atom wmState)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;

    const auto status = juce::X11Symbols::getInstance()->xGetWindowProperty (display, window, wmState, 0, 0, False, AnyPropertyType,
                                                                             &type, &format, &count, &remaining, &data);
    if (data != nullptr)
        juce::X11Symbols::getInstance()->xFree (data);

    // A failed request counts as no WM_STATE, so the walk carries on upward.
    return status == Success && type != None;
}
} // namespace

// Walks up from `window`, one xQueryTree round trip per level, stopping at the first window with
// WM_STATE. The starting window is tested first, so a managed window of our own returns itself.
unsigned long findHostTopLevelWindow (::Display* display, unsigned long window)
{
    auto* x11 = juce::X11Symbols::getInstance();
    const auto wmState = x11->xInternAtom (display, "WM_STATE", False);

    for (auto current = static_cast<::Window> (window);;)
    {
        if (hasWmState (display, current, wmState))
            return current;

        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;

        // A failed query, such as a window that is already gone, ends the walk with 0 rather than
        // a guess.
        if (x11->xQueryTree (display, current, &root, &parent, &children, &count) == 0)
            return 0;

        if (children != nullptr)
            x11->xFree (children);

        // Without a window manager nothing carries WM_STATE, so the child of the root is taken as
        // the top level.
        if (parent == 0 || parent == root)
            return current;

        current = parent;
    }
}
#endif

bool sendKeyToHostWindow (juce::Component& component, unsigned long keysym, unsigned int modifierState, bool press)
{
#if JUCE_LINUX || JUCE_BSD
    auto* peer = component.getPeer();
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();

    if (peer == nullptr || windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return false;

    auto* display = windowSystem->getDisplay();
    auto* x11 = juce::X11Symbols::getInstance();
    const auto window = reinterpret_cast<::Window> (peer->getNativeHandle());

    // The host may have closed its window already, with ours inside it.
    juce::XWindowSystemUtilities::ScopedXLock xLock;
    ScopedXErrorTrap trap (display);
    const auto topLevel = static_cast<::Window> (findHostTopLevelWindow (display, window));

    // A top level equal to our own window means ours is not embedded in a host window, so there is
    // nobody to hand the key to.
    if (topLevel == 0 || topLevel == window || trap.caughtError())
        return false;

    // A keysym with no key in the current keyboard map gives keycode 0, and nothing is sent.
    const auto keycode = x11->xKeysymToKeycode (display, static_cast<KeySym> (keysym));

    if (keycode == 0)
        return false;

    XEvent event {};
    // JUCE undefines Xlib's KeyPress (it clashes with juce::KeyPress): its value is 2.
    constexpr int xKeyPress = 2, xKeyRelease = 3;
    event.xkey.type = press ? xKeyPress : xKeyRelease;
    event.xkey.display = display;
    event.xkey.window = topLevel;
    event.xkey.root = x11->xRootWindow (display, x11->xDefaultScreen (display));
    event.xkey.time = CurrentTime;
    event.xkey.state = modifierState;
    event.xkey.keycode = keycode;
    event.xkey.same_screen = True;

    // With propagate set, the server delivers the event to clients that selected the press or
    // release mask on the top-level window, or passes it on up toward the root when none did.
    x11->xSendEvent (display, topLevel, True, press ? KeyPressMask : KeyReleaseMask, &event);
    // An X error anywhere in the walk or the send, such as the host's window being destroyed
    // meanwhile, turns into false.
    return ! trap.caughtError();
#else
    juce::ignoreUnused (component, keysym, modifierState, press);
    return false;
#endif
}

} // namespace VarloWeb
