#pragma once

namespace tolvanet::vectormaths
{

// Per-bin conversions between linear values and decibels over whole arrays, each result within
// 1 ulp of the correctly rounded function before the final scaling. The widest vector unit of
// the processor is chosen once, when the program starts, so every call of a run gives the same
// values for the same inputs, wherever in the array they sit. The input and output may be the
// same array; nothing outside the first num entries is read or written.

// db[i] = 20 log10 (amplitude[i]).
void amplitudesToDb (const float* amplitude, float* db, int num);

// gain[i] = 10^(db[i] * 0.05), and exactly 1 where db[i] is 0.
void dbToGains (const float* db, float* gain, int num);

// The name of the vector unit in use ("avx512f", "avx", "sse2" or "scalar"), for figures.
const char* instructionSetName();

} // namespace tolvanet::vectormaths
