#pragma once

#include <cstddef>

namespace tolvanet
{

// The deepest nesting of elements a loaded state may have. The framework's XML reader descends
// one call per level, so a hand-made text nested a hundred thousand levels deep would exhaust
// the stack; states written here nest four levels deep.
inline constexpr int maxStateNestingDepth = 1024;

// True when the framework's XML reader may be given the text: well-formed XML 1.0 in UTF-8 (its
// shortest forms only), no DTD, no element nested deeper than maxStateNestingDepth, no
// processing instruction once the root element has begun, no attribute given twice. Takes time
// in proportion to the length of the text.
bool isSafeStateText (const char* text, size_t numBytes);

} // namespace tolvanet
