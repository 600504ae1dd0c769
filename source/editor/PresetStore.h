#pragma once

#include <juce_core/juce_core.h>

// User presets: one JSON file per preset in one folder per user, shared by
// every instance of the plug-in. Preset files are outside input: they are
// size- and depth-checked before parsing, and every write is atomic. Links
// are read through to regular files only; saving and deleting act on the
// folder entry itself, never through a link.
namespace PresetStore
{
// Files larger than this are never read, and a preset that would be
// larger is not written.
inline constexpr juce::int64 kMaxFileBytes = 1024 * 1024;

// "Presets" beside the editor settings file; not created here.
juce::File getPresetsDir();

// The JSON text of the array of records {name, author, category, snap},
// oldest file first (ties by file name); "[]" when there are none.
juce::String listUserPresets (const juce::File& folder = getPresetsDir());

// Writes the preset's file (creating the folder). False when the name
// gives no file name, the state is not a JSON object, the file holds
// another preset or cannot be inspected, or the write fails; the file as
// it was then stays untouched. An overwritten preset keeps its place.
bool saveUserPreset (const juce::String& name, const juce::String& author, const juce::String& category,
                     const juce::String& snapText, const juce::File& folder = getPresetsDir());

// Deletes the preset's file, only when it holds the preset of that name.
bool deleteUserPreset (const juce::String& name, const juce::File& folder = getPresetsDir());
} // namespace PresetStore
