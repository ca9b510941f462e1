#pragma once

#include <juce_core/juce_core.h>

#include <cstring>
#include <string>

namespace tolvanet::testing
{

// The framework's binary envelope of a saved state, written here byte by byte so that reading
// does not lean on the writer: the magic number, the length of the text, the text, a zero byte.
// The bytes need not be valid text.
inline juce::MemoryBlock stateEnvelope (const void* bytes, size_t numBytes)
{
    juce::MemoryBlock block (numBytes + 9, true);
    auto* out = static_cast<juce::uint8*> (block.getData());

    auto putWord = [out] (size_t offset, juce::uint32 word)
    {
        for (size_t i = 0; i < 4; ++i)
            out[offset + i] = static_cast<juce::uint8> (word >> (8 * i));
    };

    putWord (0, 0x21324356);
    putWord (4, static_cast<juce::uint32> (numBytes));

    if (numBytes > 0)
        std::memcpy (out + 8, bytes, numBytes);

    return block;
}

inline juce::MemoryBlock stateEnvelope (const std::string& bytes)
{
    return stateEnvelope (bytes.data(), bytes.size());
}

inline juce::MemoryBlock stateEnvelope (const juce::String& text)
{
    return stateEnvelope (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

inline juce::MemoryBlock stateEnvelope (const char* text)
{
    return stateEnvelope (text, std::strlen (text));
}

// Attributes a<first>="value" a<first + 1>="value" ..., each once, for state texts with many of them.
inline juce::String numberedAttributes (int count, const char* value = "0", int first = 0)
{
    juce::MemoryOutputStream s;

    for (int i = first; i < first + count; ++i)
        s << " a" << i << "=\"" << value << "\"";

    return s.toString();
}

} // namespace tolvanet::testing
