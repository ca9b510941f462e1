/*
 * Checks the processor shell that a host drives. It covers the fixed answers a new processor
 * gives, what prepareToPlay builds for each FFT size choice and which parameter values it hands to
 * the suppressor. It also covers that processBlock leaves audio untouched before prepare and after
 * releaseResources, that a second prepare clears the dry delay line and engine state, and which
 * bus layouts are accepted. Every test creates its processor through makeProcessor and reads its
 * members directly.
 */
#include "ProcessorTestSupport.h"

using namespace tolvanet;
using namespace tolvanet::testing;

namespace
{
// Compares each sample exactly with 0.0f. An empty vector counts as all zero, which is why the
// tests check sizes alongside it.
bool allZero (const std::vector<float>& v)
{
    return std::all_of (v.begin(), v.end(), [] (float x) { return x == 0.0f; });
}
} // namespace

// Before any prepareToPlay the processor reports no latency, no MIDI and no tail, its engine
// fields are still zero, and it has one stereo input bus and one stereo output bus.
TEST (ProcessorShell, NewProcessorGivesItsFixedAnswers)
{
    auto p = makeProcessor();
    ASSERT_NE (p, nullptr);

    EXPECT_EQ (p->getName(), juce::String ("Tolvanet"));
    EXPECT_EQ (p->getLatencySamples(), 0);
    EXPECT_EQ (p->getCurrentProgram(), 0);
    EXPECT_FALSE (p->acceptsMidi());
    EXPECT_FALSE (p->producesMidi());
    EXPECT_FALSE (p->isMidiEffect());
    EXPECT_EQ (p->getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (p->hasEditor());
    EXPECT_FALSE (p->supportsDoublePrecisionProcessing());

    EXPECT_FALSE (p->prepared);
    EXPECT_EQ (p->currentFftSize, 0);
    EXPECT_EQ (p->suppressor.builtFftSize, 0);
    EXPECT_FALSE (p->suppressor.snapshotReady.load());
    EXPECT_EQ (p->averageReductionDb.load(), 0.0f);

    EXPECT_EQ (p->getBusCount (true), 1);
    EXPECT_EQ (p->getBusCount (false), 1);
    EXPECT_EQ (p->getBus (true, 0)->getName(), juce::String ("Input"));
    EXPECT_EQ (p->getBus (false, 0)->getName(), juce::String ("Output"));
    EXPECT_EQ (p->getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (p->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
}

TEST (ProcessorShell, PrepareBuildsEverythingForTheChosenFftSize)
{
    // Index 0 to 2 is the value given to the fft choice parameter; each index selects
    // params::fftSizes[index] as n, and the reported latency and the dry delay line length must
    // both equal n.
    for (int index = 0; index < 3; ++index)
    {
        const auto n = params::fftSizes[static_cast<size_t> (index)];
        SCOPED_TRACE (n);

        auto p = makeProcessor();
        setParam (*p, params::id::fft, static_cast<float> (index));
        p->prepareToPlay (48000.0, 512);

        EXPECT_TRUE (p->prepared);
        EXPECT_EQ (p->currentFftSize, n);
        EXPECT_EQ (p->getLatencySamples(), n);

        // Each working buffer is sized to the 512-sample block passed to prepareToPlay and starts
        // silent.
        for (const auto* buffer :
             { &p->midBuffer, &p->sideBuffer, &p->primaryOut, &p->secondaryOut, &p->wetL, &p->wetR })
        {
            EXPECT_EQ (buffer->size(), 512u);
            EXPECT_TRUE (allZero (*buffer));
        }

        EXPECT_EQ (p->dryDelayL.size(), static_cast<size_t> (n));
        EXPECT_EQ (p->dryDelayR.size(), static_cast<size_t> (n));
        EXPECT_TRUE (allZero (p->dryDelayL));
        EXPECT_TRUE (allZero (p->dryDelayR));
        EXPECT_EQ (p->dryWriteL, 0);
        EXPECT_EQ (p->dryWriteR, 0);

        EXPECT_EQ (p->suppressor.builtFftSize, n);
        EXPECT_EQ (p->suppressor.sampleRate, 48000.0f);
        EXPECT_EQ (p->suppressor.frameParams.fftSize, n);
        EXPECT_EQ (p->suppressor.primaryEngine.fftSize, n);
        EXPECT_EQ (p->suppressor.secondaryEngine.fftSize, n);
        ASSERT_EQ (p->suppressor.lanes.size(), 2u);
        // Lane 0 hops by a quarter of the FFT size, e.g. 1024 when n is 4096.
        EXPECT_EQ (p->suppressor.lanes[0].hop, n / 4);
        EXPECT_TRUE (p->suppressor.snapshotReady.load());
    }
}

// thr and atk are set before prepareToPlay, so the engine's frame parameters must already carry
// them; the lane takes the sample rate passed in, here 44100.
TEST (ProcessorShell, PrepareTakesTheCurrentSettingsIntoTheEngine)
{
    auto p = makeProcessor();
    setParam (*p, params::id::thr, -6.0f);
    setParam (*p, params::id::atk, 50.0f);
    p->prepareToPlay (44100.0, 256);

    EXPECT_NEAR (p->suppressor.frameParams.thresholdDb, -6.0f, 1e-5f);
    EXPECT_NEAR (p->suppressor.frameParams.attackMs, 50.0f, 1e-4f);
    EXPECT_EQ (p->suppressor.lanes[0].sampleRate, 44100.0f);
}

TEST (ProcessorShell, ReleasedOrUnpreparedProcessorLeavesBlocksUntouched)
{
    auto p = makeProcessor();
    const auto input = noise (300, 0.5f, 1);
    juce::MidiBuffer midi;

    // Feeds both channels the same noise and requires every sample back bit for bit, which holds
    // only if processBlock leaves the buffer alone.
    auto check = [&] (const char* when)
    {
        SCOPED_TRACE (when);
        juce::AudioBuffer<float> buffer (2, 300);
        buffer.copyFrom (0, 0, input.data(), 300);
        buffer.copyFrom (1, 0, input.data(), 300);
        p->processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 300; ++i)
                ASSERT_EQ (buffer.getSample (c, i), input[static_cast<size_t> (i)]);
    };

    check ("before prepareToPlay");
    EXPECT_EQ (p->suppressor.builtFftSize, 0);
    EXPECT_EQ (p->currentFftSize, 0);
    EXPECT_TRUE (p->midBuffer.empty());

    p->prepareToPlay (48000.0, 512);
    // releaseResources clears the prepared flag but keeps what prepare built: the snapshot, the
    // 4096-sample dry lines of the default FFT size and the 512-sample working buffers.
    p->releaseResources();

    EXPECT_FALSE (p->prepared);
    EXPECT_TRUE (p->suppressor.snapshotReady.load());
    EXPECT_EQ (p->currentFftSize, 4096);
    EXPECT_EQ (p->dryDelayL.size(), 4096u);
    check ("after releaseResources");
    EXPECT_TRUE (allZero (p->dryDelayL)); // nothing of the ignored block reached the dry line
    EXPECT_EQ (p->midBuffer.size(), 512u);

    // An empty block while prepared changes nothing either.
    p->prepareToPlay (48000.0, 512);
    // A block of zero samples while prepared must not resize the working buffers or move the dry
    // write position.
    juce::AudioBuffer<float> empty (2, 0);
    p->processBlock (empty, midi);
    EXPECT_EQ (p->midBuffer.size(), 512u);
    EXPECT_EQ (p->dryWriteL, 0);
}

TEST (ProcessorShell, SecondPrepareRestartsTheEngineAndTheDryPath)
{
    auto p = makeProcessor();
    setParam (*p, params::id::fft, 0.0f);
    p->prepareToPlay (48000.0, 512);

    const auto input = noise (3000, 0.5f, 2);
    runStereo (*p, { input, input });
    // The first run must have written into the dry line and moved its write position, so the
    // checks after the second prepare show a reset rather than a state that was never touched.
    ASSERT_FALSE (allZero (p->dryDelayL));
    ASSERT_NE (p->dryWriteL, 0);

    p->prepareToPlay (48000.0, 512);
    EXPECT_TRUE (allZero (p->dryDelayL));
    EXPECT_TRUE (allZero (p->dryDelayR));
    EXPECT_EQ (p->dryWriteL, 0);
    EXPECT_EQ (p->dryWriteR, 0);
    // The engine's input FIFO position and lane 0's smoothed gains return to zero as well.
    EXPECT_EQ (p->suppressor.primaryEngine.inputFifoPos, 0);
    EXPECT_TRUE (allZero (p->suppressor.lanes[0].smoothedGain));

    // From silence again: the first N outputs carry nothing of the earlier input.
    setParam (*p, params::id::byp, 1.0f);
    const auto out = runStereo (*p, { input, input });

    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ (out.left[static_cast<size_t> (i)], 0.0f);
}

// Only mono or stereo is accepted on each side, in any mix. A missing or disabled bus, other named
// layouts such as LCR or 5.1, and discrete sets are all refused, even discrete sets of one or two
// channels that match mono or stereo in count.
TEST (ProcessorShell, BusLayoutsAcceptOneOrTwoNamedChannelsOnEachSide)
{
    using Set = juce::AudioChannelSet;

    struct Case
    {
        const char* label;
        juce::Array<Set> inputs, outputs;
        bool accepted;
    };

    const std::vector<Case> cases {
        { "mono in, mono out", { Set::mono() }, { Set::mono() }, true },
        { "mono in, stereo out", { Set::mono() }, { Set::stereo() }, true },
        { "stereo in, mono out", { Set::stereo() }, { Set::mono() }, true },
        { "stereo in, stereo out", { Set::stereo() }, { Set::stereo() }, true },
        { "no input bus", {}, { Set::stereo() }, false },
        { "no output bus", { Set::stereo() }, {}, false },
        { "disabled input", { Set::disabled() }, { Set::stereo() }, false },
        { "disabled output", { Set::stereo() }, { Set::disabled() }, false },
        { "LCR in", { Set::createLCR() }, { Set::stereo() }, false },
        { "5.1 out", { Set::stereo() }, { Set::create5point1() }, false },
        { "one discrete channel", { Set::discreteChannels (1) }, { Set::mono() }, false },
        { "two discrete channels out", { Set::stereo() }, { Set::discreteChannels (2) }, false },
        { "eight discrete channels", { Set::discreteChannels (8) }, { Set::discreteChannels (8) }, false },
    };

    auto p = makeProcessor();

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses = c.inputs;
        layout.outputBuses = c.outputs;
        EXPECT_EQ (p->isBusesLayoutSupported (layout), c.accepted) << c.label;
    }
}
