#pragma once

namespace tolvanet::vectormaths
{

// Per-bin conversions between linear values and decibels over whole arrays, each result within
// 1 ulp of the correctly rounded function before the final scaling, at every vector width. The
// width is the engine's instruction set (engine/InstructionSet.h), decided once when the program
// starts, so on one machine every call gives the same values for the same inputs, wherever in the
// array they sit. Machines with different instruction sets may differ in the last bits: the
// library's code for AVX2 and wider uses fused multiply-adds, its SSE2 code does not, and the two
// differ by up to 2 ulp on some inputs. The input and output may be the same array; nothing
// outside the first num entries is read or written.

// db[i] = 20 log10 (amplitude[i]).
void amplitudesToDb (const float* amplitude, float* db, int num);

// gain[i] = 10^(db[i] * 0.05), and exactly 1 where db[i] is 0.
void dbToGains (const float* db, float* gain, int num);

} // namespace tolvanet::vectormaths
