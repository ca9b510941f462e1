#pragma once

// The kernels of one vector width each, on x86-64 processors, one file per instruction set, each
// compiled for its own set and calling the maths library's code for that set by name. A kernel may
// run only where the engine's instruction set is its own or a wider one.
namespace tolvanet::vectormaths::kernels
{

#if defined(__x86_64__)
void amplitudesToDbSse2 (const float* amplitude, float* db, int num);
void dbToGainsSse2 (const float* db, float* gain, int num);

void amplitudesToDbAvx2 (const float* amplitude, float* db, int num);
void dbToGainsAvx2 (const float* db, float* gain, int num);

void amplitudesToDbAvx512 (const float* amplitude, float* db, int num);
void dbToGainsAvx512 (const float* db, float* gain, int num);
#endif

namespace
{
// The loop of every kernel: whole vectors straight from the arrays, the tail through a padded
// copy, so that every element goes through the same instructions and nothing past the arrays is
// touched. Lanes gives the vector type, its width, and its load and store. Each width's file
// instantiates it for its own lanes, in this unnamed namespace, so every copy is compiled for
// that file's instruction set only and never stands in for another's.
template <typename Lanes, typename Step>
void forEachVector (const float* in, float* out, int num, float padding, Step step)
{
    constexpr int width = Lanes::width;
    constexpr auto tailSize = static_cast<unsigned> (width);
    int i = 0;
    for (; i + width <= num; i += width)
        Lanes::store (out + i, step (Lanes::load (in + i)));

    if (i < num)
    {
        const int rest = num - i;
        float tail[tailSize];
        for (int j = 0; j < width; ++j)
            tail[j] = j < rest ? in[i + j] : padding;
        Lanes::store (tail, step (Lanes::load (tail)));
        for (int j = 0; j < rest; ++j)
            out[i + j] = tail[j];
    }
}
} // namespace

} // namespace tolvanet::vectormaths::kernels
