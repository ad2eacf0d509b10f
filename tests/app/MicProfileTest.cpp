#include "app/AppFolders.h"
#include "app/MicProfile.h"
#include "TempHome.h"


namespace tvp
{
namespace
{

TEST (ProfileKey, LowerCaseHexOfTheUnsigned64BitHash)
{
    struct Case { const char* utf8Name; const char* key; };
    const Case cases[] = {
        { "", "profile_0" },
        { "a", "profile_61" },
        { "ab", "profile_26a7" },                                         // 97 * 101 + 98
        { "Mikrofon (USB Audio)", "profile_a00f8eeda84a4c26" },           // top bit set: unsigned
        { "mikrofon (usb audio)", "profile_620af5d550008c6" },            // 15 digits, no leading zero
        { "Headset Mikrofon – Größe 😀", "profile_27f94221928f2e55" },   // code points, not UTF-8 bytes
        { "CABLE Output (VB-Audio Virtual Cable)", "profile_a97f2881abd3e03a" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (profileKey (juce::String::fromUTF8 (c.utf8Name)), c.key) << c.utf8Name;
}

// A profile of the size the engine uses: 129 bins for an FFT of 256.
std::vector<float> quietProfile()
{
    std::vector<float> bins (129, 0.0f);
    const float values[] { 1.0e-12f, 3.7e-9f, 4.9999e-7f, 0.000123456f, 0.1f, 1.0f, 12345.678f, 65536.0f, 0.0f };
    for (size_t i = 0; i < bins.size(); ++i)
        bins[i] = values[i % std::size (values)];
    return bins;
}

TEST (NoiseProfileText, QuietBinsSurviveExactly)
{
    // Bins of a quiet microphone lie far below the sixth decimal place.
    const auto bins = quietProfile();
    const auto text = formatNoiseProfile (bins);

    EXPECT_FALSE (text.containsChar (' '));
    EXPECT_EQ (parseNoiseProfile (text), bins) << text;
}

TEST (NoiseProfileText, EmptyProfileIsEmptyText)
{
    EXPECT_EQ (formatNoiseProfile ({}), "");
    EXPECT_TRUE (parseNoiseProfile ("").empty());
}

// The check and the reader are one function: a text is either read whole, exactly as
// checked, or not at all (never a bin read as 0 that the check took for a number).
TEST (NoiseProfileText, ReadsWhatItAcceptsAndNothingElse)
{
    const auto good = formatNoiseProfile (quietProfile());
    const auto with = [&good] (const char* piece) { return good.replaceFirstOccurrenceOf ("0.1,", juce::String (piece) + ","); };

    struct Case { juce::String text; bool valid; };
    const Case cases[] = {
        { good, true },
        { good + ",", true },                       // a trailing comma adds no bin
        { with ("0.250000"), true },                // six fixed decimals, as older versions wrote
        { with ("1e-10"), true },
        { with ("0x10"), false },                   // strtod would read 16, from_chars 0
        { with ("16x"), false },
        { with (" 3"), false },
        { with ("+2"), false },
        { with ("nan"), false },
        { with ("inf"), false },
        { with ("-1"), false },
        { with ("65537"), false },                  // past N² = 65536
        { with (""), false },                       // an empty piece inside
        { good + ",,", false },
        { good.fromFirstOccurrenceOf (",", false, false), false },   // 128 bins
        { "1,2,3", false },
    };
    for (const auto& c : cases)
    {
        std::vector<float> bins { 7.0f };
        EXPECT_EQ (readNoiseProfile (c.text, bins), c.valid) << c.text.substring (0, 60);
        EXPECT_EQ (bins.size(), c.valid ? 129u : 0u) << c.text.substring (0, 60);
        EXPECT_EQ (parseNoiseProfile (c.text).size(), c.valid ? 129u : 0u) << c.text.substring (0, 60);
    }
}

TEST (MicProfileCheck, RefusesValuesTheModelCannotRun)
{
    const auto profile = [] (const std::string& members) { return juce::JSON::parse ("{\"mic\":\"M\"" + juce::String (members) + "}"); };
    struct Case { std::string members; bool valid; };
    const Case cases[] = {
        { "", true },
        { R"(,"noiseFloor":-70.5,"noiseRate":48000,"noiseProfile":"","params":{})", true },
        { R"(,"noiseFloor":1e999)", false },        // reads as infinity
        { R"(,"noiseFloor":-1e999)", false },
        { R"(,"noiseRate":-1e999)", false },
        { R"(,"noiseRate":-1)", false },
        { R"(,"noiseFloor":"x")", false },
        { R"(,"noiseFloor":null)", false },
        { R"(,"noiseProfile":"0x10,1")", false },
        { R"(,"params":[1])", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isValidMicProfile (profile (c.members)), c.valid) << c.members;
    EXPECT_FALSE (isValidMicProfile (juce::var ("text")));
}

// ---- folders ----------------------------------------------------------------------------

using Folders = test::TempHome;

// Any file name stays in its folder, one that starts with "~" included.
TEST_F (Folders, AFileNameStaysInItsFolder)
{
    for (const char* name : { "~", "~Abends.tvpreset", "~root", "~~", "a~b" })
    {
        EXPECT_EQ (fileInFolder (presetFolder(), name).getParentDirectory(), presetFolder()) << name;
        EXPECT_EQ (fileInFolder (presetFolder(), name).getFileName(), name);
    }
}

TEST_F (Folders, DataFolderFollowsTheXdgConfigFolder)
{
    EXPECT_EQ (appDataFolder(), dataFolder());
    EXPECT_EQ (presetsFolder(), presetFolder());
    EXPECT_FALSE (appDataFolder().exists()) << "only named, not created";

    for (const char* ignored : { "", "relative/config" })
    {
        const test::ScopedEnv configHome ("XDG_CONFIG_HOME", std::string (ignored));
        EXPECT_EQ (appDataFolder(), homeFolder().getChildFile (".config/Tamsovox Pro")) << ignored;
    }
    const test::ScopedEnv unset ("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ (appDataFolder(), homeFolder().getChildFile (".config/Tamsovox Pro"));
}

TEST_F (Folders, RecordingsFolderNeedsAnAbsolutePath)
{
    const auto fallback = homeFolder().getChildFile ("Documents/Tamsovox Pro Aufnahmen");
    struct Case { juce::String chosen; juce::File expected; };
    const Case cases[] = {
        { "", fallback },
        { "Aufnahmen", fallback },
        { "./Aufnahmen", fallback },
        { "C:\\Aufnahmen", fallback },
        { "/srv/aufnahmen", juce::File ("/srv/aufnahmen") },
        { "~/Musik", homeFolder().getChildFile ("Musik") },
    };
    for (const auto& c : cases)
        EXPECT_EQ (recordingsFolderFor (c.chosen), c.expected) << c.chosen;
    EXPECT_FALSE (fallback.exists());
}

} // namespace
} // namespace tvp
