// One settings value from a backup: the first byte picks the key (every restorable key
// the program registers, then a microphone profile's), the rest is the value as JSON
// text, or as a plain text when it is none.
#include "RestoreChecks.h"

#include "app/MicProfile.h"

using namespace tvp;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    auto& world = fuzz::World::get();
    world.reset();

    juce::StringArray keys;
    for (const auto& entry : settingsKeys::registered)
        if (entry.restorable)
            keys.add (entry.name);
    keys.add (profileKey ("Fuzz Mic"));
    const auto key = keys[data[0] % keys.size()];

    juce::String text;
    if (! fuzz::textOf (data + 1, size - 1, text))
        return 0;
    auto value = parseJsonWithin (text);
    if (value.isVoid())
        value = text;

    auto settings = juce::DynamicObject::Ptr (new juce::DynamicObject());
    settings->setProperty (key, value);
    if (key.startsWith (settingsKeys::profilePrefix))
        settings->setProperty (settingsKeys::inputDevice, "Fuzz Mic");   // so the model loads it
    auto root = juce::DynamicObject::Ptr (new juce::DynamicObject());
    root->setProperty ("format", "TamsovoxPro-Backup");
    root->setProperty ("version", 1);
    root->setProperty ("settings", juce::var (settings.get()));
    const auto json = toJsonDocument (juce::var (root.get()));

    const auto file = fuzz::scratchFolder().getChildFile ("settings.tvpbackup");
    file.replaceWithText (json);
    const auto error = world.state->restoreBackup (file);
    fuzz::checkAfterRestore (world, error);
    return 0;
}
