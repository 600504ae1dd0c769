#pragma once

#include <juce_core/juce_core.h>

namespace VarloTest
{

/** Points HOME (and so the user's application-data folder) at a fresh
    temporary folder for its lifetime, so editors read and write their
    settings there instead of in the real home. */
class TemporaryHome
{
public:
    TemporaryHome();
    ~TemporaryHome();

    const juce::File& folder() const noexcept { return home.getFile(); }
    juce::File settingsFile() const;

private:
    juce::TemporaryFile home;
    juce::String previousHome, previousConfigHome;
    bool hadHome = false, hadConfigHome = false;
};

} // namespace VarloTest
