// The manifest reader and the version order on long outside texts. Their time must grow
// linearly with the text (the big-O line of each family says it): a signed manifest is
// still outside text, and a quadratic reader would let a few hundred kilobytes hold the
// update check for seconds.
#include "online/JsonFieldReader.h"
#include "online/Version.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{

// Many occurrences of the key's pattern inside nested values: the shape that made a
// reader that rescans from the start for every occurrence quadratic.
std::string manyPatterns (std::size_t bytes)
{
    std::string text = "{\"a\":[";
    while (text.size() < bytes)
        text += "{\"version\":1},";
    text += "0],\"version\":\"1.2.3\"}";
    return text;
}

void findKeyInManyPatterns (benchmark::State& state)
{
    const auto text = manyPatterns ((std::size_t) state.range (0));
    for (auto _ : state)
        benchmark::DoNotOptimize (tvp::account::findJsonKey (text, "version"));
    state.SetComplexityN (state.range (0));
    state.SetBytesProcessed ((int64_t) state.iterations() * state.range (0));
}
BENCHMARK (findKeyInManyPatterns)->RangeMultiplier (4)->Range (1 << 10, 1 << 19)->Complexity (benchmark::oN);

void parseLongVersion (benchmark::State& state)
{
    const auto text = std::string ((std::size_t) state.range (0), '1') + ".0.0";
    for (auto _ : state)
        benchmark::DoNotOptimize (tvp::account::parseVersion (text));
    state.SetComplexityN (state.range (0));
}
BENCHMARK (parseLongVersion)->RangeMultiplier (8)->Range (8, 1 << 18)->Complexity();

} // namespace
