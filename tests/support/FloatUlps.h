#pragma once

#include <cstdint>
#include <cstring>

namespace tolvanet::testing
{

// How many floats lie between a and b, counting across zero (+0 and -0 are the same point).
inline int64_t ulpDistance (float a, float b)
{
    const auto ordered = [] (float f) -> int64_t
    {
        int32_t bits = 0;
        std::memcpy (&bits, &f, sizeof bits);
        return bits < 0 ? int64_t { INT32_MIN } - bits : int64_t { bits };
    };
    const int64_t d = ordered (a) - ordered (b);
    return d < 0 ? -d : d;
}

} // namespace tolvanet::testing
