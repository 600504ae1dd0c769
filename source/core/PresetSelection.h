#pragma once

#include <juce_core/juce_core.h>

// Which preset the page shows for this instance: index -1 means none.
// Factory presets come first, then the user presets in list order.
struct PresetSelection
{
    int index = -1;
    juce::String name;

    bool operator== (const PresetSelection& other) const { return index == other.index && name == other.name; }
    bool operator!= (const PresetSelection& other) const { return ! operator== (other); }
};

// The selection is written by the editor on the message thread and by state
// restore on a host thread, and read by both: the pair is always exchanged
// whole under a small lock so nobody sees a torn index/name. The render thread
// never touches it.
class GuardedPresetSelection
{
public:
    PresetSelection get() const
    {
        const juce::ScopedLock sl (lock);
        return selection;
    }

    void set (const PresetSelection& newSelection)
    {
        const juce::ScopedLock sl (lock);
        selection = newSelection;
    }

    // Sets the selection and answers the one it replaced.
    PresetSelection exchange (const PresetSelection& newSelection)
    {
        const juce::ScopedLock sl (lock);
        auto old = selection;
        selection = newSelection;
        return old;
    }

private:
    juce::CriticalSection lock;
    PresetSelection selection;
};
