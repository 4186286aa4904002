#pragma once
// What the tests that drive the real program under an X server of their
// own share: the server (Xvfb), programs started beside it, shell commands
// and keys (xdotool).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace morvane::testing {

// The output of a shell command, trailing newlines removed.
inline std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
    pclose(pipe);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Starts `args` with `env` added, its output in `out_path`, in `cwd`.
inline pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::string& out_path, const std::string& cwd = "") {
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    dup2(out, 1);
    dup2(out, 2);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(125);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(126);
  }
  return pid;
}

// Exit code, 1000 + signal, or -1 after `limit` (then killed).
inline int WaitFor(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

// Keys to the focused window, one after another; false if xdotool failed.
inline bool Keys(const std::string& keys) {
  const bool sent = std::system(("xdotool key --delay 120 " + keys).c_str()) == 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return sent;
}

// An X server of the test's own on a display number of its own (other X
// servers may share the machine). It says on a pipe when it is ready, and
// xdpyinfo must reach it. It does not reset when its last client goes: a
// program connecting during the reset could not open the display.
class Xvfb {
 public:
  explicit Xvfb(std::string screen) : screen_(std::move(screen)) {}
  ~Xvfb() { Stop(); }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // Starts it unless it answers already; sets DISPLAY. `salt` varies the
  // display numbers tried between test programs.
  bool Ensure(int salt) {
    if (!display_.empty() && Answers(display_)) return true;
    Stop();
    for (int attempt = 0; attempt < 5 && display_.empty(); ++attempt) {
      const int number = 100 + static_cast<int>((getpid() * salt + attempt * 131) % 800);
      int fds[2];
      if (pipe(fds) != 0) return false;
      pid_ = fork();
      if (pid_ == 0) {
        close(fds[0]);
        const std::string display = ":" + std::to_string(number), fd = std::to_string(fds[1]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-screen", "0",
               screen_.c_str(), "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(126);
      }
      close(fds[1]);
      char said[16] = {};
      const ssize_t n = read(fds[0], said, sizeof said - 1);
      close(fds[0]);
      const std::string display = ":" + std::to_string(number);
      if (n > 0 && Answers(display))
        display_ = display;
      else
        Stop();
    }
    if (display_.empty()) return false;
    setenv("DISPLAY", display_.c_str(), 1);
    return true;
  }
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    display_.clear();
  }

 private:
  static bool Answers(const std::string& display) {
    return std::system(("xdpyinfo -display " + display + " >/dev/null 2>&1").c_str()) == 0;
  }

  std::string screen_;
  std::string display_;
  pid_t pid_ = -1;
};

}  // namespace morvane::testing
