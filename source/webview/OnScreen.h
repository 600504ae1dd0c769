#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace VarloWeb
{

/** Whether the user can see `component`: JUCE shows it (it and its parents are
    visible, on the desktop, not in a minimised window of ours), its window is
    viewable on the X server (no window it lies in is unmapped: a host that
    hides or closes its window only unmaps it, and a window manager unmaps the
    windows it minimises), and the host window it lies in is not held iconified
    (a window manager may keep a minimised window mapped, for its thumbnails).
    X errors (a window on the way gone) count as not shown and never reach the
    host's handler. Message thread only. */
bool isOnScreen (juce::Component& component);

} // namespace VarloWeb
