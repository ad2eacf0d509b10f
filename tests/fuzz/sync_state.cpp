// The stored state of the cloud backup (a file of this machine that anything may have
// changed) as the naming of the preset items reads it: the first line lists the presets'
// names and file names ("name\tfile" per entry, separated by "|"), the rest is the state
// as JSON. Whatever the state says, every preset gets an item name of its own that the
// cloud takes, and the same names come out when the state is read again.
#include "FuzzSupport.h"

#include "app/JsonFile.h"
#include "online/CloudItems.h"

#include <set>

using namespace tvp;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::String text;
    if (! fuzz::textOf (data, size, text))
        return 0;
    const auto list = text.upToFirstOccurrenceOf ("\n", false, false);
    const auto state = parseJsonWithin (text.fromFirstOccurrenceOf ("\n", false, false));

    std::vector<account::PresetIdentity> presets;
    for (const auto& entry : juce::StringArray::fromTokens (list, "|", ""))
    {
        const auto name = account::sanitizeItemName (entry.upToFirstOccurrenceOf ("\t", false, false));
        if (name.isNotEmpty() && presets.size() < 64)
            presets.push_back ({ entry.fromFirstOccurrenceOf ("\t", false, false), name, "h" + juce::String (presets.size()) });
    }

    const auto names = account::presetItemNames (presets, state);
    TVP_FUZZ_CHECK (names.size() == presets.size(), "one name per preset");
    std::set<juce::String> distinct;
    for (const auto& name : names)
    {
        TVP_FUZZ_CHECK (name.isNotEmpty() && account::sanitizeItemName (name) == name, fuzz::describe (name));
        TVP_FUZZ_CHECK (distinct.insert (name).second, "two presets share " + fuzz::describe (name));
    }
    TVP_FUZZ_CHECK (account::presetItemNames (presets, state) == names, "the same state names alike");
    return 0;
}
