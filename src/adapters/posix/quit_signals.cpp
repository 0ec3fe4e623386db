/*
 * Takes the quit signals through a signalfd, opened before they are blocked and emptied by Drain.
 */
#include "adapters/posix/quit_signals.h"

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace tarnwic::posix {

QuitSignals::QuitSignals() {
    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGTERM);
    sigaddset(&quit, SIGINT);
    sigaddset(&quit, SIGHUP);
    fd_ = ::signalfd(-1, &quit, SFD_NONBLOCK | SFD_CLOEXEC);
    // Only with a descriptor open, so a failure leaves the mask alone.
    if (fd_ >= 0) pthread_sigmask(SIG_BLOCK, &quit, &previous_);
}

QuitSignals::~QuitSignals() {
    if (fd_ < 0) return;
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    ::close(fd_);
}

bool QuitSignals::Drain() {
    signalfd_siginfo info{};
    bool any = false;
    // Non-blocking: once no signal is pending the read fails and ends the loop.
    while (fd_ >= 0 && ::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        any = true;
    return any;
}

}  // namespace tarnwic::posix
