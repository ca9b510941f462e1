#pragma once

#include "processor/StateText.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <vector>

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
// host files each value with a search through the ones before it, and the framework files every
// element and attribute name it reads in its shared pool of names, a sorted array that grows by
// insertion and is swept of names no longer in use only once it holds more than 300 and at most
// every 30 seconds, so both counts are small.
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

// A setting as the text holds it when read as XML: a VALUE child of the root with a non-empty
// name, its value attribute decoded, or, for a VALUE with content of its own (a setting that is
// XML itself, the device set-up), only that it holds some. Elements are told apart as the
// framework tells them, tag names without regard to case, attribute names exactly.
struct HeldSetting
{
    juce::String name;
    juce::String value; // empty where holdsContent
    bool holdsContent = false;
};

struct SettingsTextVerdict
{
    bool usable;
    const char* problem; // what is wrong, in a few words, when it is not usable

    // What a usable text holds: each name once, in the order it first comes, with the value of
    // its last VALUE, as the framework keeps them.
    std::vector<HeldSetting> held {};
};

// Whether the framework's settings reader may be given the text, in two passes. First, in time
// linear in its length and before the framework's reader sees it: well-formed XML within
// settingsTextBounds (no DTD, no processing instruction inside an element, no character data
// section), the root element the host reads, references within maxSettingsReferences, no value
// longer than maxSettingValueBytes written with one, no element after text inside a setting that
// is XML, and every element the framework takes for the stored
// state ("filterState") holding a value in the base64 form, its length not negative, within
// maxStoredStateBytes and matching its characters, written without references and with nothing
// inside its element. Then the framework's own reading of the same bytes, which must hold
// exactly the settings the text holds, a stored state by the same rules and every other value
// within maxSettingValueBytes (a setting that is XML itself within the first pass's bounds).
SettingsTextVerdict checkSettingsText (const char* text, size_t numBytes);

} // namespace tolvanet
