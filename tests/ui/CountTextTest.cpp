/*
 * Checks that countText uses the singular noun only for a count of exactly one, and the plural for
 * zero, eleven, twenty-one and a count beyond 32 bits.
 */
#include "ui/CountText.h"

#include "ToneAndDynamicsPagesSupport.h"

#include <gtest/gtest.h>

namespace tvp::ui
{
namespace
{

TEST (CountText, SingularForExactlyOne)
{
    struct Case { juce::int64 count; const char* expected; };
    // 3000000000 is above the 32-bit signed range, so this case shows the count is carried as
    // juce::int64 without wrapping.
    const Case cases[] { { 0, "0 Pufferunterläufe" }, { 1, "1 Pufferunterlauf" }, { 2, "2 Pufferunterläufe" },
                         { 11, "11 Pufferunterläufe" }, { 21, "21 Pufferunterläufe" },
                         { 3000000000LL, "3000000000 Pufferunterläufe" } };
    for (const auto& c : cases)
        EXPECT_EQ (countText (c.count, "Pufferunterlauf", "Pufferunterläufe"), test::utf8 (c.expected)) << c.count;
}

} // namespace
} // namespace tvp::ui
