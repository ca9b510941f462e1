#pragma once

namespace tolvanet
{

// The value of rank k (0 <= k < m) among the m values of `window`, which is left untouched: a
// value equal to the one std::nth_element puts at k, though not always with the same bits, since
// +0 and -0 are equal and either of them may come back. `work` holds three areas of `stride` >= m
// values each.
float selectRank (const float* window, int m, int k, float* work, int stride) noexcept;

} // namespace tolvanet
