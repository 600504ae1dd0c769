#include "EditorSession.h"
#include "ScreenCapture.h"

#include "../EditorTestSupport.h"
#include "core/EditorFactory.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

using VarloTest::EditorSession;
using VarloTest::ScreenCapture;

namespace
{
// GTK's default window background: an opening editor must never show it.
constexpr std::uint32_t kGtkWindowGrey = 0xf6f5f4;

// One message, or a short wait when none is pending.
void pumpOnce()
{
    bool once = false;
    EditorSession::pumpUntil ([&] { return std::exchange (once, true); });
}

juce::var answerOf (PluginEditorWebView& editor, const juce::String& script)
{
    auto slot = std::make_shared<std::optional<VarloWeb::WebBrowserComponent::EvaluationResult>>();
    editor.getWebView()->evaluateJavascript (script, [slot] (VarloWeb::WebBrowserComponent::EvaluationResult r) { *slot = std::move (r); });
    EditorSession::pumpUntil ([&] { return slot->has_value(); });
    return slot->has_value() && (*slot)->getResult() != nullptr ? *(*slot)->getResult() : juce::var();
}

struct OpeningShots
{
    int total = 0, beforePage = 0, grey = 0, mostGreyPixels = 0, small = 0;
};

/** Opens an editor in a window and grabs its screen area over and over, between
    single messages, from before its first frame until the page has drawn its
    first frame and the first spectrum frame's, shows on screen, and has been
    grabbed 20 times more; counts the grabs that show GTK's grey. (A page at rest
    draws nothing more: with silent input the analyser settles in a few frames.) */
OpeningShots watchOpening (VarloAudioProcessor& processor, const char* label)
{
    OpeningShots shots;
    ScreenCapture screen;
    juce::Component window;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto* web = dynamic_cast<PluginEditorWebView*> (editor.get());
    window.setBounds (0, 0, editor->getWidth(), editor->getHeight());
    window.addAndMakeVisible (*editor);
    window.addToDesktop (0);
    window.setVisible (true);

    // The whole editor lies on the screen (the test display is larger): X grabs
    // nothing of an area that reaches beyond it.
    const auto area = editor->getScreenBounds();
    bool pageShown = false;
    int shotsAfterPage = 0;

    // Generous: a few thousand grabs; the page shows after tens to hundreds.
    for (int i = 0; i < 4000 && shotsAfterPage < 20; ++i)
    {
        const auto pixels = screen.grab (area);
        const auto grey = ScreenCapture::count (pixels, kGtkWindowGrey);
        ++shots.total;
        shots.grey += grey > 0 ? 1 : 0;
        shots.mostGreyPixels = std::max (shots.mostGreyPixels, grey);

        // A page laid out for a moment at a size other than its window's shows
        // its face small in the top left corner, the rest still blank.
        if (ScreenCapture::distinctColours (pixels, 100) >= 100
            && ScreenCapture::distinctColours (screen.grab (area.withTrimmedLeft (400).withTrimmedTop (400)), 5) < 5
            && ScreenCapture::distinctColours (screen.grab (area.withSize (240, 240)), 100) >= 100 && ++shots.small == 1)
            ScreenCapture::save (pixels, area, juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (juce::String ("varlo-opening-small-") + label + ".png"));

        if (grey > 0 && shots.grey == 1)
            ScreenCapture::save (pixels, area, juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (juce::String ("varlo-opening-grey-") + label + ".png"));

        if (! pageShown)
        {
            ++shots.beforePage;
            // Drawn frames are asked for now and then: each answer takes a round trip.
            pageShown = i % 10 == 9 && web->getPageFeed().isPageReady()
                        && (int) answerOf (*web, "window.__VarloWebView.frames") >= 2
                        && ScreenCapture::distinctColours (pixels, 500) >= 500;
        }
        else
        {
            ++shotsAfterPage;
        }

        pumpOnce();
    }

    if (! pageShown)
        ScreenCapture::save (screen.grab (area), area, juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (juce::String ("varlo-opening-last-") + label + ".png"));
    EXPECT_TRUE (pageShown) << label << ": the page never showed; frames drawn "
                            << (int) answerOf (*web, "window.__VarloWebView.frames") << ", colours "
                            << ScreenCapture::distinctColours (screen.grab (area), 500) << ", area " << area.toString();
    editor.reset();
    EditorSession::pumpUntil ([] { return false; }, 200);
    return shots;
}
} // namespace

// From the moment an editor opens until its page shows, the screen shows the
// host's window and the page's background colour, never GTK's light grey:
// with a helper started for the editor and with one that was kept ready.
TEST (EditorEndToEnd, OpeningEditorNeverShowsGtkGrey)
{
    EditorSession::close();
    {
        VarloTest::TemporaryHome home;
        VarloAudioProcessor processor;
        processor.setRateAndBufferSizeDetails (EditorSession::kSampleRate, EditorSession::kBlockSize);
        processor.prepareToPlay (EditorSession::kSampleRate, EditorSession::kBlockSize);

        for (const bool spare : { false, true })
        {
            const auto* label = spare ? "spare-helper" : "new-helper";
            std::unique_ptr<VarloWeb::SpareHelper::Lease> lease;

            if (spare)
            {
                // Warmed up on the page at the next editor's size, as in a plug-in host.
                prepareEditorSpares();
                lease = std::make_unique<VarloWeb::SpareHelper::Lease>();
                ASSERT_TRUE (EditorSession::pumpUntil ([] { return VarloWeb::SpareHelper::getSpareProcessId() > 0; }, 10000));
                EditorSession::pumpUntil ([] { return false; }, 1000);
            }

            for (int attempt = 0; attempt < 3; ++attempt)
            {
                const auto shots = watchOpening (processor, label);
                std::printf ("[ opening ] %s: %d grabs, %d before the page showed, %d with grey (at most %d pixels), %d with the page small\n",
                             label, shots.total, shots.beforePage, shots.grey, shots.mostGreyPixels, shots.small);
                EXPECT_GE (shots.beforePage, 3) << label << ": the opening was not watched";
                EXPECT_EQ (shots.grey, 0) << label << ": grabs showing GTK's grey (at most " << shots.mostGreyPixels << " pixels)";
                EXPECT_EQ (shots.small, 0) << label << ": grabs showing the page small in the corner";
            }
        }
    }
    EditorSession::open();
}
