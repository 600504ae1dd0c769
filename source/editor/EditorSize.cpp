#include "editor/EditorSize.h"
#include "editor/PresetStore.h"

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
} // namespace

EditorSize sizeFromStored (int storedWidth, int storedHeight)
{
    if (storedWidth < 1 || storedHeight < 1)
        return {};

    const auto width = juce::jlimit (kMinWidth, kMaxWidth, storedWidth);
    const auto height = static_cast<int> (std::lround (width * static_cast<double> (kDesignHeight) / kDesignWidth));
    return { width, height };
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
