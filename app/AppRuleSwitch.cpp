/*
 * start saves the user's state only when no rule is active yet. end hands that state back and
 * clears both fields. userStateWhileActive reports the state only while a process is set.
 */
#include "app/AppRuleSwitch.h"

namespace tvp
{

void AppRuleSwitch::start (const juce::String& process, const UserState& current)
{
    if (active.isEmpty())
        saved = current;
    active = process;
}

std::optional<AppRuleSwitch::UserState> AppRuleSwitch::end()
{
    auto state = userStateWhileActive();
    active = {};
    saved.reset();
    return state;
}

std::optional<AppRuleSwitch::UserState> AppRuleSwitch::userStateWhileActive() const
{
    if (active.isEmpty() || ! saved.has_value())
        return std::nullopt;
    return saved;
}

} // namespace tvp
