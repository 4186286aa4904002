#pragma once
// Debian's mosquitto with a configuration of the test's own, on a free port
// of the loopback address, in a folder of its own: anonymous, or with a
// password file (mosquitto_passwd), and with a TLS listener whose CA and
// server certificate the test makes with openssl. What the broker carries is
// read back through mosquitto_sub.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/rigctld.h"   // FreePort
#include "support/temp_dir.h"

namespace morvane::testing {

struct MqttMessage {
  std::string topic;
  std::vector<uint8_t> payload;
  bool retained = false;
  std::string Text() const { return {payload.begin(), payload.end()}; }
};

namespace mosquitto_detail {

// A tool run with /dev/null for its input and output, died with the test.
inline pid_t Spawn(const std::vector<std::string>& argv, const std::string& out = "/dev/null") {
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int null = open("/dev/null", O_RDWR);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(null, STDIN_FILENO);
    dup2(o >= 0 ? o : null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(126);
  }
  return pid;
}

inline int Run(const std::vector<std::string>& argv) {
  const pid_t pid = Spawn(argv);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `signal` sent and the process reaped; killed when it has not ended
// within 2 s (mosquitto_sub, between its reconnections, may not hear
// SIGTERM).
inline void End(pid_t pid, int signal) {
  kill(pid, signal);
  for (int waited = 0; waited < 2000; waited += 10) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

inline int FromHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// mosquitto_sub -F '%r %t %x': "1 morvane/N0CALL/picture 89504e47...".
inline std::vector<MqttMessage> ParseLines(const std::string& text) {
  std::vector<MqttMessage> messages;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const size_t a = line.find(' ');
    if (a == std::string::npos) continue;
    const size_t b = line.find(' ', a + 1);
    MqttMessage m;
    m.retained = line.substr(0, a) == "1";
    m.topic = line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    if (b != std::string::npos)
      for (size_t i = b + 1; i + 1 < line.size(); i += 2)
        m.payload.push_back(static_cast<uint8_t>(FromHex(line[i]) * 16 + FromHex(line[i + 1])));
    messages.push_back(std::move(m));
  }
  return messages;
}

}  // namespace mosquitto_detail

struct MosquittoConfig {
  std::string user = {};      // with a password: anonymous clients refused
  std::string password = {};
  bool tls = false;      // a second listener with TLS
  // The broker's state kept on disk after every change, so that a
  // broker killed and started again still holds the sessions.
  bool persistence = false;
};


class Mosquitto {
 public:
  explicit Mosquitto(MosquittoConfig config = {})
      : config_(std::move(config)), port_(Rigctld::FreePort()),
        tls_port_(config_.tls ? Rigctld::FreePort() : 0) {}
  ~Mosquitto() { Kill(); }
  Mosquitto(const Mosquitto&) = delete;
  Mosquitto& operator=(const Mosquitto&) = delete;

  // Writes the configuration (and the certificates and the password file the
  // first time), starts it and waits until it takes connections.
  bool Start() {
    if (!written_ && !Write()) return false;
    pid_ = mosquitto_detail::Spawn({"mosquitto", "-c", dir_ / "mosquitto.conf"});
    for (int i = 0; i < 200; ++i) {
      if (Answers()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
  void Kill() { End(SIGKILL); }
  void Stop() { End(SIGTERM); }
  bool Restart() {
    Kill();
    return Start();
  }

  int port() const { return port_; }
  int tls_port() const { return tls_port_; }
  std::string url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }
  std::string tls_url() const { return "mqtts://127.0.0.1:" + std::to_string(tls_port_); }
  std::string ca_file() const { return dir_ / "ca.crt"; }
  const TempDir& dir() const { return dir_; }

  // The arguments that connect mosquitto_sub to the plain listener.
  std::vector<std::string> SubArgs() const {
    std::vector<std::string> a = {"mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(port_)};
    if (!config_.user.empty()) a.insert(a.end(), {"-u", config_.user, "-P", config_.password});
    return a;
  }

  // Up to `count` messages on `topic` (a pattern), waiting at most `seconds`:
  // the retained ones at once.
  std::vector<MqttMessage> Read(const std::string& topic, int count, int seconds) const {
    auto args = SubArgs();
    args.insert(args.end(), {"-t", topic, "-C", std::to_string(count), "-W", std::to_string(seconds),
                             "-F", "%r %t %x"});
    const std::string out = dir_ / ("read" + std::to_string(reads_++) + ".txt");
    const pid_t pid = mosquitto_detail::Spawn(args, out);
    waitpid(pid, nullptr, 0);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    return mosquitto_detail::ParseLines(text.str());
  }

 private:
  bool Write() {
    std::ofstream conf(dir_ / "mosquitto.conf");
    conf << "user root\n"  // a broker started as root keeps reading the test's folder
         << "log_dest file " << (dir_ / "mosquitto.log") << "\n"
         << "listener " << port_ << " 127.0.0.1\n";
    if (config_.user.empty()) {
      conf << "allow_anonymous true\n";
    } else {
      if (mosquitto_detail::Run({"mosquitto_passwd", "-b", "-c", dir_ / "passwd", config_.user,
                                 config_.password}) != 0)
        return false;
      conf << "allow_anonymous false\npassword_file " << (dir_ / "passwd") << "\n";
    }
    if (config_.persistence) {
      conf << "persistence true\npersistence_location " << dir_.path.string()
           << "/\nautosave_interval 1\nautosave_on_changes true\n";
    }
    if (config_.tls) {
      if (!MakeCertificates()) return false;
      conf << "listener " << tls_port_ << " 127.0.0.1\n"
           << "cafile " << (dir_ / "ca.crt") << "\n"
           << "certfile " << (dir_ / "server.crt") << "\n"
           << "keyfile " << (dir_ / "server.key") << "\n";
    }
    conf.close();
    written_ = conf.good() || true;
    return true;
  }

  bool MakeCertificates() {
    using mosquitto_detail::Run;
    const auto key = [](std::vector<std::string> a) {
      a.insert(a.end(), {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"});
      return a;
    };
    if (Run(key({"openssl", "req", "-x509", "-days", "2", "-subj", "/CN=Morvane test CA",
                 "-keyout", dir_ / "ca.key", "-out", dir_ / "ca.crt"})) != 0)
      return false;
    if (Run(key({"openssl", "req", "-subj", "/CN=127.0.0.1", "-keyout", dir_ / "server.key",
                 "-out", dir_ / "server.csr"})) != 0)
      return false;
    std::ofstream(dir_ / "san.ext") << "subjectAltName=IP:127.0.0.1\n";
    return Run({"openssl", "x509", "-req", "-days", "2", "-in", dir_ / "server.csr", "-CA",
                dir_ / "ca.crt", "-CAkey", dir_ / "ca.key", "-CAcreateserial", "-extfile",
                dir_ / "san.ext", "-out", dir_ / "server.crt"}) == 0;
  }

  // Connects and hears the broker's CONNACK through mosquitto_pub.
  bool Answers() const {
    auto args = SubArgs();
    args[0] = "mosquitto_pub";
    args.insert(args.end(), {"-t", "morvane-test/ping", "-m", "", "-q", "1"});
    return mosquitto_detail::Run(args) == 0;
  }

  void End(int signal) {
    if (pid_ <= 0) return;
    mosquitto_detail::End(pid_, signal);
    pid_ = -1;
  }

  MosquittoConfig config_;
  TempDir dir_;
  int port_;
  int tls_port_;
  pid_t pid_ = -1;
  bool written_ = false;
  mutable int reads_ = 0;
};

// mosquitto_sub running through the test (and across a broker's restart:
// it reconnects by itself), its messages read back from its output.
class MqttSubscriber {
 public:
  // `session`: a persistent session with that client id, QoS 1, so that
  // messages while it reconnects are kept for it by the broker.
  MqttSubscriber(const Mosquitto& broker, const std::string& topic, const std::string& session = "")
      : out_(broker.dir() / ("sub-" + std::to_string(Rigctld::FreePort()) + ".txt")) {
    auto args = broker.SubArgs();
    args.insert(args.end(), {"-t", topic, "-q", "1", "-F", "%r %t %x"});
    if (!session.empty()) args.insert(args.end(), {"-c", "-i", session});
    pid_ = mosquitto_detail::Spawn(args, out_);
  }
  ~MqttSubscriber() { Stop(); }
  void Stop() {
    if (pid_ <= 0) return;
    mosquitto_detail::End(pid_, SIGTERM);
    pid_ = -1;
  }
  std::vector<MqttMessage> Messages() const {
    std::ifstream in(out_);
    std::stringstream text;
    text << in.rdbuf();
    return mosquitto_detail::ParseLines(text.str());
  }
  // Polls until `enough(messages)` or `limit` passed; the messages then.
  template <typename Enough>
  std::vector<MqttMessage> WaitFor(Enough enough, std::chrono::milliseconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    auto messages = Messages();
    while (!enough(messages) && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      messages = Messages();
    }
    return messages;
  }

 private:
  std::string out_;
  pid_t pid_ = -1;
};

}  // namespace morvane::testing
