#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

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
    bool operator!= (const EditorSize& other) const { return ! operator== (other); }
};

/** The size an editor opens at, from the stored width and height: the width
    clamped to the limits and the height derived from it, so a hand-edited or
    stale height can never distort the page. A missing or non-positive value
    gives the design size. */
EditorSize sizeFromStored (int storedWidth, int storedHeight);

/** Room kept free around the editor on the screen for the host's own window:
    its title bar, menus and tool bars (around the editor, jalv's window takes
    2 pixels across and 50 down, Ardour's plug-in window 2 and 59). */
constexpr int kHostFrameWidth = 16;
constexpr int kHostFrameHeight = 64;

/** The design height for a width (halves rounded away from zero): every size the
    editor opens at or saves has it. */
int heightForWidth (int width);

/** The largest editor size of the design's aspect ratio inside an area, within
    the limits (so never below the minimum, even in a smaller area). */
EditorSize fitInside (EditorSize area);

/** The largest editor size that fits a screen's work area with the host's frame
    around it; never below the minimum. */
EditorSize largestForWorkArea (EditorSize workArea);

/** The size an editor opens at: the stored size, reduced to what the screen's
    work area holds (no reduction when the work area is not known). */
EditorSize openingSize (EditorSize stored, std::optional<EditorSize> workArea);

/** The size to remember for an editor the host shows in an area of any shape:
    the largest of the design's aspect inside it, reduced to what the work area
    holds. An editor opened at that size on the same screen keeps it. */
EditorSize sizeToSave (EditorSize area, std::optional<EditorSize> workArea);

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
