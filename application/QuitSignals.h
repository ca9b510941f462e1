#pragma once

#include <functional>

namespace tolvanet
{

// SIGTERM, SIGINT and SIGHUP (the terminal closed) quit the application. Until the window exists
// a signal ends the process at once with status 0, so nothing is written: no settings have been
// changed yet, and a start stuck on a slow or blocking file must not outlive the signal. Once the
// window exists a signal becomes a call on the message thread, which takes the window's own quit
// path, settings and state saved.
//
// The signals are held from the start of the process until this object exists, so the
// framework's own SIGINT handler, installed with its message manager before the application
// object is made, never sees one: it would only flag a quit that the message loop acts on after
// the window has opened. The handlers stay installed for the rest of the process, so a second
// signal while the application is already quitting is ignored instead of cutting its saving short.
class QuitSignals
{
public:
    // Puts the handlers in place, over the framework's, and releases any signal held so far.
    QuitSignals();
    ~QuitSignals();

    // From now on a signal calls onQuitRequested on the message thread instead of ending the
    // process.
    void deliverTo (std::function<void()> onQuitRequested);

    QuitSignals (const QuitSignals&) = delete;
    QuitSignals& operator= (const QuitSignals&) = delete;

private:
    std::function<void()> onQuit;
    bool delivering = false;
};

} // namespace tolvanet
