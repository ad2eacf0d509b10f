#pragma once

#include "ChainParams.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tvp
{

// Every stored or transmitted form of the parameters is a map from these keys to
// numbers; the keys exist nowhere else.
struct Field
{
    std::string key;
    std::function<double (const ChainParams&)> getter;
    std::function<void (ChainParams&, double)> setter;
};

// The 111 entries in their fixed order: 61 scalar members, then five per EQ band.
// Meant for the map functions below; other modules go through those.
const std::vector<Field>& fields();

// All 111 keys, each with its member's value as double.
std::map<std::string, double> paramsToMap (const ChainParams& params);

// A copy of base with every known, finite value of the map written in, then
// normalised. Unknown keys and non-finite values are skipped silently.
ChainParams paramsFromMap (const std::map<std::string, double>& values, const ChainParams& base);

// The member conversions of the table, exposed for the tests of their edge cases.
namespace paramconv
{
    float toFloat (double v);
    int toIntRounded (double v);    // nearest, halves away from zero; 0 when out of int range
    int toIntTruncated (double v);  // toward zero; INT_MIN when out of int range
    bool toBool (double v);         // v >= 0.5
}

} // namespace tvp
