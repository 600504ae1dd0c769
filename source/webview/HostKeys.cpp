// The X11 headers come with JUCE's own X11 wrappers only when asked for first.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "webview/HostKeys.h"

namespace varlo::web
{

bool sendKeyToHostWindow (juce::Component& component, unsigned long keysym, unsigned int modifierState, bool press)
{
   #if JUCE_LINUX || JUCE_BSD
    auto* peer = component.getPeer();
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();

    if (peer == nullptr || windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return false;

    auto* display = windowSystem->getDisplay();
    auto* x11 = juce::X11Symbols::getInstance();
    auto window = reinterpret_cast<::Window> (peer->getNativeHandle());
    ::Window root = 0, topLevel = 0;

    // Up to the top-level window: the host's, unless our window is one itself.
    for (auto current = window;;)
    {
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;

        if (x11->xQueryTree (display, current, &root, &parent, &children, &count) == 0)
            return false;

        if (children != nullptr)
            x11->xFree (children);

        if (parent == 0 || parent == root)
        {
            topLevel = current;
            break;
        }

        current = parent;
    }

    if (topLevel == window)
        return false;

    const auto keycode = x11->xKeysymToKeycode (display, static_cast<KeySym> (keysym));

    if (keycode == 0)
        return false;

    XEvent event {};
    // JUCE undefines Xlib's KeyPress (it clashes with juce::KeyPress): its value is 2.
    constexpr int xKeyPress = 2, xKeyRelease = 3;
    event.xkey.type = press ? xKeyPress : xKeyRelease;
    event.xkey.display = display;
    event.xkey.window = topLevel;
    event.xkey.root = root;
    event.xkey.time = CurrentTime;
    event.xkey.state = modifierState;
    event.xkey.keycode = keycode;
    event.xkey.same_screen = True;

    x11->xSendEvent (display, topLevel, True, press ? KeyPressMask : KeyReleaseMask, &event);
    x11->xFlush (display);
    return true;
   #else
    juce::ignoreUnused (component, keysym, modifierState, press);
    return false;
   #endif
}

} // namespace varlo::web
