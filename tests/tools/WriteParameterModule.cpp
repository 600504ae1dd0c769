// Writes the page's parameter table from the C++ one:
//   varlo_write_parameter_module <repository root>
// (npm run generate:parameters). A test fails while the committed file differs.
#include "ParameterModule.h"

#include <cstdio>
#include <fstream>
#include <string>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <repository root>\n", argv[0]);
        return 2;
    }

    const std::string path = std::string (argv[1]) + "/" + VarloTools::kParameterModulePath;
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out << VarloTools::parameterModule();
    out.close();

    if (! out)
    {
        std::fprintf (stderr, "could not write %s\n", path.c_str());
        return 1;
    }
    std::printf ("wrote %s\n", path.c_str());
    return 0;
}
