#include "processor/Parameters.h"

namespace tolvanet::params
{
void addParameters (juce::AudioProcessorValueTreeState::ParameterLayout&) {}
} // namespace tolvanet::params
