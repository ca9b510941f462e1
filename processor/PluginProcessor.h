#pragma once

#include "engine/SpectralProcessor.h"
#include "processor/FactoryPresets.h"
#include "processor/Parameters.h"
#include "processor/StateIdentifiers.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

namespace tolvanet
{

// The longest name a rename gives a user preset, in characters; a longer one keeps its start.
inline constexpr int maxPresetNameCharacters = 1000;

class PluginProcessor : public juce::AudioProcessor
{
public:
    PluginProcessor();
    ~PluginProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override; // defined beside the editor
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Whether the last setStateInformation took its block. False when the block was refused as a
    // whole (not a state, or past a bound of the state's text), which changes nothing, and before
    // any block was handed in.
    bool wasLastStateTaken() const noexcept { return lastStateTaken; }

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // The engine settings of the current parameter values, for frames of fftSize samples.
    FrameParams readFrameParams (int fftSize) const;

    // The display name of user preset index (empty when it has none or the index is out of range).
    juce::String getUserPresetName (int index) const;

    void loadFactoryPreset (int index);

    juce::AudioProcessorValueTreeState parameters;
    SpectralProcessor suppressor;
    std::atomic<float> averageReductionDb { 0.0f };
    int currentFftSize = 0;
    bool prepared = false;
    std::vector<float> midBuffer, sideBuffer, primaryOut, secondaryOut, wetL, wetR;
    int dryWriteL = 0, dryWriteR = 0;
    std::vector<float> dryDelayL, dryDelayR;
    juce::ValueTree presets { stateId::presets };
    int currentProgram = 0;

private:
    // The parameter state's atomic values, looked up once: the audio thread reads them every block.
    struct RawValues
    {
        std::atomic<float>* fft = nullptr;
        std::atomic<float>* thr = nullptr;
        std::atomic<float>* amt = nullptr;
        std::atomic<float>* maxred = nullptr;
        std::atomic<float>* focus = nullptr;
        std::atomic<float>* atk = nullptr;
        std::atomic<float>* rel = nullptr;
        std::atomic<float>* harsh = nullptr;
        std::atomic<float>* odd = nullptr;
        std::atomic<float>* bt = nullptr;
        std::atomic<float>* mode = nullptr;
        std::atomic<float>* iso = nullptr;
        std::atomic<float>* mix = nullptr;
        std::atomic<float>* gain = nullptr;
        std::atomic<float>* byp = nullptr;
    };

    int fftSizeOfMoment() const;
    juce::ValueTree asParameterState (juce::ValueTree tree) const;

    // Whether a load that leaves parameterState (as the state read it) as the parameter state and
    // heldPresets as the user presets can be written back within the bounds of the state's text,
    // in every state the processor may come to from it but for renames (which keep to the tag's
    // bound themselves): a user preset selected, a factory program, any parameter values. When it
    // can, the user presets that could not are removed from heldPresets: each that could not be
    // written on its own, then, once the state would pass a bound on the whole text, that one and
    // all after it.
    bool keepWhatIsWritable (const juce::ValueTree& parameterState, juce::ValueTree& heldPresets) const;
    void updateAverageReduction();

    RawValues raw;
    bool lastStateTaken = false;
    SpectrumSnapshot meterSnapshot; // the meter's copy, kept off the audio thread's stack

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessor)
};

} // namespace tolvanet
