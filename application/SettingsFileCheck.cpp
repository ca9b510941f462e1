#include "application/SettingsFileCheck.h"

#include <algorithm>
#include <cstring>

namespace tolvanet
{

namespace
{
// What the framework's settings file holds: a root element of this name whose VALUE children
// each carry a setting's name and either its value or, for a setting that is itself XML (the
// device set-up), that XML as the element's first child.
constexpr const char* rootTag = "PROPERTIES";
constexpr const char* valueTag = "VALUE";
constexpr const char* nameAttribute = "name";
constexpr const char* valueAttribute = "val";

// The host's key for the processor's state.
constexpr const char* stateKey = "filterState";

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

// The host's own rules, seen in the same pass as the bounds. The first problem found is kept;
// the rest of the text is left to the bounds.
class SettingsScan final : public XmlElementVisitor
{
public:
    explicit SettingsScan (long referencesInText)
        : references (referencesInText)
    {
    }

    const char* problem = nullptr;

    void elementStarts (int depth, const char* name, const char* const* attributes, const char* tag,
                        size_t tagBytes) override
    {
        if (problem != nullptr)
            return;

        if (depth == 1 && std::strcmp (name, rootTag) != 0)
            return fail ("its root element is not the settings' own");

        if (insideStoredState)
            return fail ("its stored state's element holds content");

        const auto* key = attributeOf (attributes, nameAttribute);
        const bool isStoredState = depth == 2 && std::strcmp (name, valueTag) == 0 && key != nullptr
                                   && std::strcmp (key, stateKey) == 0;

        for (auto* a = attributes; *a != nullptr; a += 2)
        {
            const bool isStateText = isStoredState && std::strcmp (a[0], valueAttribute) == 0;

            if (! isStateText && std::strlen (a[1]) > maxSettingValueBytes)
                return fail ("a value in it is longer than a setting's bound");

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
            if (std::memchr (tag, '&', tagBytes) != nullptr)
                return fail ("its stored state is written with references");

            const auto* state = attributeOf (attributes, valueAttribute);

            if (const auto* stateProblem = problemWithStoredState (state != nullptr ? state : ""))
                return fail (stateProblem);

            insideStoredState = true;
        }
    }

    void elementEnds (int depth) override
    {
        if (depth == 2)
            insideStoredState = false;
    }

    void characterData() override
    {
        if (problem == nullptr && insideStoredState)
            fail ("its stored state's element holds content");
    }

private:
    long references;
    bool insideStoredState = false;

    void fail (const char* what) { problem = what; }

    static const char* attributeOf (const char* const* attributes, const char* name)
    {
        for (auto* a = attributes; *a != nullptr; a += 2)
            if (std::strcmp (a[0], name) == 0)
                return a[1];

        return nullptr;
    }
};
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

    if (scan.problem != nullptr)
        return { false, scan.problem };

    return { true, nullptr };
}

} // namespace tolvanet
