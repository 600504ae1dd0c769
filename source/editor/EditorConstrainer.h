#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's size limits and fixed aspect ratio, for a window edge being
    dragged and for hosts that ask what size the editor may have. Placed inside
    its parent (the window of LV2's wrapper, the Standalone's content), the
    editor gets exactly the area asked for, of any shape and size: the page
    scales itself to fit inside with its own shape, so the editor is never
    larger than what the host shows. */
class EditorConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    explicit EditorConstrainer (const juce::Component& editor);

    void checkBounds (juce::Rectangle<int>& bounds,
                      const juce::Rectangle<int>& previousBounds,
                      const juce::Rectangle<int>& limits,
                      bool isStretchingTop,
                      bool isStretchingLeft,
                      bool isStretchingBottom,
                      bool isStretchingRight) override;

private:
    const juce::Component& editor;
};
