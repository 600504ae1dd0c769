#pragma once

#include "webview/PageBridge.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace varlo::web::test
{

/** A processor with just the plug-in's parameter tree, and a record of the gestures the host sees. */
class TestProcessor : public juce::AudioProcessor, private juce::AudioProcessorListener
{
public:
    TestProcessor();
    ~TestProcessor() override;

    juce::AudioProcessorValueTreeState apvts;
    int gesturesBegun = 0, gesturesEnded = 0;

    juce::RangedAudioParameter& param (const juce::String& id) { return *apvts.getParameter (id); }

    const juce::String getName() const override { return "test"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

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

    PageBridge::ScriptSink sink() { return [this] (const juce::String& s) { scripts.add (s); }; }
    std::vector<PageEvent> events() const;
    juce::StringArray take();
};

PageEvent decodeEmitScript (const juce::String& script);
juce::String pageMessage (const juce::String& eventId, const juce::var& payload);
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties);

/** Runs the message loop until `done` answers true or the time is up; answers `done()`. */
bool pumpMessagesUntil (const std::function<bool()>& done, int timeoutMs);

} // namespace varlo::web::test
