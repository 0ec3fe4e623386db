// Runs the sound server's loop inside the window's own event loop: a socket
// notifier for each descriptor and direction the loop watches, and one timer
// for its next due time. The sound buffers then wake the window's thread
// alone, not a second thread that wakes it in turn.
#pragma once

#include <QSocketNotifier>
#include <QTimer>
#include <map>
#include <memory>

#include "app/sound_choice.h"

namespace tarnwic::app {

// onReady is called on the window's thread.
class QtLoopHost final : public SoundLoopHost {
  public:
    QtLoopHost();
    void Watch(std::span<const pollfd> fds, int timeoutMs) override;

  private:
    struct Notifiers {
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
    };
    // Enables the notifier of the type, made on first use, or disables it.
    void Want(std::unique_ptr<QSocketNotifier>& notifier, int fd, QSocketNotifier::Type type,
              bool wanted);
    void Ready();

    std::map<int, Notifiers> notifiers_;
    QTimer timer_;
};

}  // namespace tarnwic::app
