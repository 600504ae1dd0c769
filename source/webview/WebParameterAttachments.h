#pragma once

#include "webview/WebRelays.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace VarloWeb
{

/** Binds a parameter to a slider relay. Page values arrive in the parameter's
    units and are snapped and clamped by its range; the page's drag gestures
    become host gestures. While a page gesture is open, a parameter change that
    only repeats the page's own value is not echoed back (stale echoes would
    pull the page's control back during a fast drag); any other change is sent. */
class WebSliderParameterAttachment : private WebSliderRelay::Listener
{
public:
    WebSliderParameterAttachment (juce::RangedAudioParameter& parameter, WebSliderRelay& relay,
                                  juce::UndoManager* undoManager = nullptr);
    ~WebSliderParameterAttachment() override;

    /** Sends the properties (range, skew, interval, name) and then the current value. */
    void sendInitialUpdate();

private:
    void sliderValueChanged (WebSliderRelay*) override;
    void sliderDragStarted (WebSliderRelay*) override;
    void sliderDragEnded (WebSliderRelay*) override;
    void initialUpdateRequested (WebSliderRelay*) override;
    void parameterChanged (float newValue);

    juce::RangedAudioParameter& parameter;
    juce::WeakReference<WebControlRelay> relayRef;
    WebSliderRelay* relay;
    bool gestureOpen = false;
    bool applyingPageValue = false;
    float pageValue = 0.0f;
    juce::ParameterAttachment attachment; // last: its callbacks stop before the rest goes

    JUCE_DECLARE_NON_COPYABLE (WebSliderParameterAttachment)
};

//==============================================================================
class WebToggleButtonParameterAttachment : private WebToggleButtonRelay::Listener
{
public:
    WebToggleButtonParameterAttachment (juce::RangedAudioParameter& parameter, WebToggleButtonRelay& relay,
                                        juce::UndoManager* undoManager = nullptr);
    ~WebToggleButtonParameterAttachment() override;

    void sendInitialUpdate();

private:
    void toggleStateChanged (bool newState) override;
    void initialUpdateRequested() override;

    juce::RangedAudioParameter& parameter;
    juce::WeakReference<WebControlRelay> relayRef;
    WebToggleButtonRelay* relay;
    juce::ParameterAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE (WebToggleButtonParameterAttachment)
};

//==============================================================================
/** Binds a choice parameter (or any stepped one) to a combo-box relay; the page
    sees the choice names and the selected index normalised to 0..1. */
class WebComboBoxParameterAttachment : private WebComboBoxRelay::Listener
{
public:
    WebComboBoxParameterAttachment (juce::RangedAudioParameter& parameter, WebComboBoxRelay& relay,
                                    juce::UndoManager* undoManager = nullptr);
    ~WebComboBoxParameterAttachment() override;

    void sendInitialUpdate();

private:
    void valueChanged (float normalisedIndex) override;
    void initialUpdateRequested() override;
    int getNumChoices() const;

    juce::RangedAudioParameter& parameter;
    juce::StringArray choices;
    juce::WeakReference<WebControlRelay> relayRef;
    WebComboBoxRelay* relay;
    juce::ParameterAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE (WebComboBoxParameterAttachment)
};

} // namespace VarloWeb
