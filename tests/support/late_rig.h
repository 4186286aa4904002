#pragma once
// Rigs that answer late or never, in front of or instead of a rigctld.
//  - LateRig: a proxy before the dummy rig's rigctld that passes every
//    line on at once but holds the rig's answer to a key ("T ... 1") or a
//    release ("T ... 0") for a delay of its own: the rig has acted, its
//    answer comes late.
//  - SilentRig: takes connections and never answers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/rigctld.h"

namespace morvane::testing {

inline int ListenOnLoopback(int port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 16) != 0) {
    close(s);
    return -1;
  }
  return s;
}

inline int ConnectToLoopback(int port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// Listens and never accepts: connections complete in the kernel's queue,
// and nothing is ever answered.
class SilentRig {
 public:
  SilentRig() : port_(Rigctld::FreePort()), socket_(ListenOnLoopback(port_)) {}
  ~SilentRig() {
    if (socket_ >= 0) close(socket_);
  }
  SilentRig(const SilentRig&) = delete;
  SilentRig& operator=(const SilentRig&) = delete;
  bool listening() const { return socket_ >= 0; }
  int port() const { return port_; }
  std::string address() const { return "rigctld:127.0.0.1:" + std::to_string(port_); }

 private:
  int port_;
  int socket_;
};

class LateRig {
 public:
  LateRig(std::chrono::milliseconds key_delay, std::chrono::milliseconds release_delay)
      : key_delay_(key_delay), release_delay_(release_delay), port_(Rigctld::FreePort()) {}
  ~LateRig() { Stop(); }
  LateRig(const LateRig&) = delete;
  LateRig& operator=(const LateRig&) = delete;

  // Starts the rigctld behind and the proxy; false if either fails.
  bool Start() {
    if (!rig_.Start()) return false;
    listener_ = ListenOnLoopback(port_);
    if (listener_ < 0) return false;
    accepting_ = std::thread([this] { Accept(); });
    return true;
  }

  void Stop() {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      stopping_ = true;
      wake_.notify_all();
    }
    if (listener_ >= 0) shutdown(listener_, SHUT_RDWR);
    if (accepting_.joinable()) accepting_.join();
    {
      std::lock_guard lock(mutex_);
      for (int fd : sockets_) shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
    for (int fd : sockets_) close(fd);
    sockets_.clear();
  }

  std::string address() const { return "rigctld:127.0.0.1:" + std::to_string(port_); }
  // The rig behind, read without the proxy.
  const Rigctld& rig() const { return rig_; }

  // Waits until no held answer is left to pass on (up to `limit`).
  bool WaitUntilPassedOn(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, limit, [&] { return held_ == 0; });
  }
  int commands_held() {
    std::lock_guard lock(mutex_);
    return held_;
  }

 private:
  void Accept() {
    for (;;) {
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      const int server = ConnectToLoopback(rig_.port());
      std::lock_guard lock(mutex_);
      sockets_.push_back(client);
      if (server < 0 || stopping_) {
        shutdown(client, SHUT_RDWR);
        continue;
      }
      sockets_.push_back(server);
      auto hold_ms = std::make_shared<std::atomic<int>>(0);
      threads_.emplace_back([this, client, server, hold_ms] { Forward(client, server, hold_ms); });
      threads_.emplace_back([this, client, server, hold_ms] { Back(server, client, hold_ms); });
    }
  }

  // Client to rig, line by line, at once; a PTT command marks the answer
  // that follows to be held.
  void Forward(int client, int server, const std::shared_ptr<std::atomic<int>>& hold_ms) {
    std::string pending;
    char buf[512];
    for (;;) {
      const ssize_t n = read(client, buf, sizeof buf);
      if (n <= 0) break;
      pending.append(buf, static_cast<size_t>(n));
      for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
        const std::string line = pending.substr(0, end + 1);
        pending.erase(0, end + 1);
        if (line[0] == 'T' || line.rfind("\\set_ptt", 0) == 0) {
          const auto last = line.find_last_not_of(" \r\n");
          const bool key = last != std::string::npos && line[last] != '0';
          hold_ms->store(static_cast<int>((key ? key_delay_ : release_delay_).count()));
        }
        if (send(server, line.data(), line.size(), MSG_NOSIGNAL) < 0) return;
      }
    }
    shutdown(server, SHUT_WR);
  }

  // Rig to client; a held answer waits its delay, and is passed on even
  // when the client has gone.
  void Back(int server, int client, const std::shared_ptr<std::atomic<int>>& hold_ms) {
    char buf[4096];
    for (ssize_t n; (n = read(server, buf, sizeof buf)) > 0;) {
      if (const int ms = hold_ms->exchange(0); ms > 0 && !Hold(std::chrono::milliseconds(ms))) break;
      if (send(client, buf, static_cast<size_t>(n), MSG_NOSIGNAL) < 0) break;
    }
    shutdown(client, SHUT_WR);
  }

  // False when stopping.
  bool Hold(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex_);
    ++held_;
    const bool stopped = wake_.wait_for(lock, delay, [&] { return stopping_; });
    --held_;
    wake_.notify_all();
    return !stopped;
  }

  std::chrono::milliseconds key_delay_, release_delay_;
  int port_;
  Rigctld rig_;
  int listener_ = -1;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  int held_ = 0;
  std::vector<int> sockets_;
  std::vector<std::thread> threads_;
  std::thread accepting_;
};

}  // namespace morvane::testing
