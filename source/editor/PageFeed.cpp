#include "editor/PageFeed.h"

#include "dsp/SpectrumTap.h"

#include <algorithm>
#include <cmath>

static_assert (SpectrumTap::kNumBins == SpectrumFrame::kAnalyserBins);

namespace
{
// The scripts answer -1, 0, 1 or a count; anything else converts as var
// does, with doubles kept inside int's range.
int answerAsInt (const juce::var& value)
{
    if (value.isDouble())
    {
        const auto d = static_cast<double> (value);
        return std::isfinite (d) ? static_cast<int> (juce::jlimit (-1.0e9, 1.0e9, d)) : 0;
    }

    return static_cast<int> (value);
}
} // namespace

PageFeed::PageFeed (Host& h, const SpectrumTap& tap)
    : host (h), analyser (tap), self (std::make_shared<PageFeed*> (this))
{
}

PageFeed::~PageFeed() = default;

void PageFeed::tick()
{
    if (pageReady)
        pushSpectrum();

    pushSampleRateIfChanged();
    pollReadyAndCounters();
}

void PageFeed::pageUnloaded()
{
    pageReady = false;
    healAttempts = 0;
}

void PageFeed::pushSpectrum()
{
    if (! host.hasPage())
        return;

    if (! analyser.hasFrame())
    {
        spectrumDb.fill (SpectrumFrame::kSilentLevelDb);
    }
    else
    {
        // The render thread waits on the tap's lock: it is held only for the copy.
        analyser.copyFrame (magnitudes.data());
        SpectrumFrame::reduceSpectrum (magnitudes.data(), analyser.getSampleRate(), spectrumDb);
    }

    host.evaluate (SpectrumFrame::spectrumScript (spectrumDb), {});
}

juce::String PageFeed::sampleRateScript (double sampleRate)
{
    return "if(window.__VarloSetSampleRate)window.__VarloSetSampleRate(" + juce::String (sampleRate) + ");";
}

void PageFeed::pushSampleRateIfChanged()
{
    if (! host.hasPage())
        return;

    const auto rate = host.hostSampleRate();

    // Not prepared yet; a non-finite rate would only be a script error.
    if (! (rate > 0.0) || ! std::isfinite (rate) || rate == lastSampleRate)
        return;

    lastSampleRate = rate;
    host.evaluate (sampleRateScript (rate), {});
}

void PageFeed::pollReadyAndCounters()
{
    if (! host.hasPage())
        return;

    if (! pageReady)
        host.evaluate (kReadyPollScript, whileAlive (&PageFeed::readyAnswered));

    if (pollTicks++ < kTicksPerCheck - 1)
        return;

    pollTicks = 0;
    host.evaluate (kReadyRecheckScript, whileAlive (&PageFeed::recheckAnswered));
    healBridgeIfNeeded();
}

void PageFeed::healBridgeIfNeeded()
{
    if (host.hasPage() && healAttempts < kMaxHealAttempts)
        host.evaluate (kHealPollScript, whileAlive (&PageFeed::healAnswered));
}

void PageFeed::readyAnswered (int value)
{
    if (value != 1 || pageReady)
        return;

    pageReady = true;
    // The page may have missed the rate sent before it could take it.
    lastSampleRate = -1.0;
    pushSampleRateIfChanged();
}

void PageFeed::recheckAnswered (int value)
{
    if (value != 0 || ! pageReady)
        return;

    pageReady = false;
    healAttempts = 0;
}

void PageFeed::healAnswered (int value)
{
    if (value < 0)
        return;

    if (value > 0)
    {
        healAttempts = kMaxHealAttempts;
        return;
    }

    // A late answer of an earlier poll must not resend beyond the limit.
    if (healAttempts >= kMaxHealAttempts)
        return;

    ++healAttempts;
    host.resendAllParameters();
}

PageFeed::Host::Answer PageFeed::whileAlive (void (PageFeed::*handler) (int))
{
    return [weak = std::weak_ptr<PageFeed*> (self), handler] (const juce::var* value) {
        const auto alive = weak.lock();

        if (alive == nullptr || value == nullptr)
            return;

        ((*alive)->*handler) (answerAsInt (*value));
    };
}
