#include "editor/EditorConstrainer.h"

#include "editor/EditorSize.h"

EditorConstrainer::EditorConstrainer (const juce::Component& e) : editor (e)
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
    // Placing a child, JUCE passes its parent's area as the limits. The area a
    // wrapper asks for there is what the host shows of the editor: keeping the
    // aspect ratio or the minimum would make the editor larger than the host's
    // window and cut the page off.
    const auto* parent = editor.getParentComponent();

    if (parent != nullptr && limits == parent->getLocalBounds() && limits.contains (bounds))
        return;

    ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits, isStretchingTop,
                                             isStretchingLeft, isStretchingBottom, isStretchingRight);
}
