#pragma once

#include "engine/params/ParamMaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

struct KeyValue
{
    std::string key;
    double value;
};

// actual must hold the listed values (within tolerance) and equal reference in every
// other key, so a stray change anywhere in the record is caught as well.
inline void expectChangedOnly (const tvp::ChainParams& actual, const tvp::ChainParams& reference,
                               const std::vector<KeyValue>& expected, double tolerance)
{
    const auto a = tvp::paramsToMap (actual);
    const auto r = tvp::paramsToMap (reference);

    for (const auto& kv : expected)
        EXPECT_TRUE (a.contains (kv.key)) << "no such key: " << kv.key;

    for (const auto& [key, value] : a)
    {
        const auto it = std::find_if (expected.begin(), expected.end(),
                                      [&key] (const KeyValue& kv) { return kv.key == key; });
        if (it != expected.end())
            EXPECT_NEAR (value, it->value, tolerance) << key;
        else
            EXPECT_EQ (value, r.at (key)) << key << " changed";
    }
}
