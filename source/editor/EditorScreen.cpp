/*
 * Finds the usable desktop area of a screen for sizing the editor. It picks the screen by mouse
 * position for a new editor, or by a component's screen bounds, and falls back to the primary
 * display.
 */
#include "editor/EditorScreen.h"

namespace EditorSettings
{

namespace
{
std::optional<EditorSize> sizeOf (const juce::Displays::Display* display)
{
    // A missing display or an empty user area yields nullopt rather than a zero size.
    if (display == nullptr || display->userArea.isEmpty())
        return std::nullopt;

    return EditorSize { display->userArea.getWidth(), display->userArea.getHeight() };
}
} // namespace

std::optional<EditorSize> workAreaForNewEditor()
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();

    if (displays.displays.isEmpty())
        return std::nullopt;

    const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();

    // The mouse is tested against each display's whole area, so a pointer over a panel or dock
    // still picks that screen.
    for (const auto& display : displays.displays)
        if (display.totalArea.contains (mouse))
            return sizeOf (&display);

    return sizeOf (displays.getPrimaryDisplay());
}

std::optional<EditorSize> workAreaAround (const juce::Component& component)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();

    if (displays.displays.isEmpty())
        return std::nullopt;

    if (! component.isShowing())
        return sizeOf (displays.getPrimaryDisplay());

    return sizeOf (displays.getDisplayForRect (component.getScreenBounds()));
}

} // namespace EditorSettings
