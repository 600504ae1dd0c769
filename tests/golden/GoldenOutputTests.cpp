// The plug-in's output, byte for byte, against the committed fixture: a guard for
// changes that must not change the audio. After an intended change of the output,
// rewrite the fixture with npm run update:golden-output (after a build).
#include <gtest/gtest.h>

#include "GoldenFixture.h"
#include "GoldenPath.h"

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

using namespace VarloTest;

namespace
{
// The whole file is read as bytes and handed to parseFixture; the tests turn an empty result into
// a failed assertion.
std::optional<GoldenFixture> loadFixture()
{
    std::ifstream file (VARLO_GOLDEN_FIXTURE, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return parseFixture (text.str());
}

// Gives "avx=yes avx2=no ..." with a space only between entries, in the fixture's own order.
std::string describe (const std::vector<std::pair<std::string, bool>>& features)
{
    std::string out;
    for (const auto& [name, present] : features)
        out += (out.empty() ? "" : " ") + name + (present ? "=yes" : "=no");
    return out;
}

// Nine significant digits tell any two different floats apart, so a change in a spot or an RMS is
// visible even in its last bits.
std::string describe (const GoldenRecord& r)
{
    std::ostringstream out;
    out.precision (9);
    out << r.numSamples << " samples, digest " << r.digest << ", rms " << r.rms[0] << " / " << r.rms[1] << ", at";
    for (const auto& s : r.spots)
        out << " [" << s.index << "] " << s.left << " / " << s.right;
    return out.str();
}
} // namespace

TEST (GoldenOutput, EveryCaseMatchesTheRecordedBytes)
{
    const auto fixture = loadFixture();
    ASSERT_TRUE (fixture.has_value()) << "cannot read " << VARLO_GOLDEN_FIXTURE;

    const auto here = dispatchFeatures();
    // A different processor takes another code path, so comparing bits there would only report
    // noise; the test is skipped, not failed, and the line on stderr keeps the skip from going
    // unnoticed.
    if (fixture->features != here)
    {
        std::cerr << "\n*** The golden output is NOT compared on this machine ***\n";
        GTEST_SKIP() << "the fixture was recorded on a processor with " << describe (fixture->features)
                     << ", this one has " << describe (here)
                     << "; the engine takes another code path here and its output bits differ. "
                        "Compare on a machine like the recording one, or record the fixture on this one "
                        "from a build of the same commit.";
    }

    // If the fixture holds two rows with the same name, the later one is the one compared.
    std::map<std::string, const GoldenRecord*> recorded;
    for (const auto& r : fixture->records)
        recorded[r.name] = &r;
    // Checks in both directions: no name in the table is used twice, and every fixture row names a
    // case the table still has.
    std::set<std::string> names;
    for (const auto& c : goldenCases())
        EXPECT_TRUE (names.insert (c.name).second) << "two cases named \"" << c.name << "\"";
    for (const auto& r : fixture->records)
        EXPECT_EQ (names.count (r.name), 1u) << "the fixture has a case \"" << r.name << "\" that the table has not";

    std::vector<std::string> differing;
    for (const auto& c : goldenCases())
    {
        const auto now = summarise (c.name, renderGoldenCase (c));
        const auto found = recorded.find (c.name);
        if (found == recorded.end())
        {
            ADD_FAILURE() << "case \"" << c.name << "\" is not in the fixture";
            differing.push_back (c.name);
            continue;
        }
        const auto& was = *found->second;
        // Only the sample count and the digest decide the result; RMS and spots serve only to make
        // the message readable.
        if (now.numSamples != was.numSamples || now.digest != was.digest)
        {
            ADD_FAILURE() << "case \"" << c.name << "\" differs\n  recorded: " << describe (was)
                          << "\n  now:      " << describe (now);
            differing.push_back (c.name);
        }
    }

    if (! differing.empty())
    {
        std::string list;
        for (const auto& name : differing)
            list += "\n  " + name;
        // The compiler line is added only when it differs from the recording one, because a
        // different compiler can explain differing bits.
        ADD_FAILURE() << differing.size() << " of " << goldenCases().size() << " cases differ from the fixture:" << list
                      << (fixture->build != buildDescription()
                              ? "\n(recorded with " + fixture->build + ", built with " + buildDescription() + ")"
                              : std::string())
                      << "\nIf the change of the output is intended, rewrite the fixture: npm run update:golden-output";
    }
}

// A case that names a different setting from every other yet renders the same bytes
// would guard nothing of its own.
TEST (GoldenOutput, EveryRecordedCaseHasOutputOfItsOwn)
{
    const auto fixture = loadFixture();
    ASSERT_TRUE (fixture.has_value()) << "cannot read " << VARLO_GOLDEN_FIXTURE;
    std::map<std::string, std::string> byDigest;
    for (const auto& r : fixture->records)
    {
        // emplace fails on a repeated digest, and it then points at the first case that had those
        // bytes.
        const auto [it, fresh] = byDigest.emplace (r.digest, r.name);
        EXPECT_TRUE (fresh) << "\"" << r.name << "\" and \"" << it->second << "\" have the same output";
        // An RMS at or below 1e-3 on either channel would mean a case that is all but silent and
        // guards little.
        EXPECT_GT (r.rms[0], 1.0e-3) << r.name;
        EXPECT_GT (r.rms[1], 1.0e-3) << r.name;
    }
}

// The guard holds only if a render depends on nothing but its case: not on the
// processors made before it, nor on memory left as it was found.
TEST (GoldenOutput, RenderingACaseAgainGivesTheSameBytes)
{
    for (const char* name : { "discrete switches", "solo with dynamics", "switches in 4096-sample blocks" })
    {
        const GoldenCase* c = nullptr;
        for (const auto& k : goldenCases())
            if (k.name == name)
                c = &k;
        ASSERT_NE (c, nullptr) << name;
        // The two declarations run in order, so b is rendered after a's processor has been
        // destroyed; memcmp compares bits, so even -0.0 against 0.0 counts as a difference.
        const auto a = renderGoldenCase (*c), b = renderGoldenCase (*c);
        ASSERT_EQ (a.left.size(), b.left.size());
        EXPECT_EQ (std::memcmp (a.left.data(), b.left.data(), a.left.size() * sizeof (float)), 0) << name;
        EXPECT_EQ (std::memcmp (a.right.data(), b.right.data(), a.right.size() * sizeof (float)), 0) << name;
    }
}

// Flips bits 0, 17 and 31 of sample 617 on a copy of each channel in turn, then swaps the
// channels; every change must move the digest.
TEST (GoldenOutput, DigestSeesEveryBitAndTheChannelOrder)
{
    GoldenOutput out;
    out.left = goldenInput (0, 1000, 48000.0);
    out.right = goldenInput (1, 1000, 48000.0);
    const auto digest = outputDigest (out);

    for (auto* channel : { &out.left, &out.right })
        for (int bit : { 0, 17, 31 })
        {
            auto flipped = out;
            auto& x = (channel == &out.left ? flipped.left : flipped.right)[617];
            uint32_t bits;
            std::memcpy (&bits, &x, sizeof bits);
            bits ^= 1u << bit;
            std::memcpy (&x, &bits, sizeof bits);
            EXPECT_NE (outputDigest (flipped), digest) << "bit " << bit;
        }

    auto swapped = out;
    std::swap (swapped.left, swapped.right);
    EXPECT_NE (outputDigest (swapped), digest);
}
