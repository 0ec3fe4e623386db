// Test-only LD_PRELOAD library: gives one pseudo-terminal the modem lines a
// real serial port has. Ioctls on the file whose path is in
// TARNWIC_MODEM_DEVICE are written, one line each, to the file named by
// TARNWIC_MODEM_LOG (with the time of each when TARNWIC_MODEM_LOG_TIMES is
// set); the modem-line requests are answered from a simulated
// line state (DTR and RTS start asserted), everything else goes to the real
// ioctl. Any other file is left entirely alone.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

int g_lines = TIOCM_DTR | TIOCM_RTS | TIOCM_CTS | TIOCM_DSR;

using IoctlFn = int (*)(int, unsigned long, ...);

IoctlFn RealIoctl() {
    static IoctlFn real = reinterpret_cast<IoctlFn>(dlsym(RTLD_NEXT, "ioctl"));
    return real;
}

bool IsEmulated(int fd) {
    const char* device = std::getenv("TARNWIC_MODEM_DEVICE");
    if (device == nullptr) return false;
    char link[64];
    char target[256];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return false;
    target[n] = 0;
    return std::strcmp(target, device) == 0;
}

void Log(const char* what, int bits, bool withBits) {
    const char* path = std::getenv("TARNWIC_MODEM_LOG");
    if (path == nullptr) return;
    FILE* f = std::fopen(path, "a");
    if (f == nullptr) return;
    if (withBits) {
        std::fprintf(f, "%s%s%s", what, (bits & TIOCM_DTR) ? " DTR" : "",
                     (bits & TIOCM_RTS) ? " RTS" : "");
    } else {
        std::fprintf(f, "%s", what);
    }
    // With TARNWIC_MODEM_LOG_TIMES set, each line ends in the UTC time of
    // the call, for benchmarks of when the lines moved.
    if (std::getenv("TARNWIC_MODEM_LOG_TIMES") != nullptr) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        std::fprintf(f, " @%lld.%09ld", static_cast<long long>(now.tv_sec), now.tv_nsec);
    }
    std::fprintf(f, "\n");
    std::fclose(f);
}

}  // namespace

extern "C" {

// Lets a test see that the library is loaded, and the line state.
int tarnwic_modem_lines() {
    return g_lines;
}

// Puts the simulated lines in a known state, as another program might have
// left them.
void tarnwic_set_modem_lines(int lines) {
    g_lines = lines;
}

int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (!IsEmulated(fd)) return RealIoctl()(fd, request, arg);
    int* bits = static_cast<int*>(arg);
    switch (request) {
        case TIOCMGET:
            Log("TIOCMGET", 0, false);
            *bits = g_lines;
            return 0;
        case TIOCMSET:
            Log("TIOCMSET", *bits, true);
            g_lines = *bits;
            return 0;
        case TIOCMBIS:
            Log("TIOCMBIS", *bits, true);
            g_lines |= *bits;
            return 0;
        case TIOCMBIC:
            Log("TIOCMBIC", *bits, true);
            g_lines &= ~*bits;
            return 0;
        case TIOCEXCL:
            Log("TIOCEXCL", 0, false);
            break;
        default: {
            char other[32];
            std::snprintf(other, sizeof other, "ioctl 0x%lx", request);
            Log(other, 0, false);
        }
    }
    return RealIoctl()(fd, request, arg);
}

}  // extern "C"
