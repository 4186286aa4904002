// What publishing takes from the command line, as one table each: broker
// URLs, credentials files, call signs. Every refusal names the text or the
// file and why, and never shows a password.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "frontend/errors.h"
#include "frontend/mqtt_options.h"
#include "support/temp_dir.h"

namespace morvane::frontend {
namespace {

TEST(MqttOptions, BrokerUrls) {
  struct Case {
    std::string text;
    std::string host;  // empty: refused
    int port;
    bool tls;
    std::string why;  // a word of the refusal
  } cases[] = {
      {"mqtt://broker.example.org", "broker.example.org", 1883, false, ""},
      {"mqtts://broker.example.org", "broker.example.org", 8883, true, ""},
      {"mqtt://127.0.0.1:1884", "127.0.0.1", 1884, false, ""},
      {"mqtts://[::1]:9000", "::1", 9000, true, ""},
      {"mqtt://[2001:db8::5]", "2001:db8::5", 1883, false, ""},
      {"http://broker", "", 0, false, "neither mqtt:// nor mqtts://"},
      {"broker:1883", "", 0, false, "neither"},
      {"mqtt://", "", 0, false, "host is empty"},
      {"mqtt://:1883", "", 0, false, "host is empty"},
      {"mqtt://broker:", "", 0, false, "port is empty"},
      {"mqtt://broker:0", "", 0, false, "1 to 65535"},
      {"mqtt://broker:65536", "", 0, false, "1 to 65535"},
      {"mqtt://broker:18x3", "", 0, false, "not a number"},
      {"mqtt://broker/topic", "", 0, false, "path"},
      {"mqtt://user:secret@broker", "", 0, false, "--mqtt-credentials"},
      {"mqtt://[::1", "", 0, false, "no closing ']'"},
      {"mqtt://[]:1883", "", 0, false, "IPv6 address is empty"},
      {"mqtt://[::1]x", "", 0, false, "only a :PORT"},
      {"mqtt://bro ker", "", 0, false, "the host has a ' '"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.host.empty()) {
      try {
        ParseMqttUrl(c.text);
        ADD_FAILURE() << "taken";
      } catch (const UsageError& e) {
        const std::string m = e.what();
        EXPECT_NE(m.find(c.why), std::string::npos) << m;
        if (c.text.find("secret") != std::string::npos) {
          // Named without what may be a password.
          EXPECT_NE(m.find("'mqtt://...@broker'"), std::string::npos) << m;
          EXPECT_EQ(m.find("secret"), std::string::npos) << m;
        } else {
          EXPECT_NE(m.find("'" + c.text + "'"), std::string::npos) << m;
        }
      }
      continue;
    }
    const MqttUrl u = ParseMqttUrl(c.text);
    EXPECT_EQ(u.host, c.host);
    EXPECT_EQ(u.port, c.port);
    EXPECT_EQ(u.tls, c.tls);
    EXPECT_EQ(ParseMqttUrl(u.Text()).Text(), u.Text());  // the text said back means the same
  }
}

TEST(MqttOptions, CredentialsFiles) {
  testing::TempDir dir;
  struct Case {
    std::string name;
    std::string bytes;  // "": not written (not there)
    mode_t mode;
    std::string user;  // empty: refused
    std::string why;
  } cases[] = {
      {"good", "station:s3cret-pw\n", 0600, "station", ""},
      {"no-newline", "station:s3cret-pw", 0400, "station", ""},
      {"colon-in-password", "station:s3cret:pw\n", 0600, "station", ""},
      {"group-readable", "station:s3cret-pw\n", 0640, "", "readable by others than its owner"},
      {"world-readable", "station:s3cret-pw\n", 0604, "", "readable by others than its owner"},
      {"missing", "", 0600, "", "No such file"},
      {"empty", "\n", 0600, "", "empty"},
      {"no-colon", "station-s3cret-pw\n", 0600, "", "no ':'"},
      {"no-user", ":s3cret-pw\n", 0600, "", "user name before ':' is empty"},
      {"no-password", "station:\n", 0600, "", "password after ':' is empty"},
      {"two-lines", "station:s3cret-pw\nother:s3cret-pw\n", 0600, "", "more than one line"},
      {"control", "station:s3cret\tpw\n", 0600, "", "control character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.name;
    if (!c.bytes.empty()) {
      std::ofstream(path) << c.bytes;
      chmod(path.c_str(), c.mode);
    }
    if (!c.user.empty()) {
      const MqttCredentials got = ReadMqttCredentials(path);
      EXPECT_EQ(got.user, c.user);
      EXPECT_EQ(got.user + ":" + got.password + (c.bytes.back() == '\n' ? "\n" : ""), c.bytes);
      continue;
    }
    try {
      ReadMqttCredentials(path);
      ADD_FAILURE() << "taken";
    } catch (const UsageError& e) {
      const std::string m = e.what();
      EXPECT_NE(m.find(path), std::string::npos) << m;
      EXPECT_NE(m.find(c.why), std::string::npos) << m;
      EXPECT_EQ(m.find("s3cret"), std::string::npos) << "the password in: " << m;
    }
  }
  // A folder of that name is not a file.
  EXPECT_THROW(ReadMqttCredentials(dir.path.string()), UsageError);
}

TEST(MqttOptions, CallSignsAsTopicLevels) {
  struct Case {
    std::string call;
    std::string why;  // empty: taken
  } cases[] = {
      {"DL1ABC", ""},       {"R3A-2", ""},           {"W1AW_p", ""},
      {"", "needs the station's call sign"},        {"DL1ABC/P", "a '/'"},
      {"A+B", "a '+'"},     {"#", "a '#'"},          {"DL1 ABC", "a space"},
      {"DL1\tABC", "a control character"},          {std::string("DL\x01"), "a control character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    if (c.why.empty()) {
      EXPECT_NO_THROW(CheckTopicCallsign(c.call));
      continue;
    }
    try {
      CheckTopicCallsign(c.call);
      ADD_FAILURE() << "taken";
    } catch (const UsageError& e) {
      const std::string m = e.what();
      EXPECT_NE(m.find(c.why), std::string::npos) << m;
      if (!c.call.empty()) {
        EXPECT_NE(m.find("'" + c.call + "'"), std::string::npos) << m;
      }
    }
  }
}

TEST(MqttOptions, BrokerOptionsFromTheFiles) {
  testing::TempDir dir;
  const std::string credentials = dir / "credentials";
  std::ofstream(credentials) << "station:s3cret-pw\n";
  chmod(credentials.c_str(), 0600);
  std::ofstream(dir / "ca.crt") << "-----BEGIN CERTIFICATE-----\n";
  const platform::MqttOptions o = MqttBrokerOptions("mqtts://[::1]", dir / "ca.crt", credentials);
  EXPECT_EQ(o.host, "::1");
  EXPECT_EQ(o.port, 8883);
  EXPECT_TRUE(o.tls);
  EXPECT_EQ(o.cafile, dir / "ca.crt");
  EXPECT_EQ(o.user, "station");
  EXPECT_EQ(o.password, "s3cret-pw");
  struct Case {
    std::string url, cafile, why;
  } refused[] = {
      {"mqtts://host", dir / "no-such.crt", "no-such.crt: No such file"},
      {"mqtt://host", dir / "ca.crt", "is for an mqtts:// broker"},
  };
  for (const Case& c : refused) {
    try {
      MqttBrokerOptions(c.url, c.cafile, "");
      ADD_FAILURE() << c.url << " " << c.cafile;
    } catch (const UsageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace morvane::frontend
