/*
 * Shared helpers for the webview tests. They pump the message loop, run a processor that counts
 * host gestures, decode the emit scripts the bridge hands a FakePage, and build page messages in
 * the frontend library's JSON shape.
 */
#include "TestSupport.h"

#include "core/PluginProcessor.h"

namespace juce
{
// Declared here so the pump below can dispatch one queued message at a time.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace VarloWeb::Test
{

bool pumpMessagesUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);

    // Runs one message per pass and sleeps 2 ms when none is waiting, so an empty queue does not
    // spin.
    while (! done() && juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);

    // The final check reports whether the condition was met, even when the deadline ended the
    // loop.
    return done();
}

TestProcessor::TestProcessor()
    : BareProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo())),
      apvts (*this, nullptr, "PARAMETERS", VarloAudioProcessor::createParameterLayout())
{
    // Registering as a listener is what feeds gesturesBegun and gesturesEnded; the destructor
    // unregisters.
    addListener (this);
}

TestProcessor::~TestProcessor() { removeListener (this); }

PageEvent decodeEmitScript (const juce::String& script)
{
    // window.__JUCE__&&window.__JUCE__.backend.emitByBackend(<id>,<payload text>);
    const auto args = script.fromFirstOccurrenceOf ("emitByBackend(", false, false).upToLastOccurrenceOf (");", false, false);
    juce::var parsed;
    // Wrapping the call's arguments in brackets parses them as a JSON array: the event id first,
    // then the payload as JSON text.
    juce::JSON::parse ("[" + args + "]", parsed);
    juce::var payload;
    // The payload arrives as a string literal, so it is parsed a second time to get the object.
    juce::JSON::parse (parsed[1].toString(), payload);
    return { parsed[0].toString(), payload };
}

std::vector<PageEvent> FakePage::events() const
{
    std::vector<PageEvent> result;
    for (auto& s : scripts)
        result.push_back (decodeEmitScript (s));
    return result;
}

// Returns the scripts collected so far and clears them, so the next check starts empty.
juce::StringArray FakePage::take()
{
    auto result = scripts;
    scripts.clear();
    return result;
}

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();
    for (auto& [k, v] : properties)
        o->setProperty (k, v);
    return juce::var (o);
}

juce::var relayEvent (const juce::String& eventType, const juce::var& value)
{
    auto payload = object ({ { "eventType", eventType } });
    // relayEvent ("sliderDragStarted") therefore gives { "eventType": "sliderDragStarted" } with
    // no value key.
    if (! value.isVoid())
        payload.getDynamicObject()->setProperty ("value", value);
    return payload;
}

juce::String pageMessage (const juce::String& eventId, const juce::var& payload)
{
    // The same shape the frontend library posts: JSON.stringify({ eventId, payload }).
    return juce::JSON::toString (object ({ { "eventId", eventId }, { "payload", payload } }), true);
}

} // namespace VarloWeb::Test
