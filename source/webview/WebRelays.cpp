/*
 * Carries the events of one page control between host code and the page. buildOptions adds an
 * initialisation entry and an event listener to the browser options and signs the relay up for the
 * web view's lifetime; after that, emitEvent reaches the page through the current PageBridge, and
 * page events arrive in receive. receive checks the payload's shape and passes the event type to
 * the subclass, which validates the value, stores it and calls its listeners. When the bridge goes
 * or the page unloads, pageWentAway lets a subclass close what the page left open.
 */
#include "webview/WebRelays.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace VarloWeb
{

namespace
{
const juce::String requestInitialUpdate { "requestInitialUpdate" };
const juce::String valueChanged { "valueChanged" };

// Only numeric vars pass, so strings, bools, NaN and infinities from the page change nothing.
bool readFiniteNumber (const juce::var& v, double& out)
{
    if (! (v.isInt() || v.isInt64() || v.isDouble()))
        return false;

    out = static_cast<double> (v);
    return std::isfinite (out);
}

juce::var makeValueEvent (const juce::var& value)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("eventType", valueChanged);
    object->setProperty ("value", value);
    return juce::var (object);
}
} // namespace

// A non-finite float becomes 0, so the page never receives NaN or infinity.
double toCleanDouble (float value)
{
    if (! std::isfinite (value))
        return 0.0;

    // The float's shortest decimal text, read back as a double. Both directions
    // ignore the locale: a host may have set one that writes a decimal comma
    // (strtod would stop at the point and read 0.25 as 0).
    char text[64] {};
    // to_chars writes the shortest text that reads back as the same float, so 0.1f becomes "0.1"
    // and then the double 0.1; 64 characters hold any such text.
    const auto written = std::to_chars (text, text + sizeof (text), value);
    double result = 0.0;
    std::from_chars (text, written.ptr, result);
    return result;
}

// The event id is the prefix followed by the name, so a slider named "gain" uses
// "__juce__slidergain".
WebControlRelay::WebControlRelay (const juce::String& relayName, const juce::String& eventPrefix, const juce::String& key)
    : name (relayName), eventId (eventPrefix + relayName), initialisationKey (key)
{
}

WebControlRelay::~WebControlRelay() = default;

// The relay works only with a browser built from the options returned here.
BrowserOptions WebControlRelay::buildOptions (const BrowserOptions& initial)
{
    // The browser may outlive the relay: its listener only reaches us while we exist.
    juce::WeakReference<WebControlRelay> self (this);

    return initial.withInitialisationData (initialisationKey, name)
        .withEventListener (eventId, [self] (const juce::var& payload) {
            if (auto* relay = self.get())
                relay->receive (payload);
        })
        .withWebViewLifetimeListener (this);
}

void WebControlRelay::webViewConstructed (PageBridge& b) { bridge = &b; }

void WebControlRelay::webViewDestructed (PageBridge& b)
{
    // A teardown notice from a bridge other than the current one is ignored, so a newer bridge is
    // kept.
    if (bridge.get() == &b)
    {
        bridge = nullptr;
        pageWentAway();
    }
}

// An unloaded page keeps its bridge for the next load, but anything the old page left open is
// closed.
void WebControlRelay::webViewPageUnloaded (PageBridge& b)
{
    if (bridge.get() == &b)
        pageWentAway();
}

void WebControlRelay::emitEvent (const juce::var& payload)
{
    // Without a bridge the event is dropped; the page catches up through requestInitialUpdate when
    // it loads.
    if (auto* b = bridge.get())
        b->emitEvent (eventId, payload);
}

void WebControlRelay::receive (const juce::var& payload)
{
    const auto type = payload.getProperty ("eventType", {});

    // Payloads that are not objects with a string eventType are ignored.
    if (payload.isObject() && type.isString())
        handlePageEvent (type.toString(), payload);
}

//==============================================================================
WebSliderRelay::WebSliderRelay (const juce::String& n) : WebControlRelay (n, "__juce__slider", "__juce__sliders") {}

void WebSliderRelay::setValue (float newValue)
{
    // The value is stored before emitting, so it stays current even when no page is connected.
    value = newValue;
    emitEvent (makeValueEvent (toCleanDouble (newValue)));
}

void WebSliderRelay::handlePageEvent (const juce::String& type, const juce::var& payload)
{
    if (type == valueChanged)
    {
        double v = 0.0;

        if (! readFiniteNumber (payload.getProperty ("value", {}), v))
            return;

        // Listeners read the new value back through the relay in their callback.
        value = static_cast<float> (v);
        listeners.call ([this] (Listener& l) { l.sliderValueChanged (this); });
    }
    else if (type == "sliderDragStarted")
    {
        // dragOpen is tracked so that pageWentAway can end a drag the page never finished.
        dragOpen = true;
        listeners.call ([this] (Listener& l) { l.sliderDragStarted (this); });
    }
    else if (type == "sliderDragEnded")
    {
        dragOpen = false;
        listeners.call ([this] (Listener& l) { l.sliderDragEnded (this); });
    }
    else if (type == requestInitialUpdate)
    {
        listeners.call ([this] (Listener& l) { l.initialUpdateRequested (this); });
    }
}

void WebSliderRelay::pageWentAway()
{
    // A page that is gone sends no "drag ended"; end the drag for it.
    if (dragOpen)
    {
        dragOpen = false;
        // Listeners get the same callback as for the page's own drag end, so an attachment closes
        // its host gesture.
        listeners.call ([this] (Listener& l) { l.sliderDragEnded (this); });
    }
}

//==============================================================================
WebToggleButtonRelay::WebToggleButtonRelay (const juce::String& n) : WebControlRelay (n, "__juce__toggle", "__juce__toggles") {}

void WebToggleButtonRelay::setToggleState (bool newState)
{
    state = newState;
    emitEvent (makeValueEvent (newState));
}

void WebToggleButtonRelay::handlePageEvent (const juce::String& type, const juce::var& payload)
{
    if (type == valueChanged)
    {
        const auto v = payload.getProperty ("value", {});

        // Only true or false are accepted; 1 or "true" are ignored.
        if (! v.isBool())
            return;

        state = static_cast<bool> (v);
        listeners.call ([this] (Listener& l) { l.toggleStateChanged (state); });
    }
    else if (type == requestInitialUpdate)
    {
        listeners.call ([] (Listener& l) { l.initialUpdateRequested(); });
    }
}

//==============================================================================
WebComboBoxRelay::WebComboBoxRelay (const juce::String& n) : WebControlRelay (n, "__juce__comboBox", "__juce__comboBoxes") {}

void WebComboBoxRelay::setValue (float normalisedIndex)
{
    value = normalisedIndex;
    emitEvent (makeValueEvent (toCleanDouble (normalisedIndex)));
}

void WebComboBoxRelay::handlePageEvent (const juce::String& type, const juce::var& payload)
{
    if (type == valueChanged)
    {
        double v = 0.0;

        if (! readFiniteNumber (payload.getProperty ("value", {}), v))
            return;

        // Out-of-range numbers are clamped, so 1.5 becomes 1 and -2 becomes 0.
        value = static_cast<float> (juce::jlimit (0.0, 1.0, v));
        listeners.call ([this] (Listener& l) { l.valueChanged (value); });
    }
    else if (type == requestInitialUpdate)
    {
        listeners.call ([] (Listener& l) { l.initialUpdateRequested(); });
    }
}

} // namespace VarloWeb
