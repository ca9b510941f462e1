#pragma once

// The kernels of one vector width each, on x86 processors. The wider ones are compiled for their
// own instruction set in files of their own and may run only where the processor has it.
namespace tolvanet::vectormaths::kernels
{

void amplitudesToDbSse2 (const float* amplitude, float* db, int num);
void dbToGainsSse2 (const float* db, float* gain, int num);

void amplitudesToDbAvx512 (const float* amplitude, float* db, int num);
void dbToGainsAvx512 (const float* db, float* gain, int num);

void amplitudesToDbAvx (const float* amplitude, float* db, int num);
void dbToGainsAvx (const float* db, float* gain, int num);

} // namespace tolvanet::vectormaths::kernels
