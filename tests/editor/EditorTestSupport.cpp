/*
 * Redirects HOME and XDG_CONFIG_HOME to a temporary folder for a TemporaryHome's lifetime. The
 * constructor records any earlier values and points both variables at the folder. The destructor
 * puts each variable back, or unsets it, and then deletes the folder.
 */
#include "EditorTestSupport.h"

#include "editor/EditorSize.h"

#include <cstdlib>

namespace VarloTest
{

namespace
{
// A variable that was absent before is unset, not set to an empty string, so the environment ends
// as it began.
void restore (const char* name, bool had, const juce::String& value)
{
    if (had)
        ::setenv (name, value.toRawUTF8(), 1);
    else
        ::unsetenv (name);
}
} // namespace

TemporaryHome::TemporaryHome()
{
    if (const auto* h = std::getenv ("HOME"))
    {
        hadHome = true;
        previousHome = h;
    }

    if (const auto* c = std::getenv ("XDG_CONFIG_HOME"))
    {
        hadConfigHome = true;
        previousConfigHome = c;
    }

    home.getFile().createDirectory();
    ::setenv ("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", home.getFile().getChildFile (".config").getFullPathName().toRawUTF8(), 1);
}

TemporaryHome::~TemporaryHome()
{
    restore ("HOME", hadHome, previousHome);
    restore ("XDG_CONFIG_HOME", hadConfigHome, previousConfigHome);
    home.getFile().deleteRecursively();
}

juce::File TemporaryHome::settingsFile() const
{
    return EditorSettings::file();
}

} // namespace VarloTest
