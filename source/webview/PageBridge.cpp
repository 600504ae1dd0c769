/*
 * Connects a web page to native code through JSON text, in the shape the frontend library expects.
 * It builds the startup script that gives the page window.__JUCE__ with its initialisation data,
 * and turns native events into scripts handed to the ScriptSink. It checks each message the page
 * posts before routing it to the registered event listeners or native functions. A native
 * function's result goes back as a complete event carrying the page's resultId. Listeners and
 * functions are copied before they are called, and a weak reference stops further work once a call
 * has destroyed the bridge.
 */
#include "webview/PageBridge.h"

#include "webview/PipeProtocol.h"
#include "webview/UntrustedJson.h"

#include <cmath>
#include <memory>

namespace VarloWeb
{

namespace
{
// The page asks for a native call with the invoke event; results go back to it under the complete
// event.
const juce::Identifier invokeEventId { "__juce__invoke" };
const juce::Identifier completeEventId { "__juce__complete" };

// Compact output (the true flag) keeps each value on one line, so it can be spliced straight into
// a script.
juce::String toJson (const juce::var& value)
{
    return juce::JSON::toString (value, true);
}

// The page's window.__JUCE__: the library expects postMessage, initialisationData
// and a backend with addEventListener / removeEventListener / emitEvent /
// emitByBackend. Listener failures are contained so one bad handler cannot stop
// the others from seeing an event.
const char* const startupScriptBody = R"JS(
(function (send, initialisationData) {
  'use strict';
  var listenersByEvent = new Map();
  var nextListenerId = 0;

  function post(text) { send(String(text)); }

  var backend = {
    addEventListener: function (eventId, fn) {
      if (!listenersByEvent.has(eventId)) listenersByEvent.set(eventId, new Map());
      var id = nextListenerId++;
      listenersByEvent.get(eventId).set(id, fn);
      return [eventId, id];
    },
    removeEventListener: function (token) {
      if (!Array.isArray(token)) return;
      var listeners = listenersByEvent.get(token[0]);
      if (listeners) listeners.delete(token[1]);
    },
    emitEvent: function (eventId, payload) {
      post(JSON.stringify({ eventId: eventId, payload: payload }));
    },
    emitByBackend: function (eventId, payloadText) {
      var listeners = listenersByEvent.get(eventId);
      if (!listeners) return;
      var payload = JSON.parse(payloadText);
      Array.from(listeners.values()).forEach(function (fn) {
        try { fn(payload); } catch (e) { console.error(e); }
      });
    }
  };

  Object.defineProperty(window, '__JUCE__', {
    value: { postMessage: post, initialisationData: initialisationData, backend: backend },
    writable: false, configurable: false, enumerable: false
  });
})
)JS";

// What the page may post: one object (an event), nested no deeper than any
// real message needs, of bounded size.
const UntrustedJson::Limits pageMessageLimits { UntrustedJson::TopLevel::objectOrArray,
                                                UntrustedJson::defaultMaxDepth,
                                                PageBridge::maxPageMessageBytes };

bool isWholeNumber (const juce::var& v)
{
    if (v.isInt() || v.isInt64())
        return true;

    if (v.isDouble())
    {
        const auto d = static_cast<double> (v);
        return std::isfinite (d) && d == std::floor (d) && std::abs (d) < 9.0e15;
    }

    return false;
}
} // namespace

// Lifetime listeners whose weak references are still alive hear of construction here; empty
// references are skipped.
PageBridge::PageBridge (BrowserOptions opts, ScriptSink sink)
    : options (std::move (opts)), runScript (std::move (sink))
{
    for (auto& listener : options.getLifetimeListeners())
        if (auto* l = listener.get())
            l->webViewConstructed (*this);
}

PageBridge::~PageBridge()
{
    for (auto& listener : options.getLifetimeListeners())
        if (auto* l = listener.get())
            l->webViewDestructed (*this);
}

void PageBridge::pageUnloaded()
{
    // Copies, because a listener may close the web view and with it these options.
    const auto listeners = options.getLifetimeListeners();

    for (auto& listener : listeners)
        if (auto* l = listener.get())
            l->webViewPageUnloaded (*this);
}

juce::String PageBridge::getResourceProviderRoot()
{
    // The frontend library builds resource addresses from this root on Linux.
    return Pipe::resourceRoot;
}

// Builds the object passed to the page as initialisationData: six arrays that are always present,
// then the platform, the native function names, the public event ids and finally the caller's own
// data.
juce::var PageBridge::buildInitialisationData() const
{
    auto* data = new juce::DynamicObject();
    // Creates the array under a key on first use and returns a reference into the stored var, so
    // later adds land in the object itself. Caller data under an existing key joins that array, so
    // an extra value under __juce__platform follows "linux".
    const auto ensureArray = [data] (const juce::String& key) -> juce::Array<juce::var>& {
        if (! data->hasProperty (key))
            data->setProperty (key, juce::Array<juce::var>());
        return *data->getProperty (key).getArray();
    };

    // Keys the frontend library reads unconditionally, in a stable order.
    for (auto key : { "__juce__platform", "__juce__functions", "__juce__registeredGlobalEventIds",
                      "__juce__sliders", "__juce__toggles", "__juce__comboBoxes" })
        ensureArray (key);

    ensureArray ("__juce__platform").add ("linux");

    for (auto& [name, fn] : options.getNativeFunctions())
        ensureArray ("__juce__functions").add (name.toString());

    // Ids starting with __juce__ belong to the bridge itself and are not advertised to the page as
    // global events.
    for (auto& [eventId, fn] : options.getEventListeners())
        if (! eventId.toString().startsWith ("__juce__"))
            ensureArray ("__juce__registeredGlobalEventIds").add (eventId.toString());

    for (auto& [key, value] : options.getInitialisationData())
        ensureArray (key).add (value);

    return juce::var (data);
}

// Gives an empty script when native integration is off, so the page gets no window.__JUCE__.
// sendFunction is spliced in as code, so it must be a JavaScript expression for the page's send
// function.
juce::String PageBridge::getStartupScript (const juce::String& sendFunction) const
{
    if (! options.isNativeIntegrationEnabled())
        return {};

    return juce::String (startupScriptBody).trim() + "(" + sendFunction + ", " + toJson (buildInitialisationData()) + ");";
}

// The guard makes the script a no-op on a page where the startup script never ran. For example, id
// "x" with payload 1 gives ...emitByBackend("x","1");
juce::String PageBridge::makeEmitScript (const juce::Identifier& eventId, const juce::var& payload)
{
    // The payload travels as a JSON string literal that the page parses, so no
    // value can ever be read as code.
    return "window.__JUCE__&&window.__JUCE__.backend.emitByBackend("
           + toJson (eventId.toString()) + "," + toJson (toJson (payload)) + ");";
}

// The event is dropped without notice when integration is off or no sink was given.
void PageBridge::emitEvent (const juce::Identifier& eventId, const juce::var& payload)
{
    if (options.isNativeIntegrationEnabled() && runScript != nullptr)
        runScript (makeEmitScript (eventId, payload));
}

// Refuses, and counts, anything that breaks the size or depth limits, is not an object, or lacks a
// non-empty string eventId. Invoke messages go to invokeNativeFunction; any other id goes to every
// listener registered under it.
void PageBridge::handlePageMessage (const juce::String& message)
{
    if (! options.isNativeIntegrationEnabled())
        return;

    juce::var parsed;

    if (! UntrustedJson::parse (message, parsed, pageMessageLimits) || ! parsed.isObject())
    {
        ++refusedMessages;
        return;
    }

    const auto eventIdVar = parsed.getProperty ("eventId", {});

    if (! eventIdVar.isString() || eventIdVar.toString().isEmpty())
    {
        ++refusedMessages;
        return;
    }

    const auto eventId = eventIdVar.toString();
    const auto payload = parsed.getProperty ("payload", {});

    if (eventId == invokeEventId.toString())
    {
        invokeNativeFunction (payload);
        return;
    }

    // Copies, because a listener may close the web view and with it these options.
    std::vector<EventListener> matching;

    // Every listener with the matching id is collected, in the options' order, before any of them
    // runs.
    for (auto& [id, listener] : options.getEventListeners())
        if (id.toString() == eventId && listener != nullptr)
            matching.push_back (listener);

    const juce::WeakReference<PageBridge> self (this);

    for (auto& listener : matching)
    {
        // Checked before each call, so once a listener has destroyed the bridge the remaining
        // listeners are skipped.
        if (self.get() == nullptr)
            return;

        listener (payload);
    }
}

// Needs an object with a string name and a whole-number resultId, and otherwise does nothing.
// params that are not an array become an empty argument list. Only the first function registered
// under the name runs, and an unknown name gets no completion event.
void PageBridge::invokeNativeFunction (const juce::var& payload)
{
    if (! payload.isObject())
        return;

    const auto name = payload.getProperty ("name", {});
    const auto params = payload.getProperty ("params", {});
    const auto resultId = payload.getProperty ("resultId", {});

    if (! name.isString() || ! isWholeNumber (resultId))
        return;

    juce::Array<juce::var> args;

    if (auto* list = params.getArray())
        args = *list;

    for (auto& [fnName, registered] : options.getNativeFunctions())
    {
        if (fnName.toString() != name.toString() || registered == nullptr)
            continue;

        const auto fn = registered; // the call may close the web view and its options

        // Shared flag: only the first call of the completion callback emits a result, so a
        // function that answers twice still sends one completion event.
        auto answered = std::make_shared<bool> (false);
        const juce::WeakReference<PageBridge> self (this);

        fn (args, [self, answered, resultId] (juce::var result) {
            if (*answered)
                return;

            *answered = true;

            // The answer may come after the bridge is gone; the weak reference then drops it.
            if (auto* bridge = self.get())
            {
                auto* object = new juce::DynamicObject();
                object->setProperty ("promiseId", resultId);
                object->setProperty ("result", result);
                bridge->emitEvent (completeEventId, juce::var (object));
            }
        });
        return;
    }
}

// Only URLs under the resource root are served. The root is cut off and a slash added, so the root
// followed by "index.html" asks the provider for "/index.html".
std::optional<Resource> PageBridge::fetchResource (const juce::String& url) const
{
    const auto root = getResourceProviderRoot();

    if (! url.startsWith (root) || options.getResourceProvider() == nullptr)
        return std::nullopt;

    return options.getResourceProvider() ("/" + url.substring (root.length()));
}

} // namespace VarloWeb
