// Runs the sound server's loop inside the window's own event loop: a socket
// notifier for each descriptor and direction the loop watches, and one timer
// for its next due time. The sound buffers then wake the window's thread
// alone, not a second thread that wakes it in turn.
#pragma once

#include <QSocketNotifier>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>

#include "adapters/pulse/sound_system.h"

namespace tarnwic::app {

class QtLoopHost final : public pulse::LoopHost {
  public:
    QtLoopHost();
    // Called on the window's thread whenever something watched is ready or
    // the time has come: the sound system's Dispatch.
    std::function<void()> onReady;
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
