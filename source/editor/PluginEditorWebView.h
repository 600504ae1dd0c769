#pragma once

// editor: the editor component: sizes the page, relays parameters to it, feeds it the spectrum, answers its native calls.

#include "editor/EditorConstrainer.h"
#include "editor/PageEditWatch.h"
#include "editor/PageFeed.h"
#include "editor/ParamRelays.h"
#include "editor/StateRestoreNotice.h"
#include "webview/HostArea.h"
#include "webview/WebBrowserComponent.h"
#include "webview/WebParameterAttachments.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <memory>
#include <vector>

class VarloAudioProcessor;

/** The plug-in's editor: one web view filling it, showing the embedded page,
    with one relay and attachment per relayed parameter, the editor size kept
    in a per-user settings file, and a 33 ms timer feeding the page. */
class PluginEditorWebView : public juce::AudioProcessorEditor,
                            private juce::Timer,
                            private PageFeed::Host
{
public:
    explicit PluginEditorWebView (VarloAudioProcessor&);
    ~PluginEditorWebView() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    static juce::File getEditorSettingsFile();

    /** The relays of one editor, owned by kind, found by parameter ID. */
    struct RelaySet
    {
        std::vector<std::unique_ptr<VarloWeb::WebSliderRelay>> sliders;
        std::vector<std::unique_ptr<VarloWeb::WebToggleButtonRelay>> toggles;
        std::vector<std::unique_ptr<VarloWeb::WebComboBoxRelay>> combos;
        std::map<juce::String, VarloWeb::WebSliderRelay*> sliderByName;
        std::map<juce::String, VarloWeb::WebToggleButtonRelay*> toggleByName;
        std::map<juce::String, VarloWeb::WebComboBoxRelay*> comboByName;

        void add (const ParamRelays::ParamRelay& row);
        size_t size() const noexcept { return sliders.size() + toggles.size() + combos.size(); }
    };

    /** The web view; it loads nothing but the page itself. */
    class WebViewBrowser : public VarloWeb::WebBrowserComponent
    {
    public:
        using WebBrowserComponent::WebBrowserComponent;
        ~WebViewBrowser() override;

        bool pageAboutToLoad (const juce::String& newURL) override;

        /** Only the resource root (the page) may load: links inside the page and
            blank pages are refused; outside links go through openExternalLink. */
        static bool isAllowedNavigation (const juce::String& url);
    };

    /** The relays of this editor's processor, in parameter order (ui_size has none). */
    const std::vector<ParamRelays::ParamRelay>& getParamRelays() const noexcept { return paramRelays; }
    const RelaySet& getRelays() const noexcept { return relays; }
    WebViewBrowser* getWebView() const noexcept { return webView.get(); }
    const PageFeed& getPageFeed() const noexcept { return feed; }

private:
    void createWebView();
    void timerCallback() override;
    void fillHostArea();
    void tellPageOfStateRestore();

    // PageFeed::Host: no page while none is loaded because the editor is hidden.
    bool hasPage() const override { return webView != nullptr && ! webView->isPageUnloadedWhileHidden(); }
    void evaluate (const juce::String& script, Answer answer) override;
    double hostSampleRate() const override;
    void resendAllParameters() override;

    VarloAudioProcessor& processorRef;
    const std::vector<ParamRelays::ParamRelay> paramRelays;
    // Declared before the web view and the attachments, which listen to the
    // relays: they go first on destruction, the relays last.
    RelaySet relays;
    // Every value the page sends tells the host that what it saves has changed.
    PageEditWatch editWatch;
    std::unique_ptr<WebViewBrowser> webView;
    std::vector<std::unique_ptr<VarloWeb::WebSliderParameterAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<VarloWeb::WebToggleButtonParameterAttachment>> toggleAttachments;
    std::vector<std::unique_ptr<VarloWeb::WebComboBoxParameterAttachment>> comboAttachments;
    // Gone before the attachments and the web view, so no late page answer reaches them.
    PageFeed feed;
    StateRestoreNotice restoreNotice;

    /** Tells the feed when the page goes. */
    struct PageWatch : VarloWeb::WebViewLifetimeListener
    {
        explicit PageWatch (PageFeed& f) : feed (f) {}
        void webViewConstructed (VarloWeb::PageBridge&) override {}
        void webViewDestructed (VarloWeb::PageBridge&) override {}
        void webViewPageUnloaded (VarloWeb::PageBridge&) override { feed.pageUnloaded(); }
        PageFeed& feed;
    };
    PageWatch pageWatch { feed };
    EditorConstrainer constrainer { *this };
    VarloWeb::HostArea hostArea;
    std::unique_ptr<juce::PropertiesFile> settings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditorWebView)
};
