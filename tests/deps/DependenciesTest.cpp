// Checks that the libraries the build promises are the ones linked: JUCE 8 with the
// FLAC writer, the static RNNoise with its built-in model, libsodium, LAME, libpulse.
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <lame/lame.h>
#include <pulse/version.h>
#include <rnnoise.h>
#include <sodium.h>

TEST (Dependencies, JuceIsVersion8WithFlac)
{
    EXPECT_EQ (JUCE_MAJOR_VERSION, 8);
    juce::FlacAudioFormat flac;
    EXPECT_TRUE (flac.canDoMono());
}

TEST (Dependencies, RnnoiseProcessesOneFrame)
{
    DenoiseState* st = rnnoise_create (nullptr);
    ASSERT_NE (st, nullptr);
    EXPECT_EQ (rnnoise_get_frame_size(), 480);
    float frame[480] = {};
    const float vad = rnnoise_process_frame (st, frame, frame);
    EXPECT_GE (vad, 0.0f);
    EXPECT_LE (vad, 1.0f);
    rnnoise_destroy (st);
}

TEST (Dependencies, SodiumAndLameInitialise)
{
    EXPECT_GE (sodium_init(), 0);
    lame_global_flags* lame = lame_init();
    ASSERT_NE (lame, nullptr);
    lame_close (lame);
    EXPECT_NE (pa_get_library_version(), nullptr);
}
