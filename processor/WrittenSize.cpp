#include "processor/WrittenSize.h"

#include <array>
#include <cstring>

namespace tolvanet
{

namespace
{
// The characters the framework's writer leaves as they are in a value; it writes '&', '"', '<'
// and '>' as named references and every other character, line ends and all non-ASCII ones
// included, as a decimal character reference.
constexpr bool isWrittenAsItIs (unsigned c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || (c != 0 && std::strchr (" .,;:-()_+=?!$#@[]/|*%~{}'\\", static_cast<int> (c)) != nullptr);
}

size_t decimalDigits (juce::uint32 c) noexcept
{
    size_t digits = 1;

    for (; c >= 10; c /= 10)
        ++digits;

    return digits;
}

// A character past ASCII, "&#" and its code in decimal and ";".
size_t referenceBytes (juce::uint32 c) noexcept
{
    return 3 + decimalDigits (c);
}

// The written length of each ASCII character, looked up once.
const std::array<unsigned char, 128>& asciiWrittenBytes()
{
    static const auto table = []
    {
        std::array<unsigned char, 128> t {};

        for (unsigned c = 1; c < t.size(); ++c)
        {
            switch (c)
            {
            case '&':
                t[c] = 5;
                break;
            case '"':
                t[c] = 6;
                break;
            case '<':
            case '>':
                t[c] = 4;
                break;
            default:
                t[c] = static_cast<unsigned char> (isWrittenAsItIs (c) ? 1 : 3 + decimalDigits (c));
            }
        }

        return t;
    }();

    return table;
}

size_t nameBytes (const juce::Identifier& name)
{
    return std::strlen (name.getCharPointer().getAddress());
}

void addSizeOf (const juce::ValueTree& tree, WrittenSize& size)
{
    const auto tag = writtenStartTagBytes (tree);
    const auto numProperties = tree.getNumProperties();

    size.longestTagBytes = juce::jmax (size.longestTagBytes, tag);
    size.elements += 1;
    size.attributes += numProperties;
    size.mostAttributesOnOneElement = juce::jmax (size.mostAttributesOnOneElement, numProperties);
    size.textBytes += tag;

    // An element with children ends in "</type>"; its start tag, counted above, in ">".
    if (tree.getNumChildren() > 0)
        size.textBytes += nameBytes (tree.getType()) + 3;

    for (const auto& child : tree)
        addSizeOf (child, size);
}
} // namespace

size_t writtenCharacterBytes (juce::juce_wchar c)
{
    const auto& ascii = asciiWrittenBytes();
    const auto code = static_cast<juce::uint32> (c);
    return code < ascii.size() ? ascii[code] : referenceBytes (code);
}

// The characters are taken one by one as the writer takes them, so a text the writer would
// read differently is counted as it would write it; ASCII, a byte each, is looked up directly.
size_t writtenValueBytes (const juce::String& value)
{
    const auto& ascii = asciiWrittenBytes();
    size_t bytes = 0;

    for (auto t = value.getCharPointer();;)
    {
        const auto lead = static_cast<unsigned char> (*t.getAddress());

        if (lead == 0)
            return bytes;

        if (lead < ascii.size())
        {
            bytes += ascii[lead];
            ++t;
        }
        else
        {
            bytes += referenceBytes (static_cast<juce::uint32> (t.getAndAdvance()));
        }
    }
}

// "<type", then ' name="value"' for each property, then ">" before children or "/>" without.
size_t writtenStartTagBytes (const juce::ValueTree& tree)
{
    auto bytes = 1 + nameBytes (tree.getType()) + (tree.getNumChildren() > 0 ? 1 : 2);

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        bytes += nameBytes (name) + 4 + writtenValueBytes (tree.getProperty (name).toString());
    }

    return bytes;
}

WrittenSize writtenSizeOf (const juce::ValueTree& tree)
{
    WrittenSize size;

    if (tree.isValid())
        addSizeOf (tree, size);

    return size;
}

} // namespace tolvanet
