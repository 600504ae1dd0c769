#pragma once

#include "webview/BrowserOptions.h"

#include <optional>

// The page and its fonts, served to the web view from the embedded resources
// only: never from disk or the network.
namespace PageResources
{
struct Entry
{
    const char* path; // as the page asks for it, below the resource root
    const char* resourceName; // BinaryData name
    const char* mimeType;
};

// Every file the page may load, matched exactly (case-sensitive, no decoding).
inline constexpr Entry kPageResources[] = {
    { "varlo-webview.html", "varlowebview_html", "text/html" },
    { "fonts/Rajdhani-Regular.ttf", "RajdhaniRegular_ttf", "font/ttf" },
    { "fonts/Rajdhani-Medium.ttf", "RajdhaniMedium_ttf", "font/ttf" },
    { "fonts/Rajdhani-SemiBold.ttf", "RajdhaniSemiBold_ttf", "font/ttf" },
    { "fonts/Rajdhani-Bold.ttf", "RajdhaniBold_ttf", "font/ttf" },
    { "fonts/Unbounded-900.ttf", "Unbounded900_ttf", "font/ttf" },
};

inline constexpr const char* kPagePath = "varlo-webview.html";

// The resource provider the editor's web view is given. Takes the requested
// address (the full address under the resource root, or a path starting
// with "/") and answers a copy of the embedded bytes, or nothing. Reads only
// constant data, so it may be called on any thread.
std::optional<VarloWeb::Resource> provide (const juce::String& url);
} // namespace PageResources
