#include "application/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace tolvanet
{

namespace
{
constexpr int quitSignalNumbers[] { SIGTERM, SIGINT, SIGHUP };

// Made once and never closed: a signal may arrive at any moment of the process's life.
int pipeEnds[2] = { -1, -1 };

// Set once the window exists; until then a signal ends the process.
volatile std::sig_atomic_t toMessageThread = 0;

sigset_t quitSignalSet()
{
    sigset_t set;
    sigemptyset (&set);

    for (const auto number : quitSignalNumbers)
        sigaddset (&set, number);

    return set;
}

// Runs before any initialiser of the program or of its libraries: from here on a signal waits
// until the handlers are in place instead of killing the process or reaching the framework's.
void holdQuitSignals (int, char**, char**)
{
    const auto set = quitSignalSet();
    sigprocmask (SIG_BLOCK, &set, nullptr);
}

using StartHook = void (*) (int, char**, char**);
[[maybe_unused]] __attribute__ ((section (".preinit_array"), used)) const StartHook holdAtStart =
    holdQuitSignals;

void onSignal (int)
{
    if (toMessageThread == 0)
        _exit (0);

    const auto savedErrno = errno;
    const char byte = 1;
    // A full pipe already holds a request; nothing more is needed.
    [[maybe_unused]] const auto written = write (pipeEnds[1], &byte, 1);
    errno = savedErrno;
}
} // namespace

QuitSignals::QuitSignals()
{
    if (pipeEnds[0] < 0 && pipe2 (pipeEnds, O_NONBLOCK | O_CLOEXEC) != 0)
        pipeEnds[0] = pipeEnds[1] = -1;

    struct sigaction action = {};
    action.sa_handler = onSignal;
    // A handler that runs while another does would only write one more byte, or end the
    // process that is ending already.
    action.sa_mask = quitSignalSet();
    action.sa_flags = SA_RESTART;

    // These replace the framework's own SIGINT handler, which quits without saving the state.
    for (const auto number : quitSignalNumbers)
        sigaction (number, &action, nullptr);

    const auto set = quitSignalSet();
    pthread_sigmask (SIG_UNBLOCK, &set, nullptr);
}

void QuitSignals::deliverTo (std::function<void()> onQuitRequested)
{
    // Without the pipe a signal can only end the process, as before the window existed.
    if (pipeEnds[0] < 0 || delivering)
        return;

    onQuit = std::move (onQuitRequested);
    juce::LinuxEventLoop::registerFdCallback (pipeEnds[0],
                                              [this] (int fd)
                                              {
                                                  char bytes[64];

                                                  while (read (fd, bytes, sizeof (bytes)) > 0)
                                                  {
                                                  }

                                                  onQuit();
                                              });
    delivering = true;
    toMessageThread = 1;
}

QuitSignals::~QuitSignals()
{
    if (delivering)
        juce::LinuxEventLoop::unregisterFdCallback (pipeEnds[0]);
}

} // namespace tolvanet
