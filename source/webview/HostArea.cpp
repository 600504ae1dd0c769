// The X11 headers come with JUCE's own X11 wrappers only when asked for first.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "webview/HostArea.h"

#include "webview/XErrorTrap.h"

namespace VarloWeb
{

// Reports the size of the X window that the peer's native window was created in, which is its
// parent at the first query. The parent is cached per native handle, so repeat calls cost only the
// attribute query.
std::optional<juce::Rectangle<int>> HostArea::sizeAround (juce::Component& window)
{
#if JUCE_LINUX || JUCE_BSD
    auto* peer = window.getPeer();
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();

    // The component must be the peer's own component, because only then is the peer's window the
    // one placed in the host's window.
    if (peer == nullptr || &peer->getComponent() != &window || windowSystem == nullptr
        || windowSystem->getDisplay() == nullptr)
        return std::nullopt;

    auto* display = windowSystem->getDisplay();
    auto* x11 = juce::X11Symbols::getInstance();

    juce::XWindowSystemUtilities::ScopedXLock xLock;
    ScopedXErrorTrap trap (display);

    // A window given to a host stays in the host's window it was made in.
    if (peer->getNativeHandle() != knownWindow)
    {
        knownWindow = peer->getNativeHandle();
        knownParent = 0;
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;

        if (x11->xQueryTree (display, reinterpret_cast<::Window> (knownWindow), &root, &parent, &children, &count) != 0)
        {
            if (children != nullptr)
                x11->xFree (children);

            // A parent equal to the root means the window sits straight on the screen, so
            // knownParent stays 0 and the result is empty.
            if (parent != root)
                knownParent = parent;
        }

        // After an X error the parent found cannot be trusted, so the tree is queried again on the
        // next call.
        if (trap.caughtError())
            knownWindow = nullptr; // asked again next time
    }

    XWindowAttributes attributes {};

    if (knownParent == 0 || x11->xGetWindowAttributes (display, static_cast<::Window> (knownParent), &attributes) == 0
        || attributes.map_state != IsViewable || trap.caughtError())
        return std::nullopt;

    // X gives physical pixels, and dividing by the platform scale gives logical ones: 1600 wide at
    // scale 2 gives 800.
    const auto scale = peer->getPlatformScaleFactor();
    return juce::Rectangle<int> (juce::roundToInt (attributes.width / scale), juce::roundToInt (attributes.height / scale));
#else
    juce::ignoreUnused (window);
    return std::nullopt;
#endif
}

} // namespace VarloWeb
