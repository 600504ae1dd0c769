#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

struct _XDisplay;

namespace VarloWeb
{

/** The host's top-level window holding `window`: the one its window manager
    manages (it carries WM_STATE, the manager's frame around it does not), or
    without a window manager the outermost below the root. 0 when a window on
    the way is gone (the caller traps the X errors). */
unsigned long findHostTopLevelWindow (_XDisplay* display, unsigned long window);

/** Hands a key to the host window that holds `component`, as the host would
    have received it had our window not had the keyboard focus: a key event
    sent to the top-level window the plug-in's window is embedded in. Returns
    false when there is no such window (a stand-alone window of our own) or
    when it is gone; X errors never reach the host's error handler. */
bool sendKeyToHostWindow (juce::Component& component, unsigned long keysym, unsigned int modifierState, bool press);

} // namespace VarloWeb
