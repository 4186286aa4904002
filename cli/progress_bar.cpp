/*
 * Redraws a percentage bar in place on one line of standard error and wipes that line at the end.
 */
#include "cli/progress_bar.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/audio_format.h"

namespace morvane::cli {

ProgressBar::ProgressBar(int64_t total) : total_(total) {
  // An unknown total of -1 fails this test too, so Update never divides by zero.
  shown_ = total > 60LL * kSampleRate && isatty(STDERR_FILENO);
}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Update(int64_t done) {
  if (!shown_) return;
  int percent = static_cast<int>(done >= total_ ? 100 : done * 100 / total_);
  if (percent == last_percent_) return;
  last_percent_ = percent;
  constexpr int kWidth = 40;
  // Rounds down: 37 percent fills 14 of 40 cells.
  int filled = percent * kWidth / 100;
  std::string bar(filled, '#');
  bar.append(kWidth - filled, '.');
  std::fprintf(stderr, "\r[%s] %3d%%  %lld of %lld s", bar.c_str(), percent,
               static_cast<long long>(done / kSampleRate),
               static_cast<long long>(total_ / kSampleRate));
  std::fflush(stderr);
}

void ProgressBar::Finish() {
  if (!shown_) return;
  // Clears the line; the flag below makes the destructor's second call do nothing.
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  shown_ = false;
}

}  // namespace morvane::cli
