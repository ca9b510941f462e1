#include "application/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tolvanet
{

namespace
{
// Made once and never closed: a signal may arrive at any moment of the process's life.
int pipeEnds[2] = { -1, -1 };

void onSignal (int)
{
    const auto savedErrno = errno;
    const char byte = 1;
    // A full pipe already holds a request; nothing more is needed.
    [[maybe_unused]] const auto written = write (pipeEnds[1], &byte, 1);
    errno = savedErrno;
}

void installHandlers()
{
    if (pipeEnds[0] >= 0 || pipe2 (pipeEnds, O_NONBLOCK | O_CLOEXEC) != 0)
        return;

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;

    // These replace the framework's own SIGINT handler, which quits without saving the state.
    sigaction (SIGTERM, &action, nullptr);
    sigaction (SIGINT, &action, nullptr);
}
} // namespace

QuitSignals::QuitSignals (std::function<void()> onQuitRequested)
    : onQuit (std::move (onQuitRequested))
{
    installHandlers();

    if (pipeEnds[0] < 0)
        return;

    juce::LinuxEventLoop::registerFdCallback (pipeEnds[0],
                                              [this] (int fd)
                                              {
                                                  char bytes[64];

                                                  while (read (fd, bytes, sizeof (bytes)) > 0)
                                                  {
                                                  }

                                                  onQuit();
                                              });
}

QuitSignals::~QuitSignals()
{
    if (pipeEnds[0] >= 0)
        juce::LinuxEventLoop::unregisterFdCallback (pipeEnds[0]);
}

} // namespace tolvanet
