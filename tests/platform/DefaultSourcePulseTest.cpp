// Runs against the private sound server that tests/scripts/with-pulse.sh starts:
// output "cable_input" ("CABLE Input"), its remapped monitor "cable_output"
// ("CABLE Output") and a sine source "test_mic" ("Test Mic"), the default.
#include "app/platform/PulseDefaultSource.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tvp {
namespace {

class DefaultSourcePulse : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Never touch the default microphone of a real desktop session.
        if (std::getenv("TVP_TEST_PULSE") == nullptr)
            GTEST_SKIP() << "needs the private server of with-pulse.sh";
        ASSERT_EQ(pulse.setDefaultCaptureDevice("test_mic"), "");
    }

    PulseDefaultSource pulse;
};

TEST_F(DefaultSourcePulse, ListsSourcesAndMonitorsByDescription)
{
    std::vector<CaptureSource> sources;
    ASSERT_EQ(pulse.listCaptureDevices(sources), "");
    const std::vector<CaptureSource> expected{
        {"cable_output", "CABLE Output"},
        {"test_mic", "Test Mic"},
        {"cable_input.monitor", "CABLE Output"},   // monitors come last
    };
    EXPECT_EQ(sources, expected);
}

TEST_F(DefaultSourcePulse, SetsAndReadsTheDefaultById)
{
    const std::pair<const char*, const char*> cases[] = {
        {"cable_output", "CABLE Output"},
        {"cable_input.monitor", "CABLE Output"},
        {"test_mic", "Test Mic"},
    };
    for (const auto& [id, name] : cases) {
        ASSERT_EQ(pulse.setDefaultCaptureDevice(id), "") << id;
        CaptureSource current;
        ASSERT_EQ(pulse.readDefaultCaptureDevice(current), "");
        EXPECT_EQ(current, (CaptureSource{id, name}));
        EXPECT_EQ(pulse.defaultCaptureDeviceId(), id);
        EXPECT_EQ(pulse.defaultCaptureDeviceName(), name);
    }
}

TEST_F(DefaultSourcePulse, UnknownIdIsRefusedAndChangesNothing)
{
    for (const char* id : {"no_such_source", "", "cable_input"}) {   // the last is an output, not a source
        EXPECT_EQ(pulse.setDefaultCaptureDevice(id), DefaultSource::setRefused) << id;
        EXPECT_EQ(pulse.defaultCaptureDeviceId(), "test_mic");
    }
}

TEST_F(DefaultSourcePulse, SwitchToTheCableAndBack)
{
    const std::string previous = pulse.defaultCaptureDeviceId();
    ASSERT_EQ(previous, "test_mic");
    ASSERT_EQ(pulse.setDefaultCaptureDeviceByName(virtualMicSearchNames()), "");
    EXPECT_EQ(pulse.defaultCaptureDeviceId(), "cable_output");   // the proper source before the monitor
    EXPECT_EQ(pulse.setDefaultCaptureDeviceByName({"cable OUTPUT"}), "");
    ASSERT_EQ(pulse.setDefaultCaptureDevice(previous), "");
    EXPECT_EQ(pulse.defaultCaptureDeviceName(), "Test Mic");
}

TEST_F(DefaultSourcePulse, MissingCableIsReportedAndChangesNothing)
{
    EXPECT_EQ(pulse.setDefaultCaptureDeviceByName({"VB-Audio Virtual Cable", "Tamsovox Pro Microphone"}),
              DefaultSource::virtualMicNotFound);
    EXPECT_EQ(pulse.defaultCaptureDeviceId(), "test_mic");
}

} // namespace
} // namespace tvp
