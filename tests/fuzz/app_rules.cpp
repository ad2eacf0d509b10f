// The app rules as the settings hold them (typed in, restored from a backup or brought
// by the cloud): the rule reader, the model, and the cloud sync that reads the setting.
#include "FuzzSupport.h"

#include "app/AppRules.h"
#include "app/SettingsKeys.h"

using namespace tvp;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::String text;
    if (! fuzz::textOf (data, size, text))
        return 0;
    auto& world = fuzz::World::get();
    world.reset();

    // Written and read again, rules come back as stored: program names trimmed and in
    // lower case, everything else as it was.
    const auto rules = appRulesFromJson (text);
    auto expected = rules;
    for (auto& rule : expected)
        rule.process = rule.process.trim().toLowerCase();
    const auto json = appRulesToJson (rules);
    TVP_FUZZ_CHECK (appRulesFromJson (json) == expected, json.substring (0, 300));

    // Every reader of the setting copes with whatever it holds.
    auto& state = *world.state;
    state.userSettings().setValue (settingsKeys::appRules, text);
    state.userSettings().setValue (settingsKeys::appAutoSwitch, true);
    TVP_FUZZ_CHECK (state.loadAppRules().size() == rules.size(), {});
    state.checkAppRules();
    world.sync->collectLocalItems (false);
    return 0;
}
