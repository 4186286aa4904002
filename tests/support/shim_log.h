#pragma once
// Reading back what the modem-line shim logged of a serial port.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace morvane::testing {

using Lines = std::vector<std::string>;

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The shim's log, with the repeated reads of the settings folded into one.
inline Lines ReadLog(const std::string& path) {
  Lines lines;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);)
    if (!(line == "get-settings" && !lines.empty() && lines.back() == line)) lines.push_back(line);
  return lines;
}

// What a port opened for PTT goes through before the transmitter is keyed.
inline const Lines kOpened = {"open", "RTS 0", "DTR 0", "get-settings", "set-settings hupcl",
                              "RTS 0", "DTR 0"};

inline Lines Concat(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace morvane::testing
