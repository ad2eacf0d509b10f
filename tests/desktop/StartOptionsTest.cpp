/*
 * Checks that parseStartOptions sets each flag when its option text occurs anywhere in the command
 * line with exact case, so surrounding characters and quoted paths still match and near spellings
 * do not.
 */
#include "desktop/TamsovoxApplication.h"

#include <gtest/gtest.h>

namespace tvp
{
namespace
{

TEST (StartOptions, EachOptionIsACaseSensitiveSubstring)
{
    struct Case { const char* commandLine; bool minimized, updated, updateFailed; };
    // The "--update-failed" row sets only updateFailed, and the quoted path row sets minimized
    // because the option text sits inside the path.
    const Case cases[] {
        { "", false, false, false },
        { "--minimized", true, false, false },
        { "--MINIMIZED", false, false, false },
        { "x--minimizedy", true, false, false },
        { "--updated", false, true, false },
        { "--update-failed", false, false, true },   // "--updated" is no part of it
        { "--update-failed --updated", false, true, true },
        { "--minimized --updated", true, true, false },
        { "--minimised --Updated --update", false, false, false },
        { "\"/opt/Tamsovox Pro/--minimized/TamsovoxPro\"", true, false, false },
    };
    for (const auto& c : cases)
    {
        const auto options = parseStartOptions (c.commandLine);
        EXPECT_EQ (options.minimized, c.minimized) << c.commandLine;
        EXPECT_EQ (options.updated, c.updated) << c.commandLine;
        EXPECT_EQ (options.updateFailed, c.updateFailed) << c.commandLine;
    }
}

} // namespace
} // namespace tvp
