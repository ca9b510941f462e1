#pragma once

#include "editor/ControlLNF.h"
#include "editor/SpectrumCanvas.h"
#include "processor/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace tolvanet
{

class PluginEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    explicit PluginEditor (PluginProcessor& p);
    ~PluginEditor() override;

    void resized() override;
    void timerCallback() override;

    void setupLabel (juce::Label& label, const juce::String& text);
    void refreshPresetList();

    // The preset box's text for a user preset: a name longer than maxPresetItemCharacters is cut
    // short with an ellipsis, so the box and its menu stay the box's width.
    static constexpr int maxPresetItemCharacters = 60;
    static juce::String presetItemText (const juce::String& name);

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    PluginProcessor& pluginProcessor;
    juce::AudioProcessorValueTreeState& parameterState;

    // Declared before every component that uses it, so they are destroyed first.
    ControlLNF lnf;
    SpectrumCanvas canvas;
    juce::Label titleLabel;

    juce::Slider thrSlider, amtSlider, maxredSlider, focusSlider, atkSlider, relSlider, harshSlider,
        oddSlider, btSlider, mixSlider, gainSlider;
    juce::Label thrLabel, amtLabel, maxredLabel, focusLabel, atkLabel, relLabel, harshLabel, oddLabel,
        btLabel, mixLabel, gainLabel;

    juce::ComboBox fftBox, modeBox, presetBox;
    juce::ToggleButton isoToggle, bypToggle;
    juce::Label fftLabel, modeLabel, isoLabel, bypLabel, presetLabel;

    // Declared after every control, so they are destroyed before the controls they bind.
    // Built in the constructor, once the boxes hold their items.
    std::unique_ptr<SliderAttachment> thrAttachment, amtAttachment, maxredAttachment, focusAttachment,
        atkAttachment, relAttachment, harshAttachment, oddAttachment, btAttachment, mixAttachment,
        gainAttachment;
    std::unique_ptr<ComboBoxAttachment> fftAttachment, modeAttachment;
    std::unique_ptr<ButtonAttachment> isoAttachment, bypAttachment;

private:
    // The preset box's item ID for a program number, or 0 when the number lies outside the list.
    int presetItemIdFor (int program) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditor)
};

} // namespace tolvanet
