#include "editor/EditorSize.h"
#include "editor/PresetStore.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace EditorSettings
{

namespace
{
// The stored text as an int; values beyond int saturate instead of wrapping
// (JUCE's own integer reading overflows on long digit strings).
int readStoredInt (const juce::PropertiesFile& file, const char* key, int fallback)
{
    if (! file.containsKey (key))
        return fallback;

    const auto text = file.getValue (key).toStdString();
    const auto value = std::strtoll (text.c_str(), nullptr, 10);
    return static_cast<int> (juce::jlimit<long long> (INT_MIN, INT_MAX, value));
}

EditorSize ofWidth (int width)
{
    const auto limited = juce::jlimit (kMinWidth, kMaxWidth, width);
    return { limited, heightForWidth (limited) };
}

// The widest width whose design height is no more than the given height.
int widestForHeight (int height)
{
    // Only widths up to one past the maximum matter; the bound keeps the cast in range.
    const auto exact = std::floor ((height + 0.5) * kDesignWidth / kDesignHeight);
    auto width = static_cast<int> (juce::jlimit (0.0, kMaxWidth + 1.0, exact));

    while (width > 0 && heightForWidth (width) > height)
        --width;

    return width;
}
} // namespace

int heightForWidth (int width)
{
    return static_cast<int> (std::lround (width * static_cast<double> (kDesignHeight) / kDesignWidth));
}

EditorSize sizeFromStored (int storedWidth, int storedHeight)
{
    if (storedWidth < 1 || storedHeight < 1)
        return {};

    return ofWidth (storedWidth);
}

EditorSize fitInside (EditorSize area)
{
    return ofWidth (std::min (area.width, widestForHeight (area.height)));
}

EditorSize largestForWorkArea (EditorSize workArea)
{
    return fitInside ({ workArea.width - kHostFrameWidth, workArea.height - kHostFrameHeight });
}

EditorSize openingSize (EditorSize stored, std::optional<EditorSize> workArea)
{
    const auto size = ofWidth (stored.width);

    if (! workArea.has_value())
        return size;

    return ofWidth (std::min (size.width, largestForWorkArea (*workArea).width));
}

EditorSize sizeToSave (EditorSize area, std::optional<EditorSize> workArea)
{
    return openingSize (fitInside (area), workArea);
}

void applySizeLimits (juce::ComponentBoundsConstrainer& constrainer)
{
    constrainer.setMinimumSize (kMinWidth, kMinHeight);
    constrainer.setMaximumSize (kMaxWidth, kMaxHeight);
    constrainer.setFixedAspectRatio (static_cast<double> (kDesignWidth) / kDesignHeight);
}

juce::File file()
{
    // One folder holds both: the settings file and the user presets.
    return PresetStore::getPresetsDir().getSiblingFile ("settings.xml");
}

juce::PropertiesFile::Options options()
{
    juce::PropertiesFile::Options result;
    result.storageFormat = juce::PropertiesFile::storeAsXML;
    result.millisecondsBeforeSaving = 3000;
    result.ignoreCaseOfKeyNames = false;
    result.commonToAllUsers = false;
    result.doNotSave = false;
    result.processLock = nullptr;
    return result;
}

std::unique_ptr<juce::PropertiesFile> open (const juce::File& file)
{
    return std::make_unique<juce::PropertiesFile> (file, options());
}

EditorSize readStoredSize (const juce::File& file)
{
    return readStoredSize (*open (file));
}

EditorSize readStoredSize (const juce::PropertiesFile& stored)
{
    // A file that exists but does not parse counts as unreadable.
    if (! stored.isValidFile())
        return {};

    return sizeFromStored (readStoredInt (stored, kWidthKey, kDesignWidth),
                           readStoredInt (stored, kHeightKey, kDesignHeight));
}

} // namespace EditorSettings
