// A/B playback of AudioEngine on the monitor output: takes A and B, B re-rendered live from A,
// gains, loop and seeking, sample by sample at the virtual headphones.
#include "EngineFixture.h"

#include "engine/params/FactoryPresets.h"
#include "tests/engine/TestSignals.h"

using namespace tvp;
using namespace tvp::test;

namespace
{

std::vector<float> ramp (int length)
{
    std::vector<float> x ((size_t) length);
    for (int i = 0; i < length; ++i)
        x[(size_t) i] = (float) ((i % 1000) - 500) * 1.0e-3f;
    return x;
}

std::vector<float> sineTake (int length, double frequency, float amplitude)
{
    std::vector<float> x ((size_t) length);
    for (int i = 0; i < length; ++i)
        x[(size_t) i] = amplitude * (float) std::sin (tau * frequency * i / 48000.0);
    return x;
}

// Every stage off but the limiter, whose look-ahead gives the chain a latency; a signal
// below its ceiling passes unchanged, so B live must equal A exactly where it is aligned.
ChainParams limiterOnly()
{
    auto p = transparentParams();
    p.limiter.enabled = true;
    p.limiter.lookaheadMs = 3.0f;
    return p;
}

class EngineAb : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        ASSERT_EQ (engine->openMonitorOutput ("Headphones"), juce::String());
        engine->setMonitorVolume (1.0f);
    }

    // What the headphones play in the next `blocks` blocks of 256 samples (left channel).
    std::vector<float> play (int blocks)
    {
        phones.step (blocks);
        const auto out = phones.takeCapturedOutput();
        EXPECT_EQ (out.getNumSamples(), blocks * 256);
        EXPECT_EQ (out.getMagnitude (0, 0, out.getNumSamples()), out.getMagnitude (1, 0, out.getNumSamples()));
        return { out.getReadPointer (0), out.getReadPointer (0) + out.getNumSamples() };
    }
};

TEST_F (EngineAb, ModesPickTheTakeAndItsGain)
{
    struct Case { int mode; bool withB; float gainA, gainB, volume; bool expectB; float gain; };
    const Case cases[] = {
        { 0, true, 0.5f, 2.0f, 1.0f, false, 0.5f },
        { 1, true, 0.5f, 2.0f, 1.0f, true, 2.0f },
        { 1, false, 0.5f, 2.0f, 1.0f, false, 2.0f },  // no B: A at gain B
        { 1, true, 1.0f, 0.7f, 0.8f, true, 0.7f * 0.8f },
        { 0, true, 0.3f, 1.0f, 0.25f, false, 0.3f * 0.25f },
        // stored values out of range never reach the headphones as they stand
        { 0, true, 100.0f, 1.0f, 1.0f, false, 31.62f },
        { 1, true, 1.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f, true, 0.0f },
        { 1, true, 1.0f, -2.0f, 1.0f, true, 0.0f },
        { 0, true, 0.5f, 1.0f, 100.0f, false, 0.5f },
        { 0, true, 0.5f, 1.0f, std::numeric_limits<float>::infinity(), false, 0.0f },
    };
    const auto a = ramp (4000);
    const auto b = sineTake (4000, 700.0, 0.4f);
    for (const auto& c : cases)
    {
        engine->loadAbTest (a, c.withB ? b : std::vector<float>(), 48000.0);
        engine->setAbMode (c.mode);
        engine->setAbGains (c.gainA, c.gainB);
        engine->setMonitorVolume (c.volume);
        engine->startAbPlayback (false);
        EXPECT_TRUE (engine->isAbPlaying());
        const auto out = play (4);
        const auto& source = c.expectB ? b : a;
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ (out[i], source[i] * c.gain) << c.mode << " " << c.withB << " at " << i;
        engine->stopAbPlayback();
    }
}

TEST (EngineGains, MonitorVolumeAndAbGainsAreLimited)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case { float in, volume, abGain; };
    const Case cases[] = {
        { 0.0f, 0.0f, 0.0f },
        { 0.5f, 0.5f, 0.5f },
        { 1.0f, 1.0f, 1.0f },
        { 1.5f, 1.0f, 1.5f },
        { 31.62f, 1.0f, 31.62f },
        { 100.0f, 1.0f, 31.62f },      // a percentage where a gain belongs
        { -0.5f, 0.0f, 0.0f },
        { nan, 0.0f, 0.0f },
        { inf, 0.0f, 0.0f },
        { -inf, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (limitMonitorVolume (c.in), c.volume) << c.in;
        EXPECT_EQ (limitAbGain (c.in), c.abGain) << c.in;
    }
}

TEST_F (EngineAb, TakeAtAnotherRateIsInterpolated)
{
    const auto a = sineTake (20000, 300.0, 0.5f); // read as a 44.1 kHz take
    engine->loadAbTest (a, {}, 44100.0);
    engine->setAbMode (0);
    engine->startAbPlayback (false);
    const auto out = play (8);
    double pos = 0.0;
    const double step = 44100.0 / 48000.0;
    EXPECT_DOUBLE_EQ (step, 0.91875);
    for (size_t i = 0; i < out.size(); ++i, pos += step)
    {
        const auto k = (size_t) pos;
        const float expected = a[k] + (float) (pos - (double) k) * (a[k + 1] - a[k]);
        ASSERT_EQ (out[i], expected) << i;
    }
}

TEST_F (EngineAb, EndOfTakeStopsOrLoops)
{
    const auto a = ramp (1000);
    engine->loadAbTest (a, {}, 48000.0);
    engine->setAbMode (0);

    engine->startAbPlayback (false);
    auto out = play (5);
    EXPECT_FALSE (engine->isAbPlaying());
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ (out[i], i < 999 ? a[i] : 0.0f) << i; // the last sample is the end mark

    engine->setAbPlaybackPosition (0.0);
    engine->startAbPlayback (true);
    out = play (12);
    EXPECT_TRUE (engine->isAbPlaying());
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ (out[i], a[i % 999]) << i;
}

TEST_F (EngineAb, OneSampleTakeInLoopPlaysThatSample)
{
    engine->loadAbTest ({ 0.25f }, {}, 48000.0);
    engine->setAbMode (0);
    engine->startAbPlayback (true);
    for (float v : play (2))
        ASSERT_EQ (v, 0.25f);

    engine->startAbPlayback (false);
    for (float v : play (2))
        ASSERT_EQ (v, 0.0f);
    EXPECT_FALSE (engine->isAbPlaying());

    engine->loadAbTest ({}, {}, 48000.0); // no take: silence, still playing
    engine->startAbPlayback (true);
    for (float v : play (2))
        ASSERT_EQ (v, 0.0f);
    EXPECT_TRUE (engine->isAbPlaying());
}

TEST_F (EngineAb, SeekingAndThePosition)
{
    EXPECT_EQ (engine->getAbPlaybackPosition(), 0.0); // nothing loaded
    const auto a = ramp (96000);
    engine->loadAbTest (a, {}, 48000.0);
    engine->setAbMode (0);

    struct Case { double fraction; double position; };
    for (const auto& c : { Case { 0.5, 0.5 }, Case { -1.0, 0.0 }, Case { 2.0, 1.0 }, Case { 0.25, 0.25 } })
    {
        engine->setAbPlaybackPosition (c.fraction);
        EXPECT_DOUBLE_EQ (engine->getAbPlaybackPosition(), c.position) << c.fraction;
    }

    engine->setAbPlaybackPosition (0.5);
    engine->startAbPlayback (false);
    auto out = play (2);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ (out[i], a[48000 + i]) << i;
    EXPECT_DOUBLE_EQ (engine->getAbPlaybackPosition(), (48000.0 + 512.0) / 96000.0);

    // the position survives a stop, a mode change and a start
    engine->stopAbPlayback();
    for (float v : play (1))
        ASSERT_EQ (v, 0.0f);
    engine->setAbMode (1);
    engine->startAbPlayback (false);
    out = play (1);
    EXPECT_EQ (out[0], a[48512]);

    // a new load starts at the beginning
    engine->loadAbTest (a, {}, 48000.0);
    EXPECT_FALSE (engine->isAbPlaying());
    EXPECT_EQ (engine->getAbPlaybackPosition(), 0.0);
}

TEST_F (EngineAb, ModeIsKeptWithinItsThreeValues)
{
    EXPECT_EQ (engine->getAbMode(), 1);
    for (const auto& [set, stored] : { std::pair { 2, 2 }, std::pair { 0, 0 }, std::pair { 7, 2 }, std::pair { -3, 0 } })
    {
        engine->setAbMode (set);
        EXPECT_EQ (engine->getAbMode(), stored) << set;
    }
}

TEST_F (EngineAb, LiveBEqualsAnOfflineRenderOfA)
{
    const auto a = test::speechLikeSignal (48000.0, 1.5, 1.2, 0.5f, 0.01f);
    engine->loadAbTest (a, {}, 48000.0);
    engine->setAbMode (2);
    engine->startAbPlayback (false);
    const auto out = play ((int) a.size() / 256 + 2);
    EXPECT_FALSE (engine->isAbPlaying());

    const auto reference = renderOffline (defaultParamsWithEq(), a, 48000.0, nullptr);
    double worst = 0.0, energy = 0.0;
    for (size_t i = 0; i + 1 < a.size(); ++i)
    {
        worst = std::max (worst, (double) std::abs (out[i] - reference[i]));
        energy += (double) reference[i] * reference[i];
    }
    EXPECT_LT (worst, 1.0e-5);
    EXPECT_GT (energy, 100.0); // the comparison is about a real signal
}

TEST_F (EngineAb, LiveBIsAlignedAfterLoopsAndSeeks)
{
    engine->abParams.publish (limiterOnly());
    const auto a = sineTake (6000, 440.0, 0.5f);
    engine->loadAbTest (a, {}, 48000.0);
    engine->setAbMode (2);

    ProcessingChain chain;
    chain.setParams (limiterOnly());
    chain.prepare (48000.0, 512);
    ASSERT_GT (chain.getLatencySamples(), 100);

    engine->startAbPlayback (true);
    const auto out = play (60); // two and a half passes
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR (out[i], a[i % 5999], 1.0e-6) << i;

    engine->setAbPlaybackPosition (0.5);
    const auto afterSeek = play (4);
    for (size_t i = 0; i < afterSeek.size(); ++i)
        ASSERT_NEAR (afterSeek[i], a[3000 + i], 1.0e-6) << i;

    // into mode 2 from mode 1 renders from the position reached
    engine->setAbMode (1);
    play (2);
    engine->setAbMode (2);
    const auto back = play (2);
    for (size_t i = 0; i < back.size(); ++i)
        ASSERT_NEAR (back[i], a[3000 + 1536 + i], 1.0e-6) << i;
}

TEST_F (EngineAb, ParameterChangeIsHeardInLiveBAtOnce)
{
    engine->abParams.publish (limiterOnly());
    const auto a = sineTake (48000, 440.0, 0.5f);
    engine->loadAbTest (a, {}, 48000.0);
    engine->setAbMode (2);
    engine->startAbPlayback (true);
    play (8);

    auto quieter = limiterOnly();
    quieter.output.gainDb = -6.0206f;
    engine->abParams.publish (quieter);
    // Take samples are rendered just ahead of the position (the chain's latency and up
    // to one 256-sample chunk): the change reaches the output within the next two blocks.
    const auto next = play (2);
    const size_t start = 8 * 256;
    EXPECT_LT (rms (next.data() + 448, 64), 0.99 * rms (a.data() + start + 448, 64));
    const auto later = play (20);
    for (size_t i = later.size() - 256; i < later.size(); ++i)
        ASSERT_NEAR (later[i], 0.5f * a[start + 512 + i], 1.0e-4) << i;
}

//==============================================================================
// The virtual cable is never the A/B monitor

TEST_F (EngineFixture, AbPlaybackOpensTheDefaultOutputButNeverTheCable)
{
    // the cable is the type's default output and no monitor is wanted: nothing is opened
    engine->loadAbTest (ramp (2000), {}, 48000.0);
    engine->startAbPlayback (true);
    EXPECT_TRUE (engine->isAbPlaying());
    EXPECT_EQ (engine->monitorManager.getCurrentAudioDevice(), nullptr);
    EXPECT_FALSE (cable.isPlaying());

    // the wanted monitor is opened when it is not running
    engine->openMonitorOutput ("Headphones");
    phones.disappear();
    ASSERT_TRUE (flushMessageLoop());
    phones.reappear();
    engine->startAbPlayback (true);
    EXPECT_TRUE (phones.isPlaying());

    // another world in which the headphones are the default output
    world = std::make_shared<TestDeviceWorld>();
    world->addDevice ({ .name = cableName, .numOutputChannels = 2 });
    auto& phones2 = world->addDevice ({ .name = "Headphones", .numOutputChannels = 2, .isDefault = true });
    makeEngine();
    engine->loadAbTest (ramp (2000), {}, 48000.0);
    engine->startAbPlayback (true);
    EXPECT_TRUE (phones2.isPlaying());
    EXPECT_EQ (engine->getMonitorDeviceName(), "Headphones");
}

TEST_F (EngineFixture, AbPlaybackIsSilentOnACableUsedAsMonitor)
{
    ASSERT_EQ (engine->openMonitorOutput (cableName), juce::String());
    engine->loadAbTest (ramp (20000), {}, 48000.0);
    engine->startAbPlayback (true);
    cable.step (10);
    const auto out = cable.takeCapturedOutput();
    ASSERT_EQ (out.getNumSamples(), 2560);
    EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);

    // the same when the cable is the wanted cable device under another name
    world->addDevice ({ .name = "Loopback", .numOutputChannels = 2 });
    ASSERT_EQ (engine->openCableOutput ("Loopback"), juce::String());
    ASSERT_EQ (engine->openMonitorOutput ("Loopback"), juce::String());
    engine->setAbMode (0);
    world->findDevice ("Loopback")->step (4);
    const auto loop = world->findDevice ("Loopback")->takeCapturedOutput();
    EXPECT_EQ (loop.getMagnitude (0, loop.getNumSamples()), 0.0f);
}

} // namespace
