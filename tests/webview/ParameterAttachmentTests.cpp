/*
 * Tests the attachments that tie processor parameters to web relays, and through a PageBridge to a
 * page. The fixture builds a TestProcessor, a FakePage that collects the scripts the bridge runs,
 * four relays and a bridge configured from those relays. fromPage feeds the bridge a message in
 * the frontend library's shape, and sent() decodes what came back and clears it. The tests cover
 * the initial update, number formatting under a comma locale, snapping and clamping, gesture
 * bracketing and echo rules during drags, destruction in any order, and changes from other
 * threads.
 */
#include "TestSupport.h"
#include "webview/WebParameterAttachments.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

using namespace VarloWeb;
using namespace VarloWeb::Test;

namespace
{
// Each test gets a fresh fixture, so gesture counts and collected scripts start at zero.
struct AttachmentTest : ::testing::Test
{
    TestProcessor processor;
    FakePage page;
    // The page addresses these relays as "__juce__slider" plus the name, as the event ids in the
    // tests show; toggles and combo boxes use "__juce__toggle" and "__juce__comboBox".
    WebSliderRelay gainRelay { "gain" }, freqRelay { "freq" };
    WebToggleButtonRelay bypassRelay { "bypass" };
    WebComboBoxRelay shapeRelay { "shape" };
    // The bridge is declared after the relays, so it is destroyed before them. It is held by
    // unique_ptr so a test can drop it mid-test.
    std::unique_ptr<PageBridge> bridge = std::make_unique<PageBridge> (BrowserOptions {}
                                                                           .withNativeIntegrationEnabled()
                                                                           .withOptionsFrom (gainRelay)
                                                                           .withOptionsFrom (freqRelay)
                                                                           .withOptionsFrom (bypassRelay)
                                                                           .withOptionsFrom (shapeRelay),
                                                                       page.sink());

    // A void value adds no "value" field, which is how drag start, drag end and initial update
    // requests arrive.
    void fromPage (const juce::String& relayEventId, const juce::String& eventType, const juce::var& value = {})
    {
        bridge->handlePageMessage (pageMessage (relayEventId, relayEvent (eventType, value)));
    }

    // Clearing after reading means each call sees only the scripts produced since the previous
    // call or take().
    std::vector<PageEvent> sent()
    {
        auto e = page.events();
        page.take();
        return e;
    }
};

double valueOf (const PageEvent& e) { return static_cast<double> (e.payload["value"]); }
} // namespace

TEST_F (AttachmentTest, InitialUpdateSendsPropertiesThenValue)
{
    // The value is set before the attachment exists, so the initial update has to read it from the
    // parameter.
    processor.setPlain ("band1_freq", 250.0f);
    WebSliderParameterAttachment attachment (processor.param ("band1_freq"), freqRelay);
    // This discards whatever construction sent, so only the reply to the request below is counted.
    page.take();

    fromPage ("__juce__sliderfreq", "requestInitialUpdate");
    const auto events = sent();
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (events[0].eventId, "__juce__sliderfreq");
    const auto& props = events[0].payload;
    EXPECT_EQ (props["eventType"].toString(), "propertiesChanged");
    EXPECT_DOUBLE_EQ (static_cast<double> (props["start"]), 20.0);
    EXPECT_DOUBLE_EQ (static_cast<double> (props["end"]), 20000.0);
    EXPECT_NEAR (static_cast<double> (props["skew"]), 0.19889383, 1e-7);
    EXPECT_DOUBLE_EQ (static_cast<double> (props["interval"]), 0.0);
    EXPECT_EQ (props["name"].toString(), "band1_freq");
    EXPECT_EQ (props["label"].toString(), "Hz");
    EXPECT_EQ (static_cast<int> (props["parameterIndex"]), 1);
    EXPECT_EQ (events[1].payload["eventType"].toString(), "valueChanged");
    EXPECT_NEAR (valueOf (events[1]), 250.0, 0.01);
}

// A GTK host sets the user's locale, whose numbers may have a decimal comma:
// a range's fractions must reach the page as they are all the same (read back
// through the locale, a skew of 0.199 became 0 and the page never sent a value).
TEST_F (AttachmentTest, PropertiesKeepTheirFractionsUnderACommaDecimalLocale)
{
    // The name is copied because the string setlocale returns may be overwritten by later
    // setlocale calls.
    const juce::String previous (std::setlocale (LC_NUMERIC, nullptr));
    const char* commaLocale = nullptr;
    // A locale counts only if setlocale accepts it and its decimal point really is a comma.
    for (const char* name : { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8", "it_IT.UTF-8" })
        if (std::setlocale (LC_NUMERIC, name) != nullptr && std::string (std::localeconv()->decimal_point) == ",")
        {
            commaLocale = name;
            break;
        }
    if (commaLocale == nullptr)
    {
        // The locale is restored before skipping because GTEST_SKIP returns from the test body.
        std::setlocale (LC_NUMERIC, previous.toRawUTF8());
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }

    WebSliderParameterAttachment attachment (processor.param ("band1_freq"), freqRelay);
    page.take();
    fromPage ("__juce__sliderfreq", "requestInitialUpdate");
    const auto events = sent();
    // The locale is restored before the asserts, since a failing ASSERT_EQ returns and would leave
    // it changed.
    std::setlocale (LC_NUMERIC, previous.toRawUTF8());

    ASSERT_EQ (events.size(), 2u);
    const auto& props = events[0].payload;
    EXPECT_NEAR (static_cast<double> (props["skew"]), 0.19889383, 1e-7) << commaLocale;
    EXPECT_DOUBLE_EQ (static_cast<double> (props["start"]), 20.0) << commaLocale;
    // The float 0.7f widened directly is not exactly 0.7, so this checks that toCleanDouble still
    // gives 0.7 under the comma locale.
    EXPECT_DOUBLE_EQ (toCleanDouble (0.7f), 0.7) << commaLocale;
}

TEST_F (AttachmentTest, PageSliderValuesAreSnappedAndClampedByTheParameter)
{
    WebSliderParameterAttachment attachment (processor.param ("band1_gain"), gainRelay);

    struct Case
    {
        double sent;
        float stored;
    };
    // The cases show the parameter's rules: 6.04 snaps to 6.0, -0.05 lands on 0.0, 30 clamps to
    // 12, -99 clamps to -12 and 3.3 is kept.
    for (auto c : { Case { 6.04, 6.0f }, Case { -0.05, 0.0f }, Case { 30.0, 12.0f }, Case { -99.0, -12.0f }, Case { 3.3, 3.3f } })
    {
        // Each case starts from an empty page, so exactly its own echo is counted.
        page.take();
        fromPage ("__juce__slidergain", "valueChanged", c.sent);
        EXPECT_NEAR (processor.plain ("band1_gain"), c.stored, 1e-4) << c.sent;

        // Outside a drag every move of the parameter goes back to the page, so a
        // clamped or snapped value replaces what the page holds.
        const auto events = sent();
        ASSERT_EQ (events.size(), 1u) << c.sent;
        EXPECT_NEAR (valueOf (events[0]), c.stored, 1e-4);
    }

    // With no drag, each of the five page values is wrapped in its own begin/end gesture.
    EXPECT_EQ (processor.gesturesBegun, 5);
    EXPECT_EQ (processor.gesturesEnded, 5);
}

TEST_F (AttachmentTest, DragsAreOneGestureAndDoNotEchoThePagesOwnValues)
{
    WebSliderParameterAttachment attachment (processor.param ("band1_gain"), gainRelay);
    page.take();

    fromPage ("__juce__slidergain", "sliderDragStarted");
    // The attachment keeps one open gesture, so the second start neither begins another nor ends
    // the first.
    fromPage ("__juce__slidergain", "sliderDragStarted"); // repeated start: still one gesture
    for (auto v : { 1.0, 2.0, 3.0 })
        fromPage ("__juce__slidergain", "valueChanged", v);
    // During a drag, values the parameter stores unchanged are not sent back.
    EXPECT_TRUE (sent().empty());
    EXPECT_NEAR (processor.plain ("band1_gain"), 3.0f, 1e-4);

    // A value the parameter has to change is still sent back during the drag.
    fromPage ("__juce__slidergain", "valueChanged", 40.0);
    auto events = sent();
    ASSERT_EQ (events.size(), 1u);
    EXPECT_NEAR (valueOf (events[0]), 12.0, 1e-4);

    // Host automation during the drag reaches the page.
    processor.setPlain ("band1_gain", -6.0f);
    events = sent();
    ASSERT_EQ (events.size(), 1u);
    EXPECT_NEAR (valueOf (events[0]), -6.0, 1e-4);

    fromPage ("__juce__slidergain", "sliderDragEnded");
    // The second end finds no open gesture, so gesturesEnded stays at 1.
    fromPage ("__juce__slidergain", "sliderDragEnded");
    EXPECT_EQ (processor.gesturesBegun, 1);
    EXPECT_EQ (processor.gesturesEnded, 1);
}

TEST_F (AttachmentTest, AGestureLeftOpenIsEndedWhenTheAttachmentGoes)
{
    auto attachment = std::make_unique<WebSliderParameterAttachment> (processor.param ("band1_gain"), gainRelay);
    fromPage ("__juce__slidergain", "sliderDragStarted");
    fromPage ("__juce__slidergain", "valueChanged", 2.0);
    // Destroying the attachment closes the open gesture even though no drag-ended event arrived.
    attachment.reset();
    EXPECT_EQ (processor.gesturesBegun, 1);
    EXPECT_EQ (processor.gesturesEnded, 1);
}

TEST_F (AttachmentTest, APageThatGoesDuringADragEndsTheHostGesture)
{
    WebSliderParameterAttachment gain (processor.param ("band1_gain"), gainRelay);
    WebSliderParameterAttachment freq (processor.param ("band1_freq"), freqRelay);

    fromPage ("__juce__slidergain", "sliderDragStarted");
    fromPage ("__juce__slidergain", "valueChanged", 4.0);
    ASSERT_EQ (processor.gesturesBegun, 1);

    // The page reloads mid-drag: its "drag ended" never comes.
    bridge->pageUnloaded();
    EXPECT_EQ (processor.gesturesEnded, 1);
    EXPECT_NEAR (processor.plain ("band1_gain"), 4.0f, 1e-4f);

    // Nothing more to end, and the fresh page drags as before.
    bridge->pageUnloaded();
    fromPage ("__juce__slidergain", "sliderDragEnded");
    EXPECT_EQ (processor.gesturesEnded, 1);
    fromPage ("__juce__sliderfreq", "sliderDragStarted");
    EXPECT_EQ (processor.gesturesBegun, 2);

    // The web view closing mid-drag ends it too, while the attachments live on.
    bridge.reset();
    EXPECT_EQ (processor.gesturesEnded, 2);
}

TEST_F (AttachmentTest, TogglesMoveBoolParametersBothWays)
{
    WebToggleButtonParameterAttachment attachment (processor.param ("bypass"), bypassRelay);
    // Construction alone sends properties and value here, with no request from the page.
    auto events = sent();
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (juce::JSON::toString (events[0].payload, true),
               "{\"eventType\": \"propertiesChanged\", \"name\": \"bypass\", \"parameterIndex\": 53}");
    EXPECT_FALSE (static_cast<bool> (events[1].payload["value"]));

    fromPage ("__juce__togglebypass", "valueChanged", true);
    EXPECT_EQ (processor.param ("bypass").getValue(), 1.0f);
    // Only a real bool moves a toggle; the integer 0 leaves the parameter at 1.
    fromPage ("__juce__togglebypass", "valueChanged", 0); // not a bool: ignored
    EXPECT_EQ (processor.param ("bypass").getValue(), 1.0f);
    page.take();

    processor.param ("bypass").setValueNotifyingHost (0.0f);
    events = sent();
    ASSERT_EQ (events.size(), 1u);
    // Host changes reach the page as a bool, not as 0 or 1.
    EXPECT_TRUE (events[0].payload["value"].isBool());
    EXPECT_FALSE (static_cast<bool> (events[0].payload["value"]));
}

TEST_F (AttachmentTest, ComboBoxesSpeakNormalisedIndices)
{
    WebComboBoxParameterAttachment attachment (processor.param ("band1_shape"), shapeRelay);
    auto events = sent();
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (juce::JSON::toString (events[0].payload["choices"], true), "[\"BELL\", \"LOW SHELF\", \"HIGH SHELF\", \"NOTCH\", \"LOW PASS\", \"HIGH PASS\"]");

    struct Case
    {
        double sent;
        int index;
    };
    // The page sends index / 5 for these six choices, and the attachment rounds back after
    // clamping. For example 0.74 × 5 = 3.7 gives 4, 0.66 × 5 = 3.3 gives 3, and 7.0 clamps to 5.
    for (auto c : { Case { 1.0, 5 }, Case { 0.4, 2 }, Case { 0.0, 0 }, Case { 7.0, 5 }, Case { 0.74, 4 }, Case { 0.66, 3 } })
    {
        fromPage ("__juce__comboBoxshape", "valueChanged", c.sent);
        EXPECT_EQ (juce::roundToInt (processor.plain ("band1_shape")), c.index) << c.sent;
    }

    page.take();
    processor.setPlain ("band1_shape", 2.0f);
    events = sent();
    ASSERT_EQ (events.size(), 1u);
    // Index 2 goes out as 2 / 5 = 0.4.
    EXPECT_DOUBLE_EQ (valueOf (events[0]), 0.4);
}

TEST_F (AttachmentTest, ObjectsMayBeDestroyedInAnyOrder)
{
    // Relay before attachment: later parameter changes and the attachment's own end are harmless.
    auto relay = std::make_unique<WebSliderRelay> ("gain");
    auto attachment = std::make_unique<WebSliderParameterAttachment> (processor.param ("band1_gain"), *relay);
    // With the relay gone first, the parameter change, the initial update and the attachment's
    // destruction below must all run without touching it.
    relay.reset();
    processor.param ("band1_gain").setValueNotifyingHost (0.9f);
    attachment->sendInitialUpdate();
    attachment.reset();

    // Bridge before attachment: values are kept by the relay and reach no page.
    WebToggleButtonParameterAttachment toggle (processor.param ("bypass"), bypassRelay);
    // With the bridge gone, the toggle state still lands in the relay but no script is produced.
    bridge.reset();
    page.take();
    processor.param ("bypass").setValueNotifyingHost (1.0f);
    EXPECT_TRUE (page.scripts.isEmpty());
    EXPECT_TRUE (bypassRelay.getToggleState());
}

TEST_F (AttachmentTest, ChangesFromOtherThreadsArriveOnTheMessageThread)
{
    WebSliderParameterAttachment attachment (processor.param ("band1_gain"), gainRelay);
    page.take();

    std::thread host ([this] { processor.setPlain ("band1_gain", 4.5f); });
    host.join();
    // A change made off the message thread produces no script until the message loop runs.
    EXPECT_TRUE (page.scripts.isEmpty());

    // The message loop is pumped for up to five seconds until the queued update produces a script.
    pumpMessagesUntil ([this] { return ! page.scripts.isEmpty(); }, 5000);

    const auto events = sent();
    ASSERT_EQ (events.size(), 1u);
    EXPECT_NEAR (valueOf (events[0]), 4.5, 1e-4);
}
