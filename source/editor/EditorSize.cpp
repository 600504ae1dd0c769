#include "editor/EditorSize.h"
#include "editor/PresetStore.h"

#include <climits>
#include <cmath>
#include <cstdlib>

namespace varlo::editor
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

EditorSize editorSizeFromStored (int storedWidth, int storedHeight)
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

juce::File editorSettingsFile()
{
    // One folder holds both: the settings file and the user presets.
    return PresetStore::getPresetsDir().getSiblingFile ("settings.xml");
}

juce::PropertiesFile::Options editorSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = 3000;
    options.ignoreCaseOfKeyNames = false;
    options.commonToAllUsers = false;
    options.doNotSave = false;
    options.processLock = nullptr;
    return options;
}

std::unique_ptr<juce::PropertiesFile> openEditorSettings (const juce::File& file)
{
    return std::make_unique<juce::PropertiesFile> (file, editorSettingsOptions());
}

EditorSize readStoredEditorSize (const juce::File& file)
{
    const auto stored = openEditorSettings (file);

    // A file that exists but does not parse counts as unreadable.
    if (! stored->isValidFile())
        return {};

    return editorSizeFromStored (readStoredInt (*stored, kWidthKey, kDesignWidth),
                                 readStoredInt (*stored, kHeightKey, kDesignHeight));
}

} // namespace varlo::editor
