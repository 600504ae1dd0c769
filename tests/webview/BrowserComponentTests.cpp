/*
 * Exercises a browser component whose page runs in a separate helper process that it reaches
 * through a HelperConnection. Each test starts the helper either from a nonexistent path or as a
 * fake helper, with its mode set by VARLO_FAKE_HELPER ("answer" or "stop"). Each waits by pumping
 * messages until a condition holds or a time limit passes. The tests check several things: every
 * evaluation ends with a result or an error, and never hangs; a helper inherits only its socket
 * plus /dev/null as stdin; a killed helper is reaped and restarted a bounded number of times;
 * queued frames are capped or dropped; and a connection without handlers holds what arrives until
 * handlers are set.
 */
#include "TestSupport.h"
#include "webview/HelperConnection.h"
#include "webview/WebBrowserComponent.h"
#include "webview/WebParameterAttachments.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

using namespace VarloWeb;
using namespace VarloWeb::Test;

namespace
{
// Waits for what must happen; only a failing run waits this long.
constexpr int generousMs = 60000;
// Longer than any test waits, so an answer that arrives came from elsewhere.
constexpr int neverMs = 10 * generousMs;
} // namespace

TEST (WebBrowserComponent, WithoutItsHelperEvaluationsFailInsteadOfHanging)
{
    // The evaluation time-out is neverMs. So if an error arrives within generousMs, it comes from
    // the missing helper and not from the time-out.
    WebBrowserComponent browser (WebBrowserComponent::Options {}
                                     .withNativeIntegrationEnabled()
                                     .withEvaluationTimeout (neverMs)
                                     .withHelperExecutable (juce::File ("/nonexistent/varlo-webview-helper")));

    // A helper that could not be started is reported as process ID -1.
    EXPECT_EQ (browser.getHelperProcessId(), -1);
    browser.goToURL (WebBrowserComponent::getResourceProviderRoot());

    std::optional<WebBrowserComponent::EvaluationResult> answer;
    browser.evaluateJavascript ("1 + 1", [&] (WebBrowserComponent::EvaluationResult r) { answer = std::move (r); });
    EXPECT_FALSE (answer.has_value()) << "answers always arrive asynchronously";

    ASSERT_TRUE (pumpMessagesUntil ([&] { return answer.has_value(); }, generousMs));
    // A failed evaluation carries an error and no result.
    EXPECT_EQ (answer->getResult(), nullptr);
    ASSERT_NE (answer->getError(), nullptr);
}

//==============================================================================
namespace
{
using Result = WebBrowserComponent::EvaluationResult;

// Sets VARLO_FAKE_HELPER for the whole test process while the object lives, and removes it
// afterwards. Helpers started within that scope therefore get the mode.
struct FakeHelperMode
{
    explicit FakeHelperMode (const char* mode) { ::setenv ("VARLO_FAKE_HELPER", mode, 1); }
    ~FakeHelperMode() { ::unsetenv ("VARLO_FAKE_HELPER"); }
};

// Records every URL that finishes loading. The restart test counts these entries to see each new
// helper show the page again.
struct LoadRecordingBrowser : WebBrowserComponent
{
    using WebBrowserComponent::WebBrowserComponent;
    void pageFinishedLoading (const juce::String& url) override { loaded.add (url); }
    juce::StringArray loaded;
};

WebBrowserComponent::Options fakeHelperOptions()
{
    return WebBrowserComponent::Options {}
        .withNativeIntegrationEnabled()
        .withHelperExecutable (juce::File (VARLO_FAKE_HELPER_PATH));
}

bool processIsGone (int pid)
{
    // A zombie still has its /proc entry; a reaped process has none.
    return ! juce::File ("/proc/" + juce::String (pid)).exists();
}

// Lists where the process's descriptors 0 to 1023 point, as /proc shows them, for example
// "pipe:[123]", "socket:[…]" or "/dev/null". Descriptor numbers that have no link are skipped.
juce::StringArray openDescriptorTargets (int pid)
{
    juce::StringArray targets;

    for (int fd = 0; fd < 1024; ++fd)
    {
        const auto link = "/proc/" + juce::String (pid) + "/fd/" + juce::String (fd);
        char target[256] {};
        // readlink does not add a terminating NUL. Leaving the last byte of the zeroed buffer
        // unwritten keeps the target terminated.
        if (::readlink (link.toRawUTF8(), target, sizeof (target) - 1) > 0)
            targets.add (target);
    }

    return targets;
}

// Returns std::nullopt if no answer arrives within timeoutMs, so callers assert has_value
// themselves.
std::optional<Result> evaluateAndWait (WebBrowserComponent& browser, const juce::String& script, int timeoutMs)
{
    std::optional<Result> answer;
    browser.evaluateJavascript (script, [&] (Result r) { answer = std::move (r); });
    pumpMessagesUntil ([&] { return answer.has_value(); }, timeoutMs);
    return answer;
}
} // namespace

TEST (WebBrowserComponent, TheHelperInheritsNothingButItsChannel)
{
    // A descriptor the host left open without close-on-exec, like an audio device.
    int hostPipe[2];
    // pipe() does not set close-on-exec, so without further action a child started now would keep
    // both ends.
    ASSERT_EQ (::pipe (hostPipe), 0);
    struct stat info
    {
    };
    ASSERT_EQ (::fstat (hostPipe[0], &info), 0);
    // This is the form readlink reports for a pipe under /proc, so the name can be compared
    // directly with openDescriptorTargets.
    const auto hostPipeName = "pipe:[" + juce::String (static_cast<juce::int64> (info.st_ino)) + "]";

    // The host's stdin is that pipe too while the helper starts (a test runner's
    // stdin is often /dev/null already, which would hide an inherited one).
    const auto savedStdin = ::dup (STDIN_FILENO);
    ASSERT_GE (savedStdin, 0);
    // The host's stdin is swapped only around the constructor, because the constructor starts the
    // helper (its process ID is already known just after). It is restored right afterwards.
    ASSERT_EQ (::dup2 (hostPipe[0], STDIN_FILENO), STDIN_FILENO);

    FakeHelperMode mode ("answer");
    WebBrowserComponent browser (fakeHelperOptions());
    const auto pid = browser.getHelperProcessId();
    ::dup2 (savedStdin, STDIN_FILENO);
    ::close (savedStdin);
    ASSERT_GT (pid, 0);
    // An answered evaluation shows the helper is up and serving before its descriptors are
    // inspected.
    ASSERT_TRUE (evaluateAndWait (browser, "1", generousMs).has_value());

    const auto targets = openDescriptorTargets (pid);
    EXPECT_FALSE (targets.contains (hostPipeName)) << targets.joinIntoString (" ");
    EXPECT_TRUE (targets.joinIntoString (" ").contains ("socket:")) << "the channel itself stays";
    EXPECT_TRUE (targets.contains ("/dev/null")) << "stdin is not the host's";
    char stdinTarget[256] {};
    ASSERT_GT (::readlink (("/proc/" + juce::String (pid) + "/fd/0").toRawUTF8(), stdinTarget, sizeof (stdinTarget) - 1), 0);
    EXPECT_STREQ (stdinTarget, "/dev/null");

    ::close (hostPipe[0]);
    ::close (hostPipe[1]);
}

TEST (WebBrowserComponent, ADeadHelperIsReapedAndRestartedABoundedNumberOfTimes)
{
    FakeHelperMode mode ("answer");
    TestProcessor processor;
    WebSliderRelay gainRelay ("gain");
    // Every failed evaluation below fails without waiting for its time-out.
    LoadRecordingBrowser browser (fakeHelperOptions().withOptionsFrom (gainRelay).withEvaluationTimeout (neverMs));
    WebSliderParameterAttachment attachment (processor.param ("band1_gain"), gainRelay);
    const auto root = WebBrowserComponent::getResourceProviderRoot();
    browser.goToURL (root);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return browser.loaded.size() == 1; }, generousMs));

    // death runs from 0 to maxHelperRestarts, so the test makes maxHelperRestarts + 1 kills. Every
    // kill but the last is followed by a restart.
    for (int death = 0; death <= WebBrowserComponent::maxHelperRestarts; ++death)
    {
        SCOPED_TRACE (death);
        const auto pid = browser.getHelperProcessId();
        ASSERT_GT (pid, 0);

        // The page is mid-drag, and an evaluation waits for an answer that never comes.
        browser.evaluateJavascript ("post:" + pageMessage ("__juce__slidergain", relayEvent ("sliderDragStarted")));
        // The drag start has reached band1_gain's attachment once this kill's gesture count rises,
        // so the gesture is open before the kill.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return processor.gesturesBegun == death + 1; }, generousMs));
        std::optional<Result> held;
        browser.evaluateJavascript ("hold", [&] (Result r) { held = std::move (r); });

        // SIGKILL gives the helper no chance to end the gesture or answer the held evaluation
        // itself.
        ASSERT_EQ (::kill (pid, SIGKILL), 0);

        ASSERT_TRUE (pumpMessagesUntil ([&] { return held.has_value(); }, generousMs)) << "the pending evaluation fails at once";
        EXPECT_NE (held->getError(), nullptr);
        EXPECT_EQ (processor.gesturesEnded, death + 1) << "the gesture the page left open is ended";
        EXPECT_TRUE (pumpMessagesUntil ([&] { return processIsGone (pid); }, generousMs)) << "the dead helper is reaped, no zombie stays";

        if (death < WebBrowserComponent::maxHelperRestarts)
        {
            // A new helper shows the same page again.
            ASSERT_TRUE (pumpMessagesUntil ([&] { return browser.loaded.size() == death + 2; }, generousMs));
            // Each restart loads the same root URL, which becomes the next entry in loaded.
            EXPECT_EQ (browser.loaded[death + 1], root);
            EXPECT_NE (browser.getHelperProcessId(), pid);
            EXPECT_FALSE (browser.isWebViewUnavailable());
        }
    }

    // Out of restarts: no helper, a plain message, and evaluations fail at once.
    EXPECT_EQ (browser.getHelperProcessId(), -1);
    EXPECT_TRUE (browser.isWebViewUnavailable());
    const auto answer = evaluateAndWait (browser, "1", generousMs);
    ASSERT_TRUE (answer.has_value());
    EXPECT_NE (answer->getError(), nullptr);

    // The snapshot is 400 x 200 = 80000 pixels. At least 101 pixels brighter than 0.5 count as
    // drawn text.
    browser.setSize (400, 200);
    const auto image = browser.createComponentSnapshot (browser.getLocalBounds());
    int lit = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            lit += image.getPixelAt (x, y).getBrightness() > 0.5f ? 1 : 0;
    EXPECT_GT (lit, 100) << "the message is drawn";
}

TEST (WebBrowserComponent, AHelperThatNeverStartedTakesNoFrames)
{
    WebBrowserComponent browser (WebBrowserComponent::Options {}
                                     .withNativeIntegrationEnabled()
                                     .withHelperExecutable (juce::File ("/nonexistent/varlo-webview-helper")));
    // A helper that cannot be started leaves the component unavailable at once, without any
    // restarts.
    EXPECT_TRUE (browser.isWebViewUnavailable());

    HelperConnection connection ([] (Pipe::Frame) {}, [] {});
    connection.send ({ Pipe::Kind::init, 0, { "init" } });
    // The init frame sent before start waits in the queue.
    EXPECT_GT (connection.getNumQueuedBytes(), 0u) << "frames sent before start wait for the helper";
    EXPECT_FALSE (connection.start (juce::File ("/nonexistent/varlo-webview-helper")));

    // Each sender offers 36000 x 256 bytes ≈ 9.2 MB, so a queue that kept them would be noticed.
    for (int i = 0; i < 36000; ++i)
    {
        browser.emitEventIfBrowserIsVisible ("spectrum", juce::String::repeatedString ("x", 256));
        connection.send ({ Pipe::Kind::evaluate, 0, { std::string (256, 'x') } });
    }

    // The queue is empty and exactly the 36000 evaluate frames count as dropped. So the failed
    // start discarded the earlier init frame without counting it as dropped.
    EXPECT_EQ (connection.getNumQueuedBytes(), 0u);
    EXPECT_EQ (connection.getNumDroppedFrames(), 36000u);
}

TEST (WebBrowserComponent, AHungHelperFailsEvaluationsInTimeAndClosesAtOnce)
{
    FakeHelperMode mode ("stop");
    // The helper is in "stop" mode, so only the 300 ms time-out can answer an evaluation.
    auto browser = std::make_unique<WebBrowserComponent> (fakeHelperOptions().withEvaluationTimeout (300));
    const auto pid = browser->getHelperProcessId();
    ASSERT_GT (pid, 0);

    // The helper never answers, so only the 300 ms time-out can: not before it,
    // and long before anything else would (far more than a stalled machine adds).
    const auto started = juce::Time::getMillisecondCounter();
    const auto answer = evaluateAndWait (*browser, "1", generousMs);
    const auto waited = juce::Time::getMillisecondCounter() - started;
    ASSERT_TRUE (answer.has_value()) << "an evaluation of a hung helper must fail, not wait forever";
    EXPECT_NE (answer->getError(), nullptr);
    EXPECT_GE (waited, 250u);
    EXPECT_LT (waited, 10000u);

    // What is sent to a hung helper piles up only so far.
    {
        // VARLO_FAKE_HELPER is still "stop" here, so this helper reads nothing either.
        HelperConnection connection ([] (Pipe::Frame) {}, [] {});
        connection.send ({ Pipe::Kind::init, 0, {} });
        ASSERT_TRUE (connection.start (juce::File (VARLO_FAKE_HELPER_PATH)));
        // 200 frames of 1 MiB each, 200 MiB in all. Whatever does not fit under maxQueuedBytes
        // must be dropped.
        const Pipe::Frame megabyte { Pipe::Kind::evaluate, 0, { std::string (1 << 20, 'x') } };

        for (int i = 0; i < 200; ++i)
            connection.send (megabyte);

        EXPECT_LE (connection.getNumQueuedBytes(), HelperConnection::maxQueuedBytes);
        EXPECT_GT (connection.getNumDroppedFrames(), 0u);
    }

    const auto closing = juce::Time::getMillisecondCounterHiRes();
    // Destroying the component closes the helper. The time taken is recorded as a test property
    // and also printed.
    browser.reset();
    const auto closeMs = juce::Time::getMillisecondCounterHiRes() - closing;
    RecordProperty ("closeMs", juce::String (closeMs, 2).toStdString());
    std::cout << "closing with a hung helper took " << closeMs << " ms" << std::endl;
    // It takes milliseconds; waiting on the helper would take for ever, and its
    // I/O thread's own time-out 2 s.
    EXPECT_LT (closeMs, 1000.0) << "closing waited on the hung helper";
    // The helper is already gone with no further wait, so closing also reaped it.
    EXPECT_TRUE (processIsGone (pid));
}

TEST (HelperConnection, WhatArrivesBeforeItHasHandlersIsPassedOnInOrderOnceItHasThem)
{
    FakeHelperMode mode ("answer");
    std::vector<Pipe::Kind> received;
    int closings = 0;
    const auto record = [&] (Pipe::Frame f) { received.push_back (f.kind); };

    // Started with no handlers, as a spare is: its "ready", then what it says
    // to frames sent meanwhile, then its end, all wait.
    {
        // With null handlers, everything the helper sends is held.
        HelperConnection connection (nullptr, nullptr);
        ASSERT_TRUE (connection.start (juce::File (VARLO_FAKE_HELPER_PATH)));
        connection.send ({ Pipe::Kind::init, 0, {} });
        connection.send ({ Pipe::Kind::navigate, 0, { "juce://juce.backend/" } });
        connection.send ({ Pipe::Kind::evaluate, 7, { "1" } });
        // The predicate is never true, so this pumps a flat 300 ms to let the helper's replies
        // arrive and be held.
        pumpMessagesUntil ([] { return false; }, 300);

        connection.setHandlers (record, [&] { ++closings; });
        EXPECT_TRUE (received.empty()) << "held frames are passed on asynchronously";
        ASSERT_TRUE (pumpMessagesUntil ([&] { return received.size() == 4; }, generousMs));
        // Four frames in order: ready; then pageUnloaded and loadFinished for the navigate; then
        // the evaluate's result. init draws no reply.
        EXPECT_EQ (received, (std::vector<Pipe::Kind> { Pipe::Kind::ready, Pipe::Kind::pageUnloaded,
                                                        Pipe::Kind::loadFinished, Pipe::Kind::evaluateResult }));

        // From now on, straight to the handlers.
        connection.send ({ Pipe::Kind::evaluate, 8, { "1" } });
        ASSERT_TRUE (pumpMessagesUntil ([&] { return received.size() == 5; }, generousMs));
        EXPECT_EQ (received.back(), Pipe::Kind::evaluateResult);
        EXPECT_EQ (closings, 0);
    }

    // A helper that died before anybody took it: its frames, then its end.
    received.clear();
    // The helper is killed only after this file exists, and afterwards exactly one ready frame is
    // expected.
    const juce::TemporaryFile saidReady;
    ::setenv ("VARLO_FAKE_HELPER_SAID_READY", saidReady.getFile().getFullPathName().toRawUTF8(), 1);
    HelperConnection connection (nullptr, nullptr);
    ASSERT_TRUE (connection.start (juce::File (VARLO_FAKE_HELPER_PATH)));
    ::unsetenv ("VARLO_FAKE_HELPER_SAID_READY");
    const auto pid = connection.getProcessId();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return saidReady.getFile().existsAsFile(); }, generousMs));
    ASSERT_EQ (::kill (pid, SIGKILL), 0);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! connection.isRunning(); }, generousMs));
    // A further 100 ms after the connection stops, so anything still in flight is held too.
    pumpMessagesUntil ([] { return false; }, 100);

    connection.setHandlers (record, [&] { ++closings; });
    // Once handlers are set, the held ready frame is passed on first, and then the closing handler
    // is called once.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return closings == 1; }, generousMs));
    EXPECT_EQ (received, (std::vector<Pipe::Kind> { Pipe::Kind::ready }));
}
