// Items from the cloud backup: the first byte picks the kind, the text up to the first
// line feed is the item's name, the rest its data as JSON. The item check, the name
// rule, and an item that passes applied locally and read back by the next sync.
#include "FuzzSupport.h"

#include "app/JsonFile.h"
#include "online/CloudItems.h"

using namespace tvp;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const char* const kinds[] = { "preset", "profile", "app_rules", "settings" };
    const juce::String kind (kinds[data[0] % 4]);
    juce::String rest;
    if (! fuzz::textOf (data + 1, size - 1, rest))
        return 0;
    const auto name = rest.upToFirstOccurrenceOf ("\n", false, false);
    const auto dataText = rest.fromFirstOccurrenceOf ("\n", false, false);

    // The name rule: clean, trimmed, at most 120 characters, and the same when applied
    // again (else a name made here is refused by every other device).
    const auto sanitized = account::sanitizeItemName (name);
    TVP_FUZZ_CHECK (account::sanitizeItemName (sanitized) == sanitized, fuzz::describe (sanitized));
    TVP_FUZZ_CHECK (sanitized.length() <= 120 && sanitized == sanitized.trim(), fuzz::describe (sanitized));
    TVP_FUZZ_CHECK (fuzz::isCleanName (sanitized) && ! sanitized.containsAnyOf ("/\\"), fuzz::describe (sanitized));

    const auto json = parseJsonWithin (dataText);
    if (! account::isValidCloudItem (kind, name, json))
        return 0;

    // Applied here, the next sync finds it again under its name, and it passes the same
    // check there: nothing that came in valid is dropped or sent back refused.
    auto& world = fuzz::World::get();
    world.reset();
    world.sync->writeLocalItem (kind, name, json);
    auto expectedName = name;
    if (kind == "preset" && json.hasProperty ("name"))
        expectedName = account::sanitizeItemName (json["name"].toString());

    bool found = false;
    for (const auto& item : world.sync->collectLocalItems (false).items)
    {
        if (item.kind != kind)
            continue;
        TVP_FUZZ_CHECK (account::isValidCloudItem (item.kind, item.name, item.data),
                        kind + " " + fuzz::describe (item.name) + ": " + toJsonLine (item.data).substring (0, 300));
        found = found || item.name == expectedName;
    }
    TVP_FUZZ_CHECK (found, kind + " " + fuzz::describe (expectedName) + " was not read back");
    return 0;
}
