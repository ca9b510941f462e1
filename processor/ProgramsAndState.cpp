#include "processor/PluginProcessor.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace tolvanet
{

namespace
{
struct PresetValue
{
    const char* id;
    float value;
};

// Each row sets only what it lists, in this order; everything else keeps its value.
const std::vector<PresetValue> factoryRows[numFactoryPresets] {
    {},
    { { "thr", -24.0f },
      { "amt", 70.0f },
      { "maxred", 18.0f },
      { "focus", 60.0f },
      { "harsh", 80.0f },
      { "bt", -3.0f },
      { "mix", 100.0f } },
    { { "thr", -12.0f },
      { "amt", 55.0f },
      { "maxred", 10.0f },
      { "focus", 40.0f },
      { "atk", 2.0f },
      { "rel", 80.0f },
      { "odd", 30.0f },
      { "mix", 85.0f } },
    { { "thr", -18.0f },
      { "amt", 60.0f },
      { "maxred", 15.0f },
      { "focus", 35.0f },
      { "harsh", 40.0f },
      { "odd", 50.0f },
      { "mode", 1.0f },
      { "mix", 100.0f } },
    { { "thr", -30.0f },
      { "amt", 40.0f },
      { "maxred", 6.0f },
      { "focus", 50.0f },
      { "atk", 15.0f },
      { "rel", 500.0f },
      { "mix", 70.0f },
      { "gain", 0.5f } },
    { { "thr", -20.0f },
      { "amt", 90.0f },
      { "maxred", 24.0f },
      { "focus", 80.0f },
      { "harsh", 60.0f },
      { "odd", 20.0f },
      { "mix", 100.0f } },
};

//==============================================================================
// The framework's XML reader descends one call per level of nesting and expands the entities
// of a DTD without limit, so a hand-made state file nested a hundred thousand levels deep, or
// one whose DTD refers to itself, would exhaust the stack. States written here nest four
// levels deep and carry no DTD. The scan below follows the reader's own rules over the text
// and measures the nesting it will meet; wherever it cannot follow for certain, it counts every
// '<' from there on as one more level, which can only overestimate.
constexpr int maxNestingDepth = 1024;

class NestingScan
{
public:
    NestingScan (const char* textToScan, size_t numBytes)
        : text (textToScan),
          length (numBytes)
    {
    }

    bool isSafe()
    {
        while (i < length)
        {
            if (! certain)
            {
                if (text[i++] == '<' && ! deeper())
                    return false;

                continue;
            }

            const auto c = text[i];

            if (c == '&')
            {
                skipEntity();
                continue;
            }

            if (c != '<')
            {
                ++i;
                continue;
            }

            if (startsWith ("<!DOCTYPE"))
                return false;

            if (startsWith ("<!--"))
            {
                if (! skipPast ("-->", 4))
                    return true;

                continue;
            }

            if (startsWith ("<?"))
            {
                if (! skipPast ("?>", 2))
                    return true;

                continue;
            }

            if (startsWith ("<![CDATA["))
            {
                if (! skipPast ("]]>", 9))
                    return true;

                continue;
            }

            if (startsWith ("<!"))
            {
                certain = false;
                continue;
            }

            if (startsWith ("</"))
            {
                // The reader ends the element at the next '>', whatever lies between.
                if (! skipPast (">", 2))
                    return true;

                depth = juce::jmax (0, depth - 1);
                continue;
            }

            if (! deeper())
                return false;

            ++i;
            scanTag();
        }

        return true;
    }

private:
    bool deeper() noexcept { return ++depth <= maxNestingDepth; }

    bool startsWith (const char* s) const noexcept
    {
        const auto n = std::strlen (s);
        return length - i >= n && std::memcmp (text + i, s, n) == 0;
    }

    // Moves past the first `s` after the `skip` bytes of the opening; false when there is none,
    // where the reader runs out of text and stops.
    bool skipPast (const char* s, size_t skip) noexcept
    {
        const auto n = std::strlen (s);

        for (auto j = i + skip; j + n <= length; ++j)
        {
            if (std::memcmp (text + j, s, n) == 0)
            {
                i = j + n;
                return true;
            }
        }

        i = length;
        return false;
    }

    static bool isNameChar (char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
               || c == '-' || c == ':' || c == '.';
    }

    static bool isWhiteSpace (char c) noexcept { return c == ' ' || (c >= 9 && c <= 13); }

    // White space as the reader skips it, comments and processing instructions included.
    void skipWhiteSpace() noexcept
    {
        while (i < length)
        {
            if (isWhiteSpace (text[i]))
                ++i;
            else if (startsWith ("<!--"))
                skipPast ("-->", 4);
            else if (startsWith ("<?"))
                skipPast ("?>", 2);
            else
                return;
        }
    }

    // The five named entities and numeric ones in their strict forms are followed exactly;
    // any other entity may make the reader jump to a far ';' or parse elements out of its name.
    void skipEntity() noexcept
    {
        auto j = i + 1;

        for (const auto* named : { "amp;", "lt;", "gt;", "quot;", "apos;" })
        {
            const auto n = std::strlen (named);

            if (length - j >= n && std::memcmp (text + j, named, n) == 0)
            {
                i = j + n;
                return;
            }
        }

        if (j < length && text[j] == '#')
        {
            ++j;
            const auto hex = j < length && (text[j] == 'x' || text[j] == 'X');
            j += hex ? 1 : 0;
            const auto first = j;

            auto isDigit = [hex] (char c)
            {
                const auto decimal = c >= '0' && c <= '9';
                return hex ? decimal || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') : decimal;
            };

            while (j < length && isDigit (text[j]))
                ++j;

            const auto numDigits = j - first;

            if (numDigits > 0 && numDigits <= (hex ? 8u : 12u) && j < length && text[j] == ';')
            {
                i = j + 1;
                return;
            }
        }

        certain = false;
    }

    // From just after the '<' of an element to the end of its opening tag.
    void scanTag() noexcept
    {
        skipWhiteSpace();

        if (i >= length || ! isNameChar (text[i]))
        {
            certain = false;
            return;
        }

        while (i < length && isNameChar (text[i]))
            ++i;

        for (;;)
        {
            skipWhiteSpace();

            if (i >= length)
                return;

            if (startsWith ("/>"))
            {
                i += 2;
                depth = juce::jmax (0, depth - 1);
                return;
            }

            if (text[i] == '>')
            {
                ++i;
                return;
            }

            if (! isNameChar (text[i]))
            {
                certain = false;
                return;
            }

            while (i < length && isNameChar (text[i]))
                ++i;

            skipWhiteSpace();

            if (i >= length || text[i] != '=')
            {
                certain = false;
                return;
            }

            ++i;
            skipWhiteSpace();

            if (i >= length || (text[i] != '"' && text[i] != '\''))
            {
                certain = false;
                return;
            }

            const auto quote = text[i++];

            while (i < length && text[i] != quote)
            {
                if (text[i] == '&')
                {
                    skipEntity();

                    if (! certain)
                        return;
                }
                else
                {
                    ++i;
                }
            }

            if (i >= length)
                return;

            ++i;
        }
    }

    const char* text;
    size_t length;
    size_t i = 0;
    int depth = 0;
    bool certain = true;
};

// True when "<?" stands anywhere past the prolog (the white space, declaration, processing
// instructions and comments before the root element).
bool processingInstructionAfterProlog (const char* text, size_t length) noexcept
{
    size_t i = 0;

    auto startsWithAt = [&] (size_t at, const char* s) noexcept
    {
        const auto n = std::strlen (s);
        return length - at >= n && std::memcmp (text + at, s, n) == 0;
    };

    auto skipPast = [&] (const char* s) noexcept
    {
        const auto n = std::strlen (s);

        for (auto j = i + 2; j + n <= length; ++j)
        {
            if (std::memcmp (text + j, s, n) == 0)
            {
                i = j + n;
                return;
            }
        }

        i = length;
    };

    while (i < length)
    {
        if (text[i] == ' ' || (text[i] >= 9 && text[i] <= 13))
            ++i;
        else if (startsWithAt (i, "<?"))
            skipPast ("?>");
        else if (startsWithAt (i, "<!--"))
            skipPast ("-->");
        else
            break;
    }

    for (; i + 1 < length; ++i)
        if (text[i] == '<' && text[i + 1] == '?')
            return true;

    return false;
}

// UTF-8 in its shortest forms only. The framework's own check lets overlong forms through (0xC1
// 0xB2 for 'r'); the reader takes them, and the writer then writes a broken sequence back, so the
// state written afterwards would be refused as a whole.
bool isWellFormedUtf8 (const unsigned char* text, size_t length) noexcept
{
    for (size_t i = 0; i < length;)
    {
        const auto lead = text[i];

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        // The continuation bytes that may follow the lead, and the narrower range of the first
        // of them that rules out overlong forms, surrogates and code points past U+10FFFF.
        size_t numContinuations = 0;
        unsigned char firstLow = 0x80, firstHigh = 0xbf;

        if (lead >= 0xc2 && lead <= 0xdf)
            numContinuations = 1;
        else if (lead == 0xe0)
            numContinuations = 2, firstLow = 0xa0;
        else if (lead == 0xed)
            numContinuations = 2, firstHigh = 0x9f;
        else if (lead >= 0xe1 && lead <= 0xef)
            numContinuations = 2;
        else if (lead == 0xf0)
            numContinuations = 3, firstLow = 0x90;
        else if (lead >= 0xf1 && lead <= 0xf3)
            numContinuations = 3;
        else if (lead == 0xf4)
            numContinuations = 3, firstHigh = 0x8f;
        else
            return false;

        if (length - i <= numContinuations || text[i + 1] < firstLow || text[i + 1] > firstHigh)
            return false;

        for (size_t k = 2; k <= numContinuations; ++k)
            if ((text[i + k] & 0xc0) != 0x80)
                return false;

        i += numContinuations + 1;
    }

    return true;
}

// The text exactly as the framework's envelope reader will take it: from byte 8 on, at most the
// length word's count and no further than the block, ending early at a zero byte.
bool envelopeTextIsSafeToParse (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 8)
        return true; // refused by the envelope check itself

    const auto* bytes = static_cast<const char*> (data);
    const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));

    if (length <= 0)
        return true;

    const auto* text = bytes + 8;
    const auto available = static_cast<size_t> (juce::jmin (length, sizeInBytes - 8));
    const auto* end = static_cast<const char*> (std::memchr (text, 0, available));
    const auto textLength = end != nullptr ? static_cast<size_t> (end - text) : available;

    // The reader steps over the continuation bytes a multi-byte sequence announces without
    // looking at them, so a sequence cut short by the end of the text carries it past the
    // terminating zero and on through memory that is not the text's.
    if (! isWellFormedUtf8 (reinterpret_cast<const unsigned char*> (text), textLength))
        return false;

    // A processing instruction inside an element, with text after it, sends the reader round the
    // same few characters for ever. States written here carry one only as the declaration before
    // the root element, so any after the prolog is refused.
    if (processingInstructionAfterProlog (text, textLength))
        return false;

    return NestingScan (text, textLength).isSafe();
}

// An element carrying one attribute twice is not well-formed, but the reader keeps both: the
// parameter state links a parameter by the first and writes the last, so the state written
// afterwards would hand one parameter's value to another.
bool hasRepeatedAttribute (const juce::XmlElement& element)
{
    const auto numAttributes = element.getNumAttributes();

    for (int i = 1; i < numAttributes; ++i)
        for (int j = 0; j < i; ++j)
            if (element.getAttributeName (i) == element.getAttributeName (j))
                return true;

    for (const auto* child : element.getChildIterator())
        if (hasRepeatedAttribute (*child))
            return true;

    return false;
}

const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };
const juce::Identifier nameProperty { "name" };
const juce::Identifier currentProgramProperty { "currentProgram" };
const juce::Identifier presetsType { "Presets" };
const juce::Identifier fullStateType { "FullState" };

const juce::Identifier paramType { "PARAM" };
} // namespace

// A tree about to become the parameter state. The framework limits a loaded value to its
// parameter's range, but not-a-number passes any limit: such a value counts as missing, which
// gives the parameter its default. A parameter the tree does not list at all keeps its value;
// left alone, the framework would hand it a new child without a value, and so its default.
juce::ValueTree PluginProcessor::asParameterState (juce::ValueTree tree) const
{
    for (auto child : tree)
    {
        const auto* value = child.getPropertyPointer (valueProperty);

        if (value != nullptr && std::isnan (static_cast<float> (*value)))
            child.removeProperty (valueProperty, nullptr);
    }

    for (auto* parameter : getParameters())
    {
        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr || tree.getChildWithProperty (idProperty, ranged->paramID).isValid())
            continue;

        juce::ValueTree child { paramType };
        child.setProperty (idProperty, ranged->paramID, nullptr);
        child.setProperty (valueProperty, ranged->convertFrom0to1 (ranged->getValue()), nullptr);
        tree.appendChild (child, nullptr);
    }

    return tree;
}

//==============================================================================
int PluginProcessor::getNumPrograms()
{
    return numFactoryPresets + presets.getNumChildren();
}

int PluginProcessor::getCurrentProgram()
{
    return currentProgram;
}

void PluginProcessor::setCurrentProgram (int index)
{
    // Negative numbers go through the factory load too: it sets nothing, but the number is kept.
    if (index < numFactoryPresets)
    {
        loadFactoryPreset (index);
        return;
    }

    const auto u = index - numFactoryPresets;

    if (u >= presets.getNumChildren())
        return;

    const auto preset = presets.getChild (u);

    // A copy, so that moving a control afterwards leaves the stored preset as it was.
    if (preset.hasType (parameters.state.getType()))
        parameters.replaceState (asParameterState (preset.createCopy()));

    currentProgram = index;
}

const juce::String PluginProcessor::getProgramName (int index)
{
    if (index < 0)
        return {};

    if (index < numFactoryPresets)
        return factoryPresetNames[static_cast<size_t> (index)];

    return getUserPresetName (index - numFactoryPresets);
}

void PluginProcessor::changeProgramName (int index, const juce::String& newName)
{
    const auto u = index - numFactoryPresets;

    if (index < numFactoryPresets || u >= presets.getNumChildren() || newName.isEmpty())
        return;

    presets.getChild (u).setProperty (nameProperty, newName, nullptr);
}

juce::String PluginProcessor::getUserPresetName (int index) const
{
    if (index < 0 || index >= presets.getNumChildren())
        return {};

    return presets.getChild (index).getProperty (nameProperty).toString();
}

void PluginProcessor::loadFactoryPreset (int index)
{
    auto state = parameters.copyState();

    if (index > 0 && index < numFactoryPresets)
    {
        for (const auto& entry : factoryRows[index])
        {
            auto* parameter = parameters.getParameter (entry.id);

            if (parameter == nullptr)
                continue;

            const auto value = parameter->getNormalisableRange().getRange().clipValue (entry.value);

            // An edited state may carry the same ID twice; the parameter follows the last of
            // them, so every one of them gets the program's value.
            for (auto child : state)
                if (child.getProperty (idProperty).toString() == entry.id)
                    child.setProperty (valueProperty, value, nullptr);
        }
    }

    parameters.replaceState (state);
    currentProgram = index;
}

//==============================================================================
void PluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree fullState { fullStateType };
    fullState.appendChild (parameters.copyState(), nullptr);
    fullState.appendChild (presets.createCopy(), nullptr);
    fullState.setProperty (currentProgramProperty, currentProgram, nullptr);

    if (const auto xml = fullState.createXml())
        copyXmlToBinary (*xml, destData);
}

void PluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr)
        return;

    if (! envelopeTextIsSafeToParse (data, sizeInBytes))
        return;

    // Checks the envelope and parses the text; anything that fails gives nothing, and then
    // nothing at all changes.
    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || hasRepeatedAttribute (*xml))
        return;

    const auto root = juce::ValueTree::fromXml (*xml);

    if (! root.isValid())
        return;

    for (const auto& child : root)
    {
        // Copies: the parsed tree is thrown away, and the parameter state should not hang
        // below its root.
        if (child.hasType (parameters.state.getType()))
            parameters.replaceState (asParameterState (child.createCopy()));
        else if (child.hasType (presetsType))
            presets = child.createCopy();
    }

    currentProgram = static_cast<int> (root.getProperty (currentProgramProperty, 0));
}

} // namespace tolvanet
