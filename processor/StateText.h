#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>

namespace tolvanet
{

// Bounds on an XML text read from outside. Counts are of the whole text unless named per
// element; byte lengths are of UTF-8, values after their references are decoded.
struct XmlBounds
{
    size_t maxTextBytes;
    size_t maxTokenBytes; // one tag, comment or processing instruction, as written
    int maxElements;
    int maxDepth;
    int maxAttributesPerElement;
    int maxAttributes;
    int maxDistinctNames; // element and attribute names together
    size_t maxNameBytes;
    size_t maxAttributeValueBytes;
};

// Bounds on a state's text, which is as the framework's writer writes it. A state of the usual
// form nests four levels deep and uses seven names; one with 1,000 user presets named with 1,000
// characters each (up to ten bytes a character once written as references) holds about 16,000
// elements and 33,000 attributes in at most some 11 MB of text, its longest tag a preset's with
// the name written in at most 10 kB. A text read within them may still be written past them
// (the writer spells '>' as "&gt;", a character of three bytes as "&#12354;"), so a load keeps
// only what the processor can write back within them: a user preset that could not be written
// is dropped, and a parameter state that could not be is refused with the whole state.
inline constexpr XmlBounds stateTextBounds {
    size_t { 16 } << 20, // text
    size_t { 64 } << 10, // one tag
    32768,               // elements
    16,                  // nesting depth
    32,                  // attributes on one element
    65536,               // attributes
    64,                  // distinct names
    256,                 // bytes of a name
    4096,                // bytes of an attribute value
};

// What a reader of a text from outside looks at beyond the rules below, in the same pass: each
// element as it begins, within the bounds, with its depth (the root's is 1), its attributes as
// name and value in turn, ending in a null, and its start tag as written; its end; and character
// data inside it, decoded, in pieces of any length.
class XmlElementVisitor
{
public:
    virtual ~XmlElementVisitor() = default;
    virtual void elementStarts (int depth, const char* name, const char* const* attributes, const char* tag,
                                size_t tagBytes) = 0;
    virtual void elementEnds (int depth) = 0;
    virtual void characterData (const char* text, size_t numBytes) = 0;
};

// True when the text is well-formed XML 1.0 in UTF-8 within the bounds, with no DTD, no
// processing instruction once the root element has begun, and no attribute whose name begins
// with "base64:". Takes time in proportion to the length of the text. A visitor, where one is
// given, sees the text in the same pass, until the text is refused.
bool isWellFormedXmlWithin (const char* text, size_t numBytes, const XmlBounds& bounds,
                            XmlElementVisitor* visitor = nullptr);

// The element tree of a state's text, read in one pass under the same rules and
// stateTextBounds: each element a tree whose type is its tag, whose properties are its
// attributes (as texts, in their order) and whose children are its child elements in their
// order; text, comments and the prolog are left out. An invalid tree where the text is refused.
juce::ValueTree readStateTree (const char* text, size_t numBytes);

} // namespace tolvanet
