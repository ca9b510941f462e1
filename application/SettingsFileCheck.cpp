#include "application/SettingsFileCheck.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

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

struct Scan
{
    XML_Parser parser = nullptr;
    const char* text = nullptr;
    int depth = 0;
    bool insideStoredState = false;
    long references = 0;
    const char* problem = nullptr;

    void fail (const char* what)
    {
        if (problem == nullptr)
            problem = what;

        XML_StopParser (parser, XML_FALSE);
    }
};

Scan& scanOf (void* userData)
{
    return *static_cast<Scan*> (userData);
}

const char* attributeOf (const XML_Char** attributes, const char* name)
{
    for (auto** a = attributes; *a != nullptr; a += 2)
        if (std::strcmp (a[0], name) == 0)
            return a[1];

    return nullptr;
}

void XMLCALL startElement (void* userData, const XML_Char* name, const XML_Char** attributes)
{
    auto& scan = scanOf (userData);
    ++scan.depth;

    if (scan.depth == 1 && std::strcmp (name, rootTag) != 0)
        return scan.fail ("its root element is not the settings' own");

    if (scan.insideStoredState)
        return scan.fail ("its stored state's element holds content");

    const auto* key = attributeOf (attributes, nameAttribute);
    const bool isStoredState = scan.depth == 2 && std::strcmp (name, valueTag) == 0 && key != nullptr
                               && std::strcmp (key, stateKey) == 0;

    for (auto** a = attributes; *a != nullptr; a += 2)
    {
        const bool isStateText = isStoredState && std::strcmp (a[0], valueAttribute) == 0;

        if (! isStateText && std::strlen (a[1]) > maxSettingValueBytes)
            return scan.fail ("a value in it is longer than a setting's bound");

        // Below a VALUE lies a setting that is XML itself: the host copies it into a string,
        // with references where the writer puts them, and reads it from there.
        if (scan.depth >= 3)
            scan.references += referencesWrittenFor (a[1]);
    }

    if (scan.references > maxSettingsReferences)
        return scan.fail ("it holds more references than a settings file may");

    if (isStoredState)
    {
        // The start tag as written: a reference in it would be read into the long value.
        const auto* tag = scan.text + XML_GetCurrentByteIndex (scan.parser);
        const auto tagBytes = static_cast<size_t> (XML_GetCurrentByteCount (scan.parser));

        if (std::memchr (tag, '&', tagBytes) != nullptr)
            return scan.fail ("its stored state is written with references");

        const auto* state = attributeOf (attributes, valueAttribute);

        if (const auto* problem = problemWithStoredState (state != nullptr ? state : ""))
            return scan.fail (problem);

        scan.insideStoredState = true;
    }
}

void XMLCALL endElement (void* userData, const XML_Char*)
{
    auto& scan = scanOf (userData);

    if (scan.depth == 2)
        scan.insideStoredState = false;

    --scan.depth;
}

void XMLCALL characterData (void* userData, const XML_Char*, int)
{
    auto& scan = scanOf (userData);

    if (scan.insideStoredState)
        scan.fail ("its stored state's element holds content");
}

struct ParserFree
{
    void operator() (XML_Parser p) const noexcept { XML_ParserFree (p); }
};
} // namespace

SettingsTextVerdict checkSettingsText (const char* text, size_t numBytes)
{
    if (! isWellFormedXmlWithin (text, numBytes, settingsTextBounds))
        return { false, "it is not well-formed XML within the bounds of a settings file" };

    // Every reference in the file begins with an ampersand, wherever it stands.
    Scan scan;
    scan.text = text;
    scan.references = static_cast<long> (std::count (text, text + numBytes, '&'));

    if (scan.references > maxSettingsReferences)
        return { false, "it holds more references than a settings file may" };

    // The framework reads the text as UTF-8 whatever its declaration names, and so does this
    // parser. The bounds keep the length far below what an int holds.
    const std::unique_ptr<XML_ParserStruct, ParserFree> parser { XML_ParserCreate ("UTF-8") };

    if (parser == nullptr || numBytes > static_cast<size_t> (INT_MAX))
        return { false, "it could not be checked" };

    scan.parser = parser.get();
    XML_SetUserData (parser.get(), &scan);
    XML_SetElementHandler (parser.get(), startElement, endElement);
    XML_SetCharacterDataHandler (parser.get(), characterData);

    const auto status = XML_Parse (parser.get(), text, static_cast<int> (numBytes), XML_TRUE);

    if (scan.problem != nullptr)
        return { false, scan.problem };

    if (status != XML_STATUS_OK)
        return { false, "it is not well-formed XML within the bounds of a settings file" };

    return { true, nullptr };
}

} // namespace tolvanet
