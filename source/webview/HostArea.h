#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace VarloWeb
{

/** The host's window that a component's own native window sits in: the widget
    an LV2 host gives the editor to fill, which the host sizes and the editor's
    window should follow. */
class HostArea
{
public:
    /** Its size in `window`'s logical pixels; empty while it is not viewable,
        when `window` has no native window of its own or lies straight on the
        screen, or off X11. X errors (a window on the way gone) give empty and
        never reach the host's handler. One X round trip once the host's window
        is known. Message thread only. */
    std::optional<juce::Rectangle<int>> sizeAround (juce::Component& window);

private:
    void* knownWindow = nullptr;
    unsigned long knownParent = 0;
};

} // namespace VarloWeb
