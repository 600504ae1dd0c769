/*
 * Derives, from the shared parameter table, the defaults a host should show for each parameter,
 * both as skewed and as linear normalised values. The list is built once and kept for the rest of
 * the run.
 */
#include "ExpectedParameters.h"
#include "../ExpectedParameterTable.h"

#include <cmath>

namespace
{
ExpectedParameter fromRow (const expected::Parameter& row)
{
    switch (row.kind)
    {
        case expected::Kind::Float:
        {
            // The default is placed linearly in the range, then skewed. For example, range 0 to
            // 10, default 2.5 and skew 0.5 give 0.25 linear and 0.5 normalised.
            const auto linear = (row.defaultValue - row.start) / (row.end - row.start);
            return { row.id.c_str(), std::pow (linear, row.skew), linear };
        }
        case expected::Kind::Choice:
        {
            // The default index is spread over count minus one steps, so with 3 choices, default 1
            // gives 0.5.
            const auto normalised = row.defaultValue / (float) (row.choices.size() - 1);
            return { row.id.c_str(), normalised, normalised };
        }
        case expected::Kind::Switch:
            break;
    }
    // Switches are taken as already normalised, the same for both hosts.
    return { row.id.c_str(), row.defaultValue, row.defaultValue };
}

std::vector<ExpectedParameter> makeList()
{
    std::vector<ExpectedParameter> list;
    for (const auto& row : expected::parameterTable())
        list.push_back (fromRow (row));
    return list;
}
} // namespace

const std::vector<ExpectedParameter>& expectedParameters()
{
    static const auto list = makeList();
    return list;
}
