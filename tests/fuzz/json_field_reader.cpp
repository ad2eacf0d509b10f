// The reader of single members of a signed JSON text (findJsonKey, readJsonString,
// readJsonInteger). Where the text is JSON, it reads what any JSON reader reads.
#include "FuzzSupport.h"

#include "app/JsonFile.h"
#include "online/JsonFieldReader.h"

using namespace tvp;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto json = fuzz::bytesOf (data, size);
    const auto parsed = parseJsonWithin (fuzz::shown (json));
    const bool isObject = parsed.getDynamicObject() != nullptr && ! parsed.isArray();

    for (const std::string key : { "product", "version", "size", "sha256", "rollback_from", "a" })
    {
        auto position = account::findJsonKey (json, key);
        if (position == account::jsonKeyNotFound)
            continue;
        const auto pattern = "\"" + key + "\":";
        TVP_FUZZ_CHECK (position >= pattern.size() && json.compare (position - pattern.size(), pattern.size(), pattern) == 0,
                        juce::String ((int) position));

        const auto start = position;
        const auto text = account::readJsonString (json, position);
        if (text)
        {
            TVP_FUZZ_CHECK (position > start + 1 && position <= json.size() && json[position - 1] == '"', {});
            TVP_FUZZ_CHECK (fuzz::isStrictUtf8 (*text) || ! fuzz::isStrictUtf8 (json), fuzz::describe (fuzz::shown (*text)));
            if (isObject)
                TVP_FUZZ_CHECK (parsed[key.c_str()].isString() && parsed[key.c_str()].toString() == fuzz::shown (*text),
                                juce::String (key) + ": " + fuzz::describe (fuzz::shown (*text)) + " read, "
                                    + fuzz::describe (parsed[key.c_str()].toString()) + " in the JSON");
        }

        if (const auto number = account::readJsonInteger (json, key); number && isObject)
        {
            const auto member = parsed[key.c_str()];
            TVP_FUZZ_CHECK ((member.isInt() || member.isInt64()) && static_cast<juce::int64> (member) == *number,
                            juce::String (key) + ": " + juce::String (*number) + " read, " + member.toString() + " in the JSON");
        }
    }
    return 0;
}
