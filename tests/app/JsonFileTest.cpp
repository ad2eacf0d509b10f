#include "app/JsonFile.h"
#include "TempHome.h"

#include "engine/files/FileReplacement.h"

#include <limits>


namespace tvp
{
namespace
{

using test::readBytes;
using test::writeBytes;

juce::var sampleObject()
{
    auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());
    object->setProperty ("format", "TamsovoxPro-Preset");
    object->setProperty ("version", 1);
    object->setProperty ("name", juce::String::fromUTF8 ("Größe – “Stimme”"));
    object->setProperty ("third", 1.0 / 3.0);
    object->setProperty ("text", "a\"b\\c\nd");
    auto inner = juce::DynamicObject::Ptr (new juce::DynamicObject());
    inner->setProperty ("x", 80.0);
    object->setProperty ("params", juce::var (inner.get()));
    return juce::var (object.get());
}

TEST (JsonText, DocumentIsMultiLineUtf8WithCrLfAndIntegersWithoutPoint)
{
    const auto text = toJsonDocument (sampleObject()).toStdString();

    EXPECT_FALSE (test::hasLoneLineFeed (text));
    EXPECT_NE (text.find ("\r\n  \"format\": \"TamsovoxPro-Preset\",\r\n"), std::string::npos) << text;
    EXPECT_NE (text.find ("\"version\": 1,"), std::string::npos);
    EXPECT_NE (text.find ("\"name\": \"Größe – “Stimme”\""), std::string::npos) << "non-ASCII stays UTF-8";
    EXPECT_NE (text.find ("\"text\": \"a\\\"b\\\\c\\nd\""), std::string::npos) << "quotes, backslashes, line feeds escaped";
    EXPECT_NE (text.find ("\r\n    \"x\": 80.0\r\n"), std::string::npos) << "nested members indented two more";
    EXPECT_EQ (juce::JSON::parse (juce::String::fromUTF8 (text.c_str())).getProperty ("name", {}).toString(),
               juce::String::fromUTF8 ("Größe – “Stimme”"));
}

TEST (JsonText, LineHasNoLineBreakAndAtMostFifteenDecimals)
{
    const auto text = toJsonLine (sampleObject()).toStdString();
    EXPECT_EQ (text.find ('\n'), std::string::npos);
    EXPECT_EQ (text.find ('\r'), std::string::npos);

    const auto pos = text.find ("\"third\": 0.");
    ASSERT_NE (pos, std::string::npos) << text;
    const auto digits = text.substr (pos + 11, text.find_first_not_of ("0123456789", pos + 11) - pos - 11);
    EXPECT_LE (digits.size(), 15u) << digits;
    EXPECT_GE (digits.size(), 14u) << "full precision up to the limit";
}

class WriteJsonFile : public test::TempHome
{
protected:
    juce::File folder() const { return homeFolder().getChildFile ("out"); }
    juce::File target() const { return folder().getChildFile ("a.tvpreset"); }
};

// The framework's reader gathers a number's integer part in a 64-bit integer, also
// before a fraction, and wraps past it (2^64 + 512 reads as 512); it adds an exponent's
// digits up in an int. The guarded reader refuses what would overflow.
TEST (JsonText, NumbersTheReaderWouldOverflowOnAreRefused)
{
    const std::pair<std::string, bool> cases[] = {
        { R"({"a": 9223372036854775807})", true },
        { R"({"a": -9223372036854775807})", true },
        { R"({"a": 9223372036854775808})", false },
        { R"({"a": 18446744073709552128})", false },
        { R"([1, 2, 123456789012345678901234567890])", false },
        { R"({"a": 12345678901234567890.5})", false },
        { R"({"a": 1.123456789012345678901234567890})", true },
        { R"({"a": -1.5e-308, "b": 1.0e+308, "c": 2E0000000999999})", true },
        { R"({"a": 1e1000000})", false },
        { R"({"a": 1e123456789012345678901234567890})", false },
        { R"({"tt":8,"ae":0e+00000000000000000800000000002})", false },
        { R"({"a": "123456789012345678901234567890"})", true },
        { R"({"a\"": "x", "b": '123456789012345678901234567890'})", true },
        // The reader takes the character after a minus as a digit, a quote too: the
        // big number below stands outside any string for it.
        { R"({"a":-","b":0.5,"c":5555555555555555555553.0})", false },
        { R"({"a": - 5})", false },
        { R"({"a": -5, "b": 1e-5, "c": "-", "d": [-0.5]})", true },
    };
    for (const auto& [text, fits] : cases)
    {
        EXPECT_EQ (jsonNumbersFit (text), fits) << text;
        if (! fits)
        {
            EXPECT_TRUE (parseJsonWithin (text).isVoid()) << text;
        }
    }
    EXPECT_EQ ((juce::int64) parseJsonWithin (R"({"a": 9223372036854775807})")["a"], std::numeric_limits<juce::int64>::max());
    EXPECT_EQ ((double) parseJsonWithin (R"({"a": 2E0000000999999})")["a"], std::numeric_limits<double>::infinity());

    // what the program writes itself is always read back
    for (const double value : { 1.0e300, -1.7e308, 2.0e-308, 1.0e-300, 123456789.125, 9.2e18 })
    {
        juce::DynamicObject::Ptr object (new juce::DynamicObject());
        object->setProperty ("a", value);
        const auto text = toJsonLine (juce::var (object.get()));
        EXPECT_EQ ((double) parseJsonWithin (text)["a"], value) << text;
    }
}

// A minus took the quote after it away from the string it opens, so deep nesting hid in
// what looked like a string to the nesting check, and the reader recursed into it.
TEST (JsonText, NestingBehindAMinusIsSeen)
{
    const auto text = "[-\", " + juce::String::repeatedString ("[", 100000) + "1" + juce::String::repeatedString ("]", 100000) + "]";
    EXPECT_TRUE (parseJsonWithin (text).isVoid());
}

TEST_F (WriteJsonFile, LineEndsBecomeCrLfOnce)
{
    struct Case { const char* text; const char* expected; };
    const Case cases[] = {
        { "{\n}", "{\r\n}" },
        { "{\r\n}", "{\r\n}" },                 // an existing pair stays
        { "\n\n", "\r\n\r\n" },
        { "a\r\r\nb\n", "a\r\r\nb\r\n" },      // a lone CR is left alone
        { "", "" },
    };
    folder().createDirectory();
    for (const auto& c : cases)
    {
        ASSERT_TRUE (writeJsonFile (c.text, target())) << c.text;
        EXPECT_EQ (readBytes (target()), c.expected);
    }
}

TEST_F (WriteJsonFile, ReplacesTargetAndLeavesNoTemporaryFile)
{
    writeBytes (target(), "old content that is longer than the new one");
    ASSERT_TRUE (writeJsonFile ("{}", target()));
    EXPECT_EQ (readBytes (target()), "{}");
    EXPECT_EQ (test::fileNamesIn (folder()), juce::StringArray { "a.tvpreset" });
}

TEST_F (WriteJsonFile, MissingFolderFails)
{
    EXPECT_FALSE (writeJsonFile ("{}", folder().getChildFile ("missing/a.tvpreset")));
    EXPECT_FALSE (folder().getChildFile ("missing").exists());
}

TEST_F (WriteJsonFile, FailedWriteKeepsOldFileAndReportsFailure)
{
    const std::string old = "{\r\n  \"name\": \"old\"\r\n}";

    // Smaller than the stream's buffer (fails when it is flushed) and larger (fails
    // while writing).
    for (const int size : { 8000, 100000 })
    {
        writeBytes (target(), old);
        const auto text = "{\"name\": \"" + juce::String (std::string ((size_t) size, 'x')) + "\"}";

        bool ok = true;
        {
            const test::FileSizeLimit limit (4096);
            ok = writeJsonFile (text, target());
        }

        EXPECT_FALSE (ok) << size;
        EXPECT_EQ (readBytes (target()), old) << size;
        EXPECT_EQ (test::fileNamesIn (folder()), juce::StringArray { "a.tvpreset" }) << "temporary file removed";
    }
}

// Every name the folder takes (up to 255 bytes) can be written: the temporary name
// carries as much of it as fits, cut between UTF-8 characters, and stays hidden, unique
// and apart from the target's extension.
TEST_F (WriteJsonFile, ANameAsLongAsTheFolderTakesIsWritten)
{
    // `length` bytes: `at` "a"s, one `character`, "b"s up to the extension. The
    // temporary name takes at most 236 bytes of it.
    const auto nameOf = [] (size_t length, size_t at = 0, const std::string& character = {})
    {
        const std::string extension = ".tvpreset";
        const auto name = std::string (at, 'a') + character;
        return name + std::string (length - name.size() - extension.size(), 'b') + extension;
    };
    struct Case { const char* what; size_t length; std::string name; };
    const Case cases[] = {
        { "ASCII", 255, nameOf (255) },
        { "a two-byte character across the cut", 255, nameOf (255, 235, "\xc3\xa4") },
        { "a three-byte character across the cut", 255, nameOf (255, 235, "\xe2\x82\xac") },
        { "a four-byte character across the cut", 254, nameOf (254, 234, "\xf0\x9d\x84\x9e") },
        { "a two-byte character ending at the cut", 255, nameOf (255, 234, "\xc3\xa4") },
        { "one byte to cut", 237, nameOf (237) },
        { "the longest kept whole", 236, nameOf (236) },
    };
    folder().createDirectory();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.what) + ", " + std::to_string (c.length) + " bytes");
        ASSERT_EQ (c.name.size(), c.length);
        const auto target = folder().getChildFile (juce::String::fromUTF8 (c.name.c_str()));
        const auto path = target.getFullPathName().toStdString();

        // two writers at once: each its own temporary name, each within the limit
        FileReplacement first, second;
        ASSERT_EQ (first.create (path), 0);
        ASSERT_EQ (second.create (path), 0);
        for (const auto* file : { &first, &second })
        {
            const auto temporary = file->temporaryPath().substr (file->temporaryPath().rfind ('/') + 1);
            EXPECT_LE (temporary.size(), 255u) << temporary;
            EXPECT_EQ (temporary[0], '.') << temporary;
            EXPECT_TRUE (temporary.ends_with (".tmp")) << temporary;
            EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (temporary.c_str(), (int) temporary.size())) << temporary;
        }
        EXPECT_NE (first.temporaryPath(), second.temporaryPath());
        ASSERT_EQ (first.write ("eins", 4), 0);
        ASSERT_EQ (second.write ("zwei", 4), 0);
        EXPECT_EQ (first.commit(), 0);
        EXPECT_EQ (second.commit(), 0);
        EXPECT_EQ (test::readBytes (target), "zwei");

        EXPECT_EQ (saveJsonFile ("{}", target), "");
        EXPECT_EQ (test::readBytes (target), "{}");
        EXPECT_EQ (test::fileNamesIn (folder()), juce::StringArray { target.getFileName() }) << "no temporary file left";
        target.deleteFile();
    }

    // One byte more than the folder takes is refused as before, and leaves nothing.
    const auto tooLong = folder().getChildFile (nameOf (256));
    EXPECT_EQ (saveJsonFile ("{}", tooLong), "Der Dateiname ist zu lang.");
    EXPECT_EQ (test::fileNamesIn (folder()), juce::StringArray());
}

} // namespace
} // namespace tvp
