#pragma once

#include "editor/ExternalLinks.h"
#include "editor/PresetStore.h"
#include "webview/BrowserOptions.h"

class VarloAudioProcessor;

// The six functions the page calls on the host: "openExternalLink",
// "listUserPresets", "getPresetSelection", "setPresetSelection",
// "saveUserPreset" and "deleteUserPreset". Each answers exactly once, with a
// plain value and never an error.
namespace NativeFunctions
{
// What the functions reach outside the processor; tests replace both.
struct Services
{
    ExternalLinks::Launcher openLink = ExternalLinks::openInSystemBrowser;
    juce::File presetsDir = PresetStore::getPresetsDir();
};

// Registers the six functions, in the order above, on a copy of the options.
// The processor must outlive the web view made from them.
[[nodiscard]] VarloWeb::BrowserOptions withNativeFunctions (const VarloWeb::BrowserOptions& options,
                                                            VarloAudioProcessor& processor,
                                                            Services services = {});

// A page argument as a preset index: numbers truncate toward zero, numeric
// text is read as a number, anything else is 0; out-of-range values stop
// at the ends of the int range.
int toIndex (const juce::var& value);
} // namespace NativeFunctions
