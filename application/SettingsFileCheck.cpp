#include "application/SettingsFileCheck.h"
#include "application/SettingsFileReading.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace tolvanet
{

namespace
{
using namespace settingsFileNames;

// The host's key for the processor's state.
constexpr const char* stateKey = "filterState";

constexpr std::string_view cdataStart = "<![CDATA[";

// The characters of the framework's base64 form, in the order of their six-bit values.
constexpr const char* base64Alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

// A table, as the stored state may hold tens of millions of characters.
struct Base64Chars
{
    bool isMember[256] = {};

    Base64Chars()
    {
        for (auto* c = base64Alphabet; *c != 0; ++c)
            isMember[static_cast<unsigned char> (*c)] = true;
    }
};

bool isBase64Char (char c)
{
    static const Base64Chars chars;
    return chars.isMember[static_cast<unsigned char> (c)];
}

// The characters the framework's writer leaves as they are in an attribute value; it writes
// every other one (any beyond ASCII included) as a reference.
bool isWrittenLiterally (unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || (c != 0 && std::strchr (" .,;:-()_+=?!$#@[]/|*%~{}'\\", c) != nullptr);
}

// How many references the framework writes for a value of UTF-8 text: one per character it does
// not write literally (a continuation byte belongs to the character its lead byte began).
long referencesWrittenFor (const char* value)
{
    long count = 0;

    for (auto* c = reinterpret_cast<const unsigned char*> (value); *c != 0; ++c)
        if ((*c & 0xC0) != 0x80 && ! isWrittenLiterally (*c))
            ++count;

    return count;
}

// The stored state: "<size>.<characters>", the size in decimal digits, then exactly as many
// characters of the alphabet as hold that many bytes. An empty value is no state, which the
// host ignores.
const char* problemWithStoredState (const char* value)
{
    if (*value == 0)
        return nullptr;

    if (*value == '-')
        return "its stored state's length is negative";

    const auto* c = value;
    size_t numBytes = 0;

    for (; *c >= '0' && *c <= '9'; ++c)
    {
        numBytes = numBytes * 10 + static_cast<size_t> (*c - '0');

        if (numBytes > maxStoredStateBytes)
            return "its stored state's length is beyond the bound of a state";
    }

    if (c == value || *c != '.')
        return "its stored state is not in base64 form";

    const auto* characters = ++c;

    while (isBase64Char (*c))
        ++c;

    if (*c != 0)
        return "its stored state is not in base64 form";

    if (static_cast<size_t> (c - characters) != base64CharsFor (numBytes))
        return "its stored state's length does not match its characters";

    return nullptr;
}

// An element or attribute name compared as the framework compares it: a tag through
// XmlElement::hasTagName, which ignores case, an attribute through getStringAttribute, exactly.
bool isTag (const char* name, const char* tag)
{
    return juce::String::fromUTF8 (name).equalsIgnoreCase (tag);
}

const char* attributeOf (const char* const* attributes, const char* name)
{
    for (auto* a = attributes; *a != nullptr; a += 2)
        if (std::strcmp (a[0], name) == 0)
            return a[1];

    return nullptr;
}

bool isXmlWhiteSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

void keepSetting (std::vector<HeldSetting>& held, HeldSetting setting)
{
    for (auto& h : held)
        if (h.name == setting.name)
        {
            h = std::move (setting);
            return;
        }

    held.push_back (std::move (setting));
}

// The host's own rules, seen in the same pass as the bounds, and the settings the text holds.
// The first problem found is kept; the rest of the text is left to the bounds.
class SettingsScan final : public XmlElementVisitor
{
public:
    explicit SettingsScan (long referencesInText)
        : references (referencesInText)
    {
    }

    const char* problem = nullptr;
    std::vector<HeldSetting> held;

    void elementStarts (int depth, const char* name, const char* const* attributes, const char* tag,
                        size_t tagBytes) override
    {
        openDepth = depth;

        if (problem != nullptr)
            return;

        if (depth == 1 && ! isTag (name, fileTag))
            return fail ("its root element is not the settings' own");

        if (insideStoredState)
            return fail ("its stored state's element holds content");

        if (depth == 3 && insideSetting)
            setting.holdsContent = true;

        // The framework copies a setting that is XML into a line of text, and its writer, after a
        // piece of text, writes the next element as if on lines of its own: with the line breaks
        // of a single line, which are none, and it fails on them. Nothing it writes mixes the two.
        if (depth >= 3 && textBefore[static_cast<size_t> (depth - 1)])
            return fail ("a setting in it mixes text and elements");

        textBefore[static_cast<size_t> (depth)] = false;

        const bool isSetting = depth == 2 && isTag (name, valueTag);
        const auto* key = isSetting ? attributeOf (attributes, nameAttribute) : nullptr;
        const bool isStoredState = key != nullptr && std::strcmp (key, stateKey) == 0;
        const bool writtenWithReferences = std::memchr (tag, '&', tagBytes) != nullptr;

        for (auto* a = attributes; *a != nullptr; a += 2)
        {
            // Only a setting's value may be long here: the stored state's, or another that is held
            // to the bound once the framework has read it. The framework reads a reference at a
            // cost in proportion to the value it is in, so a long value holds none.
            if (std::strlen (a[1]) > maxSettingValueBytes)
            {
                if (! (isSetting && std::strcmp (a[0], valueAttribute) == 0))
                    return fail ("a value in it is longer than a setting's bound");

                if (writtenWithReferences && ! isStoredState)
                    return fail ("a long value in it is written with references");
            }

            // Below a VALUE lies a setting that is XML itself: the host copies it into a string,
            // with references where the writer puts them, and reads it from there.
            if (depth >= 3)
                references += referencesWrittenFor (a[1]);
        }

        if (references > maxSettingsReferences)
            return fail ("it holds more references than a settings file may");

        if (isStoredState)
        {
            // The start tag as written: a reference in it would be read into the long value.
            if (writtenWithReferences)
                return fail ("its stored state is written with references");

            const auto* state = attributeOf (attributes, valueAttribute);

            if (const auto* stateProblem = problemWithStoredState (state != nullptr ? state : ""))
                return fail (stateProblem);

            insideStoredState = true;
        }

        if (key != nullptr && *key != 0)
        {
            const auto* value = attributeOf (attributes, valueAttribute);
            setting = { juce::String::fromUTF8 (key), juce::String::fromUTF8 (value != nullptr ? value : ""),
                        false };
            insideSetting = true;
        }
    }

    void elementEnds (int depth) override
    {
        openDepth = depth - 1;

        if (depth != 2)
            return;

        insideStoredState = false;

        if (insideSetting)
        {
            if (setting.holdsContent)
                setting.value = {};

            keepSetting (held, std::move (setting));
            insideSetting = false;
        }
    }

    void characterData (const char* text, size_t numBytes) override
    {
        if (problem != nullptr)
            return;

        // The framework leaves out text that is only white space.
        if (std::all_of (text, text + numBytes, isXmlWhiteSpace))
            return;

        textBefore[static_cast<size_t> (openDepth)] = true;

        if (openDepth != 2)
            return;

        if (insideStoredState)
            return fail ("its stored state's element holds content");

        if (insideSetting)
            setting.holdsContent = true;
    }

private:
    long references;
    int openDepth = 0;
    bool textBefore[settingsTextBounds.maxDepth + 1] = {}; // in the open element of each depth
    bool insideStoredState = false;
    bool insideSetting = false;
    HeldSetting setting;

    void fail (const char* what) { problem = what; }
};

// Whether the framework's reading holds exactly the settings of the text: the same names, the
// same values, and for a setting that is XML itself a value of some kind.
bool readsAsHeld (const juce::StringPairArray& reading, const std::vector<HeldSetting>& held)
{
    if (reading.size() != static_cast<int> (held.size()))
        return false;

    for (const auto& h : held)
    {
        if (! reading.containsKey (h.name))
            return false;

        const auto& value = reading[h.name];

        if (h.holdsContent ? value.isEmpty() : value != h.value)
            return false;
    }

    return true;
}

// The rules on the values as the framework will hand them to the host.
const char* problemWithReading (const juce::StringPairArray& reading, const std::vector<HeldSetting>& held)
{
    for (const auto& h : held)
    {
        const auto& value = reading[h.name];

        if (h.name == stateKey)
        {
            if (const auto* stateProblem = problemWithStoredState (value.toRawUTF8()))
                return stateProblem;
        }
        else if (! h.holdsContent && value.getNumBytesAsUTF8() > maxSettingValueBytes)
        {
            return "a value in it is longer than a setting's bound";
        }
    }

    return nullptr;
}
} // namespace

SettingsTextVerdict checkSettingsText (const char* text, size_t numBytes)
{
    // Every reference in the file begins with an ampersand, wherever it stands.
    const auto ampersands = static_cast<long> (std::count (text, text + numBytes, '&'));
    SettingsScan scan (ampersands);

    if (! isWellFormedXmlWithin (text, numBytes, settingsTextBounds, &scan))
        return { false, "it is not well-formed XML within the bounds of a settings file" };

    if (ampersands > maxSettingsReferences)
        return { false, "it holds more references than a settings file may" };

    // The framework's reader makes text of a character data section even where it is empty or
    // white space, which is not seen here as text; its writer writes none.
    if (std::string_view (text, numBytes).find (cdataStart) != std::string_view::npos)
        return { false, "it holds a character data section" };

    if (scan.problem != nullptr)
        return { false, scan.problem };

    // The text is now bounded, so the framework's reader may be given it.
    const auto reading = readSettingsAsTheFrameworkDoes (text, numBytes);

    if (! reading.has_value())
        return { false, "the framework's reader would read nothing from it" };

    if (! readsAsHeld (*reading, scan.held))
        return { false, "the framework's reader would read it otherwise" };

    if (const auto* readingProblem = problemWithReading (*reading, scan.held))
        return { false, readingProblem };

    return { true, nullptr, std::move (scan.held) };
}

} // namespace tolvanet
