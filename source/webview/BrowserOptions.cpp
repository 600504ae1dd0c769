/*
 * Each with-method copies the options, changes one setting on the copy and returns it, leaving the
 * original as it was, so calls chain from a shared base. Native functions, event listeners,
 * initialisation data, user scripts and lifetime listeners are appended, so repeating a call keeps
 * both entries. The other settings replace the earlier value.
 */
#include "webview/BrowserOptions.h"

namespace VarloWeb
{

BrowserOptions BrowserOptions::withNativeIntegrationEnabled (bool enabled) const
{
    auto copy = *this;
    copy.nativeIntegration = enabled;
    return copy;
}

BrowserOptions BrowserOptions::withNativeFunction (const juce::Identifier& name, NativeFunction fn) const
{
    auto copy = *this;
    // Appended even when the name is already present; earlier entries stay.
    copy.nativeFunctions.emplace_back (name, std::move (fn));
    return copy;
}

BrowserOptions BrowserOptions::withEventListener (const juce::Identifier& eventId, EventListener listener) const
{
    auto copy = *this;
    copy.eventListeners.emplace_back (eventId, std::move (listener));
    return copy;
}

BrowserOptions BrowserOptions::withResourceProvider (ResourceProvider provider) const
{
    auto copy = *this;
    copy.resourceProvider = std::move (provider);
    // Setting a provider here always clears the thread-safe flag, even when a thread-safe provider
    // was set before.
    copy.resourceProviderIsThreadSafe = false;
    return copy;
}

BrowserOptions BrowserOptions::withThreadSafeResourceProvider (ResourceProvider provider) const
{
    // The flag is set after the call because withResourceProvider clears it.
    auto copy = withResourceProvider (std::move (provider));
    copy.resourceProviderIsThreadSafe = true;
    return copy;
}

BrowserOptions BrowserOptions::withInitialisationData (const juce::String& key, const juce::var& value) const
{
    auto copy = *this;
    copy.initialisationData.emplace_back (key, value);
    return copy;
}

BrowserOptions BrowserOptions::withUserScript (const juce::String& script) const
{
    auto copy = *this;
    copy.userScripts.add (script);
    return copy;
}

BrowserOptions BrowserOptions::withWebViewLifetimeListener (WebViewLifetimeListener* listener) const
{
    auto copy = *this;
    // Held as a weak reference, so the options never own the listener.
    copy.lifetimeListeners.emplace_back (listener);
    return copy;
}

BrowserOptions BrowserOptions::withOptionsFrom (OptionsBuilder& builder) const
{
    // The builder starts from these options, and whatever it returns is used whole.
    return builder.buildOptions (*this);
}

BrowserOptions BrowserOptions::withHelperExecutable (const juce::File& helper) const
{
    auto copy = *this;
    copy.helperExecutable = helper;
    return copy;
}

BrowserOptions BrowserOptions::withEvaluationTimeout (int milliseconds) const
{
    auto copy = *this;
    // Values below 1 become 1 ms, so a zero or negative timeout is never stored.
    copy.evaluationTimeoutMs = juce::jmax (1, milliseconds);
    return copy;
}

BrowserOptions BrowserOptions::withKeepPageLoadedWhenBrowserIsHidden (bool keep) const
{
    auto copy = *this;
    copy.keepPageLoadedWhenHidden = keep;
    return copy;
}

} // namespace VarloWeb
