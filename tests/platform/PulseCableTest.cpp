/*
 * Tests setting up the virtual cable. It checks the check for a PipeWire server by its name and
 * the drop-in file that makes pipewire-pulse load a null sink and a remapped source at each start.
 * It also checks where that file goes and the message when no server answers. The CablePulse and
 * CablePipeWire fixtures run only under the private servers named by environment variables, and
 * they compare the capture-device list before and after createVirtualCable. The second PipeWire
 * test relies on the first having run before a restart of the pulse server.
 */
#include "app/platform/PulseCable.h"
#include "app/platform/PulseDefaultSource.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tvp {
namespace {

// Reads the whole file; a missing file gives an empty string, since the failed stream yields no
// text.
std::string readText(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(PulseCable, RecognisesPipeWiresPulseServer)
{
    // Only a server name that says it runs on PipeWire counts; plain pulseaudio and an empty name
    // do not.
    EXPECT_TRUE(cable::isPipeWire("PulseAudio (on PipeWire 0.3.65)"));
    EXPECT_FALSE(cable::isPipeWire("pulseaudio"));
    EXPECT_FALSE(cable::isPipeWire(""));
}

TEST(PulseCable, DropInMakesTheSameCableAtEveryStart)
{
    test::TempDir dir;
    const auto folder = dir.path() / "pipewire" / "pipewire-pulse.conf.d";
    // An empty result means success. The content has to equal pipeWireDropInText exactly and hold
    // both module lines, and no .tmp file may be left beside it.
    ASSERT_EQ(cable::writePipeWireDropIn(folder), "");
    const auto text = readText(folder / "tamsovox-cable.conf");
    EXPECT_EQ(text, cable::pipeWireDropInText());
    EXPECT_NE(text.find("module-null-sink sink_name=tamsovox_cable_input rate=48000 channels=2 "
                        "sink_properties='device.description=\\\"CABLE Input\\\"'"),
              std::string::npos) << text;
    EXPECT_NE(text.find("module-remap-source source_name=tamsovox_cable_output master=tamsovox_cable_input.monitor"),
              std::string::npos) << text;
    EXPECT_FALSE(std::filesystem::exists(folder / "tamsovox-cable.conf.tmp"));

    // a folder that cannot be made: an error, nothing half-written
    std::ofstream(dir.path() / "plain-file") << "x";
    // A path below a plain file cannot become a folder, and an empty path is refused; both give a
    // message.
    EXPECT_NE(cable::writePipeWireDropIn(dir.path() / "plain-file" / "sub"), "");
    EXPECT_NE(cable::writePipeWireDropIn({}), "");
}

TEST(PulseCable, DropInFolderIsTheUsersOwn)
{
    test::ScopedEnv config("XDG_CONFIG_HOME", std::string("/home/u/cfg"));
    EXPECT_EQ(cable::pipeWireDropInFolder(), std::filesystem::path("/home/u/cfg/pipewire/pipewire-pulse.conf.d"));
    test::ScopedEnv relative("XDG_CONFIG_HOME", std::string("cfg"));
    test::ScopedEnv home("HOME", std::string("/home/u"));
    EXPECT_EQ(cable::pipeWireDropInFolder(), std::filesystem::path("/home/u/.config/pipewire/pipewire-pulse.conf.d"));
}

TEST(PulseCable, NoServerIsSaidInGerman)
{
    test::TempDir dir;
    // A socket path with no server behind it and a 500 ms wait give noServer, and the drop-in
    // folder stays empty, so nothing is written when the server cannot be reached.
    EXPECT_EQ(createVirtualCable("unix:" + (dir.path() / "no-server").string(), std::chrono::milliseconds(500),
                                 dir.path()),
              std::string(cable::noServer));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Against the private server of with-pulse.sh started with TVP_PULSE_NO_CABLE=1: a
// test microphone "test_mic", no cable.
class CablePulse : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both variables are needed, so this fixture is skipped under the PipeWire script and
        // under a pulse server that already has a cable.
        if (std::getenv("TVP_TEST_PULSE") == nullptr || std::getenv("TVP_PULSE_NO_CABLE") == nullptr)
            GTEST_SKIP() << "needs the private server of with-pulse.sh without a cable";
    }

public:
    // Lists capture devices through the default server. A failed listing is recorded as a test
    // failure but still returns what was gathered.
    static std::vector<CaptureSource> sources()
    {
        std::vector<CaptureSource> list;
        EXPECT_EQ(PulseDefaultSource().listCaptureDevices(list), "");
        return list;
    }
};

TEST_F(CablePulse, CreatesTheCableOnceAndItCanBeTheDefaultMicrophone)
{
    test::TempDir dropIn;
    const auto before = sources();
    EXPECT_TRUE(std::none_of(before.begin(), before.end(),
                             [](const CaptureSource& s) { return s.friendlyName == "CABLE Output"; }));

    // An empty address means the default server. Afterwards the list holds the test mic, the
    // remapped source and the sink's monitor, and both new entries are described as CABLE Output.
    ASSERT_EQ(createVirtualCable({}, pulse::answerTime, dropIn.path()), "");
    const auto after = sources();
    const std::vector<CaptureSource> expected{
        {"test_mic", "Test Mic"},
        {"tamsovox_cable_output", "CABLE Output"},
        {"tamsovox_cable_input.monitor", "CABLE Output"},
    };
    EXPECT_EQ(after, expected);
    EXPECT_TRUE(std::filesystem::is_empty(dropIn.path())) << "PulseAudio itself reads no PipeWire drop-in";

    // A second set-up must succeed and leave the device list as it was.
    ASSERT_EQ(createVirtualCable({}, pulse::answerTime, dropIn.path()), "");
    EXPECT_EQ(sources(), expected) << "a second set-up adds nothing";

    PulseDefaultSource pulse;
    // Choosing by the search names has to pick the remapped source and not the monitor. Then the
    // test mic is made the default again, so the server ends as it began.
    ASSERT_EQ(pulse.setDefaultCaptureDeviceByName(virtualMicSearchNames()), "");
    EXPECT_EQ(pulse.defaultCaptureDeviceId(), "tamsovox_cable_output");
    ASSERT_EQ(pulse.setDefaultCaptureDevice("test_mic"), "");
}

// Against a private PipeWire (tests/scripts/cable-pipewire.sh): the set-up also writes
// the drop-in into the user's PipeWire folder, and after a restart of the pulse server
// the cable is there again.
class CablePipeWire : public CablePulse {
protected:
    void SetUp() override
    {
        if (std::getenv("TVP_TEST_PIPEWIRE") == nullptr)
            GTEST_SKIP() << "needs the private PipeWire of cable-pipewire.sh";
    }

    // Matches on id and description together, so the monitor, which shares the description, does
    // not count.
    static bool hasCable()
    {
        const auto list = sources();
        return std::any_of(list.begin(), list.end(), [](const CaptureSource& s) {
            return s.id == "tamsovox_cable_output" && s.friendlyName == "CABLE Output";
        });
    }
};

TEST_F(CablePipeWire, SetsUpTheCableAndKeepsIt)
{
    const auto dropIn = cable::pipeWireDropInFolder() / "tamsovox-cable.conf";
    ASSERT_FALSE(hasCable());
    ASSERT_FALSE(std::filesystem::exists(dropIn));
    // With default arguments the real server is used and the drop-in goes to the user's folder
    // found from XDG_CONFIG_HOME or HOME.
    ASSERT_EQ(createVirtualCable(), "");
    EXPECT_TRUE(hasCable());
    EXPECT_EQ(readText(dropIn), cable::pipeWireDropInText());
}

TEST_F(CablePipeWire, IsBackAfterARestart)
{
    // Needs SetsUpTheCableAndKeepsIt and a restart by the script first: the cable exists without a
    // new call, and calling again leaves the list unchanged.
    EXPECT_TRUE(hasCable()) << "the drop-in made it again";
    const auto before = sources();
    ASSERT_EQ(createVirtualCable(), "");
    EXPECT_EQ(sources(), before) << "nothing is added twice";
}

} // namespace
} // namespace tvp
