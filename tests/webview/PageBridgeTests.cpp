/*
 * Tests of PageBridge, which turns messages from a page into native calls and events and turns
 * native answers into scripts for the page. Each test builds a BrowserOptions, often a FakePage
 * whose sink collects the scripts the bridge sends, and a PageBridge over both. It then feeds page
 * messages through handlePageMessage and checks what the page received, which callbacks ran and
 * what was refused. The two helpers below supply the shared native functions and the invoke
 * message the page sends to call one.
 */
#include "TestSupport.h"
#include "webview/WebRelays.h"

#include <gtest/gtest.h>

using namespace VarloWeb;
using namespace VarloWeb::Test;

namespace
{
// Registers two native functions: "sum" answers at once, and "later" hands its completion to held
// so a test can answer whenever it likes. With held null, the completion of "later" is dropped and
// never called.
BrowserOptions optionsWithFunctions (std::vector<NativeFunctionCompletion>* held = nullptr)
{
    return BrowserOptions {}
        .withNativeIntegrationEnabled()
        .withNativeFunction ("sum", [] (const juce::Array<juce::var>& args, NativeFunctionCompletion done) {
            // Every argument is cast to double and added, so the arguments 2 and 3.5 give 5.5.
            double total = 0.0;
            for (auto& a : args)
                total += static_cast<double> (a);
            done (total);
        })
        .withNativeFunction ("later", [held] (const juce::Array<juce::var>&, NativeFunctionCompletion done) {
            if (held != nullptr)
                held->push_back (std::move (done));
        });
}

// Builds the message a page sends to call a native function; tests pass wrongly typed name, params
// or resultId values to see which are dropped.
juce::String invoke (const juce::var& name, const juce::var& params, const juce::var& resultId)
{
    return pageMessage ("__juce__invoke", object ({ { "name", name }, { "params", params }, { "resultId", resultId } }));
}
} // namespace

TEST (PageBridge, StartupScriptPublishesEverythingTheLibraryReads)
{
    WebSliderRelay slider ("gain");
    WebToggleButtonRelay toggle ("bypass");
    WebComboBoxRelay combo ("shape");
    auto options = optionsWithFunctions().withOptionsFrom (slider).withOptionsFrom (toggle).withOptionsFrom (combo).withEventListener ("custom", [] (const juce::var&) {});
    FakePage page;
    PageBridge bridge (options, page.sink());

    const auto script = bridge.getStartupScript ("send");
    // The data object is taken as the text between the last "(send, " and the last ");", so this
    // check relies on the script ending in a call that takes the send name and then the data.
    const auto dataText = script.fromLastOccurrenceOf ("(send, ", false, false).upToLastOccurrenceOf (");", false, false);
    juce::var data;
    ASSERT_TRUE (juce::JSON::parse (dataText, data).wasOk()) << dataText;

    const auto list = [&] (const char* key) { return juce::JSON::toString (data[key], true); };
    EXPECT_EQ (list ("__juce__platform"), "[\"linux\"]");
    // The functions are listed in the order they were registered.
    EXPECT_EQ (list ("__juce__functions"), "[\"sum\", \"later\"]");
    EXPECT_EQ (list ("__juce__sliders"), "[\"gain\"]");
    EXPECT_EQ (list ("__juce__toggles"), "[\"bypass\"]");
    EXPECT_EQ (list ("__juce__comboBoxes"), "[\"shape\"]");
    EXPECT_EQ (list ("__juce__registeredGlobalEventIds"), "[\"custom\"]");

    // Without native integration there is no startup script at all.
    PageBridge plain (BrowserOptions {}, page.sink());
    EXPECT_TRUE (plain.getStartupScript ("send").isEmpty());
}

TEST (PageBridge, NativeCallsAreAnsweredOnceWithTheirPromiseId)
{
    std::vector<NativeFunctionCompletion> held;
    FakePage page;
    auto bridge = std::make_unique<PageBridge> (optionsWithFunctions (&held), page.sink());

    // resultId 4 comes back as promiseId 4, and the result is 2 + 3.5 = 5.5.
    bridge->handlePageMessage (invoke ("sum", juce::Array<juce::var> { 2, 3.5 }, 4));
    auto events = page.events();
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].eventId, "__juce__complete");
    EXPECT_EQ (juce::JSON::toString (events[0].payload, true), "{\"promiseId\": 4, \"result\": 5.5}");

    // An answer given later still arrives, but only once.
    page.take();
    bridge->handlePageMessage (invoke ("later", juce::Array<juce::var>(), 9));
    ASSERT_EQ (held.size(), 1u);
    // The same completion is called twice; only the first answer reaches the page.
    held[0]("first");
    held[0]("second");
    events = page.events();
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].payload["result"].toString(), "first");

    // An answer after the web view has gone reaches nobody and does no harm.
    bridge->handlePageMessage (invoke ("later", juce::Array<juce::var>(), 10));
    page.take();
    // The bridge is destroyed while a completion is still held; calling that completion afterwards
    // must send nothing.
    bridge.reset();
    held[1](true);
    EXPECT_TRUE (page.scripts.isEmpty());
}

TEST (PageBridge, MalformedOrUnknownMessagesAreDropped)
{
    int customCalls = 0;
    int sumCalls = 0;
    auto options = BrowserOptions {}
                       .withNativeIntegrationEnabled()
                       .withNativeFunction ("sum", [&] (const juce::Array<juce::var>& args, NativeFunctionCompletion done) {
                           ++sumCalls;
                           done (args.size());
                       })
                       .withEventListener ("custom", [&] (const juce::var&) { ++customCalls; });
    FakePage page;
    PageBridge bridge (options, page.sink());

    // Each of these is dropped: an empty or non-JSON text, a value that is not an object, a
    // missing, non-string or empty eventId, an unknown event or function, a resultId that is null,
    // fractional or a string, a name that is not a string, a payload that is not an object, and a
    // payload nested 200000 deep.
    const juce::StringArray dropped {
        "",
        "not json",
        "[1,2]",
        "\"text\"",
        "{\"payload\":{}}",
        "{\"eventId\":5}",
        "{\"eventId\":\"\"}",
        pageMessage ("unknownEvent", {}),
        invoke ("nope", juce::Array<juce::var>(), 1),
        invoke ("sum", juce::Array<juce::var>(), juce::var()),
        invoke ("sum", juce::Array<juce::var>(), 1.5),
        invoke ("sum", juce::Array<juce::var>(), "1"),
        invoke (3, juce::Array<juce::var>(), 1),
        pageMessage ("__juce__invoke", "sum"),
        "{\"eventId\":\"custom\",\"payload\":" + juce::String::repeatedString ("[", 200000) + "}",
    };

    for (auto& message : dropped)
        bridge.handlePageMessage (message);

    EXPECT_EQ (sumCalls, 0);
    EXPECT_EQ (customCalls, 0);
    EXPECT_TRUE (page.scripts.isEmpty());

    // Params that are not an array count as no arguments.
    bridge.handlePageMessage (invoke ("sum", "junk", 2));
    // Params of "junk" reach sum as an empty array, so it answers done (0).
    EXPECT_EQ (sumCalls, 1);
    EXPECT_EQ (page.events().at (0).payload["result"].toString(), "0");

    bridge.handlePageMessage (pageMessage ("custom", 1));
    EXPECT_EQ (customCalls, 1);
}

TEST (PageBridge, EmittedPayloadsCannotBreakOutOfTheScript)
{
    // The text holds a quote, a closing parenthesis, a closing script tag, a newline, a backslash,
    // U+2028 and a non-ASCII letter, each of which would end or change a script if sent unescaped.
    const juce::String nasty = juce::String ("\");alert(1);//</script>\n\\") + juce::String::charToString (0x2028)
                               + juce::String::fromUTF8 ("\xc3\xa9");
    const auto script = PageBridge::makeEmitScript ("ev\"il", object ({ { "text", nasty } }));

    // Every character of the script is printable ASCII, so all of the characters above must have
    // been escaped.
    for (auto c : script)
        EXPECT_TRUE (c >= 32 && c < 127) << "non-ASCII or control character in the script";

    const auto decoded = decodeEmitScript (script);
    EXPECT_EQ (decoded.eventId, "ev\"il");
    EXPECT_EQ (decoded.payload["text"].toString(), nasty);
}

TEST (PageBridge, OnlyTheResourceRootReachesTheProvider)
{
    juce::StringArray asked;
    auto options = BrowserOptions {}.withResourceProvider ([&] (const juce::String& path) -> std::optional<Resource> {
        asked.add (path);
        return Resource { { std::byte { 1 } }, "text/plain" };
    });
    PageBridge bridge (options, nullptr);

    // The path after the host reaches the provider with its query string intact.
    EXPECT_TRUE (bridge.fetchResource ("juce://juce.backend/").has_value());
    EXPECT_TRUE (bridge.fetchResource ("juce://juce.backend/fonts/a.ttf?v=1").has_value());

    // A missing slash after the host, a longer host, another host or scheme, and an upper-case
    // scheme are all refused, so the URL must match exactly, letter case included.
    for (auto url : { "juce://juce.backend", "juce://juce.backend.evil/x", "juce://other/x", "https://juce.backend/x",
                      "file:///etc/passwd", "JUCE://juce.backend/" })
        EXPECT_FALSE (bridge.fetchResource (url).has_value()) << url;

    EXPECT_EQ (asked, (juce::StringArray { "/", "/fonts/a.ttf?v=1" }));
}

TEST (PageBridge, RelaysAndBridgeMayGoInEitherOrder)
{
    FakePage page;

    {
        auto relay = std::make_unique<WebSliderRelay> ("gain");
        PageBridge bridge (BrowserOptions {}.withNativeIntegrationEnabled().withOptionsFrom (*relay), page.sink());
        // Setting the value sends exactly one event to the page.
        relay->setValue (1.0f);
        EXPECT_EQ (page.events().size(), 1u);
        // The relay goes before the bridge, and a message still addressed to it must be handled
        // without touching it.
        relay.reset();
        // The page may still talk to a relay that is gone.
        bridge.handlePageMessage (pageMessage ("__juce__slidergain", relayEvent ("requestInitialUpdate")));
    }

    page.take();
    WebToggleButtonRelay toggle ("bypass");
    {
        PageBridge bridge (BrowserOptions {}.withNativeIntegrationEnabled().withOptionsFrom (toggle), page.sink());
    }
    // Here the bridge went first: the toggle still changes its own state but has nobody to tell.
    toggle.setToggleState (true); // no web view any more: nothing is sent
    EXPECT_TRUE (page.scripts.isEmpty());
    EXPECT_TRUE (toggle.getToggleState());
}

TEST (PageBridge, AListenerOrFunctionMayCloseTheWebView)
{
    FakePage page;
    std::unique_ptr<PageBridge> bridge;
    int laterListenerCalls = 0;
    NativeFunctionCompletion kept;

    auto options = BrowserOptions {}
                       .withNativeIntegrationEnabled()
                       .withEventListener ("close", [&] (const juce::var&) { bridge.reset(); })
                       .withEventListener ("close", [&] (const juce::var&) { ++laterListenerCalls; })
                       .withNativeFunction ("closeThenAnswer", [&] (const juce::Array<juce::var>&, NativeFunctionCompletion done) {
                           bridge.reset();
                           done (1);
                       });

    bridge = std::make_unique<PageBridge> (options, page.sink());
    // The first "close" listener destroys the bridge, and the second is then never called, so the
    // bridge stops handling a message once it is gone.
    bridge->handlePageMessage (pageMessage ("close", {}));
    EXPECT_EQ (bridge, nullptr);
    EXPECT_EQ (laterListenerCalls, 0);

    bridge = std::make_unique<PageBridge> (options, page.sink());
    // The function destroys the bridge before answering, so its answer reaches no page.
    bridge->handlePageMessage (invoke ("closeThenAnswer", juce::Array<juce::var>(), 1));
    EXPECT_EQ (bridge, nullptr);
    EXPECT_TRUE (page.scripts.isEmpty());
}

TEST (PageBridge, HostileMessagesAreRefusedCountedAndTheChannelStaysUp)
{
    int customCalls = 0;
    FakePage page;
    PageBridge bridge (BrowserOptions {}
                           .withNativeIntegrationEnabled()
                           .withEventListener ("custom", [&] (const juce::var&) { ++customCalls; }),
                       page.sink());

    const auto valid = pageMessage ("custom", 1);
    // Besides too deep a nesting, the list holds text after a valid message, two messages in one,
    // a trailing comma, and a payload that alone is as long as maxPageMessageBytes.
    const juce::StringArray refused {
        // A double quote inside a single-quoted string must not hide the nesting
        // from the pre-scan: the parser would recurse until the stack ends.
        "['\"'," + juce::String::repeatedString ("[", 60000),
        "{\"eventId\":\"custom\",\"payload\":" + juce::String::repeatedString ("['\"',", 30000) + "1}",
        valid + "] junk",
        valid + " " + valid,
        valid + ",",
        pageMessage ("custom", juce::String::repeatedString ("x", (int) PageBridge::maxPageMessageBytes)),
        "not json",
        "{\"eventId\":5}",
    };

    for (auto& message : refused)
        bridge.handlePageMessage (message);

    EXPECT_EQ (customCalls, 0);
    // Every entry is counted as refused, including the plain non-JSON text and the numeric
    // eventId.
    EXPECT_EQ (bridge.getNumRefusedMessages(), static_cast<std::size_t> (refused.size()));

    // Valid messages after the refused ones are still delivered, and a 1000-byte payload is under
    // the limit, so the refused count stays where it was.
    bridge.handlePageMessage (valid);
    bridge.handlePageMessage (pageMessage ("custom", juce::String::repeatedString ("x", 1000)));
    EXPECT_EQ (customCalls, 2);
    EXPECT_EQ (bridge.getNumRefusedMessages(), static_cast<std::size_t> (refused.size()));
}
