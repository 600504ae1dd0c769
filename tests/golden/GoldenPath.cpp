/*
 * Reports what this machine and build would change in the engine's output bits, so the golden test
 * can skip or explain a mismatch instead of blaming the code.
 */
#include "GoldenPath.h"

namespace VarloTest
{
std::vector<std::pair<std::string, bool>> dispatchFeatures()
{
#if defined(__GNUC__) && defined(__x86_64__)
    // The fixture stores this list and the test compares it with ==, so the names, their order and
    // their flags must all match for a comparison to run.
    return { { "avx", __builtin_cpu_supports ("avx") != 0 },
             { "avx2", __builtin_cpu_supports ("avx2") != 0 },
             { "fma", __builtin_cpu_supports ("fma") != 0 },
             { "x86-64-v3", __builtin_cpu_supports ("x86-64-v3") != 0 } };
#else
    // Off x86-64 or GCC-style builtins, every machine gives this same single entry.
    return { { "x86-64", false } };
#endif
}

std::string buildDescription()
{
#if defined(__clang__)
    std::string compiler = "clang " __clang_version__;
#elif defined(__GNUC__)
    std::string compiler = "gcc " __VERSION__;
#else
    std::string compiler = "unknown compiler";
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    compiler += ", sanitized";
#endif
    return compiler;
}
} // namespace VarloTest
