#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace EditorSettings
{

/** The page's design size: the editor's default size and fixed aspect ratio. */
constexpr int kDesignWidth = 1280;
constexpr int kDesignHeight = 943;

/** Half and double the design size (the half height rounded up). */
constexpr int kMinWidth = 640;
constexpr int kMinHeight = 472;
constexpr int kMaxWidth = 2560;
constexpr int kMaxHeight = 1886;

struct EditorSize
{
    int width = kDesignWidth;
    int height = kDesignHeight;

    bool operator== (const EditorSize& other) const { return width == other.width && height == other.height; }
};

/** The size an editor opens at, from the stored width and height: the width
    clamped to the limits and the height derived from it, so a hand-edited or
    stale height can never distort the page. A missing or non-positive value
    gives the design size. */
EditorSize sizeFromStored (int storedWidth, int storedHeight);

/** Minimum, maximum and the fixed aspect ratio of the design size. */
void applySizeLimits (juce::ComponentBoundsConstrainer& constrainer);

/** Keys of the editor settings file. */
constexpr const char* kWidthKey = "editorWidth";
constexpr const char* kHeightKey = "editorHeight";

/** "settings.xml" in Dorvane/Varlo under the user's application-data folder
    (~/.config on Linux); the "Presets" folder lies beside it. */
juce::File file();

/** How the settings file is opened: XML, saved 3 s after the last change. */
juce::PropertiesFile::Options options();

/** Opens a settings file with those options. */
std::unique_ptr<juce::PropertiesFile> open (const juce::File& file);

/** The size stored in a settings file; the design size when the file cannot be read. */
EditorSize readStoredSize (const juce::File& file);

/** The same, from a settings file already open. */
EditorSize readStoredSize (const juce::PropertiesFile& stored);

} // namespace EditorSettings
