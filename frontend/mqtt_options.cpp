/*
 * Checks what the user gave for publishing over MQTT and turns it into the client's options.
 * MqttBrokerOptions is the path through it: the URL is parsed first, because its scheme decides
 * whether a CA file is allowed, then the credentials file is read. Nothing connects to the broker
 * here; whatever cannot be used ends in a UsageError. The call sign goes its own way, through
 * CheckTopicCallsign and MqttTopicPrefix.
 */
#include "frontend/mqtt_options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "frontend/errors.h"

namespace morvane::frontend {

namespace {

// It never returns, so the code after a failed check in ParseMqttUrl can rely on the check having
// held.
[[noreturn]] void BadUrl(const std::string& text, const std::string& why) {
  throw UsageError("--mqtt: '" + text + "' is not a broker URL: " + why);
}

constexpr size_t kMaxCredentialsBytes = 4096;

}  // namespace

std::string MqttUrl::Text() const {
  const bool v6 = host.find(':') != std::string::npos;
  return std::string(tls ? "mqtts://" : "mqtt://") + (v6 ? "[" + host + "]" : host) + ":" +
         std::to_string(port);
}

MqttUrl ParseMqttUrl(const std::string& text) {
  MqttUrl url;
  std::string_view rest(text);
  if (rest.starts_with("mqtt://")) {
    rest.remove_prefix(7);
  } else if (rest.starts_with("mqtts://")) {
    rest.remove_prefix(8);
    url.tls = true;
    url.port = 8883;
  } else {
    BadUrl(text, "it starts with neither mqtt:// nor mqtts://");
  }
  if (const size_t at = rest.find('@'); at != std::string_view::npos) {
    // Said back without what came before the '@': it may be a password.
    const std::string shown = text.substr(0, text.size() - rest.size()) + "..." +
                              std::string(rest.substr(at));
    BadUrl(shown, "a user name and password go in --mqtt-credentials FILE, not in the URL");
  }
  std::string_view port;
  if (rest.starts_with("[")) {
    // For "[::1]:8883" close is 4, so the host is the 3 characters from index 1, and dropping
    // close + 1 = 5 characters leaves ":8883".
    const size_t close = rest.find(']');
    if (close == std::string_view::npos) BadUrl(text, "the IPv6 address has no closing ']'");
    url.host = std::string(rest.substr(1, close - 1));
    if (url.host.empty()) BadUrl(text, "the IPv6 address is empty");
    for (char c : url.host)
      if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'))
        BadUrl(text, "the IPv6 address has a '" + std::string(1, c) + "'");
    rest.remove_prefix(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') BadUrl(text, "only a :PORT may follow the address");
      port = rest.substr(1);
      if (port.empty()) BadUrl(text, "the port is empty");
    }
  } else {
    // With no colon, substr(0, npos) takes the whole rest as the host. An IPv6 address without
    // brackets fails: "fe80::1" splits into host "fe80" and port ":1", which is not a number.
    const size_t colon = rest.find(':');
    url.host = std::string(rest.substr(0, colon));
    if (colon != std::string_view::npos) {
      port = rest.substr(colon + 1);
      if (port.empty()) BadUrl(text, "the port is empty");
    }
    if (url.host.empty()) BadUrl(text, "the host is empty");
    for (char c : url.host) {
      const auto u = static_cast<unsigned char>(c);
      if (!(std::isalnum(u) || c == '-' || c == '.' || c == '_'))
        BadUrl(text, c == '/' ? "a path is not part of a broker URL"
                              : "the host has a '" + std::string(1, c) + "'");
    }
  }
  // An empty port here means none was written, as "host:" was refused above; url.port then keeps
  // the scheme's default.
  if (!port.empty()) {
    // Five digits at most keep value at 99999 or less, so the int cannot overflow before the range
    // check, which still has to refuse 65536.
    if (port.size() > 5) BadUrl(text, "the port is not 1 to 65535");
    int value = 0;
    for (char c : port) {
      if (c < '0' || c > '9')
        BadUrl(text, c == '/' ? "a path is not part of a broker URL"
                              : "the port '" + std::string(port) + "' is not a number");
      value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) BadUrl(text, "the port is not 1 to 65535");
    url.port = value;
  }
  return url;
}

MqttCredentials ReadMqttCredentials(const std::string& path) {
  const std::string head = "--mqtt-credentials: " + path + ": ";
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the file type can only be
  // checked afterwards.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw UsageError(head + std::strerror(errno));
  // fstat looks at the descriptor already open, so the checks apply to the very file that is read,
  // even if the path is replaced meanwhile.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw UsageError(head + "not a regular file");
  }
  // Any permission bit for group or others is refused, not just reading: 0600 and 0400 pass, 0640
  // and 0610 do not.
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    ::close(fd);
    throw UsageError(head +
                     "readable by others than its owner; a password file must be private "
                     "(chmod 600)");
  }
  // The limit comes before the size is used to allocate the buffer; 4096 bytes pass, 4097 do not.
  if (st.st_size > static_cast<off_t>(kMaxCredentialsBytes)) {
    ::close(fd);
    throw UsageError(head + "too long for one line USER:PASSWORD");
  }
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  // A read may bring fewer bytes than asked for, so it goes on until the size is reached, and an
  // interrupted read is repeated. If the file has shrunk, the resize below drops the zero bytes
  // that were never filled.
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  // The order matters for a CR LF ending: the newline goes first, which lets the '\r' be found at
  // the end. Only one line ending is removed, so an extra blank line still counts as a second
  // line.
  if (bytes.ends_with("\n")) bytes.pop_back();
  if (bytes.ends_with("\r")) bytes.pop_back();
  if (bytes.empty()) throw UsageError(head + "empty; it holds one line USER:PASSWORD");
  if (bytes.find('\n') != std::string::npos)
    throw UsageError(head + "more than one line; it holds one line USER:PASSWORD");
  // The first colon splits, so a password may contain colons but a user name may not: "a:b:c" is
  // user "a" with password "b:c".
  const size_t colon = bytes.find(':');
  if (colon == std::string::npos)
    throw UsageError(head + "no ':' between the user name and the password (USER:PASSWORD)");
  MqttCredentials c{bytes.substr(0, colon), bytes.substr(colon + 1)};
  if (c.user.empty()) throw UsageError(head + "the user name before ':' is empty");
  if (c.password.empty()) throw UsageError(head + "the password after ':' is empty");
  // The line ending is gone by now, so a tab, a NUL or a '\r' left inside is an error. The cast
  // keeps bytes from 0x80 up, as in UTF-8, from counting as negative and so below 0x20.
  for (char ch : bytes)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f)
      throw UsageError(head + "a control character in the line USER:PASSWORD");
  return c;
}

// In MQTT '/' separates topic levels and '+' and '#' are wildcards, so any of them would break the
// single level the call sign fills. MqttTopicPrefix does not check its argument; call this first.
void CheckTopicCallsign(const std::string& callsign) {
  if (callsign.empty())
    throw UsageError("--mqtt: publishing needs the station's call sign (--callsign CALL)");
  for (char c : callsign) {
    const auto u = static_cast<unsigned char>(c);
    std::string why;
    if (c == '/' || c == '+' || c == '#') why = std::string("a '") + c + "'";
    else if (c == ' ') why = "a space";
    else if (u < 0x20 || u == 0x7f) why = "a control character";
    if (!why.empty())
      throw UsageError("--mqtt: the call sign '" + callsign + "' has " + why +
                       ", which a topic level under morvane/ cannot hold");
  }
}

platform::MqttOptions MqttBrokerOptions(const std::string& url, const std::string& cafile,
                                        const std::string& credentials) {
  const MqttUrl u = ParseMqttUrl(url);
  platform::MqttOptions o;
  o.host = u.host;
  o.port = u.port;
  o.tls = u.tls;
  if (!cafile.empty()) {
    if (!u.tls) throw UsageError("--mqtt-cafile: " + cafile + " is for an mqtts:// broker, not " + u.Text());
    if (::access(cafile.c_str(), R_OK) != 0)
      throw UsageError("--mqtt-cafile: " + cafile + ": " + std::strerror(errno));
    o.cafile = cafile;
  }
  if (!credentials.empty()) {
    const MqttCredentials c = ReadMqttCredentials(credentials);
    o.user = c.user;
    o.password = c.password;
  }
  return o;
}

std::string MqttTopicPrefix(const std::string& callsign) { return "morvane/" + callsign + "/"; }

}  // namespace morvane::frontend
