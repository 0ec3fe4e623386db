// A helper program (a recorder, a player) run through the shell beside a
// test or benchmark, and stopped by its process id when done with.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace tarnwic::testing {

class ShellChild {
  public:
    explicit ShellChild(const std::string& command) {
        pid_ = fork();
        if (pid_ == 0) {
            execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), nullptr);
            _exit(127);
        }
    }
    ShellChild(const ShellChild&) = delete;
    ShellChild& operator=(const ShellChild&) = delete;
    ~ShellChild() { Stop(); }
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // Waits for it to end by itself.
    void Wait() {
        if (pid_ > 0) waitpid(pid_, &status_, 0);
        pid_ = -1;
    }
    // Whether it has ended by itself, without waiting.
    bool Ended() {
        if (pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == pid_) pid_ = -1;
        return pid_ <= 0;
    }
    // Its exit status once it has ended by itself (Wait or Ended), else -1.
    int ExitStatus() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }

  private:
    pid_t pid_ = -1;
    int status_ = -1;
};

}  // namespace tarnwic::testing
