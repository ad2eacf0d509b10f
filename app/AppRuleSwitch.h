#pragma once

#include "engine/params/ChainParams.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace tvp
{

// What automatic preset switching remembers between its checks: the program whose
// rule is in effect and the user's own state from before the first switch, which
// comes back once no rule matches and is what gets stored while a rule runs.
class AppRuleSwitch
{
public:
    struct UserState
    {
        ChainParams params;
        juce::String presetName;
        bool modified = false;
    };

    // The program whose rule is in effect; empty when none.
    const juce::String& activeProcess() const   { return active; }
    // Whether the user's state from before the first switch is held.
    bool hasSavedState() const                  { return saved.has_value(); }
    // Only valid while hasSavedState().
    const UserState& savedState() const         { return *saved; }

    // The rule of `process` takes effect. `current` is remembered only when no rule is
    // in effect yet: one rule may follow another, and the state from before the first
    // stays.
    void start (const juce::String& process, const UserState& current);
    // No rule in effect any more: gives the remembered state, if there was a rule and
    // one was held, and forgets both.
    std::optional<UserState> end();
    // The user's state while a rule is in effect is the remembered one.
    std::optional<UserState> userStateWhileActive() const;

private:
    juce::String active;
    std::optional<UserState> saved;
};

} // namespace tvp
