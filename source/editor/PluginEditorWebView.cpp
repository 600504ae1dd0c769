#include "editor/PluginEditorWebView.h"

#include "core/EditorFactory.h"
#include "core/PluginProcessor.h"
#include "editor/EditorScreen.h"
#include "editor/EditorSize.h"
#include "editor/NativeFunctions.h"
#include "editor/PageResources.h"
#include "webview/SpareHelper.h"

using VarloWeb::WebBrowserComponent;

namespace
{
constexpr int kTimerIntervalMs = 33;
const juce::Colour kBackground { 0xff040504 };
} // namespace

//==============================================================================
void PluginEditorWebView::RelaySet::add (const ParamRelays::ParamRelay& row)
{
    switch (row.kind)
    {
        case ParamRelays::RelayKind::slider:
            sliders.push_back (std::make_unique<VarloWeb::WebSliderRelay> (row.paramId));
            sliderByName[row.paramId] = sliders.back().get();
            break;

        case ParamRelays::RelayKind::toggle:
            toggles.push_back (std::make_unique<VarloWeb::WebToggleButtonRelay> (row.paramId));
            toggleByName[row.paramId] = toggles.back().get();
            break;

        case ParamRelays::RelayKind::comboBox:
            combos.push_back (std::make_unique<VarloWeb::WebComboBoxRelay> (row.paramId));
            comboByName[row.paramId] = combos.back().get();
            break;
    }
}

//==============================================================================
PluginEditorWebView::WebViewBrowser::~WebViewBrowser() = default;

bool PluginEditorWebView::WebViewBrowser::isAllowedNavigation (const juce::String& url)
{
    return url == getResourceProviderRoot();
}

bool PluginEditorWebView::WebViewBrowser::pageAboutToLoad (const juce::String& newURL)
{
    return isAllowedNavigation (newURL);
}

//==============================================================================
PluginEditorWebView::PluginEditorWebView (VarloAudioProcessor& p)
    : AudioProcessorEditor (p),
      processorRef (p),
      paramRelays (ParamRelays::relayTable()),
      editWatch ([&p] { p.noteEditedState(); }),
      feed (*this, p.eq.spectrumTap()),
      restoreNotice (p.getStateRestoreCount())
{
    for (const auto& row : paramRelays)
        relays.add (row);

    // Making an attachment sends the parameter's state to its relay at once;
    // without a web view yet, the page asks again when it loads.
    for (const auto& row : paramRelays)
    {
        auto* parameter = processorRef.apvts.getParameter (row.paramId);

        if (parameter == nullptr)
            continue;

        switch (row.kind)
        {
            case ParamRelays::RelayKind::slider:
                sliderAttachments.push_back (std::make_unique<VarloWeb::WebSliderParameterAttachment> (
                    *parameter, *relays.sliderByName.at (row.paramId)));
                break;
            case ParamRelays::RelayKind::toggle:
                toggleAttachments.push_back (std::make_unique<VarloWeb::WebToggleButtonParameterAttachment> (
                    *parameter, *relays.toggleByName.at (row.paramId)));
                break;
            case ParamRelays::RelayKind::comboBox:
                comboAttachments.push_back (std::make_unique<VarloWeb::WebComboBoxParameterAttachment> (
                    *parameter, *relays.comboByName.at (row.paramId)));
                break;
        }
    }

    for (auto& relay : relays.sliders)
        editWatch.watch (*relay);
    for (auto& relay : relays.toggles)
        editWatch.watch (*relay);
    for (auto& relay : relays.combos)
        editWatch.watch (*relay);

    settings = EditorSettings::open (getEditorSettingsFile());
    // A size saved on a larger screen would put the host's window partly off
    // this one, and hosts do not let a window shrink below what the editor asked.
    const auto size = EditorSettings::openingSize (EditorSettings::readStoredSize (*settings),
                                                   EditorSettings::workAreaForNewEditor());
    // Writes the chosen size back: a size that differs from the stored one is
    // saved 3 s later or when the editor closes.
    setSize (size.width, size.height);

    createWebView();

    setConstrainer (&constrainer);
    setResizable (true, false);

    // Last, so no tick runs before the web view exists.
    startTimer (kTimerIntervalMs);
}

PluginEditorWebView::~PluginEditorWebView()
{
    stopTimer();

    // A resize less than 3 s before closing must not be lost.
    if (settings != nullptr && settings->needsToBeSaved())
        settings->saveIfNeeded();
}

juce::File PluginEditorWebView::getEditorSettingsFile()
{
    return EditorSettings::file();
}

void PluginEditorWebView::createWebView()
{
    auto options = WebBrowserComponent::Options {}.withNativeIntegrationEnabled();

    for (auto& relay : relays.sliders)
        options = options.withOptionsFrom (*relay);
    for (auto& relay : relays.toggles)
        options = options.withOptionsFrom (*relay);
    for (auto& relay : relays.combos)
        options = options.withOptionsFrom (*relay);

    options = NativeFunctions::withNativeFunctions (options, processorRef)
                  .withThreadSafeResourceProvider (PageResources::provide)
                  .withWebViewLifetimeListener (&pageWatch);

    webView = std::make_unique<WebViewBrowser> (options);
    addAndMakeVisible (*webView);
    webView->setBounds (getLocalBounds());
    webView->goToURL (WebBrowserComponent::getResourceProviderRoot());
}

void PluginEditorWebView::paint (juce::Graphics& g)
{
    g.fillAll (kBackground);
}

void PluginEditorWebView::resized()
{
    if (webView != nullptr)
        webView->setBounds (getLocalBounds());

    // The host's area may have any shape; what is kept is a size of the page's
    // own shape that fits in it and on the screen, so the next editor opens whole.
    if (settings != nullptr)
    {
        const auto size = EditorSettings::sizeToSave ({ getWidth(), getHeight() }, EditorSettings::workAreaAround (*this));
        settings->setValue (EditorSettings::kWidthKey, size.width);
        settings->setValue (EditorSettings::kHeightKey, size.height);
    }
}

void PluginEditorWebView::timerCallback()
{
    fillHostArea();
    feed.tick();
    tellPageOfStateRestore();
}

void PluginEditorWebView::fillHostArea()
{
    // An LV2 host sizes the widget the editor's window sits in, and resizes that
    // window to it only when the widget changes size while it shows: an editor
    // made or shown again in a widget the host had already sized (a window
    // reopened at the size it was left at) would keep its own size beside the
    // host's background until the next resize.
    if (processorRef.wrapperType != juce::AudioProcessor::wrapperType_LV2)
        return;

    auto* window = getTopLevelComponent();

    if (window == this)
        return;

    const auto area = hostArea.sizeAround (*window);

    // Placed as the host would: its wrapper gives the editor the whole area.
    if (area.has_value() && area->getWidth() > 1 && area->getHeight() > 1
        && (area->getWidth() != window->getWidth() || area->getHeight() != window->getHeight()))
        window->setBounds (*area);
}

void PluginEditorWebView::tellPageOfStateRestore()
{
    if (! restoreNotice.shouldTell (processorRef.getStateRestoreCount(), feed.isPageReady()))
        return;

    // A restore on a host thread has queued the attachments' updates of the
    // restored values before it counted; queued behind them, the notice reaches
    // the page after the values.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<PluginEditorWebView> (this)] {
        if (safe != nullptr)
            safe->evaluate (StateRestoreNotice::kScript, {});
    });
}

void PluginEditorWebView::evaluate (const juce::String& script, Answer answer)
{
    if (webView == nullptr)
        return;

    if (answer == nullptr)
    {
        webView->evaluateJavascript (script);
        return;
    }

    // The feed guards its own answers; the web view drops them if it goes first.
    webView->evaluateJavascript (script, [answer = std::move (answer)] (WebBrowserComponent::EvaluationResult result) {
        answer (result.getResult());
    });
}

double PluginEditorWebView::hostSampleRate() const
{
    return processorRef.getSampleRate();
}

void PluginEditorWebView::resendAllParameters()
{
    for (auto& attachment : sliderAttachments)
        attachment->sendInitialUpdate();
    for (auto& attachment : toggleAttachments)
        attachment->sendInitialUpdate();
    for (auto& attachment : comboAttachments)
        attachment->sendInitialUpdate();
}

juce::AudioProcessorEditor* createVarloEditor (VarloAudioProcessor& processor)
{
    return new PluginEditorWebView (processor);
}

void prepareEditorSpares()
{
    // Warmed up at the size the next editor opens at, as the editor reckons it.
    VarloWeb::SpareHelper::setWarmUpPage (WebBrowserComponent::getResourceProviderRoot(), PageResources::provide, [] {
        const auto size = EditorSettings::openingSize (EditorSettings::readStoredSize (EditorSettings::file()),
                                                       EditorSettings::workAreaForNewEditor());
        return juce::Point<int> (size.width, size.height);
    });
}
