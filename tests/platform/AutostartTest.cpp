/*
 * Checks the autostart entry that XdgAutostart writes by reading it back with a separate, strict
 * desktop-entry reader instead of trusting the writer's own escaping. desktopEntryGroup collects
 * the raw keys of the [Desktop Entry] group, unescapeValue undoes the string escapes, and
 * parseExec splits the result into arguments. execArgv chains the three, so an Exec line only
 * yields an argv if it passes every layer. The fixture points XDG_CONFIG_HOME into a temporary
 * folder, so enable, disable and isEnabled act only there. Further tests cover the lifecycle,
 * Hidden entries, reported failures and how the default folder follows XDG_CONFIG_HOME.
 */
#include "app/platform/Autostart.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>

namespace tvp {
namespace {

namespace fs = std::filesystem;

using test::readFile;

// ---- An independent reader of desktop entries, strict where the standard is ----

// Key/value pairs of the [Desktop Entry] group, values still escaped.
std::map<std::string, std::string> desktopEntryGroup(const std::string& text)
{
    // Only lines after a "[Desktop Entry]" header land in the map, and a repeated key keeps its
    // last value.
    std::map<std::string, std::string> keys;
    std::istringstream in(text);
    std::string line, group;
    while (std::getline(in, line)) {
        // Blank and '#' lines are skipped before the header check, so a comment line never changes
        // the current group.
        if (line.empty() || line[0] == '#')
            continue;
        // Any line starting with '[' switches the group, for example to [Desktop Action x]. After
        // that, keys are ignored until [Desktop Entry] appears again.
        if (line[0] == '[') {
            group = line;
            continue;
        }
        // Only the first '=' splits and nothing is trimmed. So "Exec=a=b" gives key "Exec" and
        // value "a=b", and "Hidden = true" is stored under "Hidden " with value " true".
        const auto eq = line.find('=');
        if (group == "[Desktop Entry]" && eq != std::string::npos)
            keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

// Undoes the escapes of a string value; unknown escapes are errors.
std::optional<std::string> unescapeValue(const std::string& v)
{
    // Escapes are read left to right in one pass, so a doubled backslash followed by 's' gives a
    // backslash and an 's', not a space.
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '\\') {
            out += v[i];
            continue;
        }
        // A backslash as the last character has nothing to escape, so the whole value is invalid.
        if (++i == v.size())
            return std::nullopt;
        switch (v[i]) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '\\': out += '\\'; break;
            // Any other character after a backslash, a double quote included, is refused. The test
            // below relies on that.
            default: return std::nullopt;
        }
    }
    return out;
}

// Splits an unescaped Exec value into arguments, then expands "%%"; a reserved
// character outside quotes, a stray backslash in quotes or any other field code
// is an error.
std::optional<std::vector<std::string>> parseExec(const std::string& cmd)
{
    // Characters that may not appear in an unquoted Exec word. A writer that left "$", ";" or a
    // tab unquoted makes the whole line fail here.
    const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::vector<std::string> args;
    size_t i = 0;
    while (i < cmd.size()) {
        std::string arg;
        // A word starting with a double quote runs to the next unescaped quote. Inside it, a
        // backslash may only precede one of the characters ", `, $ or \; the backslash is dropped
        // and that character is kept.
        if (cmd[i] == '"') {
            for (++i;; ++i) {
                if (i == cmd.size())
                    return std::nullopt;   // unterminated
                if (cmd[i] == '"')
                    break;
                if (cmd[i] == '\\') {
                    if (i + 1 == cmd.size() || std::string("\"`$\\").find(cmd[i + 1]) == std::string::npos)
                        return std::nullopt;
                    ++i;
                }
                arg += cmd[i];
            }
            // Steps past the closing quote. The word must end there, so a quoted part followed
            // directly by "tail" is refused rather than joined.
            ++i;
            if (i < cmd.size() && cmd[i] != ' ')
                return std::nullopt;   // quoted only in part
        } else {
            // An unquoted word ends at the first space. Tabs and newlines cannot end it because
            // they are already in the reserved set.
            for (; i < cmd.size() && cmd[i] != ' '; ++i) {
                if (reserved.find(cmd[i]) != std::string::npos)
                    return std::nullopt;
                arg += cmd[i];
            }
        }
        // Percent signs are expanded after quoting, on the unquoted text. "50%%" becomes "50%",
        // while a lone "%" or a field code such as "%f" rejects the line, so the writer must
        // double every percent sign even inside quotes.
        std::string expanded;
        for (size_t k = 0; k < arg.size(); ++k) {
            if (arg[k] == '%') {
                if (k + 1 == arg.size() || arg[k + 1] != '%')
                    return std::nullopt;
                ++k;
            }
            expanded += arg[k];
        }
        args.push_back(expanded);
        // Runs of spaces between words are skipped, so "a  b" gives two arguments and a trailing
        // space adds none.
        while (i < cmd.size() && cmd[i] == ' ')
            ++i;
    }
    return args;
}

// Returns nullopt when there is no Exec key or when either decoding layer fails; the tests treat
// both as a broken line.
std::optional<std::vector<std::string>> execArgv(const std::string& fileText)
{
    const auto keys = desktopEntryGroup(fileText);
    const auto exec = keys.find("Exec");
    if (exec == keys.end())
        return std::nullopt;
    const auto value = unescapeValue(exec->second);
    return value ? parseExec(*value) : std::nullopt;
}

TEST(DesktopExecReader, RefusesWhatTheStandardForbids)
{
    // Guards the reader itself: a lax reader would let broken Exec lines pass.
    EXPECT_EQ(parseExec("/opt/a b/x"), (std::vector<std::string>{"/opt/a", "b/x"}));
    // Each entry breaks a different rule of parseExec. If the reader accepted one of them, the
    // round-trip tests could pass for a writer that breaks that rule.
    const char* const bad[] = {
        "\"/opt/a\\x\"",        // backslash before an ordinary character
        "\"/opt/open",          // unterminated quote
        "/opt/$x",              // reserved character outside quotes
        "\"/opt/x\"tail",       // partly quoted
        "\"/opt/50%\"",         // lone percent sign
    };
    for (const char* cmd : bad)
        EXPECT_FALSE(parseExec(cmd).has_value()) << cmd;
    // A backslash before a quote is valid inside an Exec word but not as a string escape, so the
    // value layer must reject it on its own.
    EXPECT_FALSE(unescapeValue("\\\"x").has_value());
}

// ---- The entry ----

class AutostartFixture : public ::testing::Test {
protected:
    test::TempDir tmp;
    // Members are built in declaration order, so the temporary folder exists before
    // XDG_CONFIG_HOME points at its "config" subfolder. folder() is the autostart folder beneath
    // that subfolder.
    test::ScopedEnv config{"XDG_CONFIG_HOME", tmp.path().string() + "/config"};
    fs::path folder() const { return tmp.path() / "config" / "autostart"; }
};

class AutostartExecPath : public AutostartFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(AutostartExecPath, ExecLineGivesBackTheExactArguments)
{
    const std::string exe = GetParam();
    // Constructed without a folder, so this test also checks that XDG_CONFIG_HOME is honoured and
    // that the entry file name is fixed.
    XdgAutostart autostart;   // folder from XDG_CONFIG_HOME
    ASSERT_EQ(autostart.enable(exe), "");
    ASSERT_EQ(autostart.entryFile(), folder() / "tamsovox-pro.desktop");

    const std::string text = readFile(autostart.entryFile());
    const auto keys = desktopEntryGroup(text);
    EXPECT_EQ(keys.at("Type"), "Application");
    EXPECT_EQ(keys.at("Name"), "Tamsovox Pro");
    const auto argv = execArgv(text);
    ASSERT_TRUE(argv.has_value()) << text;
    // For every parameter, the entry must decode back to exactly the path plus one "--minimized"
    // argument.
    EXPECT_EQ(*argv, (std::vector<std::string>{exe, "--minimized"})) << text;
}

// Each path exercises a different rule of the reader: quoting for spaces and quotes, doubled
// percent signs for "%" and "%f", backslash escapes for "$", "`" and "\", and string escapes for
// tab, newline and return; further paths cover a trailing backslash and a leading blank.
INSTANTIATE_TEST_SUITE_P(Paths, AutostartExecPath,
                         ::testing::Values("/usr/bin/tamsovox-pro",
                                           "/opt/Tamsovox Pro/tamsovox-pro",
                                           "/home/a \"quoted\" name/tvp",
                                           "/home/it's/tvp",
                                           "/opt/100% sicher/%f %u %%/tvp",
                                           "/opt/$HOME/${x}/`id`/tvp",
                                           "/opt/back\\slash\\\\double/tvp",
                                           "/opt/a;b|c&d<e>f~g*h?i#j(k)/tvp",
                                           "/opt/tab\there/new\nline/cr\rend/tvp",
                                           "/home/j\xC3\xBCrgen/Programme/Tamsovox Pro/tvp",
                                           "/opt/ends with backslash\\",
                                           " /leading blank"));

TEST_F(AutostartFixture, ExecLineEscapesTwiceAsTheStandardSays)
{
    // The quoting rules come first, the string escapes apply on top: a literal
    // backslash is four backslashes in the file, "$" is \\$.
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/a b/x", "\"/opt/a b/x\" --minimized"},
        {"/opt/a\\b", "\"/opt/a\\\\\\\\b\" --minimized"},
        {"/opt/$x", "\"/opt/\\\\$x\" --minimized"},
        {"/opt/`x`", "\"/opt/\\\\`x\\\\`\" --minimized"},
        {"/opt/\"x\"", "\"/opt/\\\\\"x\\\\\"\" --minimized"},
        {"/opt/50%", "\"/opt/50%%\" --minimized"},
        {"/opt/a\nb", "\"/opt/a\\nb\" --minimized"},
    };
    for (const auto& [exe, line] : cases)
        EXPECT_EQ(desktopEntryGroup(autostartEntryText(exe)).at("Exec"), line) << exe;
}

TEST_F(AutostartFixture, EnableDisableLifecycle)
{
    // The folder is passed explicitly here, so no XDG lookup is involved.
    XdgAutostart autostart(folder());
    EXPECT_FALSE(autostart.isEnabled());
    EXPECT_EQ(autostart.disable(), "");   // nothing there: nothing to do

    ASSERT_EQ(autostart.enable("/opt/tvp/tamsovox-pro"), "");
    EXPECT_TRUE(autostart.isEnabled());
    const std::string first = readFile(autostart.entryFile());
    // A second enable with the same path must leave the file byte for byte unchanged.
    ASSERT_EQ(autostart.enable("/opt/tvp/tamsovox-pro"), "");
    EXPECT_EQ(readFile(autostart.entryFile()), first);

    // A new path replaces the old entry, and no temporary file is left behind.
    ASSERT_EQ(autostart.enable("/usr/local/bin/tvp"), "");
    EXPECT_EQ(*execArgv(readFile(autostart.entryFile())), (std::vector<std::string>{"/usr/local/bin/tvp", "--minimized"}));
    // The folder must hold exactly the entry file; a temporary file left next to it after the
    // replacement would fail this.
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(folder()))
        files.push_back(e.path());
    EXPECT_EQ(files, std::vector<fs::path>{autostart.entryFile()});

    // Disabling removes the file that is present. Disabling when nothing is there also returns "",
    // as checked at the start.
    EXPECT_EQ(autostart.disable(), "");
    EXPECT_FALSE(autostart.isEnabled());
    EXPECT_FALSE(fs::exists(autostart.entryFile()));
}

TEST_F(AutostartFixture, HiddenEntryCountsAsOff)
{
    // Hidden=true turns the entry off, even with spaces around the '='. Hidden=false, a Hidden key
    // in another group, or an empty file all count as enabled because the file exists.
    const std::pair<const char*, bool> cases[] = {
        {"[Desktop Entry]\nType=Application\nHidden=true\n", false},
        {"[Desktop Entry]\nHidden = true\n", false},
        {"[Desktop Entry]\nHidden=false\n", true},
        {"[Desktop Action x]\nHidden=true\n[Desktop Entry]\nType=Application\n", true},
        {"", true},   // present, whatever it holds
    };
    XdgAutostart autostart(folder());
    fs::create_directories(folder());
    for (const auto& [content, enabled] : cases) {
        // Each case overwrites the same file, so isEnabled must read the current content every
        // time.
        std::ofstream(autostart.entryFile()) << content;
        EXPECT_EQ(autostart.isEnabled(), enabled) << content;
    }
}

TEST_F(AutostartFixture, FailuresAreReportedInGerman)
{
    const std::string writeError = "Autostart-Eintrag konnte nicht geschrieben werden.";

    // The folder cannot be created: a file stands where it should be.
    std::ofstream(tmp.path() / "blocker") << "x";
    // This autostart folder would lie inside a regular file, so creating it fails and enable must
    // return the write error.
    XdgAutostart blocked(tmp.path() / "blocker" / "autostart");
    EXPECT_EQ(blocked.enable("/usr/bin/tvp"), writeError);
    EXPECT_FALSE(blocked.isEnabled());

    // The entry's name is taken by a folder: the rename fails, nothing is left over.
    XdgAutostart autostart(folder());
    // A non-empty folder takes the entry's name, so the final step cannot replace it. Afterwards
    // only that folder may remain.
    fs::create_directories(autostart.entryFile() / "occupied");
    EXPECT_EQ(autostart.enable("/usr/bin/tvp"), writeError);
    EXPECT_FALSE(autostart.isEnabled());
    size_t count = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder()))
        ++count;
    EXPECT_EQ(count, 1u) << "temporary file left behind";
    // Removal fails too, because the entry's name is a non-empty folder; this gives the separate
    // removal message.
    EXPECT_EQ(autostart.disable(), "Autostart-Eintrag konnte nicht entfernt werden.");

    // An empty executable path gets the same write error.
    EXPECT_EQ(XdgAutostart(folder() / "other").enable(""), writeError);
}

TEST(AutostartFolder, FollowsXdgConfigHome)
{
    struct Case {
        std::optional<std::string> configHome;
        const char* expected;
    };
    // An unset, empty or relative XDG_CONFIG_HOME falls back to HOME plus ".config". Only an
    // absolute value is used.
    const Case cases[] = {
        {"/tmp/cfg", "/tmp/cfg/autostart"},
        {std::nullopt, "/home/tester/.config/autostart"},
        {"", "/home/tester/.config/autostart"},
        {"relative/cfg", "/home/tester/.config/autostart"},   // relative values are to be ignored
    };
    test::ScopedEnv home("HOME", "/home/tester");
    for (const Case& c : cases) {
        test::ScopedEnv config("XDG_CONFIG_HOME", c.configHome);
        EXPECT_EQ(XdgAutostart::defaultAutostartFolder(), fs::path(c.expected)) << c.configHome.value_or("(unset)");
    }
}

} // namespace
} // namespace tvp
