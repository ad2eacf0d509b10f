/*
 * Tests writing and removing an autostart desktop entry, once directly through setAutostartEntry
 * on an XdgAutostart pointed at a folder under the test home, and once through the app state,
 * which uses the config folder. execLine pulls the Exec line out of the entry text so its quoting
 * can be compared exactly. The last test puts a folder where the entry belongs to check the error
 * messages for writing and removing.
 */
#include "AppStateFixture.h"
#include "app/platform/Autostart.h"

namespace tvp
{
namespace
{

using Autostart = test::AppStateFixture;
using test::readBytes;

// Returns the text from "Exec=" to the next line feed, or empty when no line after the first
// starts with "Exec="; for "[Desktop Entry]\nExec=a\n" the search hits at 15 and the result is
// "Exec=a".
std::string execLine (const std::string& entry)
{
    const auto start = entry.find ("\nExec=");
    return start == std::string::npos ? std::string() : entry.substr (start + 1, entry.find ('\n', start + 1) - start - 1);
}

TEST_F (Autostart, AwkwardExecutablePathSurvivesTheExecLine)
{
    XdgAutostart autostart (homeFolder().getChildFile ("autostart").getFullPathName().toStdString());
    // The path holds a quote, a percent sign, a dollar, backticks and a backslash, each of which
    // needs escaping in an Exec line.
    const juce::File executable ("/opt/Tamsovox \"Pro\" 100%/bin/tamsovox $pro`x`\\y");

    setAutostartEntry (autostart, true, executable);
    const auto entry = readBytes (juce::File (juce::String (autostart.entryFile().string())));

    // Exec quoting first (\" \$ \` \\ and %%), then the string escape doubles each backslash.
    EXPECT_EQ (execLine (entry), R"(Exec="/opt/Tamsovox \\"Pro\\" 100%%/bin/tamsovox \\$pro\\`x\\`\\\\y" --minimized)");
    EXPECT_NE (entry.find ("\nName=Tamsovox Pro\n"), std::string::npos);
    EXPECT_TRUE (autostart.isEnabled());

    // Writing again with the same arguments must leave the bytes unchanged.
    setAutostartEntry (autostart, true, executable);
    EXPECT_EQ (readBytes (juce::File (juce::String (autostart.entryFile().string()))), entry) << "twice: the same entry";

    setAutostartEntry (autostart, false, executable);
    EXPECT_FALSE (autostart.isEnabled());
    // Disabling an entry that is already gone succeeds quietly.
    setAutostartEntry (autostart, false, executable);   // absent: nothing to do
    EXPECT_FALSE (homeFolder().getChildFile ("autostart").getChildFile ("tamsovox-pro.desktop").exists());
}

TEST_F (Autostart, StateSwitchesTheEntryOfThisProgram)
{
    auto& s = makeState();
    const auto entryFile = configFolder().getChildFile ("autostart/tamsovox-pro.desktop");
    EXPECT_FALSE (s.isAutostartEnabled());

    EXPECT_EQ (s.setAutostart (true), "");
    ASSERT_TRUE (entryFile.existsAsFile());
    EXPECT_TRUE (s.isAutostartEnabled());
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    // The state writes the running executable's own path, quoted, with --minimized after it.
    EXPECT_EQ (execLine (readBytes (entryFile)), "Exec=\"" + self + "\" --minimized");

    EXPECT_EQ (s.setAutostart (false), "");
    EXPECT_FALSE (entryFile.exists());
    EXPECT_FALSE (s.isAutostartEnabled());
}

// A folder where the entry belongs: neither writing nor removing it can succeed, and the
// caller learns why.
TEST_F (Autostart, AnEntryThatCannotBeChangedIsToldInGerman)
{
    auto& s = makeState();
    // A folder with content at the entry's path blocks both writing a file there and deleting it.
    ASSERT_TRUE (configFolder().getChildFile ("autostart/tamsovox-pro.desktop/belegt").createDirectory());
    EXPECT_EQ (s.setAutostart (true), "Autostart-Eintrag konnte nicht geschrieben werden.");
    EXPECT_FALSE (s.isAutostartEnabled());
    EXPECT_EQ (s.setAutostart (false), "Autostart-Eintrag konnte nicht entfernt werden.");
}

} // namespace
} // namespace tvp
