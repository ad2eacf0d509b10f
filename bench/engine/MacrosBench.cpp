/*
 * Times applyMacros turning five knob settings into full chain parameters on top of the second
 * factory preset; base and macros never change, so each iteration does the same work.
 */
#include "engine/params/FactoryPresets.h"
#include "engine/params/Macros.h"

#include <benchmark/benchmark.h>

using namespace tvp;

// Runs on the message thread for every knob movement.
static void BM_ApplyMacros (benchmark::State& state)
{
    const ChainParams base = factoryPresets()[1].params;
    MacroParams macros;
    macros.warmth = 70.0f;
    macros.bass = 35.0f;
    macros.compression = 85.0f;
    macros.noise = 62.0f;
    macros.naturalness = 90.0f;
    for (auto _ : state)
    {
        auto p = applyMacros (base, macros);
        benchmark::DoNotOptimize (p);
    }
}
BENCHMARK (BM_ApplyMacros);
