#pragma once

#include "../BareProcessor.h"
#include "webview/PageBridge.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace VarloWeb::Test
{

/** A processor with just the plug-in's parameter tree, and a record of the gestures the host sees. */
class TestProcessor : public VarloTest::BareProcessor, private juce::AudioProcessorListener
{
public:
    TestProcessor();
    ~TestProcessor() override;

    juce::AudioProcessorValueTreeState apvts;
    int gesturesBegun = 0, gesturesEnded = 0;

    juce::RangedAudioParameter& param (const juce::String& id) { return *apvts.getParameter (id); }

    /** Sets a parameter as the host would, in its own units (dB, Hz, a choice index...). */
    void setPlain (const juce::String& id, float value)
    {
        auto& p = param (id);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }

    /** A parameter's current value in its own units. */
    float plain (const juce::String& id)
    {
        auto& p = param (id);
        return p.convertFrom0to1 (p.getValue());
    }

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gesturesBegun; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++gesturesEnded; }
};

/** One event the C++ side sent to the page, decoded from the script it produced. */
struct PageEvent
{
    juce::String eventId;
    juce::var payload;
};

/** The page side of a bridge: collects the scripts the host runs and decodes them. */
struct FakePage
{
    juce::StringArray scripts;

    PageBridge::ScriptSink sink()
    {
        return [this] (const juce::String& s) { scripts.add (s); };
    }
    std::vector<PageEvent> events() const;
    juce::StringArray take();
};

PageEvent decodeEmitScript (const juce::String& script);
juce::String pageMessage (const juce::String& eventId, const juce::var& payload);
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties);
/** A relay event's payload as the frontend library sends it: { eventType, value } (no value when void). */
juce::var relayEvent (const juce::String& eventType, const juce::var& value = {});

/** The recorded page conversation (fixtures/bridge-conversation.json) and the
    conversation the C++ side holds today, as the fixture's text. */
juce::File conversationFixture();
juce::String recordConversation();

/** Runs the message loop until `done` answers true or the time is up; answers `done()`. */
bool pumpMessagesUntil (const std::function<bool()>& done, int timeoutMs);

} // namespace VarloWeb::Test
