/*
 * Connects host parameters to page controls through the relays. Each attachment owns a
 * juce::ParameterAttachment whose callback pushes parameter changes into its relay, and it listens
 * on the relay for the values and gestures the page sends back. The control's properties and then
 * its current value are sent once at construction and again whenever the page asks through
 * initialUpdateRequested. The relay is held as a raw pointer and as a weak reference, and the
 * update paths and parameter callbacks check the weak reference first, because the relay may be
 * destroyed before the attachment.
 */
#include "webview/WebParameterAttachments.h"

#include <cmath>

namespace VarloWeb
{

namespace
{
// Every property update the page receives starts from this object; callers add control-specific
// fields to it.
juce::var makeProperties()
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("eventType", "propertiesChanged");
    return juce::var (object);
}

// The properties var must hold a DynamicObject, as makeProperties gives; the name is cut to at
// most 100 characters by getName.
void setCommonProperties (juce::var& properties, juce::RangedAudioParameter& parameter)
{
    auto* object = properties.getDynamicObject();
    object->setProperty ("name", parameter.getName (100));
    object->setProperty ("parameterIndex", parameter.getParameterIndex());
}
} // namespace

//==============================================================================
WebSliderParameterAttachment::WebSliderParameterAttachment (juce::RangedAudioParameter& p, WebSliderRelay& r,
                                                            juce::UndoManager* undoManager)
    : parameter (p), relayRef (&r), relay (&r),
      attachment (
          p, [this] (float v) { parameterChanged (v); }, undoManager)
{
    // If no page is connected yet, emitEvent drops this first update; the page's later
    // requestInitialUpdate reaches sendInitialUpdate and sends it again.
    relay->addListener (this);
    sendInitialUpdate();
}

WebSliderParameterAttachment::~WebSliderParameterAttachment()
{
    // A host gesture must never be left open when the editor goes.
    if (gestureOpen)
        attachment.endGesture();

    // The weak reference is null if the relay went first, and then there is no listener list left
    // to leave.
    if (relayRef.get() != nullptr)
        relay->removeListener (this);
}

void WebSliderParameterAttachment::sendInitialUpdate()
{
    if (relayRef.get() == nullptr)
        return;

    // Range floats go through toCleanDouble so that, for example, 0.1f reaches the page as 0.1
    // rather than 0.100000001490116.
    const auto& range = parameter.getNormalisableRange();
    auto properties = makeProperties();
    auto* object = properties.getDynamicObject();
    object->setProperty ("start", toCleanDouble (range.start));
    object->setProperty ("end", toCleanDouble (range.end));
    object->setProperty ("skew", toCleanDouble (range.skew));
    setCommonProperties (properties, parameter);
    object->setProperty ("label", parameter.getLabel());
    object->setProperty ("numSteps", parameter.getNumSteps());
    object->setProperty ("interval", toCleanDouble (range.interval));
    relay->emitEvent (properties);
    // The properties go before the value, so the page knows the range before it places the value
    // in it.
    attachment.sendInitialUpdate();
}

void WebSliderParameterAttachment::parameterChanged (float newValue)
{
    if (relayRef.get() == nullptr)
        return;

    // While a page value is being applied inside a drag, a parameter report within one millionth
    // of the range of that value counts as an echo. For a 20..20000 range the tolerance is about
    // 0.02, so 440.01 after a page 440 is dropped; an interval that snaps 0.55 to 0.6 on a 0..1
    // range differs by 0.05 and is sent, so the page shows the snapped value.
    if (applyingPageValue && gestureOpen)
    {
        const auto& range = parameter.getNormalisableRange();
        const auto tolerance = 1.0e-6f * std::abs (range.end - range.start);

        if (std::abs (newValue - pageValue) <= tolerance)
            return;
    }

    relay->setValue (newValue);
}

void WebSliderParameterAttachment::sliderValueChanged (WebSliderRelay*)
{
    // The relay's value is already in the parameter's units, and the setter clears the flag again
    // when this method returns.
    pageValue = relay->getValue();
    const juce::ScopedValueSetter<bool> applying (applyingPageValue, true);

    // Inside a drag the value joins the open host gesture; a value without drag events becomes a
    // gesture of its own.
    if (gestureOpen)
        attachment.setValueAsPartOfGesture (pageValue);
    else
        attachment.setValueAsCompleteGesture (pageValue);
}

void WebSliderParameterAttachment::sliderDragStarted (WebSliderRelay*)
{
    // A repeated drag start opens no second gesture, so the host sees one begin for each end.
    if (! gestureOpen)
    {
        gestureOpen = true;
        attachment.beginGesture();
    }
}

void WebSliderParameterAttachment::sliderDragEnded (WebSliderRelay*)
{
    // An end without an open gesture, such as one sent after pageWentAway already closed it, is
    // ignored.
    if (gestureOpen)
    {
        gestureOpen = false;
        attachment.endGesture();
    }
}

void WebSliderParameterAttachment::initialUpdateRequested (WebSliderRelay*) { sendInitialUpdate(); }

//==============================================================================
WebToggleButtonParameterAttachment::WebToggleButtonParameterAttachment (juce::RangedAudioParameter& p,
                                                                        WebToggleButtonRelay& r,
                                                                        juce::UndoManager* undoManager)
    : parameter (p), relayRef (&r), relay (&r),
      attachment (
          p, [this] (float v) {
              // Parameter values of 0.5 and above show as on.
              if (relayRef.get() != nullptr)
                  relay->setToggleState (v >= 0.5f);
          },
          undoManager)
{
    relay->addListener (this);
    sendInitialUpdate();
}

WebToggleButtonParameterAttachment::~WebToggleButtonParameterAttachment()
{
    if (relayRef.get() != nullptr)
        relay->removeListener (this);
}

void WebToggleButtonParameterAttachment::sendInitialUpdate()
{
    if (relayRef.get() == nullptr)
        return;

    auto properties = makeProperties();
    setCommonProperties (properties, parameter);
    relay->emitEvent (properties);
    attachment.sendInitialUpdate();
}

void WebToggleButtonParameterAttachment::toggleStateChanged (bool newState)
{
    // Reached only from the relay's own callback, so the relay still exists here.
    attachment.setValueAsCompleteGesture (newState ? 1.0f : 0.0f);
}

void WebToggleButtonParameterAttachment::initialUpdateRequested() { sendInitialUpdate(); }

//==============================================================================
WebComboBoxParameterAttachment::WebComboBoxParameterAttachment (juce::RangedAudioParameter& p, WebComboBoxRelay& r,
                                                                juce::UndoManager* undoManager)
    : parameter (p),
      choices (dynamic_cast<juce::AudioParameterChoice*> (&p) != nullptr
                   ? dynamic_cast<juce::AudioParameterChoice*> (&p)->choices
                   : p.getAllValueStrings()),
      relayRef (&r), relay (&r),
      attachment (
          p, [this] (float v) {
              if (relayRef.get() == nullptr)
                  return;

              // Example: with 4 choices steps is 3; a value at normalised 0.66 gives round(1.98) =
              // 2, and the page gets 2/3.
              const auto steps = getNumChoices() - 1;

              // With one choice, or none, the index is always 0, and no division by zero happens.
              if (steps <= 0)
              {
                  relay->setValue (0.0f);
                  return;
              }

              const auto index = std::round (parameter.convertTo0to1 (v) * static_cast<float> (steps));
              relay->setValue (index / static_cast<float> (steps));
          },
          undoManager)
{
    relay->addListener (this);
    sendInitialUpdate();
}

WebComboBoxParameterAttachment::~WebComboBoxParameterAttachment()
{
    if (relayRef.get() != nullptr)
        relay->removeListener (this);
}

int WebComboBoxParameterAttachment::getNumChoices() const
{
    // Choice names win when present; otherwise the parameter's step count is used, and at least 1
    // is returned.
    return choices.isEmpty() ? juce::jmax (1, parameter.getNumSteps()) : choices.size();
}

void WebComboBoxParameterAttachment::sendInitialUpdate()
{
    if (relayRef.get() == nullptr)
        return;

    auto properties = makeProperties();
    setCommonProperties (properties, parameter);
    juce::Array<juce::var> names;

    for (const auto& c : choices)
        names.add (c);

    // The page's normalised index counts positions in this list, in this order.
    properties.getDynamicObject()->setProperty ("choices", names);
    relay->emitEvent (properties);
    attachment.sendInitialUpdate();
}

void WebComboBoxParameterAttachment::valueChanged (float normalisedIndex)
{
    // Example: 0.4 from the page with 4 choices gives round(1.2) = 1, so 1/3 is converted to the
    // parameter's value; input is clamped first, so 1.7 picks the last choice, and a single choice
    // leaves the parameter unchanged.
    const auto steps = getNumChoices() - 1;

    if (steps <= 0)
        return;

    const auto index = std::round (juce::jlimit (0.0f, 1.0f, normalisedIndex) * static_cast<float> (steps));
    attachment.setValueAsCompleteGesture (parameter.convertFrom0to1 (index / static_cast<float> (steps)));
}

void WebComboBoxParameterAttachment::initialUpdateRequested() { sendInitialUpdate(); }

} // namespace VarloWeb
