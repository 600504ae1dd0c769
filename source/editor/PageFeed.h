#pragma once

#include "editor/SpectrumFrame.h"

#include <array>
#include <functional>
#include <memory>

class EqDsp;

/** What the editor's timer tells the page and asks it, tick by tick: spectrum
    frames while the page is ready, the host sample rate when the page becomes
    ready and whenever it changes, the ready poll, and once every 30 ticks the
    ready re-check and the relay heal. It talks to the page only through its
    Host, so tests drive it with a fake page. Everything runs on the message thread. */
class PageFeed
{
public:
    /** The page's side as the feed sees it. */
    struct Host
    {
        virtual ~Host() = default;

        /** Answer of one evaluation: the value, or nullptr when it failed. */
        using Answer = std::function<void (const juce::var* value)>;

        /** False while there is no web view to talk to. */
        virtual bool hasPage() const = 0;
        /** Runs a script in the page; `answer` (may be empty) is called later, at most once. */
        virtual void evaluate (const juce::String& script, Answer answer) = 0;
        /** The rate the processor was last prepared with; 0 before that. */
        virtual double hostSampleRate() const = 0;
        /** Every parameter attachment sends its current value to its relay again. */
        virtual void resendAllParameters() = 0;
    };

    static constexpr int kTicksPerCheck = 30;
    static constexpr int kMaxHealAttempts = 60;

    static constexpr const char* kReadyPollScript = "window.__VarloWebView&&window.__VarloWebView.ready?1:0";
    static constexpr const char* kReadyRecheckScript = "window.__VarloWebView?(window.__VarloWebView.ready?1:0):-1";
    static constexpr const char* kHealPollScript = "window.__VarloRelaysInitialised?window.__VarloRelaysInitialised():-1";

    PageFeed (Host& host, EqDsp& analyser);
    ~PageFeed();

    /** One timer tick. */
    void tick();

    /** The page went (a reload, a helper that quit, a page unloaded while the
        editor is hidden): nothing more is sent to it until a page reports ready
        again, which then gets the sample rate and, if it needs them, the values. */
    void pageUnloaded();

    void pushSpectrum();
    void pushSampleRateIfChanged();
    void pollReadyAndCounters();
    void healBridgeIfNeeded();

    static juce::String sampleRateScript (double sampleRate);

    bool isPageReady() const noexcept { return pageReady; }
    int getHealAttempts() const noexcept { return healAttempts; }
    const SpectrumFrame::SpectrumLevels& getLastSpectrum() const noexcept { return spectrumDb; }

private:
    void readyAnswered (int value);
    void recheckAnswered (int value);
    void healAnswered (int value);

    /** An answer handler that does nothing once this feed is gone: answers can
        arrive after the editor has closed. */
    Host::Answer whileAlive (void (PageFeed::*handler) (int));

    Host& host;
    EqDsp& analyser;
    SpectrumFrame::SpectrumLevels spectrumDb {};
    std::array<float, SpectrumFrame::kAnalyserBins> magnitudes {};
    bool pageReady = false;
    double lastSampleRate = -1.0;
    int pollTicks = 0;
    int healAttempts = 0;
    std::shared_ptr<PageFeed*> self;

    JUCE_DECLARE_NON_COPYABLE (PageFeed)
};
