#pragma once

#include "processor/StateText.h"

#include <cstddef>

namespace tolvanet
{

// The standalone host keeps the processor's state in its settings file as the framework's base64
// form of a memory block, "<size>.<characters>": the state's text in its binary envelope (a
// four-byte tag, a four-byte length, the text and its terminating zero).
inline constexpr size_t stateEnvelopeBytes = 9;
inline constexpr size_t maxStoredStateBytes = stateTextBounds.maxTextBytes + stateEnvelopeBytes;

// Six bits per character, as the framework's encoder writes them.
constexpr size_t base64CharsFor (size_t numBytes)
{
    return (numBytes * 8 + 5) / 6;
}

// Every value of the settings file but the stored state: a device set-up's attributes, a path,
// a window position. PATH_MAX bytes hold any path the system can open.
inline constexpr size_t maxSettingValueBytes = 4096;

// References in the whole file, with the ones the framework adds when it copies a nested
// setting (the device set-up) into a string and reads that string back. Its reader appends the
// character of each reference to the value being read, at a cost in proportion to that value's
// length, so every value that may hold references is short (maxSettingValueBytes) and the
// stored state, the one long value, may hold none.
inline constexpr int maxSettingsReferences = 4096;

// The stored state's value at its bound: the characters, the length and its dot.
inline constexpr size_t maxStoredStateValueBytes = base64CharsFor (maxStoredStateBytes) + 32;

// The file's own bounds. A file the framework wrote holds a few values beside the state; the
// host files each value with a search through the ones before it, and every new attribute name
// stays in a pool for the program's lifetime, so both counts are small.
inline constexpr XmlBounds settingsTextBounds {
    maxStoredStateValueBytes + (size_t { 1 } << 20), // text: the state, and a megabyte for the rest
    maxStoredStateValueBytes + 4096,                 // one tag: the state's, with its name
    256,                                             // elements
    8,                                               // nesting depth
    32,                                              // attributes on one element
    1024,                                            // attributes
    64,                                              // distinct names
    256,                                             // bytes of a name
    maxStoredStateValueBytes,                        // bytes of an attribute value
};

struct SettingsTextVerdict
{
    bool usable;
    const char* problem; // what is wrong, in a few words, when it is not usable
};

// Whether the framework's settings reader may be given the text: well-formed XML within
// settingsTextBounds (no DTD, no processing instruction inside an element), the root element
// the host reads, values within maxSettingValueBytes and references within
// maxSettingsReferences; and a "filterState" value, where there is one, in the base64 form, its
// length not negative, within maxStoredStateBytes and matching its characters, written without
// references and with nothing inside its element. Linear in the text's length.
SettingsTextVerdict checkSettingsText (const char* text, size_t numBytes);

} // namespace tolvanet
