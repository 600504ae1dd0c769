#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Outside links the page may open: the maker's site and its pages on social
// and streaming services, each behind a plain https address.
namespace ExternalLinks
{
// Opens a link that already passed isAllowed; true when the launcher started.
using Launcher = std::function<bool (const juce::String& url)>;

// True only for "https://" + host [+ ":" port] [+ "/" path], where the host
// is exactly an allowed one (lower case, one of the domains or a subdomain
// of it), and the whole address uses a small set of plain ASCII characters:
// no user-info, backslashes, spaces, quotes, shell characters or non-ASCII
// text that a browser or a shell could read differently.
bool isAllowed (const juce::String& url);

// Starts the desktop's URL opener (xdg-open on Linux) with the link as one
// argument: no shell, nothing inherited but the standard streams.
bool openInSystemBrowser (const juce::String& url);

// Starts a program with these arguments, detached from this process so no
// zombie is left behind (the program is found on PATH when the name has no
// "/"). True when the program was started.
bool startDetached (const juce::String& program, const juce::StringArray& arguments);
} // namespace ExternalLinks
