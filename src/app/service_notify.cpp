/*
 * Passes the program's state to the service manager; built without systemd, everyMs_ stays 0 and
 * the calls do nothing.
 */
#include "app/service_notify.h"

#ifdef TARNWIC_HAVE_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

namespace tarnwic::app {

ServiceNotify::ServiceNotify() {
#ifdef TARNWIC_HAVE_SYSTEMD
    uint64_t usec = 0;
    // Microseconds over 2000 are half the interval in milliseconds: 30,000,000 gives 15,000.
    if (sd_watchdog_enabled(0, &usec) > 0) everyMs_ = static_cast<int64_t>(usec / 2000);
#endif
}

void ServiceNotify::Ready() {
#ifdef TARNWIC_HAVE_SYSTEMD
    sd_notify(0, "READY=1");
#endif
}

void ServiceNotify::Alive(int64_t steadyMs) {
    // nextMs_ starts at 0, so the first turn already reports.
    if (everyMs_ <= 0 || steadyMs < nextMs_) return;
    nextMs_ = steadyMs + everyMs_;
#ifdef TARNWIC_HAVE_SYSTEMD
    sd_notify(0, "WATCHDOG=1");
#endif
}

void ServiceNotify::Stopping() {
#ifdef TARNWIC_HAVE_SYSTEMD
    sd_notify(0, "STOPPING=1");
#endif
}

}  // namespace tarnwic::app
