#pragma once

#include <functional>

namespace tolvanet
{

// Turns SIGTERM and SIGINT into a call on the message thread. The handler only writes a byte
// into a pipe that the message loop watches; everything else happens in the callback. The
// handlers stay installed for the rest of the process, so a second signal while the application
// is already quitting is ignored instead of cutting its saving short.
class QuitSignals
{
public:
    explicit QuitSignals (std::function<void()> onQuitRequested);
    ~QuitSignals();

    QuitSignals (const QuitSignals&) = delete;
    QuitSignals& operator= (const QuitSignals&) = delete;

private:
    std::function<void()> onQuit;
};

} // namespace tolvanet
