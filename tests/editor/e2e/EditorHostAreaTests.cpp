#include "EditorSession.h"

#include <gtest/gtest.h>

// Last: its macros would clash with the names above.
#include <X11/Xlib.h>

using VarloTest::EditorSession;

namespace
{
/** The widget an LV2 host gives the editor: a window of the host's own, on a
    connection of its own, at the size the host chose for it. */
struct HostWidget
{
    HostWidget (int width, int height)
    {
        if (display == nullptr)
            return;

        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, static_cast<unsigned> (width),
                                      static_cast<unsigned> (height), 0, 0, 0x808080);
        XMapWindow (display, window);
        XSync (display, False);
    }

    ~HostWidget()
    {
        if (display == nullptr)
            return;

        if (window != 0)
            XDestroyWindow (display, window);

        XCloseDisplay (display);
    }

    juce::Rectangle<int> area() const
    {
        ::Window root = 0;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        XGetGeometry (display, window, &root, &x, &y, &width, &height, &border, &depth);
        return { static_cast<int> (width), static_cast<int> (height) };
    }

    Display* display = XOpenDisplay (nullptr);
    ::Window window = 0;
};

/** What an LV2 wrapper puts in the host's widget: a window the editor's size,
    attached to the widget, giving the editor its whole area whenever it is
    resized. Nothing tells it the widget's size. */
struct Lv2Wrapper : juce::Component
{
    Lv2Wrapper (juce::AudioProcessorEditor& e, ::Window widget) : editor (e)
    {
        setSize (editor.getWidth(), editor.getHeight());
        addAndMakeVisible (editor);
        addToDesktop (0, reinterpret_cast<void*> (widget));
        setVisible (true);
    }

    void resized() override { editor.setBoundsConstrained (getLocalBounds()); }

    juce::AudioProcessorEditor& editor;
};

struct Lv2Instance
{
    Lv2Instance()
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
        processor = std::make_unique<VarloAudioProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    }

    std::unique_ptr<VarloAudioProcessor> processor;
};
} // namespace

// A host that brings a plug-in window back at the size it was left at has sized
// its widget before the editor is in it, and does not tell the editor: the editor
// fills the widget all the same, page and all, as after a resize.
TEST (EditorEndToEnd, AnEditorOpenedIntoAnLv2HostsLargerOrSmallerWidgetFillsIt)
{
    // Each editor here keeps its size for the next one; the session's others open as before.
    const auto settings = PluginEditorWebView::getEditorSettingsFile();
    const auto storedBefore = settings.existsAsFile() ? std::optional<juce::String> (settings.loadFileAsString()) : std::nullopt;

    Lv2Instance instance;
    ASSERT_EQ (instance.processor->wrapperType, juce::AudioProcessor::wrapperType_LV2);

    struct Case
    {
        const char* what;
        int width, height;
    };

    for (const auto& c : { Case { "wider than the stored size", 1560, 1026 },
                           Case { "smaller and taller in shape", 900, 1000 } })
    {
        SCOPED_TRACE (c.what);
        HostWidget widget (c.width, c.height);
        ASSERT_NE (widget.window, 0u);

        std::unique_ptr<juce::AudioProcessorEditor> editor (instance.processor->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        ASSERT_NE (editor->getBounds().withZeroOrigin(), widget.area()) << "the editor opened at the widget's size already";

        Lv2Wrapper wrapper (*editor, widget.window);
        auto& web = *dynamic_cast<PluginEditorWebView*> (editor.get());

        EXPECT_TRUE (EditorSession::pumpUntil ([&] { return wrapper.getLocalBounds() == widget.area(); }))
            << "the editor's window stays " << wrapper.getWidth() << " x " << wrapper.getHeight()
            << " in a widget of " << c.width << " x " << c.height;
        EXPECT_EQ (editor->getBounds(), widget.area());
        EXPECT_TRUE (EditorSession::pumpUntil ([&] { return web.getPageFeed().isPageReady(); }));
        EXPECT_EQ (web.getWebView()->getBounds(), widget.area()) << "the page's window fills the editor";

        wrapper.removeChildComponent (editor.get());
        editor.reset();
    }

    if (storedBefore.has_value())
        settings.replaceWithText (*storedBefore);
    else
        settings.deleteFile();
}
