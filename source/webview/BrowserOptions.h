#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace VarloWeb
{

class PageBridge;

/** A file served to the page from inside the plug-in. */
struct Resource
{
    std::vector<std::byte> data;
    juce::String mimeType;
};

/** Called with the path under the resource root (always starting with "/"). */
using ResourceProvider = std::function<std::optional<Resource> (const juce::String& path)>;

/** Must be called exactly once with the answer; later calls are ignored. */
using NativeFunctionCompletion = std::function<void (juce::var)>;
using NativeFunction = std::function<void (const juce::Array<juce::var>& args, NativeFunctionCompletion completion)>;

using EventListener = std::function<void (const juce::var& payload)>;

/** Told when a page bridge comes and goes, so objects such as the relays can
    send events to the page without owning the browser. */
class WebViewLifetimeListener
{
public:
    virtual ~WebViewLifetimeListener() = default;
    virtual void webViewConstructed (PageBridge& bridge) = 0;
    virtual void webViewDestructed (PageBridge& bridge) = 0;
    /** The page was unloaded or replaced while the web view stays; whatever it
        had open (a drag's host gesture) must be closed. */
    virtual void webViewPageUnloaded (PageBridge&) {}

    JUCE_DECLARE_WEAK_REFERENCEABLE (WebViewLifetimeListener)
};

class BrowserOptions;

/** Something that contributes its own settings to the browser's options. */
class OptionsBuilder
{
public:
    virtual ~OptionsBuilder() = default;
    virtual BrowserOptions buildOptions (const BrowserOptions& initial) = 0;
};

/** Value type describing a web view before it is made. */
class BrowserOptions
{
public:
    [[nodiscard]] BrowserOptions withNativeIntegrationEnabled (bool enabled = true) const;
    [[nodiscard]] BrowserOptions withNativeFunction (const juce::Identifier& name, NativeFunction fn) const;
    [[nodiscard]] BrowserOptions withEventListener (const juce::Identifier& eventId, EventListener listener) const;
    [[nodiscard]] BrowserOptions withResourceProvider (ResourceProvider provider) const;
    /** A provider that may be called on any thread: the page's requests are
        answered as they arrive, not when the host next runs the message thread. */
    [[nodiscard]] BrowserOptions withThreadSafeResourceProvider (ResourceProvider provider) const;
    /** Appends a value to the array published under `key` in window.__JUCE__.initialisationData. */
    [[nodiscard]] BrowserOptions withInitialisationData (const juce::String& key, const juce::var& value) const;
    /** Script run at document start in the top frame, after the bridge object exists. */
    [[nodiscard]] BrowserOptions withUserScript (const juce::String& script) const;
    [[nodiscard]] BrowserOptions withWebViewLifetimeListener (WebViewLifetimeListener* listener) const;
    [[nodiscard]] BrowserOptions withOptionsFrom (OptionsBuilder& builder) const;
    /** Overrides where the Linux helper program is looked for (tests, unusual installs). */
    [[nodiscard]] BrowserOptions withHelperExecutable (const juce::File& helper) const;
    /** How long an evaluateJavascript() call waits for the page before it fails
        (a hung page or helper). */
    [[nodiscard]] BrowserOptions withEvaluationTimeout (int milliseconds) const;
    static constexpr int defaultEvaluationTimeoutMs = 10000;
    /** By default a page is not kept while the browser is hidden (its window
        unmapped, minimised, or the component not showing): it is unloaded and
        loads afresh when the browser shows again. This keeps it. */
    [[nodiscard]] BrowserOptions withKeepPageLoadedWhenBrowserIsHidden (bool keep = true) const;

    bool isNativeIntegrationEnabled() const noexcept { return nativeIntegration; }
    const auto& getNativeFunctions() const noexcept { return nativeFunctions; }
    const auto& getEventListeners() const noexcept { return eventListeners; }
    const ResourceProvider& getResourceProvider() const noexcept { return resourceProvider; }
    bool isResourceProviderThreadSafe() const noexcept { return resourceProviderIsThreadSafe; }
    const auto& getInitialisationData() const noexcept { return initialisationData; }
    const juce::StringArray& getUserScripts() const noexcept { return userScripts; }
    const auto& getLifetimeListeners() const noexcept { return lifetimeListeners; }
    const juce::File& getHelperExecutable() const noexcept { return helperExecutable; }
    int getEvaluationTimeout() const noexcept { return evaluationTimeoutMs; }
    bool keepsPageLoadedWhenBrowserIsHidden() const noexcept { return keepPageLoadedWhenHidden; }

private:
    bool nativeIntegration = false;
    std::vector<std::pair<juce::Identifier, NativeFunction>> nativeFunctions;
    std::vector<std::pair<juce::Identifier, EventListener>> eventListeners;
    ResourceProvider resourceProvider;
    bool resourceProviderIsThreadSafe = false;
    std::vector<std::pair<juce::String, juce::var>> initialisationData;
    juce::StringArray userScripts;
    std::vector<juce::WeakReference<WebViewLifetimeListener>> lifetimeListeners;
    juce::File helperExecutable;
    int evaluationTimeoutMs = defaultEvaluationTimeoutMs;
    bool keepPageLoadedWhenHidden = false;
};

} // namespace VarloWeb
