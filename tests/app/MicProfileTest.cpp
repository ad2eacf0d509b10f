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

TEST (NoiseProfileText, QuietBinsSurviveExactly)
{
    // Bins of a quiet microphone lie far below the sixth decimal place.
    const std::vector<float> bins { 1.0e-12f, 3.7e-9f, 4.9999e-7f, 0.000123456f, 0.1f, 1.0f, 12345.678f, 3.4e38f, 0.0f };
    const auto text = formatNoiseProfile (bins);

    EXPECT_FALSE (text.containsChar (' '));
    EXPECT_EQ (parseNoiseProfile (text), bins) << text;
}

TEST (NoiseProfileText, EmptyProfileIsEmptyText)
{
    EXPECT_EQ (formatNoiseProfile ({}), "");
    EXPECT_TRUE (parseNoiseProfile ("").empty());
}

TEST (NoiseProfileText, ReadsOldAndOddPieces)
{
    struct Case { const char* text; std::vector<float> bins; };
    const Case cases[] = {
        { "0.000001,0.250000,12.500000", { 0.000001f, 0.25f, 12.5f } },  // six fixed decimals
        { "1,2,", { 1.0f, 2.0f } },                                      // trailing comma adds no bin
        { ",,1,,2", { 1.0f, 2.0f } },
        { "abc,1", { 0.0f, 1.0f } },                                     // not a number: 0
        { "1.5x,+2, 3 ", { 1.5f, 2.0f, 3.0f } },
        { "nan,inf,-inf,1e50,2", { 0.0f, 0.0f, 0.0f, 0.0f, 2.0f } },     // nothing non-finite
        { "1e-10,-1", { 1.0e-10f, -1.0f } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (parseNoiseProfile (c.text), c.bins) << c.text;
}

// ---- folders ----------------------------------------------------------------------------

using Folders = test::TempHome;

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
