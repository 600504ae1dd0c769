#include <gtest/gtest.h>

#include "editor/ExternalLinks.h"

#include <BinaryData.h>
#include <regex>

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

TEST (ExternalLinks, AllowListTakesOnlyPlainHttpsToTheCreditsHosts)
{
    struct Row
    {
        const char* url;
        bool allowed;
    };

    const Row rows[] = {
        // The page's own credits links.
        { "https://dorvane.com/", true },
        { "https://www.facebook.com/dorvane", true },
        { "https://www.instagram.com/dorvane", true },
        { "https://open.spotify.com/artist/dorvane", true },
        { "https://soundcloud.com/dorvane", true },
        { "https://www.youtube.com/@dorvane", true },
        // Bare domains, subdomains, ports, paths, queries and fragments.
        { "https://dorvane.com", true },
        { "https://shop.dorvane.com/plugins/varlo?ref=credits&x=1#top", true },
        { "https://dorvane.com:443/path", true },
        { "https://dorvane.com:8443", true },
        { "https://facebook.com/x", true },
        { "https://m.youtube.com/watch?v=abc", true },
        { "https://artists.spotify.com/x", true },
        { "https://dorvane.com/a%20b", true },
        // The streaming service's bare domain is not a destination.
        { "https://spotify.com/artist/dorvane", false },
        // Scheme: exactly https.
        { "http://dorvane.com/", false },
        { "HTTPS://dorvane.com/", false },
        { "Https://dorvane.com/", false },
        { "https:/dorvane.com/", false },
        { "https:dorvane.com", false },
        { "//dorvane.com/", false },
        { "dorvane.com", false },
        { "ftp://dorvane.com/", false },
        { "javascript:alert(1)//https://dorvane.com/", false },
        { "file:///etc/passwd", false },
        { " https://dorvane.com/", false },
        { "", false },
        // Hosts that only begin with or contain an allowed one.
        { "https://dorvane.com.evil.example/", false },
        { "https://evildorvane.com/", false },
        { "https://dorvane.comm/", false },
        { "https://evil.example/dorvane.com", false },
        { "https://evil.example/?u=https://dorvane.com", false },
        { "https://open.spotify.com.evil.example/", false },
        // Letter case, trailing dots, empty labels.
        { "https://Dorvane.com/", false },
        { "https://DORVANE.COM/", false },
        { "https://dorvane.com./", false },
        { "https://.dorvane.com/", false },
        { "https://evil..dorvane.com/", false },
        { "https://", false },
        { "https:///dorvane.com", false },
        // User-info: the real host is the one after "@".
        { "https://dorvane.com:x@evil.example/", false },
        { "https://dorvane.com@evil.example/", false },
        { "https://user@dorvane.com/", false },
        { "https://evil.example@dorvane.com/", false },
        // Characters browsers read differently.
        { "https://evil.example\\.dorvane.com/", false },
        { "https://dorvane.com\\@evil.example/", false },
        { "https://evil.example%2F.dorvane.com/", false },
        { "https://dorvane.com%2F@evil.example/", false },
        { "https://dorvane%2Ecom/", false },
        { "https://evil.example#.dorvane.com/", false },
        { "https://evil.example?.dorvane.com/", false },
        { "https://evil.example\t.dorvane.com/", false },
        { "https://dorvane.com\n.evil.example/", false },
        { "https://dorvane.com /", false },
        { "https://dorvane.com/%", false },
        { "https://dorvane.com/%zz", false },
        { "https://[::1]/", false },
        { "https://127.0.0.1/", false },
        { "https://xn--dorvane-xyz.com/", false },
        // Ports: digits only, 1 to 65535.
        { "https://dorvane.com:/", false },
        { "https://dorvane.com:0/", false },
        { "https://dorvane.com:65536/", false },
        { "https://dorvane.com:123456/", false },
        { "https://dorvane.com:44a/", false },
        { "https://dorvane.com:443:443/", false },
        // Characters a shell or an opener script would act on.
        { "https://dorvane.com/$(touch${IFS}x)", false },
        { "https://dorvane.com/`id`", false },
        { "https://dorvane.com/'", false },
        { "https://dorvane.com/\"", false },
        { "https://dorvane.com/a;id", false },
        { "https://dorvane.com/a|id", false },
        { "https://dorvane.com/<x>", false },
        { "https://dorvane.com/a!b", false },
        { "https://dorvane.com/a*b", false },
        { "https://dorvane.com/a(b)", false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.url);
        EXPECT_EQ (ExternalLinks::isAllowed (juce::String::fromUTF8 (row.url)), row.allowed);
    }
}

TEST (ExternalLinks, EveryCreditsLinkOfTheEmbeddedPagePasses)
{
    int size = 0;
    const auto* page = BinaryData::getNamedResource ("varlowebview_html", size);
    ASSERT_NE (page, nullptr);

    const std::string html (page, static_cast<size_t> (size));
    const std::regex link ("data-href=\"([^\"]*)\"");
    int links = 0;

    for (std::sregex_iterator it (html.begin(), html.end(), link), end; it != end; ++it, ++links)
        EXPECT_TRUE (ExternalLinks::isAllowed (juce::String::fromUTF8 ((*it)[1].str().c_str()))) << (*it)[1].str();

    EXPECT_GE (links, 6);
}

TEST (ExternalLinks, NonAsciiAndOverlongLinksAreRefused)
{
    // Look-alike letters (Cyrillic "о"), full-width dots and a dotless host.
    for (const char* url : { "https://d\xd0\xbervane.com/", "https://evil.example\xef\xbc\x8e"
                                                            "dorvane.com/",
                             "https://dorvane.com/\xc3\xa9", "https://dorvane.com/\xe2\x80\xae" })
    {
        SCOPED_TRACE (url);
        EXPECT_FALSE (ExternalLinks::isAllowed (juce::String::fromUTF8 (url)));
    }

    EXPECT_TRUE (ExternalLinks::isAllowed ("https://dorvane.com/" + juce::String::repeatedString ("a", 2000)));
    EXPECT_FALSE (ExternalLinks::isAllowed ("https://dorvane.com/" + juce::String::repeatedString ("a", 5000)));
}

namespace
{
// This process's children that the launcher could have left, zombies included
// (from /proc): copies of this process that never ran their program, and the
// programs named. Other children are not the launcher's (the toolkit runs
// gsettings now and then, and on a busy machine one may be caught in passing).
juce::StringArray childProcessStates (juce::StringArray programs)
{
    programs.add (juce::File ("/proc/self/comm").loadFileAsString().trim());
    juce::StringArray states;
    const auto self = juce::String (static_cast<int> (::getpid()));

    for (const auto& dir : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        // /proc/<pid>/stat: "pid (name) state ppid ..."
        const auto stat = dir.getChildFile ("stat").loadFileAsString();
        const auto name = stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);
        const auto afterName = stat.fromLastOccurrenceOf (")", false, false).trim();
        const auto fields = juce::StringArray::fromTokens (afterName, " ", "");

        if (fields.size() > 1 && fields[1] == self && programs.contains (name))
            states.add (dir.getFileName() + ":" + fields[0] + ":" + name);
    }

    return states;
}

// Waits for what must happen; only a failing run waits this long.
bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 60000)
{
    for (auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs; juce::Time::getMillisecondCounter() < end;)
    {
        if (condition())
            return true;

        juce::Thread::sleep (10);
    }

    return condition();
}
} // namespace

TEST (ExternalLinks, LauncherPassesTheLinkAsOneArgumentWithoutAShellAndLeavesNoChild)
{
    juce::TemporaryFile tempDir;
    const auto dir = tempDir.getFile();
    ASSERT_TRUE (dir.createDirectory());
    const auto previousDir = juce::File::getCurrentWorkingDirectory();
    dir.setAsCurrentWorkingDirectory();

    // touch creates a file named by its argument, letter for letter; a shell
    // would instead run the substitutions and create "pwned".
    const juce::String hostile ("a$(touch pwned)`touch pwned2`'\"; touch pwned3 &");
    const auto expected = dir.getChildFile (hostile);
    EXPECT_TRUE (ExternalLinks::startDetached ("/usr/bin/touch", { expected.getFullPathName() }));

    EXPECT_TRUE (waitUntil ([&] { return expected.existsAsFile(); }));
    juce::Thread::sleep (100);
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    for (const char* name : { "pwned", "pwned2", "pwned3" })
        EXPECT_FALSE (dir.getChildFile (name).exists()) << name;

    // The started program is not this process's child, so nothing is left to
    // reap, not even while it still runs.
    EXPECT_TRUE (ExternalLinks::startDetached ("sleep", { "2" }));
    EXPECT_EQ (childProcessStates ({ "touch", "sleep" }).joinIntoString (" "), "");

    previousDir.setAsCurrentWorkingDirectory();
    dir.deleteRecursively();
}

TEST (ExternalLinks, LauncherAnswersFalseWhenNothingStarts)
{
    EXPECT_FALSE (ExternalLinks::startDetached ("/nonexistent/opener", { "https://dorvane.com/" }));
    EXPECT_FALSE (ExternalLinks::startDetached ("varlo-no-such-program", { "https://dorvane.com/" }));
    EXPECT_FALSE (ExternalLinks::startDetached ("/etc/hostname", {})); // not executable
    EXPECT_FALSE (ExternalLinks::startDetached ("", {}));
    EXPECT_EQ (childProcessStates ({}).joinIntoString (" "), "") << "a copy of this process was left";
}

TEST (ExternalLinks, LauncherKeepsTheHostsDescriptorsToItself)
{
    // A descriptor the host holds (here a pipe) is closed in the started
    // program: /bin/ls lists its own open descriptors into a file.
    int pipeFds[2];
    ASSERT_EQ (::pipe (pipeFds), 0);
    // High numbers, so the program's own files cannot reuse them.
    const int fds[2] = { ::dup2 (pipeFds[0], 200), ::dup2 (pipeFds[1], 201) };
    ::close (pipeFds[0]);
    ::close (pipeFds[1]);
    ASSERT_EQ (fds[0], 200);

    juce::TemporaryFile listing;
    const auto out = listing.getFile().getFullPathName();
    EXPECT_TRUE (ExternalLinks::startDetached ("/usr/bin/find", { "/proc/self/fd/", "-mindepth", "1", "-fprint", out }));
    EXPECT_TRUE (waitUntil ([&] { return listing.getFile().getSize() > 0; }));
    juce::Thread::sleep (100);

    const auto names = juce::StringArray::fromLines (listing.getFile().loadFileAsString().trim());
    EXPECT_FALSE (names.contains ("/proc/self/fd/" + juce::String (fds[0]))) << names.joinIntoString (" ");
    EXPECT_FALSE (names.contains ("/proc/self/fd/" + juce::String (fds[1]))) << names.joinIntoString (" ");

    ::close (fds[0]);
    ::close (fds[1]);
}
