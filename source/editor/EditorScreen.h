#pragma once

#include "editor/EditorSize.h"

#include <optional>

namespace EditorSettings
{

/** The work area (the screen less panels and docks) of the screen a new editor
    will open on: the one under the mouse, which just asked the host for it, else
    the main screen. Empty when no screen is known. */
std::optional<EditorSize> workAreaForNewEditor();

/** The work area of the screen that holds most of a component on the desktop
    (the main screen while it is on none). */
std::optional<EditorSize> workAreaAround (const juce::Component& component);

} // namespace EditorSettings
