/*
 * Binds the page's native calls to the processor, the preset folder and the link launcher, first
 * turning loosely typed page arguments into text and indices. Each handler calls its completion
 * once, before returning; the processor is reached through a raw pointer taken at registration.
 */
#include "editor/NativeFunctions.h"
#include "core/PluginProcessor.h"

#include <cmath>
#include <limits>

namespace NativeFunctions
{
namespace
{
using Args = juce::Array<juce::var>;
using Completion = VarloWeb::NativeFunctionCompletion;

// A missing argument reads as empty text instead of indexing past the array.
juce::String textArg (const Args& args, int index)
{
    return index < args.size() ? args.getReference (index).toString() : juce::String();
}

// NaN gives 0; other values truncate toward zero, then clamp, e.g. -3.7 gives -3 and 1e12 gives
// INT_MAX.
int saturate (double value)
{
    if (std::isnan (value))
        return 0;

    constexpr auto lowest = static_cast<double> (std::numeric_limits<int>::min());
    constexpr auto highest = static_cast<double> (std::numeric_limits<int>::max());
    return static_cast<int> (juce::jlimit (lowest, highest, std::trunc (value)));
}
} // namespace

int toIndex (const juce::var& value)
{
    // A bool counts as 0 or 1.
    if (value.isInt() || value.isBool())
        return static_cast<int> (value);

    if (value.isInt64() || value.isDouble())
        return saturate (static_cast<double> (value));

    if (value.isString())
    {
        // Leading whitespace, an optional sign and digits, as juce::String reads
        // an integer, but without overflowing on long digit runs.
        auto p = value.toString().getCharPointer();

        while (! p.isEmpty() && p.isWhitespace())
            ++p;

        const bool negative = *p == '-';

        if (*p == '-' || *p == '+')
            ++p;

        double magnitude = 0;

        // The 1e10 cap, already beyond int, keeps long digit runs finite; reading stops at the
        // first non-digit, so " -12abc" gives -12 and "abc" gives 0.
        for (; p.isDigit(); ++p)
            magnitude = std::min (magnitude * 10 + (*p - '0'), 1.0e10);

        return saturate (negative ? -magnitude : magnitude);
    }

    return 0;
}

VarloWeb::BrowserOptions withNativeFunctions (const VarloWeb::BrowserOptions& options,
                                              VarloAudioProcessor& processor,
                                              Services services)
{
    auto* owner = &processor;
    const auto folder = services.presetsDir;

    return options
        .withNativeFunction ("openExternalLink", [openLink = services.openLink] (const Args& args, Completion done) {
            const auto url = textArg (args, 0);
            // The launcher runs only for a link that passes isAllowed and only when one is set;
            // otherwise the page gets false.
            done (ExternalLinks::isAllowed (url) && openLink != nullptr && openLink (url));
        })
        .withNativeFunction ("listUserPresets", [folder] (const Args&, Completion done) {
            done (PresetStore::listUserPresets (folder));
        })
        .withNativeFunction ("getPresetSelection", [owner] (const Args&, Completion done) {
            const auto selection = owner->getPresetSelection();
            auto* object = new juce::DynamicObject();
            object->setProperty ("index", selection.index);
            object->setProperty ("name", selection.name);
            done (juce::var (object));
        })
        .withNativeFunction ("setPresetSelection", [owner] (const Args& args, Completion done) {
            // With no arguments the index is -1 and the name empty; the page always gets true.
            owner->setPresetSelection (args.isEmpty() ? -1 : toIndex (args.getReference (0)), textArg (args, 1));
            done (true);
        })
        .withNativeFunction ("saveUserPreset", [folder] (const Args& args, Completion done) {
            // Fewer than four arguments answer false without touching the preset folder.
            done (args.size() >= 4
                  && PresetStore::saveUserPreset (textArg (args, 0), textArg (args, 1), textArg (args, 2), textArg (args, 3), folder));
        })
        .withNativeFunction ("deleteUserPreset", [folder] (const Args& args, Completion done) {
            done (! args.isEmpty() && PresetStore::deleteUserPreset (textArg (args, 0), folder));
        });
}
} // namespace NativeFunctions
