#pragma once
#include <cstdint>

namespace morvane::cli {

// A one-line bar on standard error for long inputs, drawn only when
// standard error is a terminal and the input lasts more than a minute.
class ProgressBar {
 public:
  // `total` samples at 11025 Hz; -1 when not known (no bar).
  explicit ProgressBar(int64_t total);
  ~ProgressBar();
  void Update(int64_t done);
  void Finish();

 private:
  int64_t total_;
  bool shown_ = false;
  int last_percent_ = -1;
};

}  // namespace morvane::cli
