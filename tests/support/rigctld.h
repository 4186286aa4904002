#pragma once
// Hamlib's dummy rig served by a rigctld of the test's own, on a free port
// of the loopback address, keyed by CAT ("-P RIG": the dummy has no PTT
// otherwise). What it says of its PTT is read back through rigctl.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace morvane::testing {

class Rigctld {
 public:
  Rigctld() : port_(FreePort()) {}
  ~Rigctld() { Kill(); }
  Rigctld(const Rigctld&) = delete;
  Rigctld& operator=(const Rigctld&) = delete;

  // Starts it and waits until it answers a command, not only a connect:
  // a rigctld that took the connection may still drop the first client.
  // False if it never answers.
  bool Start() {
    pid_ = fork();
    if (pid_ == 0) {
      // Dies with the test, and holds none of its output: a test that
      // crashes must not leave a rigctld keeping ctest's pipe open.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      const std::string port = std::to_string(port_);
      execlp("rigctld", "rigctld", "-m", "1", "-P", "RIG", "-T", "127.0.0.1", "-t", port.c_str(),
             static_cast<char*>(nullptr));
      _exit(126);
    }
    for (int i = 0; i < 100; ++i) {
      if (Connects() && Ptt() == "0") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    kill(pid_, SIGCONT);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // A rig that stops answering: the connection stays, nothing replies.
  void Pause() { kill(pid_, SIGSTOP); }
  void Resume() { kill(pid_, SIGCONT); }
  int port() const { return port_; }
  std::string address() const { return "rigctld:127.0.0.1:" + std::to_string(port_); }

  // What `rigctl -m 2 -r 127.0.0.1:PORT t` prints: "1" keyed, "0" not.
  std::string Ptt() const {
    std::string out;
    const std::string command =
        "rigctl -m 2 -r 127.0.0.1:" + std::to_string(port_) + " t 2>/dev/null";
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buf[64];
      while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
      pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }

  // Polls Ptt until it says `want` (up to `limit`).
  bool WaitForPtt(const std::string& want, std::chrono::milliseconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (Ptt() == want) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // A port on the loopback address nobody listens on just now.
  static int FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t length = sizeof a;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0)
      port = ntohs(a.sin_port);
    close(s);
    return port;
  }

 private:
  bool Connects() const {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port_));
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
  }

  int port_;
  pid_t pid_ = -1;
};

}  // namespace morvane::testing
