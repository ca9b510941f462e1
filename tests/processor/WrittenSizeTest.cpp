/*
 * Checks the byte counts from writtenSizeOf, writtenStartTagBytes and writtenValueBytes against
 * what JUCE's copyXmlToBinary actually writes. Each case builds a ValueTree and writes it through
 * the framework. The test then compares the total text length, every start tag's length in
 * document order, the longest tag and the element count. A second test samples many doubles and
 * checks that none is written longer than widestNumberTextBytes.
 */
#include "processor/WrittenSize.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace tolvanet;

namespace
{
// The framework's own writer, as the processor calls it.
struct Written : juce::AudioProcessor
{
    static juce::String textOf (const juce::ValueTree& tree)
    {
        juce::MemoryBlock block;
        copyXmlToBinary (*tree.createXml(), block);
        // Skips the 8-byte header copyXmlToBinary writes ahead of the text and drops the
        // terminating zero after it, which is why the length is 9 less than the block size.
        return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8,
                                       static_cast<int> (block.getSize() - 9));
    }
};

// The start tags of a written text in document order, as byte counts. The writer spells '<' and
// '>' in values as references, so each '<' not followed by '/' or '?' opens a start tag and the
// next '>' closes it.
std::vector<size_t> startTagsOf (const juce::String& text)
{
    const std::string bytes (text.toRawUTF8());
    std::vector<size_t> tags;

    // Skipping '/' and '?' leaves out end tags and the XML declaration. A tag's length counts both
    // brackets, so "<o/>" found at i gives 4.
    for (size_t i = bytes.find ('<'); i != std::string::npos; i = bytes.find ('<', i + 1))
        if (bytes[i + 1] != '/' && bytes[i + 1] != '?')
            tags.push_back (bytes.find ('>', i) - i + 1);

    return tags;
}

void addStartTags (const juce::ValueTree& tree, std::vector<size_t>& tags)
{
    // Pre-order, parent before children, so the list lines up with the start tags' order in the
    // written text.
    tags.push_back (writtenStartTagBytes (tree));

    for (const auto& child : tree)
        addStartTags (child, tags);
}

juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// Inclusive at both ends, so every (1, 127) yields 127 one-character strings joined together.
juce::String every (juce::juce_wchar from, juce::juce_wchar to)
{
    juce::String s;

    for (auto c = from; c <= to; ++c)
        s += juce::String::charToString (c);

    return s;
}
} // namespace

// Every figure is the framework's own: the text copyXmlToBinary writes, and the start tags in it.
TEST (WrittenSize, CountsWhatTheFrameworksWriterWritesByteForByte)
{
    const auto tree = [] (const char* type,
                          std::initializer_list<std::pair<const char*, juce::var>> properties,
                          std::initializer_list<juce::ValueTree> children = {})
    {
        // Names go through UTF-8 so the non-ASCII element and attribute names in the cases become
        // the intended characters.
        juce::ValueTree t { juce::Identifier (juce::String (juce::CharPointer_UTF8 (type))) };

        for (const auto& [name, value] : properties)
            t.setProperty (juce::Identifier (juce::String (juce::CharPointer_UTF8 (name))), value, nullptr);

        for (const auto& child : children)
            t.appendChild (child, nullptr);

        return t;
    };

    struct Case
    {
        const char* label;
        juce::ValueTree tree;
    };

    const std::vector<Case> cases {
        { "empty element", tree ("FullState", {}) },
        { "plain parameter state", tree ("Params", {},
                                         { tree ("PARAM", { { "id", "thr" }, { "value", -7.5 } }),
                                           tree ("PARAM", { { "id", "byp" }, { "value", true } }) }) },
        { "markup", tree ("Params", { { "name", "Rock & Roll <\"live\"> 'A' ]]> <!-- -->" } }) },
        { "every ASCII character", tree ("o", { { "v", every (1, 127) } }) },
        { "line ends and tabs", tree ("o", { { "v", "a\tb\nc\r\nd" } }) },
        { "two-byte characters", tree ("o", { { "v", utf8 ("\xc3\xa9\xc2\x80\xdf\xbf") } }) },
        { "CJK", tree ("o", { { "v", utf8 ("\xe9\x9f\xb3\xe6\xa5\xbd\xe3\x81\x82\xef\xbf\xbd") } }) },
        { "four-byte characters",
          tree ("o", { { "v", utf8 ("\xf0\x9f\x8e\x9a\xf0\x90\x80\x80\xf4\x8f\xbf\xbf") } }) },
        { "digit counts at their steps",
          tree ("o", { { "v", every (0x3e7, 0x3e8) + every (0x270f, 0x2710) + every (0x1869f, 0x186a0)
                                  + every (0xf423f, 0xf4240) } }) },
        { "empty value and numbers", tree ("o", { { "e", "" }, { "i", 12 }, { "d", 0.1 }, { "b", false } }) },
        { "non-ASCII names", tree (u8"音楽", { { u8"名前", "x" } }, { tree (u8"é", {}) }) },
        { "nested with end tags",
          tree ("FullState", { { "currentProgram", -2147483647 - 1 } },
                { tree ("Params", { { "name", ">" } }, { tree ("PARAM", { { "id", "amt" } }) }),
                  tree ("Presets", {}, { tree ("Params", {}, { tree ("a", {}, { tree ("b", {}) }) }) }) }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto text = Written::textOf (c.tree);
        const auto size = writtenSizeOf (c.tree);

        // The total written text is the fixed declaration plus the counted body, so any escaping
        // miscounted by one byte fails here.
        EXPECT_EQ (writtenDeclarationBytes + size.textBytes, text.getNumBytesAsUTF8());

        std::vector<size_t> tags;
        addStartTags (c.tree, tags);
        const auto written = startTagsOf (text);
        EXPECT_EQ (tags, written) << text;
        // Every case has at least one element, so written is never empty and dereferencing
        // max_element is valid.
        EXPECT_EQ (size.longestTagBytes, *std::max_element (written.begin(), written.end()));
        EXPECT_EQ (size.elements, static_cast<int> (written.size()));
    }
}

// A parameter's value is written as the framework's text for a number, and a load leaves room
// for the longest such text wherever a value may change.
TEST (WrittenSize, NoNumberIsWrittenLongerThanTheWidestNumberText)
{
    std::vector<double> values { 0.0,          -0.0,
                                 1.0e-5,       -1.0e-5,
                                 1.0e6,        -1.0e6,
                                 1.0e-300,     -1.7976931348623157e308,
                                 4.9e-324,     -2.2250738585072014e-308,
                                 0.1,          -0.01,
                                 -0.001,       0.0001,
                                 -99999.99999, -123456.789012345 };

    // The fixed seed makes the sampled values the same on every run, so a failure can be
    // reproduced.
    std::mt19937 random (7);
    std::uniform_real_distribution<double> exponent (-320.0, 308.0);
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);

    for (int i = 0; i < 100000; ++i)
    {
        // The exponent range runs from the subnormal region up to near the largest double, and
        // float mantissas add short and long digit strings.
        values.push_back (static_cast<double> (unit (random)) * std::pow (10.0, exponent (random)));
        values.push_back (static_cast<double> (unit (random) * 2000.0f)); // the parameters' own units
    }

    size_t widest = 0;

    for (const auto value : values)
        widest = std::max (widest, writtenValueBytes (juce::var (value).toString()));

    EXPECT_LE (widest, widestNumberTextBytes);
}
