/*
 * Times normaliseParams on a copy with input gain at 99 dB, made fresh each iteration so the call
 * never sees its own result, and a round trip of default parameters through paramsToMap and
 * paramsFromMap.
 */
#include "engine/params/NormaliseParams.h"
#include "engine/params/ParamMaps.h"

#include <benchmark/benchmark.h>

using namespace tvp;

static void BM_NormaliseParams (benchmark::State& state)
{
    ChainParams p;
    p.input.gainDb = 99.0f;
    for (auto _ : state)
    {
        ChainParams q = p;
        normaliseParams (q);
        benchmark::DoNotOptimize (q);
    }
}
BENCHMARK (BM_NormaliseParams);

static void BM_ParamMapRoundTrip (benchmark::State& state)
{
    const ChainParams p;
    for (auto _ : state)
    {
        auto q = paramsFromMap (paramsToMap (p), p);
        benchmark::DoNotOptimize (q);
    }
}
BENCHMARK (BM_ParamMapRoundTrip);
