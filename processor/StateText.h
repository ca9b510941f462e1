#pragma once

// Stand-in for the bounded XML reader until it lands: the same interface, forwarding to the
// current state text check. Only the text's length is bounded here.

#include "processor/StateTextCheck.h"

#include <cstddef>

namespace tolvanet
{
struct XmlBounds
{
    size_t maxTextBytes;
    int maxElements;
    int maxDepth;
    int maxAttributesPerElement;
    int maxAttributes;
    int maxDistinctNames;
    size_t maxNameBytes;
    size_t maxAttributeValueBytes;
};

inline constexpr XmlBounds stateTextBounds { size_t { 16 } << 20, 32768, 16, 32, 65536, 64, 256, 4096 };

inline bool isWellFormedXmlWithin (const char* text, size_t numBytes, const XmlBounds& bounds)
{
    return numBytes <= bounds.maxTextBytes && isSafeStateText (text, numBytes);
}
} // namespace tolvanet
