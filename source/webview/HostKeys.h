#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace varlo::web
{

/** Hands a key to the host window that holds `component`, as the host would
    have received it had our window not had the keyboard focus: a key event
    sent to the top-level window the plug-in's window is embedded in. Returns
    false when there is no such window (a stand-alone window of our own). */
bool sendKeyToHostWindow (juce::Component& component, unsigned long keysym, unsigned int modifierState, bool press);

} // namespace varlo::web
