#pragma once
// Debian's chromium, headless, against a page: its DOM as the page's
// scripts have left it, the text between two marks of it.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace morvane::testing {

// A shell command's standard output.
inline std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 65536> buffer;
  for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) out.append(buffer.data(), n);
  ::pclose(pipe);
  return out;
}

inline bool HaveChromium() { return !Output("command -v chromium").empty(); }

// The command line of a headless chromium with its profile in `profile`.
inline std::string Chromium(const std::filesystem::path& profile, const std::string& args) {
  return "timeout 60 chromium --headless " + std::string(::geteuid() == 0 ? "--no-sandbox " : "") +
         "--disable-gpu --disable-background-networking --no-first-run --user-data-dir=" +
         profile.string() + " " + args + " 2>/dev/null";
}

inline std::string Between(const std::string& text, const std::string& from, const std::string& to) {
  const size_t a = text.find(from);
  if (a == std::string::npos) return "";
  const size_t b = text.find(to, a + from.size());
  return text.substr(a + from.size(), b == std::string::npos ? std::string::npos : b - a - from.size());
}

}  // namespace morvane::testing
