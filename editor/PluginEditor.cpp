#include "editor/PluginEditor.h"

#include <cmath>
#include <limits>

namespace tolvanet
{

namespace
{
constexpr int editorWidth = 1180;
constexpr int editorHeight = 780;
constexpr int refreshIntervalMs = 33;
constexpr int knobColumnWidth = 128;

const juce::Colour titleColour { 0xff3b4550 };
const juce::Colour captionColour { 0xff8a94a0 };

juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// True when the text begins, after white space and a sign, with a number the parameter reads as
// a finite float. The framework reads a text without digits ("abc", "dB") as 0, and a parameter
// reads its text as a float, so a number beyond the float range ("1e39") is an infinity to it.
bool holdsFiniteNumber (const juce::String& text)
{
    auto number = text.trimStart();

    if (number.startsWithChar ('+') || number.startsWithChar ('-'))
        number = number.substring (1);

    if (number.startsWithChar ('.'))
        number = number.substring (1);

    const auto value = text.getDoubleValue();
    return juce::CharacterFunctions::isDigit (number[0]) && std::isfinite (value)
           && std::abs (value) <= static_cast<double> (std::numeric_limits<float>::max());
}

// A typed text that holds no finite number ("nan", "NaN dB", "inf", "1e39", "abc") leaves the knob, and so
// its parameter, as it was; the attachment's reading, which this wraps, would limit an infinity to
// the range's end and take a text without digits for 0. The text is read as the parameter reads
// it, without the suffix.
void keepValueOnTextWithoutFiniteNumber (juce::Slider& knob)
{
    knob.valueFromTextFunction = [&knob, readValue = knob.valueFromTextFunction] (const juce::String& text)
    {
        if (! holdsFiniteNumber (text))
            return knob.getValue();

        return readValue (text);
    };
}
} // namespace

PluginEditor::PluginEditor (PluginProcessor& p)
    : AudioProcessorEditor (p),
      pluginProcessor (p),
      parameterState (p.parameters)
{
    // The combo-box attachments select by item position, so the items must be in place first.
    fftBox.addItem ("FFT 2048", 1);
    fftBox.addItem ("FFT 4096", 2);
    fftBox.addItem ("FFT 8192", 3);
    modeBox.addItem ("L/R", 1);
    modeBox.addItem ("Mid/Side", 2);

    thrAttachment = std::make_unique<SliderAttachment> (parameterState, params::id::thr, thrSlider);
    amtAttachment = std::make_unique<SliderAttachment> (parameterState, params::id::amt, amtSlider);
    maxredAttachment = std::make_unique<SliderAttachment> (parameterState, params::id::maxred, maxredSlider);
    focusAttachment = std::make_unique<SliderAttachment> (parameterState, params::id::focus, focusSlider);
    atkAttachment = std::make_unique<SliderAttachment> (parameterState, params::id::atk, atkSlider);
    relAttachment = std::make_unique<SliderAttachment> (parameterState, params::id::rel, relSlider);
    harshAttachment = std::make_unique<SliderAttachment> (parameterState, params::id::harsh, harshSlider);
    oddAttachment = std::make_unique<SliderAttachment> (parameterState, params::id::odd, oddSlider);
    btAttachment = std::make_unique<SliderAttachment> (parameterState, params::id::bt, btSlider);
    mixAttachment = std::make_unique<SliderAttachment> (parameterState, params::id::mix, mixSlider);
    gainAttachment = std::make_unique<SliderAttachment> (parameterState, params::id::gain, gainSlider);
    fftAttachment = std::make_unique<ComboBoxAttachment> (parameterState, params::id::fft, fftBox);
    modeAttachment = std::make_unique<ComboBoxAttachment> (parameterState, params::id::mode, modeBox);
    isoAttachment = std::make_unique<ButtonAttachment> (parameterState, params::id::iso, isoToggle);
    bypAttachment = std::make_unique<ButtonAttachment> (parameterState, params::id::byp, bypToggle);

    setSize (editorWidth, editorHeight);

    titleLabel.setText ("TOLVANET", juce::dontSendNotification);
    titleLabel.setColour (juce::Label::textColourId, titleColour);
    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setFont (juce::Font (26.0f, juce::Font::bold));
    addAndMakeVisible (titleLabel);

    juce::Slider* const knobs[] { &thrSlider, &amtSlider, &maxredSlider, &focusSlider,
                                  &atkSlider, &relSlider, &harshSlider,  &oddSlider,
                                  &btSlider,  &mixSlider, &gainSlider };

    for (auto* knob : knobs)
    {
        knob->setSliderStyle (juce::Slider::RotaryVerticalDrag);
        knob->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 64, 15);
        knob->setLookAndFeel (&lnf);
        keepValueOnTextWithoutFiniteNumber (*knob);
        addAndMakeVisible (*knob);
    }

    thrSlider.setTextValueSuffix (" dB");
    maxredSlider.setTextValueSuffix (" dB");
    atkSlider.setTextValueSuffix (" ms");
    relSlider.setTextValueSuffix (" ms");
    btSlider.setTextValueSuffix (" dB");
    mixSlider.setTextValueSuffix (" %");
    gainSlider.setTextValueSuffix (" dB");
    amtSlider.setTextValueSuffix (" %");
    focusSlider.setTextValueSuffix (" %");
    harshSlider.setTextValueSuffix (" %");
    oddSlider.setTextValueSuffix (" %");

    thrSlider.setTooltip (utf8 (u8"Threshold: nivel en dB por debajo del cual se aplica reducción"));
    amtSlider.setTooltip (utf8 (u8"Amount: profundidad del procesamiento (0–100 %)"));
    maxredSlider.setTooltip (utf8 (u8"Max Reduction: atenuación máxima en dB"));
    focusSlider.setTooltip (utf8 (u8"Focus: ancho de banda de la atenuación (0–100 %)"));
    atkSlider.setTooltip (utf8 (u8"Attack: tiempo de ataque del suavizado en ms"));
    relSlider.setTooltip (utf8 (u8"Release: tiempo de release del suavizado en ms"));
    harshSlider.setTooltip (utf8 (u8"De-Harsh: reduce resonancias duras / asperezas (0–100 %)"));
    oddSlider.setTooltip (utf8 (u8"Odd Bias: sesgo hacia armónicos impares (0–100 %)"));
    btSlider.setTooltip (utf8 (u8"Bright Trim: recorte de altas frecuencias en dB"));
    mixSlider.setTooltip (utf8 (u8"Dry/Wet: balance entre señal original y procesada (0–100 %)"));
    gainSlider.setTooltip (utf8 (u8"Output Gain: ganancia de salida en dB"));

    setupLabel (thrLabel, "THRESHOLD");
    setupLabel (amtLabel, "AMOUNT");
    setupLabel (maxredLabel, "MAX RED");
    setupLabel (focusLabel, "FOCUS");
    setupLabel (atkLabel, "ATTACK");
    setupLabel (relLabel, "RELEASE");
    setupLabel (harshLabel, "DE-HARSH");
    setupLabel (oddLabel, "ODD BIAS");
    setupLabel (btLabel, "BRIGHT");
    setupLabel (mixLabel, "DRY/WET");
    setupLabel (gainLabel, "OUTPUT");

    for (auto* box : { &fftBox, &modeBox })
    {
        box->setLookAndFeel (&lnf);
        box->setJustificationType (juce::Justification::centred);
        addAndMakeVisible (*box);
    }

    presetBox.setLookAndFeel (&lnf);
    presetBox.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (presetBox);

    // Items map to programs by ID, not by position, so a user preset without a name (which
    // gets no item) does not shift the programs of the items after it.
    presetBox.onChange = [this]
    {
        const auto itemId = presetBox.getSelectedId();

        if (itemId > 0)
            pluginProcessor.setCurrentProgram (itemId - 1);
    };

    refreshPresetList();

    setupLabel (fftLabel, "FFT SIZE");
    setupLabel (modeLabel, "MODE");
    setupLabel (isoLabel, "SOLO REMOVED");
    setupLabel (bypLabel, "BYPASS");
    setupLabel (presetLabel, "PRESET");

    for (auto* toggle : { &isoToggle, &bypToggle })
    {
        toggle->setButtonText ("ON");
        toggle->setLookAndFeel (&lnf);
        addAndMakeVisible (*toggle);
    }

    const auto presetHelp = utf8 (u8"Presets: factory + user presets. Selecciona para cargar.");

    fftBox.setTooltip (utf8 (u8"Tamaño de FFT: 2048/4096/8192 — mayor = mejor resolución frecuencial, "
                             u8"más latencia"));
    modeBox.setTooltip (utf8 (u8"Modo de procesamiento: L/R (estéreo) o Mid/Side"));
    isoLabel.setTooltip (utf8 (u8"Solo Removed: escucha solo la señal eliminada "
                               u8"(resonancias + armónicos)"));
    bypLabel.setTooltip (utf8 (u8"Bypass: desactiva el procesamiento completamente"));
    isoToggle.setTooltip (utf8 (u8"Activa/desactiva modo 'Solo Removed'"));
    bypToggle.setTooltip (utf8 (u8"Activa/desactiva bypass total"));
    presetBox.setTooltip (presetHelp);
    presetLabel.setTooltip (presetHelp);

    // Added last, so it lies above every other child.
    addAndMakeVisible (canvas);

    // Started only now, so no tick meets a partly built editor.
    startTimer (refreshIntervalMs);
}

PluginEditor::~PluginEditor()
{
    // Before any member goes, so no tick meets a partly destroyed editor.
    stopTimer();
}

void PluginEditor::resized()
{
    const auto contentWidth = juce::jmax (getWidth() - 32, 0);
    const auto bottom = juce::jmax (getHeight() - 24, 0);
    const auto col = (contentWidth - 660) / 2;

    titleLabel.setBounds (16, 12, contentWidth, 30);

    const auto titleBottom = titleLabel.getBottom();
    canvas.setBounds (16, titleBottom + 8, contentWidth, bottom - titleBottom - 216);

    juce::Slider* const rowOneKnobs[] { &thrSlider,   &amtSlider, &maxredSlider,
                                        &focusSlider, &atkSlider, &relSlider };
    juce::Label* const rowOneCaptions[] { &thrLabel,   &amtLabel, &maxredLabel,
                                          &focusLabel, &atkLabel, &relLabel };

    for (int i = 0; i < 6; ++i)
    {
        const auto x = 16 + knobColumnWidth * i;
        rowOneKnobs[i]->setBounds (x, bottom - 204, knobColumnWidth, 84);
        rowOneCaptions[i]->setBounds (x, bottom - 116, knobColumnWidth, 14);
    }

    juce::Slider* const rowTwoKnobs[] { &harshSlider, &oddSlider, &btSlider, &mixSlider, &gainSlider };
    juce::Label* const rowTwoCaptions[] { &harshLabel, &oddLabel, &btLabel, &mixLabel, &gainLabel };

    for (int i = 0; i < 5; ++i)
    {
        const auto x = 16 + knobColumnWidth * i;
        rowTwoKnobs[i]->setBounds (x, bottom - 82, knobColumnWidth, 84);
        rowTwoCaptions[i]->setBounds (x, bottom + 6, knobColumnWidth, 14);
    }

    presetLabel.setBounds (676, bottom - 118, 2 * col - 8, 14);
    presetBox.setBounds (676, bottom - 102, 2 * col - 8, 26);
    fftLabel.setBounds (676, bottom - 82, col - 8, 14);
    fftBox.setBounds (676, bottom - 64, col - 8, 26);
    isoLabel.setBounds (676, bottom - 26, 96, 14);
    isoToggle.setBounds (776, bottom - 30, 56, 22);
    modeLabel.setBounds (676 + col, bottom - 82, col - 8, 14);
    modeBox.setBounds (676 + col, bottom - 64, col - 8, 26);
    bypLabel.setBounds (676 + col, bottom - 26, 96, 14);
    bypToggle.setBounds (776 + col, bottom - 30, 56, 22);
}

void PluginEditor::timerCallback()
{
    SpectrumSnapshot latest;

    if (pluginProcessor.suppressor.tryCopySnapshot (latest) && latest.numPoints > 0)
    {
        canvas.snapshot = latest;
        canvas.repaint();
    }

    const auto v = pluginProcessor.averageReductionDb.load();
    canvas.averageReductionDb.store (v);

    if (v > canvas.peakHoldDb.load())
    {
        canvas.peakHoldDb.store (v);
        canvas.peakTimeSeconds = juce::Time::getMillisecondCounterHiRes() * 0.001;
    }

    // Without notification, so following the processor never loads the program again.
    const auto itemId = presetItemIdFor (pluginProcessor.currentProgram);

    if (itemId > 0 && presetBox.getSelectedId() != itemId && presetBox.indexOfItemId (itemId) >= 0)
        presetBox.setSelectedId (itemId, juce::dontSendNotification);
}

void PluginEditor::setupLabel (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, captionColour);
    label.setFont (juce::Font (11.0f, juce::Font::bold));
    label.setJustificationType (juce::Justification::centred);
    label.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (label);
}

void PluginEditor::refreshPresetList()
{
    presetBox.clear (juce::dontSendNotification);

    for (int program = 0; program < numFactoryPresets; ++program)
        presetBox.addItem (factoryPresetNames[static_cast<size_t> (program)], program + 1);

    // A preset without a name gets no item: the box cannot show an empty entry.
    for (int u = 0; u < pluginProcessor.presets.getNumChildren(); ++u)
    {
        const auto name = pluginProcessor.getUserPresetName (u);

        if (name.isNotEmpty())
            presetBox.addItem (presetItemText (name), numFactoryPresets + u + 1);
    }

    const auto itemId = presetItemIdFor (pluginProcessor.currentProgram);

    if (itemId > 0 && presetBox.indexOfItemId (itemId) >= 0)
        presetBox.setSelectedId (itemId, juce::dontSendNotification);
}

juce::String PluginEditor::presetItemText (const juce::String& name)
{
    if (name.length() <= maxPresetItemCharacters)
        return name;

    return name.substring (0, maxPresetItemCharacters - 1) + juce::String::charToString (0x2026);
}

int PluginEditor::presetItemIdFor (int program) const
{
    // A loaded state may carry any program number; only numbers within the program list have
    // an item, and the bound also keeps program + 1 from overflowing.
    if (program < 0 || program >= numFactoryPresets + pluginProcessor.presets.getNumChildren())
        return 0;

    return program + 1;
}

juce::AudioProcessorEditor* PluginProcessor::createEditor()
{
    return new PluginEditor (*this);
}

} // namespace tolvanet
