/*
 * Times the handoffs between threads. DriftFifo gets one block pushed and one pulled per round,
 * TripleBuffer gets a publish then a pickUp for chain parameters and for a noise-profile slot, and
 * one case times pickUp alone. Both sides run on one thread, so the figures hold no contention.
 */
#include "engine/dsp/DriftFifo.h"
#include "engine/dsp/TripleBuffer.h"
#include "engine/params/ChainParams.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace tvp;

// One input block of 441 samples in and one output block of 480 out, 44.1 to 48 kHz.
static void BM_DriftFifoBlock (benchmark::State& state)
{
    DriftFifo fifo;
    fifo.configure (44100.0, 48000.0, 144.0);
    std::vector<float> in (441, 0.25f), out (480);
    double now = 0.0;
    for (auto _ : state)
    {
        fifo.push (in.data(), 441, now);
        fifo.pull (out.data(), 480, now + 0.001);
        benchmark::DoNotOptimize (out.data());
        // Each round advances 10 ms, the length of 441 samples at 44.1 kHz and of 480 at 48 kHz,
        // so the timestamps match the block sizes.
        now += 0.01;
    }
    state.SetItemsProcessed (state.iterations() * 480);
}
BENCHMARK (BM_DriftFifoBlock);

static void BM_TripleBufferParams (benchmark::State& state)
{
    TripleBuffer<ChainParams> buffer (ChainParams {});
    ChainParams p;
    for (auto _ : state)
    {
        // The changed field makes every publish hand over a new value.
        p.input.gainDb += 0.001f;
        buffer.publish (p);
        benchmark::DoNotOptimize (buffer.pickUp());
        benchmark::DoNotOptimize (&buffer.current());
    }
}
BENCHMARK (BM_TripleBufferParams);

static void BM_TripleBufferNoiseProfile (benchmark::State& state)
{
    TripleBuffer<NoiseProfileSlot> buffer (NoiseProfileSlot {});
    // Built once, outside the loop, so only its handoff is timed.
    const auto slot = makeNoiseProfileSlot (NoiseProfile (1025, 1.0e-6f));
    for (auto _ : state)
    {
        buffer.publish (slot);
        benchmark::DoNotOptimize (buffer.pickUp());
        benchmark::DoNotOptimize (&buffer.current());
    }
}
BENCHMARK (BM_TripleBufferNoiseProfile);

// The reader's common case: nothing new.
static void BM_TripleBufferIdlePickUp (benchmark::State& state)
{
    TripleBuffer<ChainParams> buffer (ChainParams {});
    for (auto _ : state)
        benchmark::DoNotOptimize (buffer.pickUp());
}
BENCHMARK (BM_TripleBufferIdlePickUp);
