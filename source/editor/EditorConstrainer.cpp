#include "editor/EditorConstrainer.h"

#include "editor/EditorSize.h"

EditorConstrainer::EditorConstrainer()
{
    EditorSettings::applySizeLimits (*this);
}

void EditorConstrainer::checkBounds (juce::Rectangle<int>& bounds,
                                     const juce::Rectangle<int>& previousBounds,
                                     const juce::Rectangle<int>& limits,
                                     bool isStretchingTop,
                                     bool isStretchingLeft,
                                     bool isStretchingBottom,
                                     bool isStretchingRight)
{
    // Placing a child, JUCE passes the parent's area as the limits. A wrapper
    // that asks for all of it is showing exactly that much of the editor: keeping
    // the aspect ratio or the minimum here would make the editor larger than the
    // host's window and cut the page off.
    if (! limits.isEmpty() && bounds == limits)
        return;

    ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits, isStretchingTop,
                                             isStretchingLeft, isStretchingBottom, isStretchingRight);
}
