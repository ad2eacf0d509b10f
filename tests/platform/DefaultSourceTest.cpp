/*
 * Tests the logic of DefaultSource that sits above the sound-server calls, and tests
 * PulseDefaultSource when no usable server is reachable. FakeDefaultSource overrides only the
 * list, read and set calls. This lets setDefaultCaptureDeviceByName, defaultCaptureDeviceId and
 * defaultCaptureDeviceName run against scripted sources and errors, while setCalls records every
 * id they try. The free helpers for search names, monitor names and case-insensitive matching are
 * checked directly. The no-server tests redirect the config, home, runtime and PULSE_SERVER
 * variables into a temporary folder and expect each call to return its fixed error string and
 * leave its output empty.
 */
#include "app/platform/PulseDefaultSource.h"

#include "TempDir.h"
#include "tests/support/SilentSocket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>


namespace tvp {
namespace {

using namespace std::chrono_literals;

// ---- The logic above the server calls, against a stand-in ----

class FakeDefaultSource final : public DefaultSource {
public:
    // sources and current are what the list and read calls hand out. A non-empty string among the
    // three errors makes the matching call fail with that text.
    std::vector<CaptureSource> sources;
    CaptureSource current;
    std::string listError, readError, setError;
    std::vector<std::string> setCalls;

    std::string listCaptureDevices(std::vector<CaptureSource>& out) override
    {
        // On an error the output is cleared rather than left stale, matching what the no-server
        // tests demand of the real class.
        out = listError.empty() ? sources : std::vector<CaptureSource>{};
        return listError;
    }
    std::string readDefaultCaptureDevice(CaptureSource& out) override
    {
        out = readError.empty() ? current : CaptureSource{};
        return readError;
    }
    std::string setDefaultCaptureDevice(const std::string& id) override
    {
        // Every call is recorded, even one that fails through setError, so a test can see which id
        // was tried before the failure was passed on.
        setCalls.push_back(id);
        return setError;
    }
};

// One scripted run: the sources and errors go into the fake, the names into
// setDefaultCaptureDeviceByName, and the recorded set calls and the returned string are compared.
struct ByNameCase {
    const char* what;
    std::vector<CaptureSource> sources;
    std::vector<std::string> names;
    std::string listError, setError;
    std::vector<std::string> expectedSetCalls;
    std::string expectedResult;
};

// gtest prints a failing parameter through this function, so only its description appears.
void PrintTo(const ByNameCase& c, std::ostream* os) { *os << c.what; }

class SetDefaultByName : public ::testing::TestWithParam<ByNameCase> {};

TEST_P(SetDefaultByName, PicksTheFirstMatchingSource)
{
    const ByNameCase& c = GetParam();
    FakeDefaultSource fake;
    fake.sources = c.sources;
    fake.listError = c.listError;
    fake.setError = c.setError;
    EXPECT_EQ(fake.setDefaultCaptureDeviceByName(c.names), c.expectedResult) << c.what;
    EXPECT_EQ(fake.setCalls, c.expectedSetCalls) << c.what;
}

// Held as a std::string to match the expectedResult field of ByNameCase.
const std::string notFound(DefaultSource::virtualMicNotFound);

// Together the cases fix the matching rule. Sources are scanned in list order, each checked
// against all names. The friendly name, never the id, is matched as a case-insensitive substring,
// and an empty name matches nothing. A list error is returned with no set attempted, while a set
// error is returned after its one attempt.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetDefaultByName,
    ::testing::Values(
        ByNameCase{"cable after a real microphone",
                   {{"alsa_input.usb", "Yeti Stereo Microphone"}, {"cable_output", "CABLE Output"}},
                   virtualMicSearchNames(), "", "", {"cable_output"}, ""},
        ByNameCase{"name with more text behind it, other letter case",
                   {{"vb", "cable output (VB-Audio Virtual Cable)"}}, virtualMicSearchNames(), "", "", {"vb"}, ""},
        ByNameCase{"sources outside, names inside: the earlier source wins over the earlier name",
                   {{"tvp_mic", "Tamsovox Pro Microphone"}, {"cable_output", "CABLE Output"}},
                   virtualMicSearchNames(), "", "", {"tvp_mic"}, ""},
        ByNameCase{"matched on the friendly name, not the id",
                   {{"CABLE Output", "Headset"}}, virtualMicSearchNames(), "", "", {}, notFound},
        ByNameCase{"nothing matches", {{"mic", "Built-in Audio Analog Stereo"}}, virtualMicSearchNames(), "", "", {}, notFound},
        ByNameCase{"no sources at all", {}, virtualMicSearchNames(), "", "", {}, notFound},
        ByNameCase{"an empty name matches nothing", {{"mic", "Built-in"}}, {""}, "", "", {}, notFound},
        ByNameCase{"list failure is passed on", {{"cable_output", "CABLE Output"}}, virtualMicSearchNames(),
                   std::string(DefaultSource::devicesUnreadable), "", {}, std::string(DefaultSource::devicesUnreadable)},
        ByNameCase{"set failure is passed on", {{"cable_output", "CABLE Output"}}, virtualMicSearchNames(), "",
                   std::string(DefaultSource::setRefused), {"cable_output"}, std::string(DefaultSource::setRefused)}));

TEST(DefaultSourceRead, EmptyOnAnyFailure)
{
    FakeDefaultSource fake;
    // Both getters go through readDefaultCaptureDevice. Once it reports an error they return ""
    // rather than the earlier source.
    fake.current = {"alsa_input.usb", "Yeti Stereo Microphone"};
    EXPECT_EQ(fake.defaultCaptureDeviceId(), "alsa_input.usb");
    EXPECT_EQ(fake.defaultCaptureDeviceName(), "Yeti Stereo Microphone");
    fake.readError = std::string(DefaultSource::devicesUnreadable);
    EXPECT_EQ(fake.defaultCaptureDeviceId(), "");
    EXPECT_EQ(fake.defaultCaptureDeviceName(), "");
}

TEST(DefaultSourceNames, SearchOrder)
{
    EXPECT_EQ(virtualMicSearchNames(),
              (std::vector<std::string>{"CABLE Output", "VB-Audio Virtual Cable", "Tamsovox Pro Microphone"}));
}

TEST(DefaultSourceNames, MonitorOfACableInputIsItsOutput)
{
    // When the output's description starts with "CABLE Input" in any letter case, the monitor is
    // named "CABLE Output" plus whatever followed, whatever the monitor text says. Other outputs,
    // and a shortened "CABLE Inpu", keep the monitor's own description.
    const struct {
        const char* output;
        const char* monitor;
        const char* expected;
    } cases[] = {
        {"CABLE Input", "Monitor of CABLE Input", "CABLE Output"},
        {"CABLE Input (VB-Audio Virtual Cable)", "Monitor of CABLE Input (VB-Audio Virtual Cable)",
         "CABLE Output (VB-Audio Virtual Cable)"},
        {"cable input", "Monitor von cable input", "CABLE Output"},
        {"Built-in Audio Analog Stereo", "Monitor of Built-in Audio Analog Stereo", "Monitor of Built-in Audio Analog Stereo"},
        {"CABLE Inpu", "Monitor of CABLE Inpu", "Monitor of CABLE Inpu"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(monitorFriendlyName(c.output, c.monitor), c.expected) << c.output;
}

TEST(DefaultSourceNames, ContainsIgnoringAsciiCase)
{
    EXPECT_TRUE(containsIgnoringAsciiCase("CABLE Output (VB-Audio)", "vb-audio"));
    // An empty needle is found in any text, so the by-name logic must skip empty names itself to
    // pass the case above.
    EXPECT_TRUE(containsIgnoringAsciiCase("x", ""));
    EXPECT_FALSE(containsIgnoringAsciiCase("CABLE Outpu", "cable output"));
    EXPECT_FALSE(containsIgnoringAsciiCase("\xC3\x84", "\xC3\xA4"));   // only ASCII letters fold
}

// ---- Without a server ----

struct NoServerCase {
    const char* what;
    // Builds the object under test from the case's temporary folder, so each case can point at a
    // missing or a silent socket.
    std::function<std::unique_ptr<DefaultSource>(const std::filesystem::path& dir)> make;
};

void PrintTo(const NoServerCase& c, std::ostream* os) { *os << c.what; }

// Member order matters: the temporary folder must exist before the variables that point into it
// are set.
struct NoServerEnvironment {
    test::TempDir tmp;
    // libpulse may create its cookie in the configuration folder: keep it in ours.
    test::ScopedEnv config{"XDG_CONFIG_HOME", tmp.path().string()};
    test::ScopedEnv home{"HOME", tmp.path().string()};
    test::ScopedEnv runtime{"XDG_RUNTIME_DIR", tmp.path().string()};
    // This socket path is never created, so a default-constructed PulseDefaultSource has nothing
    // to connect to.
    test::ScopedEnv server{"PULSE_SERVER", "unix:" + (tmp.path() / "missing").string()};
};

class DefaultSourceNoServer : public ::testing::TestWithParam<NoServerCase>, protected NoServerEnvironment {};
class DefaultSourceSilentServer : public ::testing::Test, protected NoServerEnvironment {};

// A page asks for the default microphone every half second: a hung server that held
// each of those calls for the whole timeout would hold the window nearly all the time.
TEST_F(DefaultSourceSilentServer, IsWaitedForOnceAndThenNotAskedForAWhile)
{
    test::SilentSocket silent(tmp.path() / "silent");
    ASSERT_TRUE(silent.ok);
    // The server here is the socket that never answers, with a one-second timeout.
    PulseDefaultSource source("unix:" + (tmp.path() / "silent").string(), 1000ms);
    const auto start = std::chrono::steady_clock::now();
    for (int call = 0; call < 4; ++call) {
        CaptureSource current{"stale", "stale"};
        EXPECT_EQ(source.readDefaultCaptureDevice(current), DefaultSource::devicesUnreadable);
        EXPECT_EQ(current, CaptureSource{});
        std::vector<CaptureSource> sources{{"stale", "stale"}};
        EXPECT_EQ(source.listCaptureDevices(sources), DefaultSource::devicesUnreadable);
        EXPECT_TRUE(sources.empty());
        EXPECT_EQ(source.setDefaultCaptureDevice("test_mic"), DefaultSource::settingsUnavailable);
    }
    // The twelve calls must take at least half a second, because the first one waits for the
    // timeout. They must also stay under six seconds, so the later calls may not each wait again.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 0.5) << "the first call waited for the server";
    EXPECT_LT(seconds, 6.0) << "twelve calls that each waited would take 12 s";
    // With a quiet time shorter than six seconds, a later call could wait again and the upper
    // bound would no longer prove the quiet period.
    static_assert(PulseDefaultSource::quietTime >= std::chrono::seconds(6));
}

TEST_P(DefaultSourceNoServer, EveryCallReportsItsError)
{
    test::SilentSocket silent(tmp.path() / "silent");
    ASSERT_TRUE(silent.ok);
    // The silent socket exists in every case, but only the third case is pointed at it.
    const auto source = GetParam().make(tmp.path());
    const std::string unreadable(DefaultSource::devicesUnreadable);

    std::vector<CaptureSource> sources{{"stale", "stale"}};
    EXPECT_EQ(source->listCaptureDevices(sources), unreadable);
    EXPECT_TRUE(sources.empty());
    CaptureSource current{"stale", "stale"};
    EXPECT_EQ(source->readDefaultCaptureDevice(current), unreadable);
    EXPECT_EQ(current, CaptureSource{});
    // Setting fails with settingsUnavailable rather than devicesUnreadable, while the by-name call
    // stops at its failed listing and returns that list error.
    EXPECT_EQ(source->setDefaultCaptureDevice("alsa_input.usb"), DefaultSource::settingsUnavailable);
    EXPECT_EQ(source->setDefaultCaptureDeviceByName(virtualMicSearchNames()), unreadable);
    EXPECT_EQ(source->defaultCaptureDeviceId(), "");
    EXPECT_EQ(source->defaultCaptureDeviceName(), "");
    // An empty id gets setRefused rather than settingsUnavailable, even with no server.
    EXPECT_EQ(source->setDefaultCaptureDevice(""), DefaultSource::setRefused);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, DefaultSourceNoServer,
    ::testing::Values(
        NoServerCase{"missing socket given",
                     [](const std::filesystem::path& dir) {
                         return std::make_unique<PulseDefaultSource>("unix:" + (dir / "missing").string());
                     }},
        NoServerCase{"missing socket from PULSE_SERVER",
                     [](const std::filesystem::path&) { return std::make_unique<PulseDefaultSource>(); }},
        NoServerCase{"server that never answers",
                     [](const std::filesystem::path& dir) {
                         // The 200 ms timeout keeps the silent-server case short.
                         return std::make_unique<PulseDefaultSource>("unix:" + (dir / "silent").string(), 200ms);
                     }}));

} // namespace
} // namespace tvp
