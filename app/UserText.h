#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace tvp
{

// Text that comes in from outside: files, share codes, backups, the cloud.

// Whether the bytes are well-formed UTF-8: every continuation byte present, no
// overlong form, no surrogate, nothing past U+10FFFF.
bool isValidUtf8 (const char* bytes, std::size_t size);

// Whether the character has no place in a name: control characters (C0, DEL, C1),
// the marks and overrides that reorder text for display (U+200E, U+200F, U+061C,
// U+202A..U+202E, U+2066..U+2069), surrogates and anything past U+10FFFF.
bool isUnsafeNameCharacter (juce::juce_wchar c);

// The text without those characters.
juce::String withoutUnsafeCharacters (const juce::String& text);

// A name as it may be stored: unsafe characters removed, cut to `maxChars` code points,
// then trimmed, so that blanks before the cut can never leave a name that reads like
// another one. cleanName (cleanName (x)) == cleanName (x).
juce::String cleanName (const juce::String& name, int maxChars);

} // namespace tvp
