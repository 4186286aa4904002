#pragma once
// The saved pictures' order, newest first, for the desktop's gallery and
// the web page alike (no Qt). The names are UTC times, so their order is
// the time order; within a second, "-2" came after the plain name, "-10"
// after "-9".
#include <string>
#include <tuple>

namespace morvane::platform {

// A picture's place: its day folder ("YYYY-MM-DD"), the second of its name
// ("HHMMSSZ") and its number within that second (1 for the plain name).
struct PictureOrder {
  std::string day, second;
  long n = 1;

  // Whether this picture comes before `o`: it is the newer.
  bool Before(const PictureOrder& o) const {
    return std::tie(day, second, n) > std::tie(o.day, o.second, o.n);
  }
};

}  // namespace morvane::platform
