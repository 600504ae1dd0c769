// Speed through a real host: loads the built VST3 and, when it is installed, the
// peer equaliser's LV2 (LSP Parametric Equalizer x16 Stereo) through JUCE's own
// plug-in hosting, gives both the same settings and runs them alternately on the
// calling thread. Pin it to one core (run-host-bench.sh does) so both see the
// same caches and clock.
//
// Each round renders the same stretch of stereo noise through one plug-in and
// then the other; the real-time factor of a round is seconds of audio per
// second of processing. Printed: the median, lowest and highest factor over
// the rounds for each plug-in, and the median of the per-round ratios.
//
//   varlo_host_bench [--rounds N] [--seconds S] [--only NAME] [--ours-only 1]
// (--ours-only leaves the peer out, for profiling ours alone.)
//   varlo_host_bench --checksum 1 [--vst3 BUNDLE]
// prints a checksum of our output for every comparison, in blocks of varied sizes,
// so two builds can be shown to sound bit for bit the same.
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <random>

namespace
{
constexpr double kRate = 48000.0; // unless a comparison names its own
constexpr int kBlock = 512;
const char* const kPeerUri = "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo";
const char* const kPeerFolder = "/usr/lib/lv2";

struct Setting
{
    const char* name;
    const char* text; // a number, or a choice's label
};

// The common load: three bells, a 24 dB/oct high pass at 30 Hz, a 24 dB/oct low pass at 18 kHz.
const std::vector<Setting> kOurLoad {
    { "band1_shape", "BELL" },
    { "band1_freq", "100" },
    { "band1_gain", "3" },
    { "band1_q", "1" },
    { "band2_shape", "BELL" },
    { "band2_freq", "1000" },
    { "band2_gain", "-4" },
    { "band2_q", "2" },
    { "band3_shape", "BELL" },
    { "band3_freq", "8000" },
    { "band3_gain", "2" },
    { "band3_q", "1" },
    { "hpf_on", "1" },
    { "hpf_freq", "30" },
    { "hpf_slope", "24" },
    { "lpf_on", "1" },
    { "lpf_freq", "18000" },
    { "lpf_slope", "24" },
    { "oversampling", "OFF" },
    { "type", "DIGITAL" },
};

// The same filters in the peer: its gains are linear, a high or low pass of slope
// "x2" is two second-order sections (24 dB/oct).
const std::vector<Setting> kPeerLoad {
    { "Filter type 0", "Hi-pass" },
    { "Filter slope 0", "x2" },
    { "Frequency 0", "30" },
    { "Quality factor 0", "0.707" },
    { "Filter type 1", "Bell" },
    { "Frequency 1", "100" },
    { "Gain 1", "1.41254" },
    { "Quality factor 1", "1" },
    { "Filter type 2", "Bell" },
    { "Frequency 2", "1000" },
    { "Gain 2", "0.63096" },
    { "Quality factor 2", "2" },
    { "Filter type 3", "Bell" },
    { "Frequency 3", "8000" },
    { "Gain 3", "1.25893" },
    { "Quality factor 3", "1" },
    { "Filter type 4", "Lo-pass" },
    { "Filter slope 4", "x2" },
    { "Frequency 4", "18000" },
    { "Quality factor 4", "0.707" },
    { "FFT analysis", "Off" },
};

struct Comparison
{
    const char* name;
    std::vector<Setting> ours; // on top of kOurLoad
    const char* peerMode = nullptr; // the peer's "Equalizer mode", or none for ours alone
    double rate = kRate;
};

const std::vector<Comparison> kComparisons {
    { "MINIMUM", { { "phase_mode", "MINIMUM" } }, "IIR" },
    { "LINEAR", { { "phase_mode", "LINEAR" } }, "FIR" },
    { "NATURAL", { { "phase_mode", "NATURAL" } } },
    { "MINIMUM+dynamics", { { "phase_mode", "MINIMUM" }, { "band1_dyn_on", "1" }, { "band1_dyn_thr", "-30" }, { "band1_dyn_rng", "-12" }, { "band2_dyn_on", "1" }, { "band2_dyn_thr", "-30" }, { "band2_dyn_rng", "-12" }, { "band3_dyn_on", "1" }, { "band3_dyn_thr", "-30" }, { "band3_dyn_rng", "-12" } } },
    { "MINIMUM+4x", { { "phase_mode", "MINIMUM" }, { "oversampling", "4x" } } },
    { "MINIMUM+8x", { { "phase_mode", "MINIMUM" }, { "oversampling", "8x" } } },
    { "MINIMUM+32x@96k", { { "phase_mode", "MINIMUM" }, { "oversampling", "32x" } }, nullptr, 96000.0 },
    // The oversampler runs only around the saturation here.
    { "LINEAR+4x", { { "phase_mode", "LINEAR" }, { "oversampling", "4x" } } },
    // The equaliser alone at the rates the oversampled rows run it at: what they
    // would cost with free oversampling (a factor here divided by the oversampling
    // factor is the host-rate equivalent).
    { "MINIMUM@192k", { { "phase_mode", "MINIMUM" } }, nullptr, 192000.0 },
    { "MINIMUM@384k", { { "phase_mode", "MINIMUM" } }, nullptr, 384000.0 },
    { "MINIMUM@3072k", { { "phase_mode", "MINIMUM" } }, nullptr, 3072000.0 },
};

// The format must have scanned the plug-in's folder already, as a host scans its plug-in path.
std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormat& format, const juce::String& identifier,
                                                 double rate = kRate)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, identifier);
    if (types.isEmpty())
        return {};
    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], rate, kBlock, error);
    if (instance == nullptr)
        std::fprintf (stderr, "could not load %s: %s\n", identifier.toRawUTF8(), error.toRawUTF8());
    return instance;
}

bool apply (juce::AudioPluginInstance& plugin, const std::vector<Setting>& settings)
{
    bool allFound = true;
    for (const auto& s : settings)
    {
        juce::AudioProcessorParameter* found = nullptr;
        for (auto* p : plugin.getParameters())
            if (p->getName (100) == s.name)
                found = p;
        if (found == nullptr)
        {
            std::fprintf (stderr, "%s has no parameter \"%s\"\n", plugin.getName().toRawUTF8(), s.name);
            allFound = false;
            continue;
        }
        found->setValueNotifyingHost (found->getValueForText (s.text));
    }
    return allFound;
}

struct Runner
{
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::MidiBuffer midi;
    std::vector<double> factors;
    double rate = kRate;

    void prepare()
    {
        plugin->setPlayConfigDetails (2, 2, rate, kBlock);
        plugin->prepareToPlay (rate, kBlock);
    }

    // Renders the noise once; returns the seconds spent inside processBlock.
    double render (const juce::AudioBuffer<float>& noise)
    {
        using Clock = std::chrono::steady_clock;
        Clock::duration spent {};
        for (int offset = 0; offset + kBlock <= noise.getNumSamples(); offset += kBlock)
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, noise, c, offset, kBlock);
            const auto start = Clock::now();
            plugin->processBlock (buffer, midi);
            spent += Clock::now() - start;
        }
        return std::chrono::duration<double> (spent).count();
    }
};

// The gain in dB a plug-in applies to a steady sine, once its latency and fades have passed.
double sineGainDb (Runner& runner, double freq)
{
    juce::AudioBuffer<float> sine (2, 48 * kBlock);
    for (int i = 0; i < sine.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            sine.setSample (c, i, 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * freq * i / runner.rate));
    double in = 0.0, out = 0.0;
    for (int pass = 0; pass < 3; ++pass)
        for (int offset = 0; offset < sine.getNumSamples(); offset += kBlock)
        {
            for (int c = 0; c < 2; ++c)
                runner.buffer.copyFrom (c, 0, sine, c, offset, kBlock);
            runner.plugin->processBlock (runner.buffer, runner.midi);
            if (pass == 2)
                for (int c = 0; c < 2; ++c)
                {
                    in += std::pow (sine.getRMSLevel (c, offset, kBlock), 2.0);
                    out += std::pow (runner.buffer.getRMSLevel (c, 0, kBlock), 2.0);
                }
        }
    return 10.0 * std::log10 (out / in);
}

// FNV-1a over the output samples' bits, rendered in blocks of varied sizes.
uint64_t outputChecksum (Runner& runner, const juce::AudioBuffer<float>& noise)
{
    // The noise, then silence long enough for every filter's tail to die away to
    // the flushed states.
    juce::AudioBuffer<float> input (2, noise.getNumSamples() + (int) kRate);
    input.clear();
    for (int c = 0; c < 2; ++c)
        input.copyFrom (c, 0, noise, c, 0, noise.getNumSamples());
    const int sizes[] = { 512, 37, 480, 1, 256, 511 };
    uint64_t hash = 1469598103934665603ull;
    juce::AudioBuffer<float> block (2, kBlock);
    int offset = 0;
    for (int k = 0; offset < input.getNumSamples(); ++k)
    {
        const int n = std::min (sizes[k % 6], input.getNumSamples() - offset);
        block.setSize (2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, input, c, offset, n);
        // Bypass and delta come and go on the way, so the output stage leaves its
        // settled path and comes back.
        if (k == 100 || k == 200)
            apply (*runner.plugin, { { "bypass", k == 100 ? "1" : "0" } });
        if (k == 300 || k == 400)
            apply (*runner.plugin, { { "delta", k == 300 ? "1" : "0" } });
        runner.plugin->processBlock (block, runner.midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
            {
                uint32_t bits;
                const float v = block.getSample (c, i);
                std::memcpy (&bits, &v, sizeof bits);
                hash = (hash ^ bits) * 1099511628211ull;
            }
        offset += n;
    }
    return hash;
}

double median (std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 == 1 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

void printFactors (const char* who, const std::vector<double>& f)
{
    std::printf ("  %-22s median %7.1fx  (low %7.1fx, high %7.1fx)\n", who, median (f),
                 *std::min_element (f.begin(), f.end()), *std::max_element (f.begin(), f.end()));
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    int rounds = 15;
    double seconds = 4.0;
    juce::String only;
    bool oursOnly = false, checksum = false;
    juce::String bundlePath (VARLO_VST3_BUNDLE);
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String key (argv[i]), value (argv[i + 1]);
        if (key == "--rounds")
            rounds = std::max (1, value.getIntValue());
        else if (key == "--seconds")
            seconds = std::max (0.1, value.getDoubleValue());
        else if (key == "--only")
            only = value;
        else if (key == "--ours-only")
            oursOnly = value.getIntValue() != 0;
        else if (key == "--checksum")
            checksum = oursOnly = value.getIntValue() != 0;
        else if (key == "--vst3")
            bundlePath = value;
    }

    const int blocks = (int) std::ceil (seconds * kRate / kBlock);
    juce::AudioBuffer<float> noise (2, blocks * kBlock);
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (c, i, dist (rng));

    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;
    const juce::File ourBundle (bundlePath);
    const bool peerInstalled = ! oursOnly && juce::File (kPeerFolder).getChildFile ("lsp-plugins.lv2").isDirectory();
    vst3.searchPathsForPlugins (juce::FileSearchPath (ourBundle.getParentDirectory().getFullPathName()), false, false);
    if (peerInstalled)
        lv2.searchPathsForPlugins (juce::FileSearchPath (kPeerFolder), false, false);
    else if (! oursOnly)
        std::printf ("The peer (Debian package lsp-plugins-lv2) is not installed: ours alone.\n");

    std::printf ("%d rounds of %d samples of stereo noise (%.1f s at %.0f Hz, or at the rate a row names), %d-sample blocks\n",
                 rounds, noise.getNumSamples(), noise.getNumSamples() / kRate, kRate, kBlock);
    for (const auto& comparison : kComparisons)
    {
        if (only.isNotEmpty() && only != comparison.name)
            continue;

        Runner ours, peer;
        ours.rate = comparison.rate;
        ours.plugin = load (vst3, ourBundle.getFullPathName(), comparison.rate);
        if (ours.plugin == nullptr)
        {
            std::fprintf (stderr, "could not load %s\n", ourBundle.getFullPathName().toRawUTF8());
            return 1;
        }
        if (! apply (*ours.plugin, kOurLoad) || ! apply (*ours.plugin, comparison.ours))
            return 1;
        ours.prepare();

        const bool withPeer = peerInstalled && comparison.peerMode != nullptr;
        if (withPeer)
        {
            // JUCE's LV2 host sets every port afresh in prepareToPlay: settings go in after it.
            peer.plugin = load (lv2, kPeerUri);
            if (peer.plugin == nullptr)
                return 1;
            peer.prepare();
            if (! apply (*peer.plugin, kPeerLoad) || ! apply (*peer.plugin, { { "Equalizer mode", comparison.peerMode } }))
                return 1;
        }

        if (checksum)
        {
            std::printf ("%-18s %016llx\n", comparison.name, (unsigned long long) outputChecksum (ours, noise));
            continue;
        }

        // Both apply the same filters: the gain at the bells and in the pass band.
        std::printf ("%s\n", comparison.name);
        const double audioSeconds = noise.getNumSamples() / comparison.rate;
        for (double freq : { 100.0, 1000.0, 3000.0 })
        {
            std::printf ("  gain at %5.0f Hz: ours %+6.2f dB", freq, sineGainDb (ours, freq));
            if (withPeer)
                std::printf (", peer %+6.2f dB", sineGainDb (peer, freq));
            std::printf ("\n");
        }

        // Warm up: fades, switches and FIR designs settle; caches fill.
        for (int i = 0; i < 2; ++i)
        {
            ours.render (noise);
            if (withPeer)
                peer.render (noise);
        }
        std::vector<double> ratios;
        for (int r = 0; r < rounds; ++r)
        {
            ours.factors.push_back (audioSeconds / ours.render (noise));
            if (withPeer)
            {
                peer.factors.push_back (audioSeconds / peer.render (noise));
                ratios.push_back (ours.factors.back() / peer.factors.back());
            }
        }

        printFactors ("ours (VST3)", ours.factors);
        if (withPeer)
        {
            printFactors ((juce::String ("peer (LV2, ") + comparison.peerMode + ")").toRawUTF8(), peer.factors);
            std::printf ("  ratio ours/peer        median %7.2f\n", median (ratios));
        }
        std::fflush (stdout);

        ours.plugin->releaseResources();
        if (withPeer)
            peer.plugin->releaseResources();
    }
    return 0;
}
