#include "EditorSession.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

using VarloTest::EditorSession;

namespace
{
/** A second instance whose editor the test opens and closes itself. */
struct OwnEditor
{
    explicit OwnEditor (VarloAudioProcessor& processor)
        : editor (processor.createEditorIfNeeded())
    {
        window.setSize (editor->getWidth(), editor->getHeight());
        window.addAndMakeVisible (*editor);
        window.addToDesktop (0);
        window.setVisible (true);
    }

    PluginEditorWebView& web() { return *dynamic_cast<PluginEditorWebView*> (editor.get()); }

    juce::Component window;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

bool processHasEnded (int pid)
{
    return EditorSession::pumpUntil ([pid] { return ::kill (pid, 0) == -1 && errno == ESRCH; });
}
} // namespace

TEST (EditorEndToEnd, ClosingWhileThePageIsBusyReachesNoDeadEditor)
{
    VarloAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (44100.0, 256);
    processor.prepareToPlay (44100.0, 256);

    // Closed at once, before the page has even loaded.
    {
        OwnEditor quick (processor);
        const auto pid = quick.web().getWebView()->getHelperProcessId();
        ASSERT_GT (pid, 0);
        quick.editor.reset();
        EXPECT_TRUE (processHasEnded (pid));
    }

    OwnEditor open (processor);
    ASSERT_TRUE (EditorSession::pumpUntil ([&] { return open.web().getPageFeed().isPageReady(); }))
        << "the page never reported ready";
    const auto pid = open.web().getWebView()->getHelperProcessId();

    // Leave answers in flight: a script that keeps the page busy for a while
    // (so the timer's polls queue up behind it), then close. The page stays busy
    // far longer than the polls take to queue, so a loaded machine that stalls
    // this thread for a moment still closes with the answer outstanding.
    bool answered = false;
    open.web().getWebView()->evaluateJavascript ("(() => { const t = Date.now(); while (Date.now() - t < 3000) {} return 1; })()",
                                                 [&answered] (auto) { answered = true; });
    EditorSession::pumpUntil ([] { return false; }, 100);
    ASSERT_FALSE (answered) << "the page answered before the editor closed: nothing was left in flight";
    open.editor.reset();

    // Whatever the helper still sends lands nowhere; the helper ends with the editor.
    EditorSession::pumpUntil ([] { return false; }, 500);
    EXPECT_FALSE (answered);
    EXPECT_TRUE (processHasEnded (pid));

    // A new editor on the same instance starts afresh and gets ready again.
    OwnEditor again (processor);
    EXPECT_FALSE (again.web().getPageFeed().isPageReady());
    EXPECT_TRUE (EditorSession::pumpUntil ([&] { return again.web().getPageFeed().isPageReady(); }));
}

// In a plug-in host a helper is kept ready for the next editor: opening one
// takes it, with its page shown as from a helper of its own; one that died
// while waiting is passed over; with the last plug-in gone, none is left.
TEST (EditorEndToEnd, AnEditorTakesTheSpareHelperAndPassesOverADeadOne)
{
    using VarloWeb::SpareHelper;
    VarloAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    const auto spareIsReady = [] { return EditorSession::pumpUntil ([] { return SpareHelper::getSpareProcessId() > 0; }); };

    auto lease = std::make_unique<SpareHelper::Lease>();
    ASSERT_TRUE (spareIsReady());
    const auto spare = SpareHelper::getSpareProcessId();

    {
        OwnEditor editor (processor);
        EXPECT_EQ (editor.web().getWebView()->getHelperProcessId(), spare) << "the editor did not take the spare";
        EXPECT_EQ (SpareHelper::getSpareProcessId(), -1);
        ASSERT_TRUE (EditorSession::pumpUntil ([&] { return editor.web().getPageFeed().isPageReady(); }))
            << "the page never reported ready";
        ASSERT_TRUE (spareIsReady()) << "no new spare after the first was taken";
    }

    const auto dead = SpareHelper::getSpareProcessId();
    ASSERT_EQ (::kill (dead, SIGKILL), 0);
    ASSERT_TRUE (processHasEnded (dead));

    {
        OwnEditor editor (processor);
        const auto pid = editor.web().getWebView()->getHelperProcessId();
        EXPECT_GT (pid, 0);
        EXPECT_NE (pid, dead);
        ASSERT_TRUE (EditorSession::pumpUntil ([&] { return editor.web().getPageFeed().isPageReady(); }))
            << "the page never reported ready";
        ASSERT_TRUE (spareIsReady());
    }

    const auto last = SpareHelper::getSpareProcessId();
    lease.reset();
    EXPECT_TRUE (processHasEnded (last)) << "the spare outlived the last lease";
    EXPECT_EQ (SpareHelper::getSpareProcessId(), -1);
}
