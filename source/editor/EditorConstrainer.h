#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's size limits and fixed aspect ratio, for a window edge being
    dragged and for hosts that ask what size the editor may have. A wrapper that
    fills the whole of its own area with the editor (LV2's, the Standalone
    window's) gets exactly that area, of any shape and size: the page scales
    itself to fit inside with its own shape, so the editor is never larger than
    what the host shows. */
class EditorConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    EditorConstrainer();

    void checkBounds (juce::Rectangle<int>& bounds,
                      const juce::Rectangle<int>& previousBounds,
                      const juce::Rectangle<int>& limits,
                      bool isStretchingTop,
                      bool isStretchingLeft,
                      bool isStretchingBottom,
                      bool isStretchingRight) override;
};
