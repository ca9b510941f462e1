// A JACK client pair that plays a test signal into another client's inputs and records that
// client's outputs on the server's own frame clock, so what comes out can be compared with what
// went in sample for sample; and a plain pass-through client that measures what the server's own
// scheduling adds to such a round trip.
//
//   tolvanet_app_probe through NAME
//   tolvanet_app_probe measure TARGET noise|resonance SECONDS [SAVE_PREFIX]
//
// "measure" prints key=value lines; the test driver decides what they must be.

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int numChannels = 2;
constexpr double toneHz = 1000.0;
constexpr double twoPi = 6.283185307179586476925;

// Longest delay the recording leaves room for: the largest frame size plus the server's own
// buffering, with a wide margin.
constexpr int64_t maxDelaySamples = 16384;

std::atomic<bool> stopRequested { false };

void requestStop (int)
{
    stopRequested.store (true);
}

bool waitFor (const std::function<bool()>& condition, double timeoutSeconds)
{
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds ((int64_t) (timeoutSeconds * 1000.0));

    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline || stopRequested.load())
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    return true;
}

jack_client_t* openClient (const std::string& name)
{
    jack_status_t status {};
    auto* client = jack_client_open (name.c_str(), JackNoStartServer, &status);

    if (client == nullptr)
        std::fprintf (stderr, "cannot open JACK client %s (status 0x%x)\n", name.c_str(), (unsigned) status);

    return client;
}

std::string portName (const std::string& client, const char* stem, int channel)
{
    return client + ":" + stem + std::to_string (channel + 1);
}

bool hasConnections (jack_client_t* client, const std::string& port)
{
    auto* handle = jack_port_by_name (client, port.c_str());

    if (handle == nullptr)
        return false;

    auto** connections = jack_port_get_all_connections (client, handle);

    if (connections == nullptr)
        return false;

    jack_free (connections);
    return true;
}

bool connected (jack_client_t* client, const std::string& source, const std::string& destination)
{
    auto* handle = jack_port_by_name (client, source.c_str());
    return handle != nullptr && jack_port_connected_to (handle, destination.c_str()) != 0;
}

//==============================================================================
// Pass-through: the same port names and the same connections to the hardware ports as the
// application's JACK device, so a round trip through it differs from one through the
// application only by what the application itself does.
struct Through
{
    jack_port_t* inputs[numChannels] {};
    jack_port_t* outputs[numChannels] {};

    static int process (jack_nframes_t numFrames, void* arg)
    {
        auto& self = *static_cast<Through*> (arg);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* in = static_cast<const float*> (jack_port_get_buffer (self.inputs[ch], numFrames));
            auto* out = static_cast<float*> (jack_port_get_buffer (self.outputs[ch], numFrames));
            std::memcpy (out, in, sizeof (float) * numFrames);
        }

        return 0;
    }
};

int runThrough (const std::string& name)
{
    auto* client = openClient (name);

    if (client == nullptr)
        return 1;

    Through through;
    const std::string actualName = jack_get_client_name (client);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        through.inputs[ch] = jack_port_register (client, ("in_" + std::to_string (ch + 1)).c_str(),
                                                 JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        through.outputs[ch] = jack_port_register (client, ("out_" + std::to_string (ch + 1)).c_str(),
                                                  JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    }

    jack_set_process_callback (client, Through::process, &through);

    if (jack_activate (client) != 0)
        return 1;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        jack_connect (client, portName ("system", "capture_", ch).c_str(),
                      portName (actualName, "in_", ch).c_str());
        jack_connect (client, portName (actualName, "out_", ch).c_str(),
                      portName ("system", "playback_", ch).c_str());
    }

    std::printf ("ready %s\n", actualName.c_str());
    std::fflush (stdout);

    while (! stopRequested.load())
        std::this_thread::sleep_for (std::chrono::milliseconds (20));

    jack_deactivate (client);
    jack_client_close (client);
    return 0;
}

//==============================================================================
// Deterministic so that a failing run can be reproduced and its recordings compared.
struct Noise
{
    uint32_t state;

    float next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (float) ((double) state / 4294967296.0 - 0.5);
    }
};

std::vector<float> makeSignal (const std::string& kind, int channel, int64_t length, double sampleRate)
{
    std::vector<float> signal ((size_t) length);
    Noise noise { channel == 0 ? 0x1234567u : 0x89abcdefu };

    for (int64_t i = 0; i < length; ++i)
    {
        if (kind == "noise")
        {
            signal[(size_t) i] = noise.next();
        }
        else
        {
            // Broadband material about 43 dB per bin below a steady tone: the tone stands far above
            // the band medians, the noise around them.
            const auto tone = 0.3 * std::sin (twoPi * toneHz * (double) i / sampleRate);
            signal[(size_t) i] = (float) (0.2 * noise.next() + tone);
        }
    }

    // The first sample marks where the signal starts, so it must not be zero.
    if (signal[0] == 0.0f)
        signal[0] = 0.25f;

    return signal;
}

struct Measurement
{
    std::vector<float> signal[numChannels];
    std::vector<float> recording[numChannels];
    jack_client_t* player = nullptr;
    jack_client_t* recorder = nullptr;
    jack_port_t* playerOutputs[numChannels] {};
    jack_port_t* recorderInputs[numChannels] {};
    std::atomic<bool> armed { false };
    std::atomic<int64_t> startFrame { -1 };
    std::atomic<bool> done { false };
    std::atomic<int> xruns { 0 };

    // Both clients see the same frame time in a cycle, so the recording is indexed on the same
    // clock as the signal whichever of them runs first.
    static int playerProcess (jack_nframes_t numFrames, void* arg)
    {
        auto& self = *static_cast<Measurement*> (arg);
        const auto now = (int64_t) jack_last_frame_time (self.player);

        if (self.armed.load() && self.startFrame.load() < 0)
            self.startFrame.store (now + 2 * (int64_t) numFrames);

        const auto start = self.startFrame.load();

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* out = static_cast<float*> (jack_port_get_buffer (self.playerOutputs[ch], numFrames));
            const auto& signal = self.signal[ch];

            for (jack_nframes_t i = 0; i < numFrames; ++i)
            {
                const auto t = now + (int64_t) i - start;
                out[i] = (start >= 0 && t >= 0 && t < (int64_t) signal.size()) ? signal[(size_t) t] : 0.0f;
            }
        }

        return 0;
    }

    static int recorderProcess (jack_nframes_t numFrames, void* arg)
    {
        auto& self = *static_cast<Measurement*> (arg);
        const auto now = (int64_t) jack_last_frame_time (self.recorder);
        const auto start = self.startFrame.load();

        if (start < 0)
            return 0;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* in = static_cast<const float*> (jack_port_get_buffer (self.recorderInputs[ch], numFrames));
            auto& recording = self.recording[ch];

            for (jack_nframes_t i = 0; i < numFrames; ++i)
            {
                const auto t = now + (int64_t) i - start;

                if (t >= 0 && t < (int64_t) recording.size())
                    recording[(size_t) t] = in[i];
            }
        }

        if (now + (int64_t) numFrames - start >= (int64_t) self.recording[0].size())
            self.done.store (true);

        return 0;
    }

    static int countXrun (void* arg)
    {
        static_cast<Measurement*> (arg)->xruns.fetch_add (1);
        return 0;
    }
};

double rms (const std::vector<float>& x, size_t begin, size_t end)
{
    double sum = 0.0;

    for (auto i = begin; i < end; ++i)
        sum += (double) x[i] * (double) x[i];

    return end > begin ? std::sqrt (sum / (double) (end - begin)) : 0.0;
}

double toDb (double linear)
{
    return 20.0 * std::log10 (linear + 1.0e-30);
}

// Level of the steady tone, by a least-squares fit over a whole number of its cycles, and the
// power of everything else in the same stretch.
struct ToneSplit
{
    double toneAmplitude;
    double restRms;
};

ToneSplit splitTone (const std::vector<float>& x, size_t begin, size_t length, double sampleRate)
{
    double c = 0.0, s = 0.0, total = 0.0;

    for (size_t i = 0; i < length; ++i)
    {
        const auto v = (double) x[begin + i];
        const auto phase = twoPi * toneHz * (double) (begin + i) / sampleRate;
        c += v * std::cos (phase);
        s += v * std::sin (phase);
        total += v * v;
    }

    const auto a = 2.0 * c / (double) length;
    const auto b = 2.0 * s / (double) length;
    const auto restPower = total / (double) length - 0.5 * (a * a + b * b);
    return { std::hypot (a, b), std::sqrt (std::max (restPower, 0.0)) };
}

void save (const std::string& path, const std::vector<float> (&channels)[numChannels])
{
    if (auto* file = std::fopen (path.c_str(), "wb"))
    {
        for (size_t i = 0; i < channels[0].size(); ++i)
            for (int ch = 0; ch < numChannels; ++ch)
                std::fwrite (&channels[ch][i], sizeof (float), 1, file);

        std::fclose (file);
    }
}

int runMeasure (const std::string& target, const std::string& kind, double seconds,
                const std::string& savePrefix)
{
    if (kind != "noise" && kind != "resonance")
    {
        std::fprintf (stderr, "unknown signal %s\n", kind.c_str());
        return 2;
    }

    Measurement m;
    m.player = openClient ("tolvanet_probe_play");
    m.recorder = openClient ("tolvanet_probe_rec");

    if (m.player == nullptr || m.recorder == nullptr)
        return 1;

    const auto sampleRate = (double) jack_get_sample_rate (m.player);
    const auto length = (int64_t) std::llround (seconds * sampleRate);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        m.signal[ch] = makeSignal (kind, ch, length, sampleRate);
        // NaN marks a sample that no cycle delivered.
        m.recording[ch].assign ((size_t) (length + maxDelaySamples), std::numeric_limits<float>::quiet_NaN());
        m.playerOutputs[ch] = jack_port_register (m.player, ("out_" + std::to_string (ch + 1)).c_str(),
                                                  JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        m.recorderInputs[ch] = jack_port_register (m.recorder, ("in_" + std::to_string (ch + 1)).c_str(),
                                                   JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    }

    jack_set_process_callback (m.player, Measurement::playerProcess, &m);
    jack_set_process_callback (m.recorder, Measurement::recorderProcess, &m);
    jack_set_xrun_callback (m.player, Measurement::countXrun, &m);

    if (jack_activate (m.player) != 0 || jack_activate (m.recorder) != 0)
        return 1;

    const std::string playerName = jack_get_client_name (m.player);
    const std::string recorderName = jack_get_client_name (m.recorder);

    // The target is ready once its device has connected it to the hardware ports.
    const auto targetReady = waitFor (
        [&]
        {
            for (int ch = 0; ch < numChannels; ++ch)
                if (! hasConnections (m.player, portName (target, "in_", ch))
                    || ! hasConnections (m.player, portName (target, "out_", ch)))
                    return false;
            return true;
        },
        30.0);

    if (! targetReady)
    {
        std::fprintf (stderr, "ports of %s never appeared connected\n", target.c_str());
        return 1;
    }

    for (int ch = 0; ch < numChannels; ++ch)
    {
        jack_connect (m.player, portName (playerName, "out_", ch).c_str(),
                      portName (target, "in_", ch).c_str());
        jack_connect (m.recorder, portName (target, "out_", ch).c_str(),
                      portName (recorderName, "in_", ch).c_str());
    }

    const auto linked = waitFor (
        [&]
        {
            for (int ch = 0; ch < numChannels; ++ch)
                if (! connected (m.player, portName (playerName, "out_", ch), portName (target, "in_", ch))
                    || ! connected (m.recorder, portName (target, "out_", ch),
                                    portName (recorderName, "in_", ch)))
                    return false;
            return true;
        },
        10.0);

    if (! linked)
    {
        std::fprintf (stderr, "connections to %s were not made\n", target.c_str());
        return 1;
    }

    // Let the target see its new connections (its device reacts to them on its message thread)
    // before anything is played.
    const auto settleFrom = jack_frame_time (m.player);
    waitFor ([&] { return jack_frame_time (m.player) - settleFrom > (jack_nframes_t) (0.3 * sampleRate); },
             5.0);

    m.armed.store (true);
    std::printf ("playing\n");
    std::fflush (stdout);

    const auto finished =
        waitFor ([&] { return m.done.load(); }, (double) m.recording[0].size() / sampleRate + 20.0);

    jack_deactivate (m.recorder);
    jack_deactivate (m.player);
    jack_client_close (m.recorder);
    jack_client_close (m.player);

    if (! finished)
    {
        std::fprintf (stderr, "recording did not complete\n");
        return 1;
    }

    if (! savePrefix.empty())
    {
        save (savePrefix + "-in.f32", m.signal);
        save (savePrefix + "-out.f32", m.recording);
    }

    int64_t missing = 0;

    for (auto& recording : m.recording)
        for (auto& v : recording)
            if (std::isnan (v))
            {
                ++missing;
                v = 0.0f;
            }

    std::printf ("sample_rate=%.0f\nxruns=%d\nmissing=%lld\n", sampleRate, m.xruns.load(),
                 (long long) missing);

    const char* side[numChannels] = { "l", "r" };

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto& in = m.signal[ch];
        const auto& out = m.recording[ch];

        // The input starts with a non-zero sample, and nothing but the signal reaches the output,
        // so the first non-zero output sample shows the delay.
        int64_t delay = -1;

        for (size_t i = 0; i < out.size(); ++i)
            if (out[i] != 0.0f)
            {
                delay = (int64_t) i;
                break;
            }

        double maxDiff = -1.0;

        if (delay >= 0)
        {
            maxDiff = 0.0;

            for (int64_t i = 0; i < length && delay + i < (int64_t) out.size(); ++i)
                maxDiff = std::max (maxDiff,
                                    std::abs ((double) out[(size_t) (delay + i)] - (double) in[(size_t) i]));
        }

        std::printf ("rms_in_%s=%.9g\nrms_out_%s=%.9g\ndelay_%s=%lld\nmaxdiff_%s=%.9g\n", side[ch],
                     rms (in, 0, in.size()), side[ch], rms (out, 0, out.size()), side[ch], (long long) delay,
                     side[ch], maxDiff);

        if (kind == "resonance")
        {
            // The last second of the signal: the gains have long settled, and whatever the delay,
            // the output still carries the signal there.
            const auto window = (size_t) sampleRate;
            const auto begin = (size_t) length - window;
            const auto before = splitTone (in, begin, window, sampleRate);
            const auto after = splitTone (out, begin, window, sampleRate);
            std::printf ("tone_in_%s_db=%.3f\ntone_out_%s_db=%.3f\nrest_in_%s_db=%.3f\nrest_out_%s_db=%.3f\n",
                         side[ch], toDb (before.toneAmplitude), side[ch], toDb (after.toneAmplitude),
                         side[ch], toDb (before.restRms), side[ch], toDb (after.restRms));
        }
    }

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    std::signal (SIGTERM, requestStop);
    std::signal (SIGINT, requestStop);

    // A verbose server makes its clients log through the info callback, which writes to standard
    // output by default; standard output here carries what the driver reads.
    jack_set_info_function ([] (const char* message) { std::fprintf (stderr, "%s\n", message); });

    const std::string command = argc > 1 ? argv[1] : "";

    if (command == "through" && argc == 3)
        return runThrough (argv[2]);

    if (command == "measure" && (argc == 5 || argc == 6))
        return runMeasure (argv[2], argv[3], std::atof (argv[4]), argc == 6 ? argv[5] : "");

    std::fprintf (stderr,
                  "usage: %s through NAME\n"
                  "       %s measure TARGET noise|resonance SECONDS [SAVE_PREFIX]\n",
                  argv[0], argv[0]);
    return 2;
}
