// The signals that ask a program to end (SIGTERM, SIGINT, SIGHUP) taken as
// events instead of ending the process on the spot: blocked for the thread
// that makes this object and every thread it starts afterwards, and read from
// a file descriptor that an event loop watches, so the program leaves
// through its usual close path (and unkeys the transmitter on the way). Make
// it before any other thread exists.
#pragma once

#include <signal.h>

namespace tarnwic::posix {

class QuitSignals {
  public:
    QuitSignals();
    // Closes the descriptor and restores the thread's earlier signal mask.
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // Readable once a signal has arrived; -1 if none could be opened (the
    // signals then act as they always do).
    int Fd() const { return fd_; }
    // Takes every signal that has arrived; true if there was one.
    bool Drain();

  private:
    int fd_ = -1;
    sigset_t previous_{};
};

}  // namespace tarnwic::posix
