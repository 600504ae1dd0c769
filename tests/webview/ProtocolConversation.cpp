// Records a whole conversation between a fake page and the C++ side, as kept in
// fixtures/bridge-conversation.json (checked by ProtocolFixtureTests.cpp). The browser test replays it over the real
// frontend library in Chromium, so both sides are held to the same protocol:
// the page messages below must be exactly what the library sends, and the
// scripts recorded here must drive the library to the expected state.
// After an intended change, rewrite the file with the separate command
// build/tests/webview/varlo_webview_fixture_update (never run by the tests).

#include "TestSupport.h"
#include "webview/WebParameterAttachments.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace VarloWeb;
using namespace VarloWeb::Test;

namespace
{
juce::var list (std::initializer_list<juce::var> items) { return juce::Array<juce::var> (items); }

struct Step
{
    juce::var action; // what the browser test does to make the library speak
    juce::String pageEventId; // empty: a host-side action, nothing comes from the page
    juce::var pagePayload;
    std::function<void()> hostAction;
};
} // namespace

namespace VarloWeb::Test
{
juce::File conversationFixture()
{
    return juce::File (VARLO_WEBVIEW_FIXTURE_DIR).getChildFile ("bridge-conversation.json");
}

juce::String recordConversation()
{
    TestProcessor processor;
    FakePage page;

    WebSliderRelay gain ("gain"), freq ("freq");
    WebToggleButtonRelay bypass ("bypass");
    WebComboBoxRelay shape ("shape");

    auto options = BrowserOptions {}
                       .withNativeIntegrationEnabled()
                       .withOptionsFrom (gain)
                       .withOptionsFrom (freq)
                       .withOptionsFrom (bypass)
                       .withOptionsFrom (shape)
                       .withNativeFunction ("sum", [] (const juce::Array<juce::var>& args, NativeFunctionCompletion done) {
                           double total = 0.0;
                           for (auto& a : args)
                               total += static_cast<double> (a);
                           done (total);
                       })
                       .withNativeFunction ("greet", [] (const juce::Array<juce::var>& args, NativeFunctionCompletion done) {
                           done (object ({ { "greeting", "hello " + args[0].toString() }, { "ok", true } }));
                       });

    PageBridge bridge (options, page.sink());
    WebSliderParameterAttachment gainAttachment (processor.param ("band1_gain"), gain);
    WebSliderParameterAttachment freqAttachment (processor.param ("band1_freq"), freq);
    WebToggleButtonParameterAttachment bypassAttachment (processor.param ("bypass"), bypass);
    WebComboBoxParameterAttachment shapeAttachment (processor.param ("band1_shape"), shape);
    page.take();

    const auto setFromHost = [&processor] (const char* id, float plainValue) {
        return [&processor, id, plainValue] { processor.setPlain (id, plainValue); };
    };

    // The library's own arithmetic for setNormalisedValue(0.5) on the skewed range.
    const double freqAtHalf = std::pow (0.5, 1.0 / 0.19889383) * (20000.0 - 20.0) + 20.0;

    const std::vector<Step> steps {
        { list ({ "load" }), "__juce__slidergain", relayEvent ("requestInitialUpdate"), nullptr },
        { list ({ "load" }), "__juce__sliderfreq", relayEvent ("requestInitialUpdate"), nullptr },
        { list ({ "load" }), "__juce__togglebypass", relayEvent ("requestInitialUpdate"), nullptr },
        { list ({ "load" }), "__juce__comboBoxshape", relayEvent ("requestInitialUpdate"), nullptr },
        { list ({ "call", "sum", 2, 3.5 }), "__juce__invoke",
          object ({ { "name", "sum" }, { "params", list ({ 2, 3.5 }) }, { "resultId", 0 } }), nullptr },
        { list ({ "call", "greet", "Ada" }), "__juce__invoke",
          object ({ { "name", "greet" }, { "params", list ({ "Ada" }) }, { "resultId", 1 } }), nullptr },
        { list ({ "slider", "gain", "sliderDragStarted" }), "__juce__slidergain", relayEvent ("sliderDragStarted"), nullptr },
        { list ({ "slider", "gain", "setNormalisedValue", 0.75 }), "__juce__slidergain", relayEvent ("valueChanged", 6), nullptr },
        { list ({ "slider", "gain", "sliderDragEnded" }), "__juce__slidergain", relayEvent ("sliderDragEnded"), nullptr },
        { list ({ "slider", "freq", "setNormalisedValue", 0.5 }), "__juce__sliderfreq", relayEvent ("valueChanged", freqAtHalf), nullptr },
        { list ({ "toggle", "bypass", "setValue", true }), "__juce__togglebypass", relayEvent ("valueChanged", true), nullptr },
        { list ({ "combo", "shape", "setChoiceIndex", 2 }), "__juce__comboBoxshape", relayEvent ("valueChanged", 0.4), nullptr },
        { list ({ "host", "gain", -3.5 }), {}, {}, setFromHost ("band1_gain", -3.5f) },
        { list ({ "host", "shape", 1 }), {}, {}, setFromHost ("band1_shape", 1.0f) },
        { list ({ "host", "bypass", false }), {}, {}, setFromHost ("bypass", 0.0f) },
    };

    juce::Array<juce::var> recorded;

    for (auto& step : steps)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("do", step.action);

        if (step.hostAction != nullptr)
        {
            step.hostAction();
        }
        else
        {
            const auto message = pageMessage (step.pageEventId, step.pagePayload);
            entry->setProperty ("page", message);
            bridge.handlePageMessage (message);
        }

        juce::Array<juce::var> scripts;
        for (auto& s : page.take())
            scripts.add (s);
        entry->setProperty ("host", scripts);
        recorded.add (juce::var (entry));
    }

    // What the C++ side did with the page's messages.
    EXPECT_NEAR (processor.plain ("band1_freq"), freqAtHalf, 0.05);
    EXPECT_EQ (processor.gesturesBegun, 4); // the drag, then one each for freq, bypass, shape
    EXPECT_EQ (processor.gesturesEnded, 4);
    EXPECT_EQ (recorded[7]["host"].size(), 0) << "the drag's own value is not echoed";
    EXPECT_EQ (recorded[9]["host"].size(), 1) << "a value outside a drag is echoed";

    auto fixture = object ({ { "startupScript", bridge.getStartupScript ("function (m) { (window.__varloSent = window.__varloSent || []).push(m); }") },
                             { "steps", recorded } });
    return juce::JSON::toString (fixture, false, 15).replace ("\r\n", "\n") + "\n";
}
} // namespace VarloWeb::Test
