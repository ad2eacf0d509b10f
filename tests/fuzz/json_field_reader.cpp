// The reader of single members of a signed JSON text (isStrictJsonObject, findJsonKey,
// readJsonString, readJsonInteger). Where the text is strict JSON, it reads what any
// JSON reader reads.
#include "FuzzSupport.h"

#include "app/JsonFile.h"
#include "online/JsonFieldReader.h"

using namespace tvp;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto json = fuzz::bytesOf (data, size);
    // Strict JSON (each key once) is what the framework's reader reads as an object too;
    // the fields of such a text read the same both ways.
    const bool strict = account::isStrictJsonObject (json);
    const auto parsed = strict ? parseJsonWithin (fuzz::shown (json)) : juce::var();
    if (strict && fuzz::onlyEmptyNameRefused (json, parsed))
        return 0;
    TVP_FUZZ_CHECK (! strict || (parsed.getDynamicObject() != nullptr && ! parsed.isArray()), fuzz::shown (json).substring (0, 300));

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
            if (strict)
                TVP_FUZZ_CHECK (parsed[key.c_str()].isString() && parsed[key.c_str()].toString() == fuzz::shown (*text),
                                juce::String (key) + ": " + fuzz::describe (fuzz::shown (*text)) + " read, "
                                    + fuzz::describe (parsed[key.c_str()].toString()) + " in the JSON");
        }

        if (const auto number = account::readJsonInteger (json, key); number && strict)
        {
            const auto member = parsed[key.c_str()];
            TVP_FUZZ_CHECK ((member.isInt() || member.isInt64()) && static_cast<juce::int64> (member) == *number,
                            juce::String (key) + ": " + juce::String (*number) + " read, " + member.toString() + " in the JSON");
        }
    }
    return 0;
}
