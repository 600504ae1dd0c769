#include "core/PluginProcessor.h"
#include "dsp/SpectrumTap.h"
#include "editor/PageFeed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <deque>
#include <thread>

using namespace SpectrumFrame;

namespace
{
/** The page as the feed sees it: scripts are recorded, answers given by the test. */
struct FakePage : PageFeed::Host
{
    struct Evaluation
    {
        juce::String script;
        Answer answer;
    };

    bool hasPage() const override { return pagePresent; }
    void evaluate (const juce::String& script, Answer answer) override { sent.push_back ({ script, std::move (answer) }); }
    double hostSampleRate() const override { return rate; }
    void resendAllParameters() override { ++resends; }

    /** Answers every waiting evaluation of `script` with `value` (nullptr: an error). */
    int answer (const juce::String& script, const juce::var* value)
    {
        int answered = 0;
        std::deque<Evaluation> keep;
        auto waiting = std::move (sent);
        sent.clear();
        for (auto& e : waiting)
        {
            if (e.script == script && e.answer)
            {
                ++answered;
                e.answer (value);
            }
            else
            {
                keep.push_back (std::move (e));
            }
        }
        for (auto& e : sent)
            keep.push_back (std::move (e));
        sent = std::move (keep);
        return answered;
    }

    int answer (const juce::String& script, int value)
    {
        const juce::var v (value);
        return answer (script, &v);
    }

    int count (const juce::String& prefix) const
    {
        int n = 0;
        for (const auto& e : sent)
            n += e.script.startsWith (prefix) ? 1 : 0;
        return n;
    }

    juce::StringArray take (const juce::String& prefix)
    {
        juce::StringArray out;
        std::deque<Evaluation> keep;
        for (auto& e : sent)
        {
            if (e.script.startsWith (prefix))
                out.add (e.script);
            else
                keep.push_back (std::move (e));
        }
        sent = std::move (keep);
        return out;
    }

    bool pagePresent = true;
    double rate = 44100.0;
    int resends = 0;
    std::deque<Evaluation> sent;
};

const juce::String spectrumPrefix = "if(window.__VarloSetSpectrum)";
const juce::String ratePrefix = "if(window.__VarloSetSampleRate)";

struct PageFeedTest : ::testing::Test
{
    FakePage page;
    SpectrumTap tap;
    std::unique_ptr<PageFeed> feed = std::make_unique<PageFeed> (page, tap);

    void ticks (int n)
    {
        for (int i = 0; i < n; ++i)
            feed->tick();
    }

    /** Ticks to the next 30-tick check and answers its heal poll with `value`. */
    int healCycle (int value)
    {
        page.sent.clear();
        ticks (PageFeed::kTicksPerCheck);
        return page.answer (PageFeed::kHealPollScript, value);
    }

    void makeReady()
    {
        feed->tick();
        page.answer (PageFeed::kReadyPollScript, 1);
        ASSERT_TRUE (feed->isPageReady());
        page.sent.clear();
    }
};
} // namespace

TEST_F (PageFeedTest, ReadyPollAndSampleRate)
{
    // First tick: the rate goes out at once (the page may not take it yet) and
    // the ready poll runs; no spectrum before the page is ready.
    feed->tick();
    EXPECT_EQ (page.take (ratePrefix), juce::StringArray ("if(window.__VarloSetSampleRate)window.__VarloSetSampleRate(44100);"));
    EXPECT_EQ (page.count (PageFeed::kReadyPollScript), 1);
    EXPECT_EQ (page.count (spectrumPrefix), 0);

    // A poll on every tick while not ready, even with earlier ones unanswered;
    // the unchanged rate is not sent again.
    ticks (3);
    EXPECT_EQ (page.count (PageFeed::kReadyPollScript), 4);
    EXPECT_EQ (page.count (ratePrefix), 0);

    // Answers of 0, errors and odd values change nothing.
    page.answer (PageFeed::kReadyPollScript, 0);
    page.answer (PageFeed::kReadyPollScript, nullptr);
    EXPECT_FALSE (feed->isPageReady());
    feed->tick();
    page.answer (PageFeed::kReadyPollScript, 2);
    EXPECT_FALSE (feed->isPageReady());

    // Ready: the same rate is sent again at once, then spectrum frames on every tick.
    feed->tick();
    page.answer (PageFeed::kReadyPollScript, 1);
    EXPECT_TRUE (feed->isPageReady());
    EXPECT_EQ (page.take (ratePrefix).size(), 1);

    page.sent.clear();
    ticks (2);
    EXPECT_EQ (page.count (PageFeed::kReadyPollScript), 0);
    auto frames = page.take (spectrumPrefix);
    ASSERT_EQ (frames.size(), 2);
    juce::StringArray silent;
    for (int i = 0; i < kSpectrumLevels; ++i)
        silent.add ("-120.0");
    EXPECT_EQ (frames[0], spectrumPrefix + "window.__VarloSetSpectrum([" + silent.joinIntoString (",") + "]);");

    // The host changes the rate: the next tick sends it; an unprepared host (0) sends nothing.
    page.rate = 96000.0;
    feed->tick();
    EXPECT_EQ (page.take (ratePrefix), juce::StringArray ("if(window.__VarloSetSampleRate)window.__VarloSetSampleRate(96000);"));
    page.rate = 0.0;
    ticks (2);
    EXPECT_EQ (page.count (ratePrefix), 0);
    page.rate = 96000.0;
    feed->tick();
    EXPECT_EQ (page.count (ratePrefix), 0) << "96000 is still the last rate sent";
}

TEST_F (PageFeedTest, UnpreparedHostGetsTheRateOnlyOnceItIsPrepared)
{
    page.rate = 0.0;
    makeReady();
    ticks (3);
    EXPECT_EQ (page.count (ratePrefix), 0);
    page.rate = 48000.0;
    feed->tick();
    EXPECT_EQ (page.take (ratePrefix), juce::StringArray ("if(window.__VarloSetSampleRate)window.__VarloSetSampleRate(48000);"));
}

TEST_F (PageFeedTest, ThirtyTickCadence)
{
    for (int cycle = 0; cycle < 3; ++cycle)
    {
        page.sent.clear();
        ticks (PageFeed::kTicksPerCheck - 1);
        EXPECT_EQ (page.count (PageFeed::kReadyRecheckScript), 0) << cycle;
        EXPECT_EQ (page.count (PageFeed::kHealPollScript), 0) << cycle;
        feed->tick();
        EXPECT_EQ (page.count (PageFeed::kReadyRecheckScript), 1) << cycle;
        EXPECT_EQ (page.count (PageFeed::kHealPollScript), 1) << cycle;
    }
}

TEST_F (PageFeedTest, HealResendsThreeTimesThenStops)
{
    makeReady();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (healCycle (0), 1);
    EXPECT_EQ (page.resends, 3);

    EXPECT_EQ (healCycle (56), 1);
    EXPECT_EQ (page.resends, 3);
    EXPECT_EQ (feed->getHealAttempts(), PageFeed::kMaxHealAttempts);

    EXPECT_EQ (healCycle (0), 0) << "no heal poll once done";
    EXPECT_EQ (page.resends, 3);
}

TEST_F (PageFeedTest, HealGivesUpAfterSixtyResends)
{
    for (int i = 0; i < 100; ++i)
        healCycle (0);
    EXPECT_EQ (page.resends, 60);
    EXPECT_EQ (healCycle (0), 0);
}

TEST_F (PageFeedTest, HealCountsOfFiveAndMinusOne)
{
    // -1: the page has not defined its count yet; polling goes on, nothing is resent.
    EXPECT_EQ (healCycle (-1), 1);
    EXPECT_EQ (healCycle (-1), 1);
    EXPECT_EQ (page.resends, 0);
    // An error changes nothing either.
    page.sent.clear();
    ticks (PageFeed::kTicksPerCheck);
    EXPECT_EQ (page.answer (PageFeed::kHealPollScript, nullptr), 1);
    EXPECT_EQ (page.resends, 0);

    // 5: some relays hold values; nothing is resent and the heal is done.
    EXPECT_EQ (healCycle (5), 1);
    EXPECT_EQ (page.resends, 0);
    EXPECT_EQ (healCycle (0), 0);
}

TEST_F (PageFeedTest, LateHealAnswersNeverExceedTheLimit)
{
    // A page that answers nothing for a while, then all of its answers at once.
    for (int i = 0; i < 59; ++i)
        healCycle (0);
    ASSERT_EQ (page.resends, 59);
    page.sent.clear();
    ticks (PageFeed::kTicksPerCheck);
    feed->healBridgeIfNeeded();
    feed->healBridgeIfNeeded();
    EXPECT_EQ (page.answer (PageFeed::kHealPollScript, 0), 3);
    EXPECT_EQ (page.resends, 60);
}

TEST_F (PageFeedTest, RecheckNoticesAPageThatIsNoLongerReady)
{
    makeReady();
    healCycle (5);
    ASSERT_EQ (feed->getHealAttempts(), PageFeed::kMaxHealAttempts);

    // -1 (no status object) and 1 change nothing.
    page.answer (PageFeed::kReadyRecheckScript, -1);
    page.answer (PageFeed::kReadyRecheckScript, 1);
    EXPECT_TRUE (feed->isPageReady());

    page.sent.clear();
    ticks (PageFeed::kTicksPerCheck);
    EXPECT_EQ (page.answer (PageFeed::kReadyRecheckScript, 0), 1);
    EXPECT_FALSE (feed->isPageReady());
    EXPECT_EQ (feed->getHealAttempts(), 0);

    // Spectrum pushes stop, the ready poll resumes on every tick, the heal starts over.
    page.sent.clear();
    ticks (2);
    EXPECT_EQ (page.count (spectrumPrefix), 0);
    EXPECT_EQ (page.count (PageFeed::kReadyPollScript), 2);
    EXPECT_EQ (healCycle (0), 1);
    EXPECT_EQ (page.resends, 1);

    // Ready again: the rate is sent again though unchanged.
    page.sent.clear();
    feed->tick();
    page.answer (PageFeed::kReadyPollScript, 1);
    EXPECT_EQ (page.count (ratePrefix), 1);
}

TEST_F (PageFeedTest, SpectrumFromTheAnalyserFrame)
{
    makeReady();
    tap.setSampleRate (48000.0);
    std::array<float, SpectrumTap::kNumBins> frame {};
    frame[1] = 512.0f; // level 0 reads bin 1 alone at 48 kHz
    frame[800] = 2048.0f; // inside level 55's window
    frame[30] = std::numeric_limits<float>::quiet_NaN();
    tap.publishFrame (frame.data());

    // The latest frame goes out on every tick until a newer one replaces it.
    ticks (2);
    const auto frames = page.take (spectrumPrefix);
    ASSERT_EQ (frames.size(), 2);
    EXPECT_EQ (frames[0], frames[1]);

    SpectrumLevels expected;
    reduceSpectrum (frame.data(), 48000.0, expected);
    EXPECT_EQ (frames[0], spectrumScript (expected));
    EXPECT_EQ (feed->getLastSpectrum(), expected);
    EXPECT_EQ (expected[0], 0.0f);
    EXPECT_EQ (expected[55], 12.0f);
    EXPECT_FALSE (frames[0].containsIgnoreCase ("nan"));
}

TEST_F (PageFeedTest, WithoutAWebViewNothingIsEvaluated)
{
    page.pagePresent = false;
    ticks (PageFeed::kTicksPerCheck * 2);
    feed->pushSpectrum();
    feed->healBridgeIfNeeded();
    EXPECT_TRUE (page.sent.empty());
}

TEST_F (PageFeedTest, APageUnloadedWhileHiddenGetsNothingAndStartsOverWhenShown)
{
    makeReady();
    ticks (2);
    ASSERT_EQ (page.take (spectrumPrefix).size(), 2);

    // Hidden: the page goes, and no script is run for it however long.
    page.pagePresent = false;
    feed->pageUnloaded();
    EXPECT_FALSE (feed->isPageReady());
    page.sent.clear();
    ticks (PageFeed::kTicksPerCheck * 3);
    EXPECT_TRUE (page.sent.empty());

    // Shown again: a fresh page is polled until ready, and then gets the
    // unchanged rate again and the spectrum.
    page.pagePresent = true;
    feed->tick();
    EXPECT_EQ (page.count (spectrumPrefix), 0);
    EXPECT_EQ (page.answer (PageFeed::kReadyPollScript, 1), 1);
    EXPECT_TRUE (feed->isPageReady());
    EXPECT_EQ (page.take (ratePrefix).size(), 1);
    page.sent.clear();
    feed->tick();
    EXPECT_EQ (page.count (spectrumPrefix), 1);
}

TEST_F (PageFeedTest, AnswersAfterTheFeedIsGoneReachNothing)
{
    ticks (PageFeed::kTicksPerCheck);
    ASSERT_GT (page.count (PageFeed::kReadyPollScript), 0);
    ASSERT_EQ (page.count (PageFeed::kHealPollScript), 1);

    page.take (ratePrefix);
    feed.reset();
    page.answer (PageFeed::kReadyPollScript, 1);
    page.answer (PageFeed::kReadyRecheckScript, 0);
    page.answer (PageFeed::kHealPollScript, 0);
    EXPECT_EQ (page.resends, 0);
    EXPECT_EQ (page.count (ratePrefix), 0) << "a late ready answer sent nothing";
}

TEST (PageFeedWithAudio, FramesStayWholeWhileTheRenderThreadWrites)
{
    VarloAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 256);
    processor.prepareToPlay (48000.0, 256);

    FakePage page;
    PageFeed feed (page, processor.eq.spectrumTap());
    feed.tick();
    page.answer (PageFeed::kReadyPollScript, 1);
    ASSERT_TRUE (feed.isPageReady());

    // The host's render thread feeds a 1 kHz tone while the editor's timer reads frames.
    std::atomic<bool> stop { false };
    std::thread render ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        int n = 0;
        while (! stop.load())
        {
            for (int i = 0; i < 256; ++i, ++n)
            {
                const auto x = 0.5f * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * n / 48000.0));
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }
            processor.processBlock (buffer, midi);
        }
    });

    juce::StringArray frames;
    for (int tick = 0; tick < 400 && frames.size() < 100; ++tick)
    {
        feed.pushSpectrum();
        frames.addArray (page.take (spectrumPrefix));
        juce::Thread::sleep (1);
    }
    stop = true;
    render.join();

    const juce::String head = "if(window.__VarloSetSpectrum)window.__VarloSetSpectrum([";
    const int toneLevel = 31; // 20 * 1000^(31/55) = 978 Hz
    float loudest = -120.0f;

    for (const auto& frame : frames)
    {
        ASSERT_TRUE (frame.startsWith (head) && frame.endsWith ("]);")) << frame;
        const auto values = juce::JSON::parse ("[" + frame.substring (head.length(), frame.length() - 3) + "]");
        ASSERT_TRUE (values.isArray()) << frame;
        ASSERT_EQ (values.size(), kSpectrumLevels) << frame;
        for (const auto& v : *values.getArray())
        {
            ASSERT_TRUE (v.isDouble() || v.isInt()) << frame;
            EXPECT_GE (static_cast<double> (v), -120.0);
            EXPECT_LE (static_cast<double> (v), 12.0);
        }
        loudest = std::max (loudest, static_cast<float> (static_cast<double> (values[toneLevel])));
    }

    EXPECT_GT (frames.size(), 10);
    EXPECT_GT (loudest, -30.0f) << "the tone shows near 1 kHz";
}
