/*
 * Checks that the plugin factory builds a processor that reports the name Tolvanet.
 */
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

TEST (Smoke, ProcessorIsNamedTolvanet)
{
    std::unique_ptr<juce::AudioProcessor> p (createPluginFilter());
    EXPECT_EQ (p->getName(), juce::String ("Tolvanet"));
}
