// Renders every golden case and writes the fixture the golden test compares with.
// A command of its own, run by hand after an intended change of the output:
//   build/tests/golden/varlo_golden_output             prints the fixture
//   build/tests/golden/varlo_golden_output --write FILE writes it (npm run update:golden-output)
#include "GoldenFixture.h"
#include "GoldenPath.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>

using namespace VarloTest;

int main (int argc, char** argv)
{
    const char* target = nullptr;
    if (argc == 3 && std::strcmp (argv[1], "--write") == 0)
        target = argv[2];
    else if (argc != 1)
    {
        std::cerr << "usage: " << argv[0] << " [--write FILE]\n";
        return 2;
    }

    // The processor's parameter tree runs a timer: the message machinery must exist.
    juce::ScopedJuceInitialiser_GUI juce;

    GoldenFixture fixture;
    fixture.features = dispatchFeatures();
    fixture.build = buildDescription();
    const auto start = std::chrono::steady_clock::now();
    try
    {
        for (const auto& c : goldenCases())
        {
            fixture.records.push_back (summarise (c.name, renderGoldenCase (c)));
            std::cerr << fixture.records.back().digest << "  " << c.name << "\n";
        }
    }
    catch (const std::exception& e)
    {
        std::cerr << "bad case: " << e.what() << "\n";
        return 1;
    }
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    std::cerr << fixture.records.size() << " cases in " << seconds << " s\n";

    const auto text = fixtureText (fixture);
    if (target == nullptr)
    {
        std::cout << text;
        return 0;
    }
    std::ofstream file (target, std::ios::binary);
    file << text;
    if (! file.flush())
    {
        std::cerr << "cannot write " << target << "\n";
        return 1;
    }
    std::cerr << "wrote " << target << "\n";
    return 0;
}
