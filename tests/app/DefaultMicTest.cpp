/*
 * Tests how the app state moves the system default microphone to the virtual cable and back,
 * keeping the previous real microphone in user settings under prevDefaultMicId and
 * prevDefaultMicName. The DefaultMic fixture drives a fake sound server whose sources, default id,
 * reachability and refused ids each test sets directly, and the expected error texts come from the
 * DefaultSource constants. One test runs the real PulseDefaultSource against a socket where no
 * server listens. DefaultMicPulse runs only when TVP_TEST_PULSE is set, against a private server.
 * Each test calls defaultMicName, makeVirtualMicDefault or restorePreviousDefaultMic, then checks
 * the server default and the remembered settings.
 */
#include "FakePlatform.h"
#include "app/platform/PulseDefaultSource.h"

#include <cstdlib>

namespace tvp
{
namespace
{

// Expected reply of restorePreviousDefaultMic when no id is remembered; unlike the texts below, it
// is written here and not taken from DefaultSource.
const juce::String nothingRemembered = juce::String::fromUTF8 ("Es wurde kein früheres Standardmikrofon gespeichert.");
// The DefaultSource texts are converted from UTF-8 so that non-ASCII characters compare equal with
// the juce::String the state returns.
const juce::String devicesUnreadable = juce::String::fromUTF8 (DefaultSource::devicesUnreadable.data());
const juce::String settingsUnavailable = juce::String::fromUTF8 (DefaultSource::settingsUnavailable.data());
const juce::String setRefused = juce::String::fromUTF8 (DefaultSource::setRefused.data());
const juce::String notFound = juce::String::fromUTF8 (DefaultSource::virtualMicNotFound.data());

class DefaultMic : public test::FakePlatformFixture
{
protected:
    void SetUp() override
    {
        // cable_output comes before the monitor whose name also reads "CABLE Output", so the
        // source-order search picks cable_output, as the first test expects.
        soundServer->sources = {
            { "alsa_input.usb-mic", "USB Mic" },
            { "cable_output", "CABLE Output (VB-Audio Virtual Cable)" },
            { "cable_input.monitor", "CABLE Output" },
        };
        soundServer->defaultId = "alsa_input.usb-mic";
        makeFakeState();
    }

    juce::String remembered (const char* key) { return settings().getValue (key, "<none>"); }
};

TEST_F (DefaultMic, SwitchToTheCableAndBack)
{
    EXPECT_EQ (state->defaultMicName(), "USB Mic");
    EXPECT_EQ (state->makeVirtualMicDefault(), "");
    EXPECT_EQ (soundServer->defaultId, "cable_output");
    // The real microphone is remembered before the default is switched away from it.
    EXPECT_EQ (remembered ("prevDefaultMicId"), "alsa_input.usb-mic");
    EXPECT_EQ (remembered ("prevDefaultMicName"), "USB Mic");
    EXPECT_EQ (state->defaultMicName(), "CABLE Output (VB-Audio Virtual Cable)");

    // a second press finds the cable as default and keeps the real microphone
    EXPECT_EQ (state->makeVirtualMicDefault(), "");
    EXPECT_EQ (remembered ("prevDefaultMicId"), "alsa_input.usb-mic");
    EXPECT_EQ (remembered ("prevDefaultMicName"), "USB Mic");

    EXPECT_EQ (state->restorePreviousDefaultMic(), "");
    EXPECT_EQ (soundServer->defaultId, "alsa_input.usb-mic");
    // Restore removes only the id and keeps the name, so the next restore finds nothing to
    // restore.
    EXPECT_EQ (remembered ("prevDefaultMicId"), "<none>");
    EXPECT_EQ (remembered ("prevDefaultMicName"), "USB Mic") << "the name stays";
    EXPECT_EQ (state->restorePreviousDefaultMic(), nothingRemembered);
}

TEST_F (DefaultMic, AVirtualDefaultIsNeverRemembered)
{
    // Covers case-insensitive matches of cable, VB-Audio and Tamsovox names. When the current
    // default is already virtual, the entry remembered from before must not be overwritten.
    for (const char* name : { "CABLE Output", "cable output (2)", "VB-Audio Point", "Tamsovox Pro Microphone", "my tamsovox" })
    {
        settings().setValue ("prevDefaultMicId", "alsa_input.usb-mic");
        settings().setValue ("prevDefaultMicName", "USB Mic");
        // The push and pop leave the three SetUp sources unchanged for the next name.
        soundServer->sources.push_back ({ "virtual", name });
        soundServer->defaultId = "virtual";

        EXPECT_EQ (state->makeVirtualMicDefault(), "") << name;
        EXPECT_EQ (remembered ("prevDefaultMicId"), "alsa_input.usb-mic") << name;
        EXPECT_EQ (remembered ("prevDefaultMicName"), "USB Mic") << name;
        soundServer->sources.pop_back();
    }
}

TEST_F (DefaultMic, UnreadableDefaultKeepsTheRememberedMicrophone)
{
    settings().setValue ("prevDefaultMicId", "alsa_input.usb-mic");
    settings().setValue ("prevDefaultMicName", "USB Mic");

    // With no default to remember, the switch still goes ahead and the earlier entry survives.
    soundServer->defaultId = "";   // the server has no default
    EXPECT_EQ (state->makeVirtualMicDefault(), "");
    EXPECT_EQ (soundServer->defaultId, "cable_output");
    EXPECT_EQ (remembered ("prevDefaultMicId"), "alsa_input.usb-mic");

    // An unreachable server makes the switch fail with devicesUnreadable before any setting is
    // written.
    soundServer->reachable = false;
    EXPECT_EQ (state->defaultMicName(), "");
    EXPECT_EQ (state->makeVirtualMicDefault(), devicesUnreadable);
    EXPECT_EQ (remembered ("prevDefaultMicId"), "alsa_input.usb-mic");
    EXPECT_EQ (remembered ("prevDefaultMicName"), "USB Mic");
}

TEST_F (DefaultMic, MissingCableIsReportedAfterRemembering)
{
    soundServer->sources = { { "alsa_input.usb-mic", "USB Mic" }, { "other", "Line In" } };
    // The real microphone is already remembered when the missing cable is reported, and the
    // default stays unchanged.
    EXPECT_EQ (state->makeVirtualMicDefault(), notFound);
    EXPECT_EQ (soundServer->defaultId, "alsa_input.usb-mic");
    EXPECT_EQ (remembered ("prevDefaultMicId"), "alsa_input.usb-mic");
    EXPECT_EQ (remembered ("prevDefaultMicName"), "USB Mic");
}

TEST_F (DefaultMic, CableIsFoundByAnyOfItsNamesInSourceOrder)
{
    // An empty chosen means no source should match, so notFound is expected and the default stays.
    struct Case { std::vector<CaptureSource> sources; std::string chosen; };
    // "cable OUTPUT 16ch" matches despite its case. In the second case both names match and the
    // first source wins. "VB-Audio Point" counts as virtual in the test above but is not accepted
    // as the cable here.
    const Case cases[] = {
        { { { "a", "Line In" }, { "b", "cable OUTPUT 16ch" } }, "b" },
        { { { "a", "VB-Audio Virtual Cable" }, { "b", "CABLE Output" } }, "a" },   // first source, not first name
        { { { "a", "Tamsovox Pro Microphone (virtuell)" } }, "a" },
        { { { "a", "VB-Audio Point" } }, "" },
    };
    for (const auto& c : cases)
    {
        soundServer->sources = c.sources;
        // The USB microphone is appended last as the default, so it comes after every candidate.
        soundServer->sources.push_back ({ "alsa_input.usb-mic", "USB Mic" });
        soundServer->defaultId = "alsa_input.usb-mic";
        EXPECT_EQ (state->makeVirtualMicDefault(), c.chosen.empty() ? notFound : juce::String());
        EXPECT_EQ (soundServer->defaultId, c.chosen.empty() ? "alsa_input.usb-mic" : c.chosen);
    }
}

TEST_F (DefaultMic, RefusedRestoreKeepsTheEntry)
{
    ASSERT_EQ (state->makeVirtualMicDefault(), "");
    // A refused set must keep the remembered id so that a later restore can retry.
    soundServer->refusedIds = { "alsa_input.usb-mic" };
    EXPECT_EQ (state->restorePreviousDefaultMic(), setRefused);
    EXPECT_EQ (remembered ("prevDefaultMicId"), "alsa_input.usb-mic");

    // An unreachable server gives restore the settingsUnavailable text and also leaves the entry
    // in place.
    soundServer->reachable = false;
    EXPECT_EQ (state->restorePreviousDefaultMic(), settingsUnavailable);
    EXPECT_EQ (remembered ("prevDefaultMicId"), "alsa_input.usb-mic");

    soundServer->reachable = true;
    soundServer->refusedIds.clear();
    EXPECT_EQ (state->restorePreviousDefaultMic(), "");
    EXPECT_EQ (soundServer->defaultId, "alsa_input.usb-mic");
}

TEST_F (DefaultMic, RememberedIdIsHandedOverAsItStands)
{
    // settings come from files and backups: the id goes to the server as data, never
    // through a shell
    const char* id = "x; touch /tmp/tvp-pwned $(id)";
    // The odd id is also added as a source, and the test expects the server default to equal the
    // exact string, shell characters included.
    soundServer->sources.push_back ({ id, "Odd Mic" });
    settings().setValue ("prevDefaultMicId", juce::String (id));
    EXPECT_EQ (state->restorePreviousDefaultMic(), "");
    EXPECT_EQ (soundServer->defaultId, id);
}

// The real client without a sound server: every call answers at once with its text.
TEST_F (DefaultMic, WithoutASoundServerEveryCallReports)
{
    // This path in the test home folder has no server listening on it, so each call fails at once.
    const auto socket = homeFolder().getChildFile ("no-server").getFullPathName().toStdString();
    // This state wraps the real client and is reached through s rather than the fixture's state.
    auto& s = makeFakeState (std::make_unique<PulseDefaultSource> ("unix:" + socket));
    s.userSettings().setValue ("prevDefaultMicId", "alsa_input.usb-mic");
    s.userSettings().setValue ("prevDefaultMicName", "USB Mic");

    EXPECT_EQ (s.defaultMicName(), "");
    EXPECT_EQ (s.makeVirtualMicDefault(), devicesUnreadable);
    EXPECT_EQ (s.restorePreviousDefaultMic(), settingsUnavailable);
    // Failed calls must erase neither remembered key.
    EXPECT_EQ (remembered ("prevDefaultMicId"), "alsa_input.usb-mic");
    EXPECT_EQ (remembered ("prevDefaultMicName"), "USB Mic");
}

// Against the private server of tests/scripts/with-pulse.sh: output "cable_input"
// ("CABLE Input") with its remapped monitor "cable_output" ("CABLE Output"), and the
// default source "test_mic" ("Test Mic").
class DefaultMicPulse : public test::FakePlatformFixture
{
protected:
    void SetUp() override
    {
        // Never touch the default microphone of a real desktop session.
        if (std::getenv ("TVP_TEST_PULSE") == nullptr)
            GTEST_SKIP() << "needs the private server of with-pulse.sh";
        // Each test starts with test_mic as the server default. A failing set aborts SetUp before
        // the state is built.
        ASSERT_EQ (PulseDefaultSource().setDefaultCaptureDevice ("test_mic"), "");
        makeFakeState (std::make_unique<PulseDefaultSource>());
    }

    juce::String remembered (const char* key) { return settings().getValue (key, "<none>"); }
    // A fresh client reads the server default directly, without going through the state under
    // test.
    static std::string serverDefault() { return PulseDefaultSource().defaultCaptureDeviceId(); }
};

TEST_F (DefaultMicPulse, SwitchesToTheCableAndBack)
{
    EXPECT_EQ (state->defaultMicName(), "Test Mic");
    EXPECT_EQ (state->makeVirtualMicDefault(), "");
    EXPECT_EQ (serverDefault(), "cable_output");
    EXPECT_EQ (state->defaultMicName(), "CABLE Output");
    EXPECT_EQ (remembered ("prevDefaultMicId"), "test_mic");
    EXPECT_EQ (remembered ("prevDefaultMicName"), "Test Mic");

    EXPECT_EQ (state->makeVirtualMicDefault(), "");
    EXPECT_EQ (remembered ("prevDefaultMicId"), "test_mic") << "a second press keeps the real microphone";
    EXPECT_EQ (remembered ("prevDefaultMicName"), "Test Mic");

    EXPECT_EQ (state->restorePreviousDefaultMic(), "");
    EXPECT_EQ (serverDefault(), "test_mic");
    EXPECT_EQ (remembered ("prevDefaultMicId"), "<none>");
    EXPECT_EQ (remembered ("prevDefaultMicName"), "Test Mic");
}

TEST_F (DefaultMicPulse, RestoreOfAVanishedMicrophoneIsRefused)
{
    settings().setValue ("prevDefaultMicId", "alsa_input.gone");
    // The server refuses the unknown id, so the entry is kept and test_mic stays the default.
    EXPECT_EQ (state->restorePreviousDefaultMic(), setRefused);
    EXPECT_EQ (remembered ("prevDefaultMicId"), "alsa_input.gone");
    EXPECT_EQ (serverDefault(), "test_mic");
}

} // namespace
} // namespace tvp
