#include "TestSupport.h"

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace varlo::web::test
{

bool pumpMessagesUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);

    while (! done() && juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);

    return done();
}

namespace
{
juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "gain", 1 }, "Gain",
                                                             juce::NormalisableRange<float> (-12.0f, 12.0f, 0.1f), 0.0f, "dB"));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "freq", 1 }, "Frequency",
                                                             juce::NormalisableRange<float> (20.0f, 20000.0f, 0.0f, 0.19889383f),
                                                             1000.0f, "Hz"));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bypass", 1 }, "Bypass", false));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "shape", 1 }, "Shape",
                                                              juce::StringArray { "BELL", "LOW SHELF", "HIGH SHELF" }, 0));
    return layout;
}
} // namespace

TestProcessor::TestProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo())),
      apvts (*this, nullptr, "PARAMETERS", makeLayout())
{
    addListener (this);
}

TestProcessor::~TestProcessor() { removeListener (this); }

PageEvent decodeEmitScript (const juce::String& script)
{
    // window.__JUCE__&&window.__JUCE__.backend.emitByBackend(<id>,<payload text>);
    const auto args = script.fromFirstOccurrenceOf ("emitByBackend(", false, false).upToLastOccurrenceOf (");", false, false);
    juce::var parsed;
    juce::JSON::parse ("[" + args + "]", parsed);
    juce::var payload;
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

juce::String pageMessage (const juce::String& eventId, const juce::var& payload)
{
    // The same shape the frontend library posts: JSON.stringify({ eventId, payload }).
    return juce::JSON::toString (object ({ { "eventId", eventId }, { "payload", payload } }), true);
}

} // namespace varlo::web::test
