#pragma once

#include <juce_core/juce_core.h>

namespace tvp
{

// One rule of automatic preset switching: while the program runs, its preset is in
// effect.
struct AppRule
{
    bool enabled = true;
    juce::String process;   // executable file name, as the process list shows it (programName)
    juce::String preset;    // compared exactly with the preset list

    bool operator== (const AppRule&) const = default;
};

// The rules as the settings hold them: one line of JSON, an array of objects with
// "enabled", "process" and "preset". The process name is stored as programNameText
// makes it, the same way the process list shows it.
juce::String appRulesToJson (const juce::Array<AppRule>& rules);

// The reverse. Text that is not an array gives no rules; an element that is not an
// object gives an enabled rule with empty names; a missing "enabled" counts as true.
// Names are taken as they stand.
juce::Array<AppRule> appRulesFromJson (const juce::String& text);

// A program's name as the process list gives it (platform programName): trimmed, A-Z
// lower-cased. What is stored for a rule, so a name picked from the list stays the
// name the list shows.
juce::String programNameText (const juce::String& name);

// Programs the rule editor offers: the executable names of voice chat, streaming,
// meeting and browser programs and game launchers as they run on Linux.
juce::StringArray suggestedProcessNames();

} // namespace tvp
