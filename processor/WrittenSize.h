#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>

namespace tolvanet
{

// How the framework writes a tree into a saved state (juce::ValueTree::createXml, then the
// single-line text juce::AudioProcessor::copyXmlToBinary writes), counted byte for byte without
// writing it. The reader's bounds apply to that text, not to the tree it was read into, and the
// writer spells out much of what the reader decodes ("&gt;" for '>', "&#12354;" for one
// character of three bytes).
struct WrittenSize
{
    size_t textBytes = 0;       // the element with everything inside it
    size_t longestTagBytes = 0; // its longest start tag, "<" to ">" ("/>" for an empty element)
    int elements = 0;
    int attributes = 0;
    int mostAttributesOnOneElement = 0;
};

// The declaration and the space before the root element.
inline constexpr size_t writtenDeclarationBytes = 39;

// No text the framework writes for a number is longer (it keeps at most 20 decimal places, or 15
// significant digits with a sign and an exponent).
inline constexpr size_t widestNumberTextBytes = 32;

// One character of an attribute value as written.
size_t writtenCharacterBytes (juce::juce_wchar c);

// An attribute value as written between its quotes.
size_t writtenValueBytes (const juce::String& value);

// One element's start tag as written.
size_t writtenStartTagBytes (const juce::ValueTree& tree);

WrittenSize writtenSizeOf (const juce::ValueTree& tree);

} // namespace tolvanet
