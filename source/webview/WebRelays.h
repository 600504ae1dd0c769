#pragma once

#include "webview/PageBridge.h"

namespace VarloWeb
{

/** Common part of the relays: a named event channel between one control on the
    page (the frontend library's slider, toggle or combo-box state) and C++.
    Add a relay to the browser options with withOptionsFrom(relay); the relay
    learns of the web view through its lifetime calls and never owns it. */
class WebControlRelay : public OptionsBuilder,
                        private WebViewLifetimeListener
{
public:
    ~WebControlRelay() override;

    const juce::String& getName() const noexcept { return name; }

    BrowserOptions buildOptions (const BrowserOptions& initial) override;

    /** Sends a payload on this relay's channel; dropped while no web view exists. */
    void emitEvent (const juce::var& payload);

protected:
    WebControlRelay (const juce::String& name, const juce::String& eventPrefix, const juce::String& initialisationKey);

    /** A page event of this relay, already known to be an object with a string eventType. */
    virtual void handlePageEvent (const juce::String& eventType, const juce::var& payload) = 0;

    /** The page this relay talked to is gone (reloaded, or the web view closed). */
    virtual void pageWentAway() {}

private:
    void webViewConstructed (PageBridge&) override;
    void webViewDestructed (PageBridge&) override;
    void webViewPageUnloaded (PageBridge&) override;
    void receive (const juce::var& payload);

    juce::String name;
    juce::Identifier eventId;
    juce::String initialisationKey;
    juce::WeakReference<PageBridge> bridge;

    JUCE_DECLARE_WEAK_REFERENCEABLE (WebControlRelay)
};

/** The double that prints as the float's shortest decimal form (0.1f -> 0.1), so
    the page sees the values a user typed, not float rounding noise. */
double toCleanDouble (float value);

//==============================================================================
/** Relay of a continuous control; values are in the parameter's own (scaled) units. */
class WebSliderRelay : public WebControlRelay
{
public:
    explicit WebSliderRelay (const juce::String& name);

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void sliderValueChanged (WebSliderRelay*) = 0;
        virtual void sliderDragStarted (WebSliderRelay*) = 0;
        virtual void sliderDragEnded (WebSliderRelay*) = 0;
        virtual void initialUpdateRequested (WebSliderRelay*) = 0;
    };

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    /** Stores the value and sends it to the page. */
    void setValue (float newValue);
    float getValue() const noexcept { return value; }

private:
    void handlePageEvent (const juce::String& eventType, const juce::var& payload) override;
    void pageWentAway() override;

    float value = 0.0f;
    bool dragOpen = false;
    juce::ListenerList<Listener> listeners;
};

//==============================================================================
class WebToggleButtonRelay : public WebControlRelay
{
public:
    explicit WebToggleButtonRelay (const juce::String& name);

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void toggleStateChanged (bool newState) = 0;
        virtual void initialUpdateRequested() = 0;
    };

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    void setToggleState (bool newState);
    bool getToggleState() const noexcept { return state; }

private:
    void handlePageEvent (const juce::String& eventType, const juce::var& payload) override;

    bool state = false;
    juce::ListenerList<Listener> listeners;
};

//==============================================================================
/** Relay of a choice; on the wire the value is the index normalised to 0..1. */
class WebComboBoxRelay : public WebControlRelay
{
public:
    explicit WebComboBoxRelay (const juce::String& name);

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void valueChanged (float normalisedIndex) = 0;
        virtual void initialUpdateRequested() = 0;
    };

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    void setValue (float normalisedIndex);
    float getValue() const noexcept { return value; }

private:
    void handlePageEvent (const juce::String& eventType, const juce::var& payload) override;

    float value = 0.0f;
    juce::ListenerList<Listener> listeners;
};

} // namespace VarloWeb
