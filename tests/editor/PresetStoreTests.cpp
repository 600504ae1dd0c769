/*
 * Drives PresetStore's save, list and delete functions against a throwaway folder and checks the
 * files they leave behind and the JSON text they produce. The fixture puts a Presets folder under
 * a temporary path, wraps each store call, and parses every listing with UntrustedJson so the
 * tests can read names and snaps. The tests cover how preset names map to file names, the exact
 * file and list layout, lenient reading of hand-edited records, order by modification time then
 * file name, and refusal of states that are not one object. They also cover name collisions,
 * hostile folder entries such as pipes, links and oversized files, and failed writes that must
 * leave the old file in place.
 */
#include <gtest/gtest.h>

#include "editor/PresetStore.h"
#include "webview/UntrustedJson.h"

#include <csignal>
#include <functional>
#include <map>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// This is the default state for save(): a compact object whose type and negative gain show up
// again in the saved file.
const juce::String snapText ("{\"type\": \"ANALOG\", \"outGain\": -1.25}");

juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// JSON::toString quotes and escapes the name, so names containing quotes or spaces still give a
// valid record.
juce::String recordText (const juce::String& name, const juce::String& snap = "{\"type\": \"SSL\"}")
{
    return "{\"name\": " + juce::JSON::toString (name) + ", \"author\": \"\", \"category\": \"\", \"snap\": " + snap + "}";
}

// UTIME_OMIT leaves the access time unchanged; the second entry splits milliseconds, so
// 1000000000002 becomes 1000000000 s and 2000000 ns. AT_SYMLINK_NOFOLLOW sets a link's own time,
// not its target's.
void setModifiedMs (const juce::File& file, juce::int64 ms)
{
    const struct timespec times[2] = { { 0, UTIME_OMIT }, { static_cast<time_t> (ms / 1000), static_cast<long> ((ms % 1000) * 1000000) } };
    ASSERT_EQ (::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// lstat reads the entry itself, so for a link this is the link's own time, converted as seconds *
// 1000 + nanoseconds / 1000000.
juce::int64 modifiedMs (const juce::File& file)
{
    struct stat info
    {
    };
    EXPECT_EQ (::lstat (file.getFullPathName().toRawUTF8(), &info), 0);
    return static_cast<juce::int64> (info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
}

struct PresetStoreTest : ::testing::Test
{
    // The Presets folder lies under the temporary path and does not exist until a save or write
    // creates it, which lets tests check that failed saves create nothing.
    juce::TemporaryFile temp;
    juce::File folder = temp.getFile().getChildFile ("Presets");

    // A test may leave the folder at 0555, which would block deleting its contents. Write
    // permission is restored first for that reason.
    ~PresetStoreTest() override
    {
        ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
        temp.getFile().deleteRecursively();
    }

    // Every store call passes the fixture folder explicitly, so no test touches the real preset
    // directory.
    bool save (const juce::String& name, const juce::String& snap = snapText, const juce::String& author = "me")
    {
        return PresetStore::saveUserPreset (name, author, "", snap, folder);
    }

    bool remove (const juce::String& name) { return PresetStore::deleteUserPreset (name, folder); }

    // Each listing must parse as a JSON array; the failure message includes the raw text.
    juce::var list() const
    {
        const auto text = PresetStore::listUserPresets (folder);
        juce::var parsed;
        // The page's parser reads escaped surrogate pairs as one character.
        EXPECT_TRUE (VarloWeb::UntrustedJson::parse (text, parsed)) << text;
        EXPECT_TRUE (parsed.isArray()) << text;
        return parsed;
    }

    // The listed names in order, joined by "|".
    std::string listedNames() const
    {
        juce::StringArray names;
        const auto presets = list();

        for (int i = 0; i < presets.size(); ++i)
            names.add (presets[i]["name"].toString());

        return names.joinIntoString ("|").toStdString();
    }

    // Everything in the folder, hidden entries included, sorted and joined by "|".
    std::string fileNames() const
    {
        juce::StringArray names;

        // Links are reported as entries rather than followed, so a link counts under its own name.
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
            names.add (f.getFileName());

        // sort (false) is case-sensitive, which keeps names such as Beta.json and Mid.json in a
        // fixed byte order for the string comparisons.
        names.sort (false);
        return names.joinIntoString ("|").toStdString();
    }

    // The file is returned so callers can set its modification time right after writing it.
    juce::File write (const juce::String& fileName, const juce::String& text) const
    {
        folder.createDirectory();
        const auto file = folder.getChildFile (fileName);
        EXPECT_TRUE (file.replaceWithText (text));
        return file;
    }
};
} // namespace

TEST_F (PresetStoreTest, PresetNamesMapToSafeFileNames)
{
    struct Row
    {
        juce::String name;
        const char* fileName; // nullptr: no valid file name
    };

    // In these rows, tabs, slashes, colons, backslashes and non-ASCII characters each become "_",
    // dots are stripped from both ends, and the result is cut to 64 characters and trimmed. So 70
    // a's keep 64, and 63 b's plus "   cdef" cut to 63 b's and a space, which trims to 63 b's.
    // Names that are empty after this are refused.
    const Row rows[] = {
        { "Warm Bass", "Warm Bass.json" },
        { "  Warm Bass ", "Warm Bass.json" },
        { "  Warm Bass \t", "Warm Bass _.json" }, // the tab becomes "_" before trimming
        { "a/b:c\\d", "a_b_c_d.json" },
        { "../../etc/passwd", "_.._etc_passwd.json" },
        { "/", "_.json" },
        { utf8 ("Caf\xc3\xa9"), "Caf_.json" },
        { utf8 ("\xf0\x9f\x8e\xb8 Lead"), "_ Lead.json" },
        { "Tab\there", "Tab_here.json" },
        { "Line\nbreak", "Line_break.json" },
        { "..hidden..", "hidden.json" },
        { ". x", " x.json" },
        { ". .", " .json" },
        { "a..b", "a..b.json" },
        { "-_~", "-__.json" },
        { "UPPER lower", "UPPER lower.json" },
        { juce::String::repeatedString ("a", 70), nullptr }, // filled in below
        { juce::String::repeatedString ("b", 63) + "   cdef", nullptr },
        { "", nullptr },
        { "   ", nullptr },
        { ".", nullptr },
        { "..", nullptr },
        { "....", nullptr },
        { " . ", nullptr },
    };

    // These are the two truncated expectations, chosen below by the first four letters of the
    // row's name.
    const juce::String longA = juce::String::repeatedString ("a", 64) + ".json";
    const juce::String longB = juce::String::repeatedString ("b", 63) + ".json";

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name.toStdString());
        // Each row starts from a missing folder, so refused names can be checked to create no
        // folder at all.
        folder.deleteRecursively();

        juce::String expected = row.fileName != nullptr        ? juce::String (row.fileName)
                                : row.name.startsWith ("aaaa") ? longA
                                : row.name.startsWith ("bbbb") ? longB
                                                               : juce::String();

        if (expected.isEmpty())
        {
            EXPECT_FALSE (save (row.name));
            EXPECT_FALSE (folder.exists());
            // A name with no valid file name can't delete anything either.
            EXPECT_FALSE (remove (row.name));
            continue;
        }

        ASSERT_TRUE (save (row.name));
        EXPECT_EQ (fileNames(), expected.toStdString()); // no temporary left behind
        // The list shows the trimmed name as typed, not the sanitised file name.
        EXPECT_EQ (listedNames(), row.name.trim().toStdString());
        EXPECT_TRUE (remove (row.name));
        EXPECT_EQ (fileNames(), "");
    }
}

TEST_F (PresetStoreTest, GoldenFileAndListText)
{
    // The name is trimmed to Warm, and the compact snap is re-laid out with two-space indentation
    // and CRLF line ends while keeping its member order.
    ASSERT_TRUE (PresetStore::saveUserPreset ("  Warm  ", "Ann", "",
                                              "{\"type\":\"ANALOG\",\"outGain\":-1.25,\"bands\":[{\"on\":true,\"freq\":120}],\"agcOn\":false}",
                                              folder));
    const char* golden =
        "{\r\n"
        "  \"name\": \"Warm\",\r\n"
        "  \"author\": \"Ann\",\r\n"
        "  \"category\": \"\",\r\n"
        "  \"snap\": {\r\n"
        "    \"type\": \"ANALOG\",\r\n"
        "    \"outGain\": -1.25,\r\n"
        "    \"bands\": [\r\n"
        "      {\r\n"
        "        \"on\": true,\r\n"
        "        \"freq\": 120\r\n"
        "      }\r\n"
        "    ],\r\n"
        "    \"agcOn\": false\r\n"
        "  }\r\n"
        "}";

    juce::MemoryBlock bytes;
    ASSERT_TRUE (folder.getChildFile ("Warm.json").loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), juce::String (golden));

    // The list is the array of the records in the same layout, one level deeper.
    const auto listText = PresetStore::listUserPresets (folder);
    // Each record line is indented two more spaces, and the array brackets sit on their own CRLF
    // lines.
    const auto indented = juce::String (golden).replace ("\r\n", "\r\n  ");
    EXPECT_EQ (listText, "[\r\n  " + indented + "\r\n]");
    // A missing folder lists as an empty array rather than failing.
    EXPECT_EQ (PresetStore::listUserPresets (folder.getChildFile ("missing")), "[]");
}

// Author 5 is read as an empty author and the unknown member is dropped. A non-string name, a snap
// that is not an object, a top-level array and non-JSON text are skipped, while single quotes and
// a leading byte order mark are accepted.
TEST_F (PresetStoreTest, ReadingIsLenientAboutMembersButNotAboutTypes)
{
    write ("1.json", "{\"name\": \"Extra\", \"snap\": {\"a\": 1}, \"author\": 5, \"secret\": \"x\"}");
    write ("2.json", "{\"snap\": {}, \"category\": \"C\", \"name\": \"Reordered\", \"author\": \"Bo\"}");
    write ("3.json", "{\"name\": 3, \"snap\": {}}");
    write ("4.json", "{\"name\": \"ArraySnap\", \"snap\": [1]}");
    write ("5.json", "{\"name\": \"TextSnap\", \"snap\": \"{}\"}");
    write ("6.json", "[{\"name\": \"Array\", \"snap\": {}}]");
    write ("7.json", "not json");
    write ("8.json", "{\"name\": 'Single', \"snap\": {\"k\": 'v'}}");
    write ("9.json", juce::String::fromUTF8 ("\xef\xbb\xbf") + recordText ("WithMark"));
    // Increasing times make the listing follow the file numbers, so surviving records appear in
    // file order.
    for (int i = 1; i <= 9; ++i)
        setModifiedMs (folder.getChildFile (juce::String (i) + ".json"), 1000000 + i);

    const auto presets = list();
    // Only files 1, 2, 8 and 9 survive.
    ASSERT_EQ (presets.size(), 4);
    EXPECT_EQ (juce::JSON::toString (presets[0], true),
               "{\"name\": \"Extra\", \"author\": \"\", \"category\": \"\", \"snap\": {\"a\": 1}}");
    EXPECT_EQ (juce::JSON::toString (presets[1], true),
               "{\"name\": \"Reordered\", \"author\": \"Bo\", \"category\": \"C\", \"snap\": {}}");
    EXPECT_EQ (juce::JSON::toString (presets[2], true),
               "{\"name\": \"Single\", \"author\": \"\", \"category\": \"\", \"snap\": {\"k\": \"v\"}}");
    EXPECT_EQ (presets[3]["name"].toString(), "WithMark");
}

TEST_F (PresetStoreTest, SaveListDeleteSequenceKeepsThePlaceOfOverwrittenPresets)
{
    EXPECT_EQ (listedNames(), "");
    ASSERT_TRUE (save ("Zeta"));
    // Zeta is one millisecond older than Alpha; Mid is then saved at the current time, later than
    // both.
    setModifiedMs (folder.getChildFile ("Zeta.json"), 1000000000000);
    ASSERT_TRUE (save ("Alpha"));
    setModifiedMs (folder.getChildFile ("Alpha.json"), 1000000000001);
    ASSERT_TRUE (save ("Mid"));
    EXPECT_EQ (listedNames(), "Zeta|Alpha|Mid");

    // Overwriting keeps the old time to the millisecond, so the order stays.
    setModifiedMs (folder.getChildFile ("Mid.json"), 1000000000002);
    ASSERT_TRUE (save ("Zeta", "{\"type\": \"NEVE\"}", "other"));
    // The overwrite kept Zeta's time exactly even though its contents and author changed.
    EXPECT_EQ (modifiedMs (folder.getChildFile ("Zeta.json")), 1000000000000);
    EXPECT_EQ (listedNames(), "Zeta|Alpha|Mid");
    EXPECT_EQ (list()[0]["snap"]["type"].toString(), "NEVE");
    EXPECT_EQ (list()[0]["author"].toString(), "other");

    // A new preset goes last, even when saved within the same second.
    ASSERT_TRUE (save ("Beta"));
    // Beta gets the current time, which is later than the time just set on Mid.
    EXPECT_EQ (listedNames(), "Zeta|Alpha|Mid|Beta");

    EXPECT_TRUE (remove ("Alpha"));
    // Deleting a preset that is already gone answers false.
    EXPECT_FALSE (remove ("Alpha"));
    EXPECT_EQ (listedNames(), "Zeta|Mid|Beta");
    EXPECT_EQ (fileNames(), "Beta.json|Mid.json|Zeta.json");
}

TEST_F (PresetStoreTest, OrderIsByModificationTimeThenByFileName)
{
    const struct
    {
        const char* file;
        const char* name;
        juce::int64 ms;
    } rows[] = {
        { "b.json", "b", 2000500 },
        { "B.json", "B", 2000500 },
        { "a.json", "a", 2000501 },
        { "c.json", "c", 2000499 },
        { "_.json", "underscore", 2000500 },
    };

    for (const auto& row : rows)
        setModifiedMs (write (row.file, recordText (row.name)), row.ms);

    // c is oldest at 2000499 and a is newest at 2000501. The three files at 2000500 go by byte
    // order of file name: B (0x42), then _ (0x5F), then b (0x62).
    EXPECT_EQ (listedNames(), "c|B|underscore|b|a");
}

TEST_F (PresetStoreTest, RejectsStatesThatAreNotOneSafeObject)
{
    // Each of these snaps must be refused: an array, a string, a number, empty text, trailing
    // text, 50000 unclosed brackets, a single-quoted string holding a double quote before 100
    // nested arrays, and text larger than kMaxFileBytes.
    for (const juce::String& snap : { juce::String ("[]"), juce::String ("\"text\""), juce::String ("42"), juce::String (""),
                                      juce::String ("{} trailing"), juce::String ("{\"a\": ") + juce::String::repeatedString ("[", 50000),
                                      juce::String ("{'a': '\"', \"b\": ") + juce::String::repeatedString ("[", 100) + juce::String::repeatedString ("]", 100) + "}",
                                      "{\"big\": \"" + juce::String::repeatedString ("x", (int) PresetStore::kMaxFileBytes) + "\"}" })
    {
        SCOPED_TRACE (snap.substring (0, 40).toStdString());
        EXPECT_FALSE (save ("Bad", snap));
    }

    // Within the limit itself, but larger than a file may be once indented.
    const auto nearLimit = "{\"a\": [" + juce::String::repeatedString ("1,", 400000) + "1]}";
    // No file name at all, so not even a temporary file is left behind by the refusals.
    EXPECT_FALSE (save ("Bad", nearLimit));
    EXPECT_EQ (fileNames(), "");
}

TEST_F (PresetStoreTest, NamesSharingAFileNeverReplaceOrDeleteEachOther)
{
    // "What?" and "What*" both map to What_.json. The second save and delete are refused because
    // the stored name in the file differs.
    ASSERT_TRUE (save ("What?", "{\"type\": \"API\"}"));
    EXPECT_FALSE (save ("What*", "{\"type\": \"SSL\"}"));
    EXPECT_FALSE (remove ("What*"));
    EXPECT_EQ (fileNames(), "What_.json");
    EXPECT_EQ (list()[0]["name"].toString(), "What?");
    EXPECT_EQ (list()[0]["snap"]["type"].toString(), "API");

    // The same name (up to surrounding whitespace) may replace its own file.
    EXPECT_TRUE (save (" What? ", "{\"type\": \"NEVE\"}"));
    EXPECT_EQ (list()[0]["snap"]["type"].toString(), "NEVE");

    // A hand-edited file whose stored name carries spaces is still its own.
    write ("Spaced.json", recordText (" Spaced "));
    // The stored name " Spaced " trims to Spaced, so the save overwrites it and the untrimmed name
    // deletes it.
    EXPECT_TRUE (save ("Spaced"));
    EXPECT_TRUE (remove (" Spaced "));

    // Letter case makes a different name.
    ASSERT_TRUE (save ("warm"));
    // Warm.json now stores the name "warm", which differs from "Warm" by case, so both save and
    // delete under "Warm" are refused.
    write ("Warm.json", recordText ("warm"));
    EXPECT_FALSE (save ("Warm"));
    EXPECT_FALSE (remove ("Warm"));
    EXPECT_TRUE (remove ("What?"));
}

TEST_F (PresetStoreTest, HostileFolderEntriesAreSkippedAndNeverReplaced)
{
    const auto outside = temp.getFile().getChildFile ("outside");
    ASSERT_TRUE (outside.createDirectory());
    const auto path = [] (const juce::File& f) { return f.getFullPathName(); };
    const auto in = [this] (const char* name) { return folder.getChildFile (name); };
    // The asserting body is in a void lambda because gtest ASSERT macros can only return from a
    // void function.
    const auto link = [&] (const juce::String& target, const char* name) { ASSERT_EQ (::symlink (target.toRawUTF8(), path (in (name)).toRawUTF8()), 0); };
    // Exactly at the size limit is still read; one byte more is not.
    const auto padded = [] (const juce::String& name, juce::int64 size) {
        auto text = recordText (name);
        // Spaces fill the record to an exact byte count; getNumBytesAsUTF8 makes the padding count
        // bytes rather than characters.
        return text + juce::String::repeatedString (" ", (int) (size - (juce::int64) text.getNumBytesAsUTF8()));
    };
    const auto writeTo = [] (const juce::File& file, const juce::String& text) { ASSERT_TRUE (file.replaceWithText (text)); };
    ASSERT_TRUE (save ("Good"));

    struct Row
    {
        const char* fileName; // in the folder
        std::function<void()> make;
        const char* listed; // the name it is listed under; nullptr: skipped
    };

    const Row rows[] = {
        { "Good.json", [] {}, "Good" },
        { "fifo.json", [&] { ASSERT_EQ (::mkfifo (path (in ("fifo.json")).toRawUTF8(), 0644), 0); }, nullptr },
        { "dir.json", [&] { ASSERT_TRUE (in ("dir.json").createDirectory()); }, nullptr },
        // 100 MB, sparse; a valid preset at its start.
        { "big.json", [&] { write ("big.json", recordText ("Big"));
                            // Extending the file to 100 MiB keeps the valid record at its start,
                            // so only the size check can skip it.
                            ASSERT_EQ (::truncate (path (in ("big.json")).toRawUTF8(), 100 * 1024 * 1024), 0); }, nullptr },
        { "deep.json", [&] { write ("deep.json", juce::String::repeatedString ("[", 50000)); }, nullptr },
        { "deepsnap.json", [&] { write ("deepsnap.json", "{\"name\": \"DeepSnap\", \"snap\": {\"x\": " + juce::String::repeatedString ("[", 50000) + "}}"); }, nullptr },
        { "quotes.json", [&] { write ("quotes.json", "{\"name\": \"Quotes\", \"snap\": {\"q\": '\"', \"x\": "
                                                         + juce::String::repeatedString ("[", 20000) + juce::String::repeatedString ("]", 20000) + "}}"); }, nullptr },
        { "trailing.json", [&] { write ("trailing.json", recordText ("Trailing") + " {\"more\": 1}"); }, nullptr },
        { ".hidden.json", [&] { write (".hidden.json", recordText ("Hidden")); }, nullptr },
        { ".Good_temp1a2b3c.json", [&] { write (".Good_temp1a2b3c.json", recordText ("Temporary")); }, nullptr },
        { "notjson.txt", [&] { write ("notjson.txt", recordText ("Text")); }, nullptr },
        { "badutf8.json", [&] { const char badUtf8[] = "{\"name\": \"Bad\xff\xfe\", \"snap\": {}}";
                                ASSERT_TRUE (in ("badutf8.json").replaceWithData (badUtf8, sizeof (badUtf8) - 1)); }, nullptr },
        { "atlimit.json", [&] { setModifiedMs (write ("atlimit.json", padded ("AtLimit", PresetStore::kMaxFileBytes)), 1); }, "AtLimit" },
        { "overlimit.json", [&] { write ("overlimit.json", padded ("OverLimit", PresetStore::kMaxFileBytes + 1)); }, nullptr },
        // Links are followed to regular files only; a link lists its target, in the target's time.
        { "link.json", [&] { writeTo (outside.getChildFile ("good.json"), recordText ("Outside", "{\"type\": \"NEVE\"}"));
                             // Time 2 places the link's listing second, before Good, which was
                             // saved at the current time.
                             setModifiedMs (outside.getChildFile ("good.json"), 2);
                             link (path (outside.getChildFile ("good.json")), "link.json"); }, "Outside" },
        { "zero.json", [&] { link ("/dev/zero", "zero.json"); }, nullptr },
        { "linkfifo.json", [&] { ASSERT_EQ (::mkfifo (path (outside.getChildFile ("fifo")).toRawUTF8(), 0644), 0);
                                 link (path (outside.getChildFile ("fifo")), "linkfifo.json"); }, nullptr },
        { "dangling.json", [&] { link (path (outside.getChildFile ("missing.json")), "dangling.json"); }, nullptr },
        { "linkdir.json", [&] { link (path (outside), "linkdir.json"); }, nullptr },
        { "linkbig.json", [&] { writeTo (outside.getChildFile ("big.json"), padded ("LinkBig", PresetStore::kMaxFileBytes + 1));
                                link (path (outside.getChildFile ("big.json")), "linkbig.json"); }, nullptr },
        { "linkloop.json", [&] { link (path (in ("linkloop.json")), "linkloop.json"); }, nullptr },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.fileName);
        row.make();
    }

    // Listing reads none of the skipped entries: the pipes have no writer, so
    // opening one to read would wait for ever.
    EXPECT_EQ (listedNames(), "AtLimit|Outside|Good");
    // Index 1 is the linked preset, and its snap is read through the link from the outside file.
    EXPECT_EQ (list()[1]["snap"]["type"].toString(), "NEVE");

    // What each folder entry is and holds, without following links.
    const auto describe = [&] {
        std::map<std::string, std::string> entries;

        for (const auto& row : rows)
        {
            const auto file = in (row.fileName);
            struct stat info
            {
            };
            EXPECT_EQ (::lstat (path (file).toRawUTF8(), &info), 0) << row.fileName;
            auto& e = entries[row.fileName];
            e = std::to_string (info.st_mode) + ":" + std::to_string (info.st_size) + ":" + std::to_string (info.st_ino);

            if (S_ISLNK (info.st_mode))
                e += ":" + file.getLinkedTarget().getFullPathName().toStdString();
            else if (S_ISREG (info.st_mode) && info.st_size <= PresetStore::kMaxFileBytes)
                e += ":" + file.loadFileAsString().toStdString();
        }

        return entries;
    };
    const auto before = describe();
    const auto outsideGood = outside.getChildFile ("good.json").loadFileAsString();

    // None of the skipped entries, nor a link to another preset, is replaced
    // or deleted through its name.
    for (const char* name : { "fifo", "dir", "big", "overlimit", "link", "zero", "linkfifo", "dangling", "linkdir", "linkbig", "linkloop" })
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (save (name));
        EXPECT_FALSE (remove (name));
    }

    EXPECT_EQ (describe(), before);
    EXPECT_EQ (outside.getChildFile ("good.json").loadFileAsString(), outsideGood);
    EXPECT_FALSE (outside.getChildFile ("missing.json").exists());
    // The size is checked rather than the contents, so the over-limit target is not read.
    EXPECT_EQ (outside.getChildFile ("big.json").getSize(), PresetStore::kMaxFileBytes + 1);
}

TEST_F (PresetStoreTest, ALinkToAPresetIsListedAndReplacedByItsSaveNeverWrittenThrough)
{
    const auto outside = temp.getFile().getChildFile ("shared");
    ASSERT_TRUE (outside.createDirectory());
    const auto target = outside.getChildFile ("Lead.json");
    ASSERT_TRUE (target.replaceWithText (recordText ("Lead", "{\"type\": \"API\"}")));
    // The target's time of 5000 falls between Early at 4000 and Late at the current time.
    setModifiedMs (target, 5000);
    ASSERT_TRUE (save ("Early"));
    setModifiedMs (folder.getChildFile ("Early.json"), 4000);
    ASSERT_TRUE (save ("Late"));
    ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), folder.getChildFile ("Lead.json").getFullPathName().toRawUTF8()), 0);

    // The link is listed at its target's time, between the two folder files.
    EXPECT_EQ (listedNames(), "Early|Lead|Late");
    EXPECT_EQ (list()[1]["snap"]["type"].toString(), "API");

    // Saving under its name puts a file of its own in the link's place, in the
    // place the link was listed at; the preset it pointed to stays as it was.
    ASSERT_TRUE (save ("Lead", "{\"type\": \"SSL\"}"));
    const auto own = folder.getChildFile ("Lead.json");
    EXPECT_FALSE (own.isSymbolicLink());
    EXPECT_TRUE (own.existsAsFile());
    // The new file takes 5000, the time the link was listed at, so the order stays the same.
    EXPECT_EQ (modifiedMs (own), 5000);
    EXPECT_EQ (listedNames(), "Early|Lead|Late");
    EXPECT_EQ (list()[1]["snap"]["type"].toString(), "SSL");
    EXPECT_EQ (target.loadFileAsString(), recordText ("Lead", "{\"type\": \"API\"}"));
    EXPECT_EQ (modifiedMs (target), 5000);

    // Deleting a linked preset removes the link, never what it points to.
    ASSERT_TRUE (own.deleteFile());
    // A fresh link is put back so that delete can be checked on a link.
    ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), own.getFullPathName().toRawUTF8()), 0);
    EXPECT_TRUE (remove ("Lead"));
    EXPECT_EQ (fileNames(), "Early.json|Late.json");
    EXPECT_EQ (target.loadFileAsString(), recordText ("Lead", "{\"type\": \"API\"}"));
}

TEST_F (PresetStoreTest, AFailedWriteKeepsTheOldFileAndAnswersFalse)
{
    ASSERT_TRUE (save ("Keep", "{\"type\": \"API\"}"));
    const auto file = folder.getChildFile ("Keep.json");
    const auto before = file.loadFileAsString();

    // A write that the file system cuts short (here the process's file size
    // limit; a full disk behaves alike).
    {
        struct rlimit old
        {
        };
        ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &old), 0);
        // With SIGXFSZ ignored, going over the size limit makes the write fail instead of ending
        // the test process.
        const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        // 16 bytes is smaller than the existing file, so any replacement write is cut short.
        small.rlim_cur = 16;
        ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &small), 0);

        const bool saved = save ("Keep", "{\"type\": \"NEVE\", \"pad\": \"" + juce::String::repeatedString ("x", 1000) + "\"}");

        ::setrlimit (RLIMIT_FSIZE, &old);
        std::signal (SIGXFSZ, previousHandler);
        EXPECT_FALSE (saved);
    }

    EXPECT_EQ (file.loadFileAsString(), before);
    // The failed save leaves no temporary file next to the kept one.
    EXPECT_EQ (fileNames(), "Keep.json");

    // A folder that cannot be written to (permissions mean nothing to root).
    if (::geteuid() != 0)
    {
        // Mode 0555 removes write permission, so creating, replacing and removing entries must all
        // fail.
        ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0555), 0);
        EXPECT_FALSE (save ("Keep", "{\"type\": \"NEVE\"}"));
        EXPECT_FALSE (save ("New"));
        EXPECT_FALSE (remove ("Keep"));
        ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0755), 0);
        EXPECT_EQ (file.loadFileAsString(), before);
        EXPECT_EQ (fileNames(), "Keep.json");
    }

    // A folder where the preset folder should be made.
    folder.deleteRecursively();
    // A regular file now sits at the folder's path.
    ASSERT_TRUE (folder.replaceWithText ("in the way"));
    EXPECT_FALSE (save ("Keep"));
    EXPECT_EQ (folder.loadFileAsString(), "in the way");
    // Listing a path that is a file gives an empty array.
    EXPECT_EQ (PresetStore::listUserPresets (folder), "[]");
}

TEST_F (PresetStoreTest, TheFolderIsMadeOnTheFirstSaveUnderTheUsersApplicationData)
{
    const auto expected = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                              .getChildFile ("Dorvane/Varlo/Presets");
    // The default folder is the fixed Dorvane/Varlo/Presets path under the user's application data
    // directory.
    EXPECT_EQ (PresetStore::getPresetsDir(), expected);

    const auto nested = temp.getFile().getChildFile ("a/b/Presets");
    // Listing a missing nested folder must not create it or its parents.
    EXPECT_EQ (PresetStore::listUserPresets (nested), "[]");
    EXPECT_FALSE (nested.exists());
    // The first save creates the whole missing chain a/b/Presets.
    EXPECT_TRUE (PresetStore::saveUserPreset ("First", "", "", "{}", nested));
    EXPECT_TRUE (nested.getChildFile ("First.json").existsAsFile());
}
