/*
 * Runs the audio path of the spectral suppressor. The constructor looks up each parameter's atomic
 * value once, and every block reads them into frame settings for the suppressor's two engines,
 * which process either left and right or mid and side. prepareToPlay must run first: it sizes the
 * scratch buffers and the dry delay rings, rebuilds the suppressor and reports one FFT frame of
 * latency. Each block delays the dry signal by that same length so it lines up with the wet one.
 * It then applies bypass, removed-only or mix, the output gain and a soft clip. After each block
 * the meter value is refreshed from a snapshot copy, but only when one can be taken without
 * waiting.
 */
#include "processor/PluginProcessor.h"

#include <cmath>

namespace tolvanet
{

namespace
{
juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    params::addParameters (layout);
    return layout;
}

// Bends only what lies beyond full scale: slope 1 at ±1, and never beyond ±3.
inline float softClip (float y) noexcept
{
    if (y > 1.0f)
    {
        const auto d = y - 1.0f;
        // Example: y = 2 gives d = 1 and 1 / 1.5 + 1 ≈ 1.667. As y grows, d / (0.5d + 1) tends to
        // 2, which gives the bound of 3.
        return d / (d * 0.5f + 1.0f) + 1.0f;
    }

    if (y < -1.0f)
    {
        const auto d = -1.0f - y;
        // Mirrors the positive branch: y = -2 gives -1 / 1.5 - 1 ≈ -1.667.
        return (y + 1.0f) / (d * 0.5f + 1.0f) - 1.0f;
    }

    return y;
}

// One ring per side. The slot is read before it is written, so the delay is exactly the
// ring's length.
inline float delayDry (std::vector<float>& ring, int& index, float input) noexcept
{
    // A freshly assigned ring holds only zeros, so the first ring-length outputs after a reset are
    // silence.
    const auto delayed = ring[static_cast<size_t> (index)];
    ring[static_cast<size_t> (index)] = input;

    if (++index >= static_cast<int> (ring.size()))
        index = 0;

    return delayed;
}
} // namespace

PluginProcessor::PluginProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, stateId::params, makeLayout())
{
    // Each pointer is dereferenced unchecked on the audio thread, so every ID looked up here must
    // be one that addParameters registers.
    raw.fft = parameters.getRawParameterValue (params::id::fft);
    raw.thr = parameters.getRawParameterValue (params::id::thr);
    raw.amt = parameters.getRawParameterValue (params::id::amt);
    raw.maxred = parameters.getRawParameterValue (params::id::maxred);
    raw.focus = parameters.getRawParameterValue (params::id::focus);
    raw.atk = parameters.getRawParameterValue (params::id::atk);
    raw.rel = parameters.getRawParameterValue (params::id::rel);
    raw.harsh = parameters.getRawParameterValue (params::id::harsh);
    raw.odd = parameters.getRawParameterValue (params::id::odd);
    raw.bt = parameters.getRawParameterValue (params::id::bt);
    raw.mode = parameters.getRawParameterValue (params::id::mode);
    raw.iso = parameters.getRawParameterValue (params::id::iso);
    raw.mix = parameters.getRawParameterValue (params::id::mix);
    raw.gain = parameters.getRawParameterValue (params::id::gain);
    raw.byp = parameters.getRawParameterValue (params::id::byp);
}

PluginProcessor::~PluginProcessor() = default;

const juce::String PluginProcessor::getName() const
{
    return "Tolvanet";
}

int PluginProcessor::fftSizeOfMoment() const
{
    // A choice parameter only ever holds 0, 1 or 2; the limit keeps the table read in bounds
    // whatever happens to the value.
    const auto lastIndex = static_cast<int> (params::fftSizes.size()) - 1;
    // The stored float is truncated to an index, so a value of 1.0 selects 4096.
    const auto index = juce::jlimit (0, lastIndex, static_cast<int> (raw.fft->load()));
    return params::fftSizes[static_cast<size_t> (index)];
}

FrameParams PluginProcessor::readFrameParams (int fftSize) const
{
    FrameParams p;
    p.fftSize = fftSize;
    p.thresholdDb = raw.thr->load();
    // Values kept in hundredths become fractions here; for example, an amount of 70 becomes 0.7.
    p.amount = raw.amt->load() * 0.01f;
    p.maxReductionDb = raw.maxred->load();
    p.focus = raw.focus->load() * 0.01f;
    p.attackMs = raw.atk->load();
    p.releaseMs = raw.rel->load();
    p.harsh = raw.harsh->load() * 0.01f;
    p.oddBias = raw.odd->load() * 0.01f;
    p.brightTrimDb = raw.bt->load();
    return p;
}

void PluginProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    prepared = true;

    const auto fftSize = fftSizeOfMoment();
    // Recorded here so that the first processBlock sees no size change and does not clear the dry
    // rings a second time.
    currentFftSize = fftSize;

    const auto fp = readFrameParams (fftSize);
    suppressor.sampleRate = static_cast<float> (sampleRate);
    suppressor.frameParams = fp;
    suppressor.rebuild (suppressor.frameParams);
    suppressor.snapshotReady.store (true);

    // Both the processed and the dry path are late by exactly one frame.
    setLatencySamples (fftSize);

    // A negative block size from the host is treated as zero.
    const auto blockLength = static_cast<size_t> (juce::jmax (0, samplesPerBlock));

    for (auto* buffer : { &midBuffer, &sideBuffer, &primaryOut, &secondaryOut, &wetL, &wetR })
        buffer->assign (blockLength, 0.0f);

    // The rings are as long as the reported latency, so the dry path is delayed by exactly one
    // frame.
    dryDelayL.assign (static_cast<size_t> (fftSize), 0.0f);
    dryDelayR.assign (static_cast<size_t> (fftSize), 0.0f);
    dryWriteL = 0;
    dryWriteR = 0;
}

void PluginProcessor::releaseResources()
{
    prepared = false;
}

void PluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    const auto n = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();

    // Before prepareToPlay, after releaseResources, or with no samples or no channels, the buffer
    // is left as the host handed it.
    if (n <= 0 || ! prepared || numChannels <= 0)
        return;

    const auto blockLength = static_cast<size_t> (n);

    // Each scratch buffer is resized to this block's length and zeroed, so a block longer than the
    // prepared size still fits.
    for (auto* scratch : { &midBuffer, &sideBuffer, &primaryOut, &secondaryOut, &wetL, &wetR })
        scratch->assign (blockLength, 0.0f);

    const auto fftSize = fftSizeOfMoment();

    // A new FFT choice restarts the dry delay at the new length and reports the new latency. The
    // dry output is silent for one frame afterwards.
    if (fftSize != currentFftSize)
    {
        currentFftSize = fftSize;
        dryDelayL.assign (static_cast<size_t> (fftSize), 0.0f);
        dryDelayR.assign (static_cast<size_t> (fftSize), 0.0f);
        dryWriteL = 0;
        dryWriteR = 0;
        setLatencySamples (fftSize);
    }

    suppressor.frameParams = readFrameParams (fftSize);

    // A size change, or a suppressor that was never built, needs a full rebuild. Otherwise only
    // each lane's attack and release coefficients are refreshed from the current values.
    if (suppressor.frameParams.fftSize != suppressor.builtFftSize || suppressor.builtFftSize == 0)
    {
        suppressor.rebuild (suppressor.frameParams);
    }
    else
    {
        for (auto& lane : suppressor.lanes)
            lane.updateCoefficients (suppressor.frameParams.attackMs, suppressor.frameParams.releaseMs);
    }

    // With a mono input and a stereo output, channel 1 is an output-only channel holding
    // nothing of the input, so the right side reads channel 0 then. The right result still
    // goes to channel 1 whenever there is one, which fills both outputs.
    const auto rightFromSecondChannel = numChannels >= 2 && getMainBusNumInputChannels() == 2;
    const auto rightOutChannel = numChannels >= 2 ? 1 : 0;

    const float* inL = buffer.getReadPointer (0);
    const float* inR = buffer.getReadPointer (rightFromSecondChannel ? 1 : 0);

    // Mode 1 selects mid/side; any other value processes left and right separately.
    const auto midSide = static_cast<int> (raw.mode->load()) == 1;

    if (midSide)
    {
        for (size_t i = 0; i < blockLength; ++i)
        {
            // Halving makes the later sum exact: L = 1 and R = 0.5 give M = 0.75 and S = 0.25, and
            // then M + S = 1 and M - S = 0.5.
            midBuffer[i] = (inL[i] + inR[i]) * 0.5f;
            sideBuffer[i] = (inL[i] - inR[i]) * 0.5f;
        }

        suppressor.primaryEngine.processBlock (midBuffer.data(), primaryOut.data(), n);
        suppressor.secondaryEngine.processBlock (sideBuffer.data(), secondaryOut.data(), n);

        for (size_t i = 0; i < blockLength; ++i)
        {
            wetL[i] = primaryOut[i] + secondaryOut[i];
            wetR[i] = primaryOut[i] - secondaryOut[i];
        }
    }
    else
    {
        suppressor.primaryEngine.processBlock (inL, primaryOut.data(), n);
        suppressor.secondaryEngine.processBlock (inR, secondaryOut.data(), n);

        std::copy (primaryOut.begin(), primaryOut.end(), wetL.begin());
        std::copy (secondaryOut.begin(), secondaryOut.end(), wetR.begin());
    }

    const auto bypass = raw.byp->load() >= 0.5f;
    const auto soloRemoved = raw.iso->load() >= 0.5f;
    const auto mix = raw.mix->load() * 0.01f;
    // Converts decibels to a linear factor: 0.5 dB gives about 1.059, and 6 dB about 1.995.
    const auto outputGain = std::pow (10.0f, raw.gain->load() * 0.05f);

    auto mixSide = [&] (float dry, float wet) noexcept
    {
        float y;

        // Bypass still outputs the delayed dry signal, so the latency stays the same. Solo-removed
        // outputs dry minus wet. Otherwise the two are crossfaded: a mix of 0.7 gives 0.3 dry plus
        // 0.7 wet.
        if (bypass)
            y = dry;
        else if (soloRemoved)
            y = dry - wet;
        else
            y = dry + (wet - dry) * mix;

        return softClip (outputGain * y);
    };

    float* outL = buffer.getWritePointer (0);
    float* outR = buffer.getWritePointer (rightOutChannel);
    // Local copies of the ring positions, stored back after the loop.
    auto writeL = dryWriteL;
    auto writeR = dryWriteR;

    for (size_t i = 0; i < blockLength; ++i)
    {
        // Both inputs are taken before anything is written: with one channel they share it.
        const auto l = inL[i];
        const auto r = inR[i];

        const auto left = mixSide (delayDry (dryDelayL, writeL, l), wetL[i]);
        const auto right = mixSide (delayDry (dryDelayR, writeR, r), wetR[i]);

        outL[i] = left;
        outR[i] = right;
    }

    dryWriteL = writeL;
    dryWriteR = writeR;

    updateAverageReduction();
}

void PluginProcessor::updateAverageReduction()
{
    // Never waits: when the editor holds the snapshot, the meter keeps its last value.
    if (! suppressor.tryCopySnapshot (meterSnapshot))
        return;

    // Clamped so that a count above the array's size cannot read past its end.
    const auto numPoints = juce::jmin (meterSnapshot.numPoints, SpectrumSnapshot::maxPoints);
    auto sum = 0.0f;
    auto count = 0;

    for (int i = 0; i < numPoints; ++i)
    {
        const auto reduction = meterSnapshot.reductionDb[i];

        // Only points that are cut count, taken as positive decibels: -3, 0 and -6 average to 4.5.
        if (reduction < 0.0f)
        {
            sum -= reduction;
            ++count;
        }
    }

    // When no point is cut, the stored value is left as it was rather than set to zero.
    if (count > 0)
        averageReductionDb.store (sum / static_cast<float> (count));
}

double PluginProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

bool PluginProcessor::acceptsMidi() const
{
    return false;
}

bool PluginProcessor::producesMidi() const
{
    return false;
}

bool PluginProcessor::isMidiEffect() const
{
    return false;
}

bool PluginProcessor::hasEditor() const
{
    return true;
}

bool PluginProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();

    // The empty set counts as discrete, which also refuses a missing or disabled main bus.
    if (input.isDiscreteLayout() || output.isDiscreteLayout())
        return false;

    // Each side may be mono or stereo on its own, so mono in with stereo out is accepted. That is
    // the case where processBlock reads channel 0 for both sides.
    return input.size() < 3 && output.size() < 3;
}

} // namespace tolvanet

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The framework's plugin wrapper calls this to create the processor and takes ownership of the
    // returned object.
    return new tolvanet::PluginProcessor();
}
