#pragma once

#include "webview/BrowserOptions.h"

namespace VarloWeb
{

/** The platform-independent half of the web view: the start-up script that
    gives the page its window.__JUCE__ object, the dispatch of what the page
    posts (native calls and events), the events sent back, and the resource
    root. A transport feeds it the page's messages and runs the scripts it
    produces; the unit tests drive it directly with a fake page. */
class PageBridge
{
public:
    /** Runs a script in the page without waiting for a result. */
    using ScriptSink = std::function<void (const juce::String& script)>;

    PageBridge (BrowserOptions options, ScriptSink runScript);
    ~PageBridge();

    /** The URL under which the resource provider is reached, with a trailing "/". */
    static juce::String getResourceProviderRoot();

    /** Script injected at document start in the top frame. `sendFunction` is a
        JavaScript expression for a function taking one string, the transport's
        way of handing a message to the host. Empty when native integration is off. */
    juce::String getStartupScript (const juce::String& sendFunction) const;

    /** Text the page posted. Untrusted: anything malformed or unknown is dropped.
        Messages that are too large, not JSON, or not shaped like an event are
        also counted (see getNumRefusedMessages). */
    void handlePageMessage (const juce::String& message);

    /** The largest page message read; longer ones are refused unread. */
    static constexpr std::size_t maxPageMessageBytes = 1u << 20;

    /** How many page messages were refused as malformed or oversized. */
    std::size_t getNumRefusedMessages() const noexcept { return refusedMessages; }

    /** The page went away (a reload, a navigation, or its process ended) while
        this bridge lives on: tells the lifetime listeners, so that what the page
        had left open (a drag's host gesture) is closed. */
    void pageUnloaded();

    /** Sends an event to the page's window.__JUCE__.backend listeners. */
    void emitEvent (const juce::Identifier& eventId, const juce::var& payload);

    /** The script text that delivers one event to the page. */
    static juce::String makeEmitScript (const juce::Identifier& eventId, const juce::var& payload);

    /** Answers a request for `url`; only URLs under the root reach the provider,
        which gets the rest of the URL with a leading "/". */
    std::optional<Resource> fetchResource (const juce::String& url) const;

private:
    void invokeNativeFunction (const juce::var& payload);
    juce::var buildInitialisationData() const;

    BrowserOptions options;
    ScriptSink runScript;
    std::size_t refusedMessages = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PageBridge)
    JUCE_DECLARE_NON_COPYABLE (PageBridge)
};

} // namespace VarloWeb
