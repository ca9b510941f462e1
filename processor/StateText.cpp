#include "processor/StateText.h"

#include <expat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace tolvanet
{

namespace
{
// The text goes to the parser a piece at a time, so that its buffer holds a piece and the token
// it ends in, not a copy of the whole text, and a refusal ends the reading where it falls. The
// parser takes up an unfinished token from its start with each piece, so a piece is never
// shorter than what is pending: a long token is read again at most about twice over.
constexpr size_t pieceBytes = size_t { 16 } << 10;

// A parser keeps its buffers and name tables when it is reset. After a text larger than this
// it is freed instead, so a large text leaves no more memory held than a small one.
constexpr size_t keptParserTextBytes = size_t { 256 } << 10;

// The rules on top of well-formedness:
//  - A DTD is refused as soon as it begins, before any of its entities is declared, so no
//    entity is ever expanded. (States written here carry none.)
//  - A processing instruction inside an element, with text after it, sends the framework's own
//    XML reader round the same few characters for ever, and the framework still reads the
//    settings file with it. States written here carry only the XML declaration, which is not
//    one; instructions in the prolog stay allowed.
//  - An attribute whose name begins with "base64:" is the framework's marker for a binary
//    value, read as a second attribute of the name that follows it. This system writes none.
// Expat itself refuses overlong or cut UTF-8 forms, characters XML cannot carry, undeclared
// entities and an attribute given twice.
struct Reader
{
    Reader (const XmlBounds& b, bool buildTree, XmlElementVisitor* v)
        : bounds (b),
          building (buildTree),
          visitor (v)
    {
    }

    const XmlBounds& bounds;
    const bool building;
    XmlElementVisitor* const visitor;

    // Set when the reading begins.
    XML_Parser parser = nullptr;
    const char* textStart = nullptr;

    int depth = 0;
    int elements = 0;
    int attributes = 0;
    bool rootBegun = false;
    bool refused = false;

    // Each distinct name once; while building, with the identifier that names it in the tree,
    // so the framework's global pool of names is asked once per name, not once per use.
    std::map<std::string, juce::Identifier, std::less<>> names;

    juce::ValueTree root;
    std::vector<juce::ValueTree> open;

    void refuse()
    {
        refused = true;
        XML_StopParser (parser, XML_FALSE);
    }

    // The identifier of a name (a null one when not building), or nullptr once refused.
    const juce::Identifier* identifierOf (const char* name)
    {
        const std::string_view text (name);

        if (const auto known = names.find (text); known != names.end())
            return &known->second;

        if (text.size() > bounds.maxNameBytes || static_cast<int> (names.size()) >= bounds.maxDistinctNames)
        {
            refuse();
            return nullptr;
        }

        const auto identifier =
            building ? juce::Identifier (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())))
                     : juce::Identifier();
        return &names.emplace (std::string (text), identifier).first->second;
    }
};

Reader& readerOf (void* userData)
{
    return *static_cast<Reader*> (userData);
}

void XMLCALL startElement (void* userData, const XML_Char* name, const XML_Char** atts)
{
    auto& reader = readerOf (userData);
    const auto& bounds = reader.bounds;
    reader.rootBegun = true;

    if (++reader.depth > bounds.maxDepth || ++reader.elements > bounds.maxElements
        || static_cast<size_t> (XML_GetCurrentByteCount (reader.parser)) > bounds.maxTokenBytes)
        return reader.refuse();

    const auto* type = reader.identifierOf (name);

    if (type == nullptr)
        return;

    // Its properties are set before it joins its parent, so no change is announced up the tree;
    // joined as it begins, it brings no finished subtree along to be walked again.
    juce::ValueTree tree;

    if (reader.building)
        tree = juce::ValueTree (*type);

    int count = 0;

    for (auto** attribute = atts; *attribute != nullptr; attribute += 2)
    {
        if (++count > bounds.maxAttributesPerElement || ++reader.attributes > bounds.maxAttributes
            || std::strncmp (attribute[0], "base64:", 7) == 0)
            return reader.refuse();

        const auto* attributeName = reader.identifierOf (attribute[0]);

        if (attributeName == nullptr)
            return;

        const auto valueBytes = std::strlen (attribute[1]);

        if (valueBytes > bounds.maxAttributeValueBytes)
            return reader.refuse();

        if (reader.building)
            tree.setProperty (*attributeName,
                              juce::String::fromUTF8 (attribute[1], static_cast<int> (valueBytes)), nullptr);
    }

    if (reader.visitor != nullptr)
        reader.visitor->elementStarts (reader.depth, name, atts,
                                       reader.textStart + XML_GetCurrentByteIndex (reader.parser),
                                       static_cast<size_t> (XML_GetCurrentByteCount (reader.parser)));

    if (! reader.building)
        return;

    if (reader.open.empty())
        reader.root = tree;
    else
        reader.open.back().appendChild (tree, nullptr);

    reader.open.push_back (std::move (tree));
}

void XMLCALL endElement (void* userData, const XML_Char*)
{
    auto& reader = readerOf (userData);

    // The parser still ends an empty element whose start was refused.
    if (reader.refused)
        return;

    if (reader.visitor != nullptr)
        reader.visitor->elementEnds (reader.depth);

    --reader.depth;

    if (reader.building)
        reader.open.pop_back();
}

void XMLCALL characterData (void* userData, const XML_Char* text, int numBytes)
{
    auto& reader = readerOf (userData);

    if (! reader.refused)
        reader.visitor->characterData (text, static_cast<size_t> (numBytes));
}

void XMLCALL processingInstruction (void* userData, const XML_Char*, const XML_Char*)
{
    auto& reader = readerOf (userData);

    if (reader.rootBegun)
        reader.refuse();
}

void XMLCALL startDoctype (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    readerOf (userData).refuse();
}

// The secret that keeps the parser's hash tables proof against names chosen to collide. Left
// alone, the parser draws a fresh one from the system for every text, a system call that costs
// as much as reading a whole state; one drawn once per run is as secret.
unsigned long hashSalt()
{
    static const unsigned long salt = []
    {
        std::random_device device;
        unsigned long s = 0;

        // Two draws fill 64 bits; where unsigned long is narrower the conversion keeps its low bits.
        while (s == 0)
            s = static_cast<unsigned long> ((std::uint64_t { device() } << 32) ^ device());

        return s;
    }();

    return salt;
}

struct ParserFree
{
    void operator() (XML_Parser p) const noexcept { XML_ParserFree (p); }
};

using ParserPointer = std::unique_ptr<XML_ParserStruct, ParserFree>;

// The framework reads the text as UTF-8 whatever its declaration names, and so does the parser:
// the encoding given here overrides the declared one.
ParserPointer& threadParser()
{
    // One parser per thread, reset between texts: it keeps its buffers and tables, which costs
    // less than building them afresh for every state.
    thread_local ParserPointer parser;

    if (parser == nullptr || XML_ParserReset (parser.get(), "UTF-8") == XML_FALSE)
        parser.reset (XML_ParserCreate ("UTF-8"));

    return parser;
}

bool read (Reader& reader, const char* text, size_t numBytes)
{
    if (numBytes > reader.bounds.maxTextBytes)
        return false;

    auto& parser = threadParser();

    if (parser == nullptr)
        return false;

    reader.parser = parser.get();
    reader.textStart = text;
    XML_SetUserData (parser.get(), &reader);
    XML_SetElementHandler (parser.get(), startElement, endElement);
    XML_SetProcessingInstructionHandler (parser.get(), processingInstruction);
    XML_SetStartDoctypeDeclHandler (parser.get(), startDoctype);
    XML_SetHashSalt (parser.get(), hashSalt());

    if (reader.visitor != nullptr)
        XML_SetCharacterDataHandler (parser.get(), characterData);

    // The parser reads a whole tag before it reports any of it, and its cost grows faster than
    // the tag where a tag holds a great many attributes. So the bytes of the token it has not
    // yet finished are checked after every piece, and the pieces are cut so that no token grows
    // more than a byte past the bound unseen; a tag's exact length is checked when it starts.
    bool wellFormed = true;
    size_t offset = 0;

    do
    {
        const auto pending =
            offset
            - static_cast<size_t> (juce::jmax (XML_Index { 0 }, XML_GetCurrentByteIndex (parser.get())));

        if (pending > reader.bounds.maxTokenBytes)
        {
            wellFormed = false;
            break;
        }

        const auto length = std::min (
            { std::max (pieceBytes, pending), reader.bounds.maxTokenBytes + 1 - pending, numBytes - offset });
        const auto isFinal = offset + length == numBytes;
        const auto status = XML_Parse (parser.get(), text + offset, static_cast<int> (length), isFinal);
        wellFormed = status == XML_STATUS_OK && ! reader.refused;
        offset += length;
    } while (wellFormed && offset < numBytes);

    if (numBytes > keptParserTextBytes)
        parser.reset();

    return wellFormed;
}
} // namespace

bool isWellFormedXmlWithin (const char* text, size_t numBytes, const XmlBounds& bounds,
                            XmlElementVisitor* visitor)
{
    Reader reader (bounds, false, visitor);
    return read (reader, text, numBytes);
}

juce::ValueTree readStateTree (const char* text, size_t numBytes)
{
    Reader reader (stateTextBounds, true, nullptr);

    if (! read (reader, text, numBytes))
        return {};

    return reader.root;
}

} // namespace tolvanet
