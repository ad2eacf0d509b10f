// SHA-256, Base64 and the JSON field reader: the byte-exact helpers of the manifest check.
#include "online/Base64.h"
#include "online/JsonFieldReader.h"
#include "online/Sha256.h"

#include <gtest/gtest.h>

namespace tvp::account
{
namespace
{

// Each case holds how many 'a' bytes are hashed and the lowercase hex digest expected for them.
struct DigestCase { std::size_t length; const char* hex; };

// Digests of n times "a" (FIPS 180-4 padding edges: 55 bytes fit one block with the
// length, 56 need a second block, 64 fill one exactly).
constexpr DigestCase digestCases[] = {
    { 0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
    { 55, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318" },
    { 56, "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a" },
    { 63, "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34" },
    { 64, "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb" },
    { 65, "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0" },
};

// Each length is hashed both in one call and through a context fed in pieces, so the buffering
// across 64-byte blocks must give the same digest. For example, length 65 in pieces of 63 is fed
// as 63 bytes and then 2, so a block is completed in the middle of the second update.
TEST (Sha256, DigestsAtTheBlockEdgesInOneCallAndInPieces)
{
    for (const auto& c : digestCases)
    {
        const std::string input (c.length, 'a');
        EXPECT_EQ (sha256Hex (input.data(), input.size()), c.hex) << c.length;

        for (const std::size_t piece : { 1u, 3u, 7u, 63u, 64u })
        {
            Sha256 context;
            // std::min clips the last piece to what is left. Length 56 in pieces of 3 gives
            // eighteen updates of 3 and one of 2, while pieces of 7 divide it exactly into eight.
            for (std::size_t i = 0; i < input.size(); i += piece)
                context.update (input.data() + i, std::min (piece, input.size() - i));
            // An empty update with a null pointer must change nothing; otherwise the digest below
            // would differ from the one-call result.
            context.update (nullptr, 0);
            EXPECT_EQ (context.finishHex(), c.hex) << c.length << " in pieces of " << piece;
        }
    }
    // These 56 bytes are not all one letter, and their length leaves no room for the length field,
    // so padding spills into a second block.
    const std::string abc = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ (sha256Hex (abc.data(), abc.size()), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// finishHex must leave the running state untouched. After "ab" is finished, adding "c" must give
// the digest of all three bytes, as if the first finish had never happened.
TEST (Sha256, FinishingLeavesTheContextToContinue)
{
    Sha256 context;
    context.update ("ab", 2);
    EXPECT_EQ (context.finishHex(), sha256Hex ("ab", 2));
    context.update ("c", 1);
    EXPECT_EQ (context.finishHex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    // processBlock is fed one whole 64-byte block directly. It must count those bytes towards the
    // message length, because the result has to equal the 64-byte entry of the table.
    const std::string block (64, 'a');
    Sha256 byBlock;
    byBlock.processBlock (reinterpret_cast<const std::uint8_t*> (block.data()));
    EXPECT_EQ (byBlock.finishHex(), digestCases[4].hex);
}

// An empty expected byte vector stands for a refused input, because decodeBase64 returns no bytes
// when it fails.
struct Base64Case { const char* text; bool urlSafe; std::vector<std::uint8_t> bytes; };

// From the table: padding is optional, and spaces, CR and LF are skipped, but a tab fails. An
// inner '=' is passed over, so "QQ=QQ" decodes like "QQQQ" into three bytes. Each alphabet refuses
// the other's two extra characters, and non-ASCII bytes fail. An unpadded "SGFsbG8" still yields
// five bytes.
TEST (Base64, DecodesSkipsAndFailsAsWritten)
{
    const Base64Case cases[] = {
        { "QQ", false, { 0x41 } },
        { "QQ==", false, { 0x41 } },
        { "Q Q\r\n", false, { 0x41 } },
        { "QQ=QQ", false, { 0x41, 0x04, 0x10 } },
        { "QQ\t", false, {} },
        { "", false, {} },
        { "+/8=", false, { 0xfb, 0xff } },
        { "-_8=", true, { 0xfb, 0xff } },
        { "-_8=", false, {} },
        { "+/8=", true, {} },
        { "QQ\xc3\xa4", false, {} },
        { "SGFsbG8", false, { 'H', 'a', 'l', 'l', 'o' } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (decodeBase64 (c.text, c.urlSafe), c.bytes) << c.text;

    // The std::string is built with an explicit length of 3, so the NUL byte really reaches the
    // decoder, and the decoder must refuse it.
    EXPECT_TRUE (decodeBase64 (std::string ("Q\0Q", 3), false).empty());
}

// findJsonKey returns a position that readJsonString starts reading from. value_or("?") makes a
// failed read show up as a mismatch instead of an empty string.
TEST (JsonFieldReader, FindsOnlyTopLevelKeys)
{
    // Both the inner object and the outer object have a "version" member, and only the top-level
    // one may be found.
    const std::string nested = R"({"a":{"version":"inner"},"version":"outer"})";
    auto at = findJsonKey (nested, "version");
    ASSERT_NE (at, jsonKeyNotFound);
    EXPECT_EQ (readJsonString (nested, at).value_or ("?"), "outer");

    // The escaped quotes inside the "note" value must not be taken for a key, even though their
    // text looks like the real member.
    const std::string inString = R"({"note":"\"version\":\"fake\"","version":"real"})";
    at = findJsonKey (inString, "version");
    EXPECT_EQ (readJsonString (inString, at).value_or ("?"), "real");

    // findJsonKey needs the exact form "key": with no space before the colon, while hasJsonKey
    // below accepts any spacing.
    EXPECT_EQ (findJsonKey (R"({"version" :"1"})", "version"), jsonKeyNotFound);
    // A colon inside an array is not valid JSON, so the whole text is refused and no key is
    // reported.
    EXPECT_EQ (findJsonKey (R"({"list":["version":1]})", "version"), jsonKeyNotFound);
    EXPECT_EQ (findJsonKey (R"("version":"x")", "version"), jsonKeyNotFound);   // index 0 never counts
    EXPECT_EQ (findJsonKey (R"({"Version":"x"})", "version"), jsonKeyNotFound);
    // Another parser would take the last of two equal keys: neither counts.
    EXPECT_EQ (findJsonKey (R"({"k":"one","k":"two"})", "k"), jsonKeyNotFound);
    EXPECT_EQ (findJsonKey (R"({"k":"one","\u006b":"two"})", "k"), jsonKeyNotFound);

    // hasJsonKey sees a top-level member however it is written
    EXPECT_TRUE (hasJsonKey (R"({"version" :"1"})", "version"));
    // hasJsonKey accepts spaces on both sides of the colon and a non-string value.
    EXPECT_TRUE (hasJsonKey (R"({ "version" : 1 })", "version"));
    EXPECT_TRUE (hasJsonKey (nested, "a"));
    // A key that exists only one level down is not reported.
    EXPECT_FALSE (hasJsonKey (R"({"a":{"k":1}})", "k"));
    EXPECT_FALSE (hasJsonKey (R"({"note":"\"k\":1"})", "k"));
    // hasJsonKey refuses duplicate keys just as findJsonKey does.
    EXPECT_FALSE (hasJsonKey (R"({"k":1,"k":2})", "k"));
}

// Whatever another JSON parser would read differently, or not at all, is no object here.
TEST (JsonFieldReader, AcceptsOnlyStrictJson)
{
    // strict is the expected result of isStrictJsonObject for json.
    struct Case { std::string json; bool strict; };
    const Case cases[] = {
        { R"({"a":"x","b":[1,-2.5e3,true,false,null,{"c":{}}],"d":0})", true },
        { " {\"a\" : 1 }\r\n", true },
        { "{}", true },
        { R"({"a":1,"a":2})", false },                   // duplicate key
        { R"({"o":{"a":1,"a":2}})", false },             // also inside
        { R"({"size":12abc})", false },
        { R"({"size":012})", false },                    // leading zero
        { R"({"size":1.})", false },
        { R"({"size":+1})", false },
        { R"({"a":"\q"})", false },                      // unknown escape
        { R"({"a":"\u41"})", false },                    // \u41" would swallow the quote
        { R"({"a":"\ud800"})", false },                  // lone surrogate
        { R"({"a":"x\u0000y"})", false },               // the framework's reader ends the text there
        { "{\"a\":\"x\ty\"}", false },                   // raw control character
        { "{\"a\":\"A\xCD\xCD" "B\"}", false },          // not UTF-8
        { R"({"a":1,})", false },
        { R"({"a":1} x)", false },
        { R"({"a":1}{"b":2})", false },
        { R"([{"a":1}])", false },
        { R"({"a":tru})", false },
        { "{\"a\":" + std::string (64, '[') + std::string (64, ']') + "}", false },   // 65 levels
        { "{\"a\":" + std::string (63, '[') + std::string (63, ']') + "}", true },
        { "{\"a\":" + std::string (100000, '[') + "}", false },
        { "", false },
        // numbers the framework's reader would overflow on
        { R"({"a":9223372036854775807,"b":-9223372036854775807})", true },
        { R"({"a":566666666666666666666666})", false },
        { R"({"a":9223372036854775808.5})", false },
        { R"({"a":1e000000308,"b":-1.5E-123456})", true },
        { R"({"a":0e+00000000000000000800000000002})", false },
        { R"({"a":1e1234567})", false },
    };
    // Each case is checked twice. A text that is not strict must also yield no key "a" from
    // findJsonKey, so findJsonKey never reads from a text that isStrictJsonObject refuses.
    for (const auto& c : cases)
    {
        // Only the first 80 characters are printed on failure, because some cases are 100000 bytes
        // long.
        EXPECT_EQ (isStrictJsonObject (c.json), c.strict) << c.json.substr (0, 80);
        if (! c.strict)
        {
            EXPECT_EQ (findJsonKey (c.json, "a"), jsonKeyNotFound) << c.json.substr (0, 80);
        }
    }
}

TEST (JsonFieldReader, ReadsStringsWithEscapes)
{
    struct Case { std::string json; std::optional<std::string> value; };
    const Case cases[] = {
        { R"(x:"plain")", "plain" },
        { R"(x: "spaced")", std::nullopt },
        { R"(x:"open)", std::nullopt },
        { R"(x:"\u00e4")", "\xc3\xa4" },
        { R"(x:"\u0041\u20ac")", "A\xe2\x82\xac" },
        { R"(x:"\ud83d\ude00")", "\xf0\x9f\x98\x80" },       // a surrogate pair is one character
        { R"(x:"a\nb\rc\td")", "a\nb\rc\td" },
        { R"(x:"\"\\\/\b\f")", "\"\\/\b\f" },
        { R"(x:"\u0000")", std::nullopt },                    // the framework's reader ends the text there
        { R"(x:"\u12")", std::nullopt },
        { R"(x:"\u41")", std::nullopt },                        // the quote is no digit
        { R"(x:"\u004")", std::nullopt },
        { R"(x:"\uzzzz")", std::nullopt },
        { R"(x:"\q")", std::nullopt },
        { R"(x:"\x41")", std::nullopt },
        { R"(x:"\ude00\ud83d")", std::nullopt },
        { R"(x:"\ud83dx")", std::nullopt },
        { "x:\"a\nb\"", std::nullopt },                          // a raw line feed
        { "x:\"ab\\", std::nullopt },
    };
    for (const auto& c : cases)
    {
        // A fresh position is used for each case, because readJsonString moves the position it is
        // given.
        std::size_t position = 2;
        EXPECT_EQ (readJsonString (c.json, position), c.value) << c.json;
    }

    // In x:"ab", the closing quote is at index 5, so the position afterwards is 6, just past the
    // string.
    std::size_t position = 2;
    const std::string text = R"(x:"ab",)";
    readJsonString (text, position);
    EXPECT_EQ (position, 6u);
    // A position beyond the end of the text must give an empty result rather than read out of
    // range.
    position = 99;
    EXPECT_FALSE (readJsonString (text, position));
}

// Only a bare integer directly after the colon counts. A fraction, an exponent, a leading zero, a
// plus sign, a string or a space all give nullopt, and -0 reads as 0. The accepted range runs from
// -INT64_MAX to INT64_MAX, so INT64_MIN is refused as well.
TEST (JsonFieldReader, ReadsIntegersWithoutThrowingOrOverflowing)
{
    struct Case { const char* json; std::optional<std::int64_t> value; };
    const Case cases[] = {
        { R"({"size":-5})", -5 },
        { R"({"size":12.5})", std::nullopt },
        { R"({"size":1e3})", std::nullopt },
        { R"({"size":12abc})", std::nullopt },
        { R"({"size":012})", std::nullopt },
        { R"({"size":-0})", 0 },
        { R"({"size":7,"other":1})", 7 },
        { R"({"size":"12"})", std::nullopt },
        { R"({"size": 12})", std::nullopt },
        { R"({"size":-})", std::nullopt },
        { R"({"size":+3})", std::nullopt },
        { R"({"other":3})", std::nullopt },
        { R"({"size":9223372036854775807})", INT64_MAX },
        { R"({"size":-9223372036854775807})", -INT64_MAX },
        { R"({"size":-9223372036854775808})", std::nullopt },   // the whole-text reader overflows on it
        { R"({"size":9223372036854775808})", std::nullopt },
        { R"({"size":-9223372036854775809})", std::nullopt },
        { R"({"size":99999999999999999999999999})", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ (readJsonInteger (c.json, "size"), c.value) << c.json;
}

} // namespace
} // namespace tvp::account
