#pragma once
// A private PulseAudio server for a test (tests/audio/private_pulse.sh), which
// the test may kill and start again on the same socket, and whose devices it
// may unload and load again with pactl.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace morvane::testing {

class PrivatePulse {
 public:
  // `script` is private_pulse.sh; the server's files go in `dir`.
  PrivatePulse(std::string script, std::string dir) : script_(std::move(script)), dir_(std::move(dir)) {}
  ~PrivatePulse() { Kill(SIGTERM); }
  PrivatePulse(const PrivatePulse&) = delete;
  PrivatePulse& operator=(const PrivatePulse&) = delete;

  // Starts the server and waits until it answers and its null sink has
  // settled; false (with `log()` saying why) when it does not. With
  // `devices_after_s`, it answers at once and has its devices only that
  // many seconds later, as a server still starting up.
  bool Start(int devices_after_s = 0) {
    const std::string command = "bash -c 'source \"$0\" && start_private_pulse \"$1\" $2 >\"$1/start.log\" "
                                "2>&1 && echo $PULSE_PID >\"$1/pid\"' " +
                                script_ + " " + dir_ + " " +
                                (devices_after_s > 0 ? std::to_string(devices_after_s) : "");
    if (std::system(command.c_str()) != 0) return false;
    std::ifstream in(dir_ + "/pid");
    in >> pid_;
    return pid_ > 0;
  }

  // The server gone as if it crashed (SIGKILL) or was stopped; returns once
  // the process has ended.
  void Kill(int signal = SIGKILL) {
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    for (int i = 0; i < 300 && ::kill(pid_, 0) == 0 && !Zombie(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pid_ = -1;
  }

  // A shell command with the server's environment; its exit code.
  int Run(const std::string& command) const { return std::system((Environment() + command).c_str()); }

  // What a client needs to reach the server.
  std::string home() const { return dir_ + "/home"; }
  std::string runtime_dir() const { return dir_ + "/run"; }
  std::string server() const { return "unix:" + dir_ + "/run/pulse/native"; }
  std::string Environment() const {
    return "HOME='" + home() + "' XDG_RUNTIME_DIR='" + runtime_dir() + "' PULSE_SERVER='" +
           server() + "' ";
  }
  // Points this process at the server.
  void Use() const {
    setenv("HOME", home().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime_dir().c_str(), 1);
    setenv("PULSE_SERVER", server().c_str(), 1);
  }

  std::string log() const {
    std::ifstream in(dir_ + "/start.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  bool Zombie() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string pid, name, state;
    stat >> pid >> name >> state;
    return state == "Z";
  }

  std::string script_, dir_;
  int pid_ = -1;
};

}  // namespace morvane::testing
