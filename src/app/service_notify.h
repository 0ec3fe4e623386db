// What the listener tells systemd when it runs as a service of Type=notify:
// ready once it receives, alive (the watchdog) from its receive loop, and
// stopping at the end. Nothing when it was not started so (no NOTIFY_SOCKET)
// or built without libsystemd.
#pragma once

#include <cstdint>

namespace tarnwic::app {

class ServiceNotify {
  public:
    ServiceNotify();
    void Ready();
    // From the receive loop at each turn; passed on at most every half of
    // the watchdog's interval, so a hung loop is restarted.
    void Alive(int64_t steadyMs);
    void Stopping();

  private:
    int64_t everyMs_ = 0;  // 0: no watchdog asked for
    int64_t nextMs_ = 0;
};

}  // namespace tarnwic::app
