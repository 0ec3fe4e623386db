/*
 * Turns the descriptors and due time given to Watch() into Qt socket notifiers and one timer,
 * which all end in Ready() and so in onReady. Each call replaces the watch set by the one before.
 */
#include "app/qt_loop_host.h"

#include <poll.h>

#include <algorithm>

namespace tarnwic::app {

QtLoopHost::QtLoopHost() {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Ready(); });
}

void QtLoopHost::Ready() {
    if (onReady) onReady();
}

void QtLoopHost::Want(std::unique_ptr<QSocketNotifier>& notifier, int fd,
                      QSocketNotifier::Type type, bool wanted) {
    if (notifier == nullptr) {
        if (!wanted) return;
        notifier = std::make_unique<QSocketNotifier>(fd, type);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, [this] { Ready(); });
    }
    // A new notifier starts enabled; one already in the wanted state is left alone.
    if (notifier->isEnabled() != wanted) notifier->setEnabled(wanted);
}

void QtLoopHost::Watch(std::span<const pollfd> fds, int timeoutMs) {
    for (auto it = notifiers_.begin(); it != notifiers_.end();) {
        const bool kept = std::any_of(fds.begin(), fds.end(),
                                      [&](const pollfd& fd) { return fd.fd == it->first; });
        // Erasing the entry destroys both of the descriptor's notifiers.
        it = kept ? std::next(it) : notifiers_.erase(it);
    }
    for (const pollfd& fd : fds) {
        Notifiers& n = notifiers_[fd.fd];
        Want(n.read, fd.fd, QSocketNotifier::Read, (fd.events & POLLIN) != 0);
        Want(n.write, fd.fd, QSocketNotifier::Write, (fd.events & POLLOUT) != 0);
    }
    // Negative means no due time; 0 fires on the next pass of the event loop.
    if (timeoutMs < 0) {
        timer_.stop();
    } else {
        timer_.start(timeoutMs);
    }
}

}  // namespace tarnwic::app
