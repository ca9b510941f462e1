#pragma once

#include <cstdint>
#include <vector>

namespace tolvanet
{

// Attenuates the harmonics 2 to 14 of the strongest peaks (de-harsh) and, optionally, the top
// end above about 8 kHz (bright trim); the reduction curve is smoothed over five bins.
class HarmonicProcessor
{
public:
    struct Peak
    {
        int bin = 0;
        float magnitudeDb = 0.0f;
        float residualDb = 0.0f;
    };

    struct Hit
    {
        int bin = 0;
        float aboveBaselineDb = 0.0f;
        float levelDb = 0.0f;
    };

    void prepare (int fftSize, float sampleRate);
    void process (const float* magnitudeDb, const float* baselineDb, const float* residualDb, float harsh,
                  float oddBias, float brightTrimDb, float* harmonicDb, int numBins);

    std::vector<Peak> peaks;
    std::vector<Hit> hits;
    int fftSize = 0;
    int half = 0;
    float sampleRate = 48000.0f;
    std::vector<float> smoothScratch;

private:
    // Room for the frame's candidate peaks, one slot per bin from prepare on; the count of valid
    // entries lives only inside process. Kept as a member so no frame allocates.
    std::vector<Peak> candidates;

    // One flag a bin, 1 where the bin is a candidate peak; room for a frame from prepare on.
    std::vector<uint8_t> candidateFlags;

    // Fills the first entries of candidates with the frame's candidate peaks in ascending bin
    // order and returns how many there are.
    int findCandidates (const float* magnitudeDb, const float* residualDb, int numBins);
};

} // namespace tolvanet
