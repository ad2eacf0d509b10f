/*
 * Tests the share-code format end to end: makeShareCode turns a preset into "TVP1-" followed by
 * one line of Base64 holding a level-9 zlib stream of JSON text and one zero byte, and
 * importShareCode reads pasted text back into a new user preset file. The helpers decode and build
 * codes with the framework's Base64 and GZIP streams directly, so the expectations never go
 * through the code under test. The ShareCodes fixture creates the preset folder before each test,
 * and tests look presets up again through loadPresets. The tests cover number rounding, the exact
 * JSON text, whitespace around pasted codes, refusal of broken or oversized input without writing
 * a file, and how names are cleaned and numbered.
 */
#include "app/JsonFile.h"
#include "app/ShareCode.h"
#include "engine/params/FactoryPresets.h"
#include "engine/params/NormaliseParams.h"
#include "engine/params/ParamMaps.h"
#include "TempHome.h"

#include <cmath>
#include <cstdint>
#include <sys/resource.h>

namespace tvp
{
namespace
{

using test::readBytes;

// The two import error texts, compared exactly. brokenText answers any text with the prefix whose
// body does not yield a usable payload, and notACodeText answers text without the exact-case
// "TVP1-" prefix.
const juce::String brokenText = juce::String::fromUTF8 ("Der Code ist unvollständig oder beschädigt. Bitte komplett kopieren.");
const juce::String notACodeText = "Das ist kein Tamsovox-Pro-Code. Er beginnt immer mit \"TVP1-\".";

// ---- helpers that read and make codes without the code under test ---------------------

juce::MemoryBlock base64Body (const juce::String& code)
{
    juce::MemoryOutputStream out;
    // The prefix is only an expectation here; substring (5) skips exactly the five characters of
    // "TVP1-" either way.
    EXPECT_TRUE (code.startsWith ("TVP1-"));
    // A failed decode is recorded as a test failure, but whatever was decoded so far is still
    // returned.
    EXPECT_TRUE (juce::Base64::convertFromBase64 (out, code.substring (5)));
    return out.getMemoryBlock();
}

// The whole uncompressed payload, terminating zero included.
std::string payloadOf (const juce::String& code)
{
    auto compressed = base64Body (code);
    juce::MemoryInputStream in (compressed, false);
    // zlibFormat expects the two-byte zlib header and Adler-32 trailer, not gzip framing.
    juce::GZIPDecompressorInputStream unzip (&in, false, juce::GZIPDecompressorInputStream::zlibFormat);
    juce::MemoryOutputStream out;
    // A length of -1 reads until the decompressor reports its end, so the whole payload is held in
    // memory.
    out.writeFromInputStream (unzip, -1);
    return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
}

// The payload must end in exactly one zero byte and hold no other; "{...}" followed by a zero
// gives "{...}".
std::string jsonOf (const juce::String& code)
{
    auto payload = payloadOf (code);
    EXPECT_FALSE (payload.empty());
    EXPECT_EQ (payload.back(), '\0') << "the text ends with one zero byte";
    payload.pop_back();
    // After the terminator is dropped, a further zero byte would mean the JSON text itself
    // contained one.
    EXPECT_EQ (payload.find ('\0'), std::string::npos);
    return payload;
}

// Nothing is appended, so tests can build payloads with no zero byte or with bytes after it.
juce::String codeFromBytes (const std::string& bytes)
{
    juce::MemoryOutputStream compressed;
    {
        // Level 9 matches what makeShareCode must produce; the inner scope ends the compressor
        // before the block is read, so the code holds the finished stream.
        juce::GZIPCompressorOutputStream zlib (compressed, 9);
        zlib.write (bytes.data(), bytes.size());
        zlib.flush();
    }
    return "TVP1-" + juce::Base64::toBase64 (compressed.getData(), compressed.getDataSize());
}

// Adds the single zero byte the format ends its text with.
juce::String codeFromJson (const std::string& json)
{
    return codeFromBytes (json + std::string (1, '\0'));
}

// A zlib stream of one 'a' and then `repeats` copies of "the last 258 bytes again",
// each two bits long: about 1000 bytes out per byte in, as far as deflate allows.
std::string inflationBomb (uint64_t repeats)
{
    // 0x7801 is 30721 = 31 × 991, the multiple of 31 the zlib header check requires.
    std::string out { '\x78', '\x01' };
    uint32_t bitBuffer = 0;
    int bitCount = 0;
    const auto putBit = [&] (uint32_t bit)
    {
        // Deflate packs bits least significant first; each completed byte is pushed and the buffer
        // starts over.
        bitBuffer |= bit << bitCount;
        if (++bitCount == 8)
        {
            out.push_back (static_cast<char> (bitBuffer));
            bitBuffer = 0;
            bitCount = 0;
        }
    };
    // bits writes header fields low bit first, while code writes Huffman codes high bit first, as
    // deflate stores them.
    const auto bits = [&] (uint32_t value, int count) { for (int i = 0; i < count; ++i) putBit ((value >> i) & 1u); };
    const auto code = [&] (uint32_t value, int length) { for (int i = length - 1; i >= 0; --i) putBit ((value >> i) & 1u); };

    bits (1, 1);    // last block
    bits (2, 2);    // dynamic codes
    bits (29, 5);   // 286 literal/length codes
    bits (0, 5);    // one distance code
    bits (14, 4);   // 18 code-length code lengths
    // in the order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1: symbol 18 one bit, 2 and 1 two bits
    for (const uint32_t length : { 0u, 0u, 1u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 2u, 0u, 2u })
        bits (length, 3);
    // code-length codes: 18 -> 0, 1 -> 10, 2 -> 11
    const auto zeros = [&] (uint32_t count) { code (0, 1); bits (count - 11, 7); };
    // Symbol 18 takes seven extra bits holding count − 11, so each call covers 11 to 138 lengths;
    // zeros (97) writes 86.
    zeros (97);                 // literals 0..96 unused
    code (3, 2);                // 'a' (97): two bits
    // 138 + 20 = 158 zero lengths, one for each literal from 98 to 255.
    zeros (138); zeros (20);    // 98..255 unused
    code (3, 2);                // end of block: two bits
    // 28 zero lengths cover 257 to 284, leaving 285, whose length is 258 with no extra bits.
    zeros (28);                 // lengths 257..284 unused
    code (2, 2);                // length 258: one bit
    // The distance table's only code gets length 1.
    code (2, 2);                // the one distance code (distance 1): one bit
    // literal/length codes: 285 -> 0, 'a' -> 10, end -> 11; distance 1 -> 0
    code (2, 2);
    // Each repeat is code 0 for length 258 and code 0 for distance 1: two zero bits that copy the
    // last byte 258 times.
    for (uint64_t i = 0; i < repeats; ++i)
    {
        // When byte-aligned with at least four repeats left, whole zero bytes stand for four
        // repeats each. With 10 left, two bytes cover 8, i gains 7 plus the loop's 1, and the last
        // 2 repeats are written bit by bit.
        if (bitCount == 0 && repeats - i >= 4)
        {
            out.append (static_cast<size_t> ((repeats - i) / 4), '\0');   // four repeats of "0 0" per byte
            i += ((repeats - i) / 4) * 4 - 1;
            continue;
        }
        code (0, 1);
        code (0, 1);
    }
    // End of block, code 11.
    code (3, 2);
    // The partly filled last byte is flushed with its unused high bits at zero.
    if (bitCount > 0)
        out.push_back (static_cast<char> (bitBuffer));
    out.append (4, '\0');   // a wrong Adler-32: nobody should get this far
    return out;
}

// ru_maxrss is the peak resident size of the process, in kilobytes on Linux, so a difference only
// shows growth beyond the earlier peak.
long peakResidentKiB()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

Preset presetWith (const juce::String& name, const ChainParams& params, const juce::String& description = {})
{
    // A non-factory preset; the fourth member stays empty.
    return { name, description, false, {}, params };
}

class ShareCodes : public test::TempHome
{
protected:
    // Imports write into this folder; UnwritableFolderIsReported deletes it to make the write
    // fail.
    void SetUp() override { presetFolder().createDirectory(); }

    static Preset userPreset (const juce::String& name)
    {
        // Only non-factory presets with exactly this name match; a miss fails the test and returns
        // a default Preset, so later comparisons fail as well.
        for (const auto& p : loadPresets())
            if (! p.isFactory && p.name == name)
                return p;
        ADD_FAILURE() << "no user preset " << name;
        return {};
    }

    juce::String importOk (const juce::String& code)
    {
        // Starts empty; a successful import sets it to the name the preset was stored under.
        juce::String name;
        EXPECT_EQ (importShareCode (code, name), "");
        return name;
    }
};

// ---- making codes -----------------------------------------------------------------------

TEST (RoundToThousandths, HalvesAwayFromZeroAsTheValueReads)
{
    struct Case { double value; double expected; };
    // Halves round away from zero as the value reads in decimal: float 0.1235f is 0.12349999... as
    // a double and still gives 0.124, and 999.9995 carries into 1000.0.
    const Case cases[] = {
        { 0.12345, 0.123 },
        { 0.1235, 0.124 },
        { static_cast<double> (0.1235f), 0.124 },   // float 0.12349999..., shown as 0.1235
        { -0.1235, -0.124 },
        { static_cast<double> (2.0005f), 2.001 },
        { 0.0004999, 0.0 },
        { 999.9995, 1000.0 },
        { static_cast<double> (19999.9996f), 20000.0 },
        { 80.0, 80.0 },
        { static_cast<double> (0.7f), 0.7 },
        { -45.0, -45.0 },
        { 1e-9, 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (roundToThousandths (c.value), c.expected) << c.value;
}

TEST (MakeShareCode, DefaultsGiveAnEmptyParameterObject)
{
    const auto& custom = factoryPresets().back();
    // Asserted first, so a change to the factory list shows up as a clear failure rather than as a
    // wrong JSON text.
    ASSERT_EQ (custom.name, "Custom Studio");
    ASSERT_EQ (custom.params, defaultParamsWithEq());

    auto tweaked = custom.params;   // input and macros never travel
    tweaked.input.gainDb = 9.5f;
    tweaked.input.channel = 2;
    tweaked.input.mute = true;
    tweaked.macros.warmth = 90.0f;
    tweaked.output.gainDb = 1e-6f;   // not more than 1e-6 away

    const auto description = juce::String::fromUTF8 (custom.description.c_str());
    // Both the untouched and the tweaked parameters must give "p": {}, since only input, macros
    // and an output gain within 1e-6 of its default differ.
    for (const auto& params : { custom.params, tweaked })
    {
        const auto code = makeShareCode (presetWith ("Custom Studio", params, description));
        // The text layout is fixed: members n, d and p in that order, "key": value, separated by
        // ", ".
        EXPECT_EQ (jsonOf (code), "{\"n\": \"Custom Studio\", \"d\": \"" + custom.description + "\", \"p\": {}}");
    }
}

TEST (MakeShareCode, CarriesChangedKeysInOrderRounded)
{
    auto params = defaultParamsWithEq();
    params.output.gainDb = 2e-6f;           // just over the threshold: carried, rounded to 0
    params.comp.ratio = 4.12345f;
    params.gate.thresholdDb = -50.0f;
    params.eq.bands[2].gainDb = 0.1235f;
    params.input.gainDb = 6.0f;
    params.macros.clarity = 70.0f;
    normaliseParams (params);

    const auto code = makeShareCode (presetWith (juce::String::fromUTF8 ("Größe – „Test“"), params, "a\"b"));
    // Only changed keys appear, here in alphabetical order and without input or macros. 4.12345
    // becomes 4.123 and 0.1235f becomes 0.124, 2e-6 is written as 0.0, whole numbers keep ".0",
    // and the quote in the description is escaped.
    EXPECT_EQ (jsonOf (code),
               "{\"n\": \"Größe – „Test“\", \"d\": \"a\\\"b\", \"p\": "
               "{\"comp.ratio\": 4.123, \"eq.band2.gainDb\": 0.124, \"gate.thresholdDb\": -50.0, \"output.gainDb\": 0.0}}");

    // zlib at the strongest level, Base64 in one line
    const auto compressed = base64Body (code);
    ASSERT_GE (compressed.getSize(), 2u);
    EXPECT_EQ ((uint8_t) compressed[0], 0x78);
    // 0x78 0xda is the zlib header that marks the strongest compression level.
    EXPECT_EQ ((uint8_t) compressed[1], 0xda);
    // The standard Base64 alphabet with padding; no spaces or line breaks inside the body.
    EXPECT_TRUE (code.substring (5).containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="));
}

TEST (MakeShareCode, SameTextAsAnyZlibAtLevelNine)
{
    // made outside the program from the JSON text and its zero byte
    auto params = defaultParamsWithEq();
    params.comp.ratio = 5.0f;
    // The expected code comes from the framework's compressor at level 9, so equality shows that
    // the code depends only on the JSON text and that level.
    EXPECT_EQ (makeShareCode (presetWith ("Podcast", params)), codeFromJson ("{\"n\": \"Podcast\", \"d\": \"\", \"p\": {\"comp.ratio\": 5.0}}"));
}

// ---- reading codes ----------------------------------------------------------------------

TEST_F (ShareCodes, ReferenceCodesImport)
{
    // codes made by hand with another zlib
    const auto warm = importOk ("TVP1-eNodycsOQDAQhWGPMpk1E3HZWHsEifXQokFL1Uq8u6nNSc73P2ixAezZ79DxtmIKqKJ0Rk9wWwVeJuoh+uDo9oM8B+PkVlRL0CcNbFVBMxvbDuIlFTHMHDSFxetrcZv6S1bnlL9v8gEKuyJ1");
    EXPECT_EQ (warm, "Warm Talk");
    // Keys the code leaves out come back at their defaults, so the expectation starts from the
    // default parameters.
    auto expected = defaultParamsWithEq();
    expected.comp.ratio = 4.5f;
    expected.eq.bands[2].gainDb = 3.25f;
    expected.gate.thresholdDb = -50.0f;
    const auto first = userPreset ("Warm Talk");
    EXPECT_EQ (first.description, "Tief und rund");
    EXPECT_EQ (first.params, expected);

    // input is dropped, macros taken, unknown keys ignored, ranges enforced
    const auto other = importOk ("TVP1-eNqrVspTslJQci86vO3w/FSFRw2TFYJLMnNzU5V0FJRSQFJuh/cUAcXnOSal5qWkPmqYA5IpAMpUKyXn5xboFSWWZOYDuZaWlkCJzLyC0hK99MTMPJckoKChEVAsNzG5KL9YrzyxKLckAyhoYQAUzMvXKy5NztDLTq0ECpnX1jIAAHANLoE=");
    EXPECT_EQ (other, juce::String::fromUTF8 ("Größe – Stimme"));
    expected = defaultParamsWithEq();
    expected.comp.ratio = 999.0f;
    expected.macros.warmth = 80.0f;
    // The expectation goes through normaliseParams as well, so the ratio of 999 compares as
    // whatever normalisation makes of it.
    normaliseParams (expected);
    const auto second = userPreset (other);
    EXPECT_EQ (second.description, juce::String::fromUTF8 ("Für „Abende“"));
    EXPECT_EQ (second.params, expected);
    // Checked on its own: the stored input section stays at its defaults.
    EXPECT_EQ (second.params.input, defaultParamsWithEq().input);
}

TEST_F (ShareCodes, EveryFactoryPresetSurvivesTheTrip)
{
    for (const auto& factory : factoryPresets())
    {
        auto params = factory.params;
        params.input.gainDb = -3.0f;   // stays home
        // Each preset gets its own name, so no import is numbered because of an earlier one.
        const auto name = importOk (makeShareCode (presetWith ("Trip " + juce::String (factory.id), params,
                                                               juce::String::fromUTF8 (factory.description.c_str()))));
        ASSERT_EQ (name, "Trip " + juce::String (factory.id));
        const auto back = userPreset (name);
        EXPECT_EQ (back.description, juce::String::fromUTF8 (factory.description.c_str()));

        const auto sent = paramsToMap (factory.params), received = paramsToMap (back.params);
        for (const auto& [key, value] : sent)
        {
            // Input keys are compared with their defaults because input never travels; every other
            // key may differ by at most the 0.0005 that rounding to thousandths can cause.
            const auto expected = key.starts_with ("input.") ? paramsToMap (defaultParamsWithEq()).at (key) : value;
            EXPECT_NEAR (received.at (key), expected, 0.0005) << factory.id << " " << key;
        }
    }
}

TEST_F (ShareCodes, PastedTextAroundTheCode)
{
    auto params = defaultParamsWithEq();
    params.comp.ratio = 3.0f;
    const auto code = makeShareCode (presetWith ("Wrapped", params));
    const auto body = code.substring (5);
    // The body is cut into three parts, and the second case joins them with blanks, tabs and line
    // breaks, which import must skip.
    const auto third = body.length() / 3;

    struct Case { juce::String text; juce::String expected; };
    const Case cases[] = {
        { "Hi, hier mein Sound: " + code, "" },
        { "Hallo!\r\n  TVP1-" + body.substring (0, third) + " \t\n" + body.substring (third, 2 * third) + "\r\n  "
              + body.substring (2 * third), "" },
        { "tvp1-" + body, notACodeText },
        { "TVP-" + body, notACodeText },
        { "", notACodeText },
        { code.dropLastCharacters (1), brokenText },
        { "TVP1-", brokenText },
        { "TVP1- \n", brokenText },
    };
    for (const auto& c : cases)
    {
        // A name other than "Wrapped" shows whether a failed import left it untouched.
        juce::String name ("unchanged");
        EXPECT_EQ (importShareCode (c.text, name), c.expected) << c.text;
        EXPECT_EQ (name, c.expected.isEmpty() ? juce::String ("Wrapped") : juce::String ("unchanged"));
        if (c.expected.isEmpty())
        {
            EXPECT_EQ (userPreset ("Wrapped").params, params);
        }
        else
        {
            EXPECT_TRUE (test::fileNamesIn (presetFolder()).isEmpty());
        }
        // The folder is emptied after each case, so a later success is stored as "Wrapped" and not
        // as a numbered copy.
        presetFolder().deleteRecursively();
        presetFolder().createDirectory();
    }
}

TEST_F (ShareCodes, HostileCodesAreRefusedAndWriteNothing)
{
    // Nesting far deeper than any real code; it must be refused like any other broken input.
    std::string deep (200000, '[');
    std::string deepInP = "{\"n\": \"x\", \"p\": {\"a\": " + std::string (100000, '[') + "}}";

    struct Case { const char* what; juce::String code; };
    const Case cases[] = {
        { "not Base64", "TVP1-@@@@" },
        { "Base64 cut inside a group", "TVP1-eNqrVspT" },
        { "Base64 but not zlib", "TVP1-SGVsbG8gV29ybGQh" },
        { "gzip instead of zlib", "TVP1-H4sIAAAAAAACA6tWylOyUlCqUNJRUCoAsqpraxkATBm9lBQAAAA=" },
        { "zlib but not JSON", codeFromJson ("Hallo Welt") },
        { "invalid UTF-8", codeFromJson ("{\"n\": \"\xff\xfe\", \"p\": {}}") },
        { "a lead byte without its continuation", codeFromJson ("{\"n\": \"A\xCD\xCD" "B\", \"p\": {}}") },
        { "an overlong slash", codeFromJson ("{\"n\": \"\xC0\xAF\", \"p\": {}}") },
        { "empty payload", codeFromBytes ("") },
        { "array root", codeFromJson ("[{\"p\": {}}]") },
        { "text root", codeFromJson ("\"p\"") },
        { "no p", codeFromJson ("{\"n\": \"x\"}") },
        { "p an array", codeFromJson ("{\"n\": \"x\", \"p\": [1, 2]}") },
        { "p a number", codeFromJson ("{\"n\": \"x\", \"p\": 5}") },
        { "p a text", codeFromJson ("{\"n\": \"x\", \"p\": \"comp.ratio\"}") },
        { "p null", codeFromJson ("{\"n\": \"x\", \"p\": null}") },
        { "deep nesting", codeFromJson (deep) },
        { "deep nesting inside p", codeFromJson (deepInP) },
        { "just over the size limit", codeFromJson ("{\"n\": \"" + std::string (maxShareCodeJsonBytes, 'x') + "\", \"p\": {}}") },
        { "body over the length limit", "TVP1-" + juce::String::repeatedString ("AAAA", maxShareCodeBodyChars / 4 + 1) },
    };
    for (const auto& c : cases)
    {
        juce::String name ("unchanged");
        // Every case gives the same brokenText, leaves the name untouched and writes no file.
        EXPECT_EQ (importShareCode (c.code, name), brokenText) << c.what;
        EXPECT_EQ (name, "unchanged") << c.what;
        EXPECT_TRUE (test::fileNamesIn (presetFolder()).isEmpty()) << c.what;
    }
}

TEST_F (ShareCodes, CodeThatUnpacksToGigabytesIsRefusedWithoutUnpackingIt)
{
    // (2 << 30) / 258 = 8,323,580 copies, written as about 2.08 million zero bytes.
    const uint64_t repeats = (uint64_t (2) << 30) / 258;   // 2 GiB of 'a'
    const auto bomb = inflationBomb (repeats);
    const auto code = "TVP1-" + juce::Base64::toBase64 (bomb.data(), bomb.size());
    // The body fits the length limit, so the refusal has to come from the size of what it unpacks
    // to.
    ASSERT_LE (code.length() - 5, maxShareCodeBodyChars) << "small enough to be decoded";

    {
        // the stream really is one: it unpacks at least its first megabytes
        juce::MemoryInputStream in (bomb.data(), bomb.size(), false);
        juce::GZIPDecompressorInputStream unzip (&in, false, juce::GZIPDecompressorInputStream::zlibFormat);
        // 4 << 20 is 4,194,304 bytes, all expected to be 'a'; this read happens before the peak is
        // taken.
        juce::HeapBlock<char> chunk (4 << 20);
        ASSERT_EQ (unzip.read (chunk.get(), 4 << 20), 4 << 20);
        EXPECT_EQ (std::string (chunk.get(), 4 << 20), std::string (4 << 20, 'a'));
    }

    const auto before = peakResidentKiB();
    juce::String name;
    EXPECT_EQ (importShareCode (code, name), brokenText);
    // 256 × 1024 KiB is 256 MiB of added peak, far below the 2 GiB that unpacking the whole stream
    // would take.
    EXPECT_LT (peakResidentKiB() - before, 256 * 1024) << "KiB of peak memory added";
    EXPECT_TRUE (test::fileNamesIn (presetFolder()).isEmpty());
}

TEST_F (ShareCodes, MembersOfOtherTypes)
{
    // Members of the wrong type fall back to defaults or are turned into text. An object name
    // gives "Geteiltes Preset", 42 and true become "42" and "1", the text "6" sets the ratio, and
    // a nested "comp" object or trailing text is ignored.
    struct Case { std::string json; juce::String name; juce::String description; float ratio; };
    const Case cases[] = {
        { R"({"n": {"x": 1}, "d": [1], "p": {}})", "Geteiltes Preset", "", defaultParamsWithEq().comp.ratio },
        { R"({"n": 42, "d": true, "p": {"comp.ratio": "6"}})", "42", "1", 6.0f },
        { R"({"p": {"comp.ratio": 3, "comp": {"ratio": 9}}})", "Geteiltes Preset", "", 3.0f },
        { R"({"n": "x", "p": {"comp.ratio": 3}} trailing)", "x", "", 3.0f },
    };
    for (const auto& c : cases)
    {
        presetFolder().deleteRecursively();
        presetFolder().createDirectory();
        EXPECT_EQ (importOk (codeFromJson (c.json)), c.name) << c.json;
        const auto preset = userPreset (c.name);
        EXPECT_EQ (preset.description, c.description) << c.json;
        EXPECT_EQ (preset.params.comp.ratio, c.ratio) << c.json;
    }

    // the text ends at the zero byte; without one it ends with the data
    EXPECT_EQ (importOk (codeFromBytes (std::string ("{\"n\": \"y\", \"p\": {}}\0garbage", 28))), "y");
    EXPECT_EQ (importOk (codeFromBytes ("{\"n\": \"z\", \"p\": {}}")), "z");
}

TEST_F (ShareCodes, NamesAndDescriptions)
{
    const auto longName = juce::String::repeatedString ("abcdefghij", 8);
    const auto longDescription = juce::String::repeatedString (" xyz ", 60);
    struct Case { juce::String name; juce::String description; juce::String storedName; juce::String storedDescription; };
    // Case is ignored when comparing with factory names, so "natural STUDIO" gets " (geteilt)".
    // Blank names become the default name, numbered when it is taken, and names are trimmed while
    // descriptions keep their blanks.
    const Case cases[] = {
        { "natural STUDIO", "", "natural STUDIO (geteilt)", "" },
        { "Natural Studio (geteilt)", "", "Natural Studio (geteilt)", "" },
        { "", "", "Geteiltes Preset", "" },
        { "  \t ", "", "Geteiltes Preset 2", "" },   // the first one is already there
        { "  Mein Sound  ", " d ", "Mein Sound", " d " },
        { longName, longDescription, longName.substring (0, 60), longDescription.substring (0, 200) },
        { "A/B: \"C\"", "", "A/B: \"C\"", "" },
        { ".versteckt", "", ".versteckt", "" },
    };
    for (const auto& c : cases)
    {
        const auto name = importOk (makeShareCode (presetWith (c.name, defaultParamsWithEq(), c.description)));
        EXPECT_EQ (name, c.storedName) << c.name;
        EXPECT_EQ (userPreset (c.storedName).description, c.storedDescription) << c.name;
    }
    // The slash, colon and quotes are dropped from the file name, so "A/B: \"C\"" is stored as "AB
    // C".
    EXPECT_TRUE (presetFolder().getChildFile ("AB C.tvpreset").existsAsFile()) << "no path characters in the file name";
    // A leading dot is dropped from the file name.
    EXPECT_TRUE (presetFolder().getChildFile ("versteckt.tvpreset").existsAsFile()) << "never a hidden file";
}

// A name is cut before it is trimmed, and loses what could make it read as another
// one, so a code can never store a preset the list takes for a factory preset.
TEST_F (ShareCodes, NamesCannotPassForAnotherPreset)
{
    // 14 characters of "Natural Studio" and 46 blanks make 60, so cutting to 60 drops the "x", and
    // trimming then leaves a factory name.
    const auto blanks = juce::String::repeatedString (" ", 46);
    struct Case { juce::String name; juce::String stored; };
    const Case cases[] = {
        { "Natural Studio" + blanks + "x", "Natural Studio (geteilt)" },         // 61 characters
        { "Natural Studio" + blanks + "  ", "Natural Studio (geteilt) (2)" },
        { juce::String::fromUTF8 ("Natural\xe2\x80\xae Studio"), "Natural Studio (geteilt) (3)" },  // U+202E
        { juce::String::fromUTF8 ("\xe2\x81\xa6Natural Studio\xe2\x81\xa9"), "Natural Studio (geteilt) (4)" },
        { "Natural\r\nStudio", "NaturalStudio" },
        { juce::String::fromUTF8 ("Tab\tund\x0f" "Steuer\xc2\x85zeichen"), "TabundSteuerzeichen" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (importOk (makeShareCode (presetWith (c.name, defaultParamsWithEq()))), c.stored);
        // Called only for its check that a preset of exactly this name is stored.
        userPreset (c.stored);
    }
}

// Every legal name stays inside the presets folder, "~" at its start included.
TEST_F (ShareCodes, ANameWithATildeIsStoredInThePresetsFolder)
{
    EXPECT_EQ (importOk (makeShareCode (presetWith ("~Nachts", defaultParamsWithEq()))), "~Nachts");
    // The tilde is a plain character of the file name; the file sits inside the presets folder.
    EXPECT_TRUE (presetFolder().getChildFile ("./~Nachts.tvpreset").existsAsFile());
    EXPECT_EQ (presetFileFor ("~Nachts").getParentDirectory(), presetFolder());
    // A name that is only "~" stays in the presets folder too.
    EXPECT_EQ (presetFileFor ("~").getParentDirectory(), presetFolder());
    userPreset ("~Nachts");
}

TEST_F (ShareCodes, ImportNeverReplacesAPresetFile)
{
    auto params = defaultParamsWithEq();
    params.comp.ratio = 7.0f;
    const auto code = makeShareCode (presetWith ("Duo", params));
    const auto names = juce::StringArray { importOk (code), importOk (code), importOk (code) };
    // The same code imported three times gives three presets; the file names get the number
    // without a blank.
    EXPECT_EQ (names, juce::StringArray ({ "Duo", "Duo 2", "Duo 3" }));
    EXPECT_EQ (test::fileNamesIn (presetFolder()), juce::StringArray ({ "Duo.tvpreset", "Duo2.tvpreset", "Duo3.tvpreset" }));

    const auto file = presetFolder().getChildFile ("Duo2.tvpreset");
    const auto json = juce::JSON::parse (file.loadFileAsString());
    EXPECT_EQ (json["format"].toString(), "TamsovoxPro-Preset");
    EXPECT_EQ ((int) json["version"], 1);
    EXPECT_EQ (json["name"].toString(), "Duo 2");
    // Imported presets are written like other preset files, with the format header, the version
    // and CRLF line breaks.
    EXPECT_EQ (readBytes (file).find ("\r\n") != std::string::npos, true) << "a preset file like any other";
}

// The number goes after the name even when the file name lost characters of it.
TEST_F (ShareCodes, RepeatedNamesGetTheFileNumber)
{
    struct Case { const char* name; const char* second; const char* secondFile; };
    // The cases show the name gaining a blank and then whatever the file name gained: "Take 1"
    // becomes "Take 1_2", so "Take: 1" becomes "Take: 1 _2".
    const Case cases[] = {
        { "A/B", "A/B 2", "AB2.tvpreset" },
        { ".versteckt", ".versteckt 2", "versteckt2.tvpreset" },
        { "Take: 1", "Take: 1 _2", "Take 1_2.tvpreset" },
        { "Mix (3)", "Mix (3) (4)", "Mix (4).tvpreset" },
    };
    for (const auto& c : cases)
    {
        const auto code = makeShareCode (presetWith (c.name, defaultParamsWithEq()));
        EXPECT_EQ (importOk (code), c.name);
        EXPECT_EQ (importOk (code), c.second) << c.name;
        EXPECT_EQ (juce::JSON::parse (presetFolder().getChildFile (c.secondFile))["name"].toString(), c.second) << c.name;
    }
}

TEST_F (ShareCodes, UnwritableFolderIsReported)
{
    // With the folder gone, saving fails and import reports it in place of the usual error text.
    presetFolder().deleteRecursively();
    juce::String name ("unchanged");
    EXPECT_EQ (importShareCode (makeShareCode (presetWith ("X", defaultParamsWithEq())), name),
               "Preset konnte nicht gespeichert werden.");
    EXPECT_EQ (name, "unchanged");
}

} // namespace
} // namespace tvp
