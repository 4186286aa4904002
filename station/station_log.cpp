/*
 * Turns the receiver's frame ends into counts, runs of regular syncs and a reception state, and
 * decides from them when to save. NoteFrameEnd takes the frame ends, SettleFrames closes a counted
 * frame whose sync never came, and DecideAutosave then reads the result. All state lives in the
 * caller's StationLog. DecideAutosave leaves `unsaved` set, so MarkSaved must follow a save or the
 * next call asks again.
 */
#include "station/station_log.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace morvane {
namespace {

void CountFrame(StationLog& log, bool synced) {
  ++log.frames;
  ++log.reception_frames;
  // The newest frame enters at bit 0; the mask drops the one that is now eleventh.
  log.recent_syncs = ((log.recent_syncs << 1) | (synced ? 1u : 0u)) & ((1u << kRecentFrames) - 1);
  log.recent_frames = std::min(log.recent_frames + 1, kRecentFrames);
}

// The regular syncs in a row that a frame sync at `sample` ends: one more
// than the longest run of a recent sync a whole number of frames before it.
int32_t RegularRun(const StationLog& log, int64_t sample) {
  int32_t run = 1;
  for (const SyncMark& mark : log.marks) {
    const int64_t gap = sample - mark.sample;
    if (mark.sample < 0 || gap <= 0 || gap > kReceivingSamples) continue;
    // Rounded to the nearest frame: a gap of two frames and 20 samples gives 2 with 20 left over,
    // inside the slack. Below half a frame it gives 0, refused below, or two syncs a few samples
    // apart would pass as regular.
    const int64_t frames = (gap + kFrameSamples / 2) / kFrameSamples;
    if (frames >= 1 && std::abs(gap - frames * kFrameSamples) <= kSyncSlack)
      run = std::max(run, mark.run + 1);
  }
  return run;
}

// A frame sync counted; true when it is a signal's and its picture is kept.
bool CountSync(StationLog& log, int64_t sample, const SnrEstimate& snr) {
  // Tested before last_sync moves and before the frame is counted, so the first synced frame after
  // a gap counts as 1.
  if (log.last_sync < 0 || sample - log.last_sync > kReceivingSamples) {
    // A new run of synced frames; the frames of this reception start here.
    log.reception_frames = 0;
  }
  log.last_sync = sample;
  CountFrame(log, true);
  const int32_t run = RegularRun(log, sample);
  // Stored before the squelch is tested, so a weak sync still lengthens the run that a later one
  // ends.
  log.marks[log.next_mark] = {sample, run};
  log.next_mark = (log.next_mark + 1) % kSyncMarks;
  if (!snr.valid || snr.db < log.squelch_db) return false;
  if (log.reception) {
    // A signal's sync out of step (the sender started again) keeps the
    // reception; only a regular one brings a picture.
    log.last_signal = sample;
    if (run < 2) return false;
    log.unsaved = true;
    return true;
  }
  if (run >= kReceptionSyncs) {
    log.reception = true;
    log.last_signal = sample;
    // The first interval save is measured from the reception's start.
    log.last_save = sample;
    log.unsaved = true;
  }
  return run >= 2;
}

struct UtcFields {
  int year, month, day, hour, minute, second;
};

UtcFields Fields(std::chrono::system_clock::time_point utc) {
  using namespace std::chrono;
  // floor drops the fraction of a second and rounds down even before 1970, where a cast would
  // round towards zero.
  const auto seconds = floor<std::chrono::seconds>(utc);
  const auto day = floor<days>(seconds);
  const year_month_day date(day);
  const hh_mm_ss<std::chrono::seconds> time(seconds - day);
  return {static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day())), static_cast<int>(time.hours().count()),
          static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count())};
}

}  // namespace

FrameKept NoteFrameEnd(StationLog& log, FrameEndCause cause, int64_t sample,
                       const SnrEstimate& snr) {
  if (cause == FrameEndCause::count) {
    // A second count end means the earlier one never got its sync line; it is counted now, before
    // its place is taken.
    if (log.open_count_end >= 0) CountFrame(log, false);
    log.open_count_end = sample;
    return FrameKept::the_view;
  }
  // A sync this close belongs to the frame already ended by its count, so the two ends count as
  // one frame.
  const bool after_count = log.open_count_end >= 0 && sample - log.open_count_end <= kSyncAfterCount;
  if (log.open_count_end >= 0 && !after_count) CountFrame(log, false);
  log.open_count_end = -1;
  if (!CountSync(log, sample, snr)) return FrameKept::nothing;
  return after_count ? FrameKept::held_frame : FrameKept::synced_view;
}

// The strict comparison matches NoteFrameEnd's: at exactly kSyncAfterCount the sync line can still
// claim the frame.
void SettleFrames(StationLog& log, int64_t now) {
  if (log.open_count_end >= 0 && now - log.open_count_end > kSyncAfterCount) {
    CountFrame(log, false);
    log.open_count_end = -1;
  }
}

// Reads last_sync, not last_signal, so syncs below the squelch count here too.
bool Receiving(const StationLog& log, int64_t now) {
  return log.last_sync >= 0 && now - log.last_sync <= kReceivingSamples;
}

int32_t RecentSyncs(const StationLog& log) {
  int32_t n = 0;
  for (int32_t k = 0; k < log.recent_frames; ++k) n += (log.recent_syncs >> k) & 1u;
  return n;
}

AutosaveDecision DecideAutosave(StationLog& log, int64_t now, int32_t interval_seconds,
                                bool enabled) {
  if (!log.reception) return AutosaveDecision::none;
  if (now - log.last_signal > kReceivingSamples) {
    // Cleared even with saving disabled, and so reception_end is returned once per reception.
    log.reception = false;
    return enabled && log.unsaved ? AutosaveDecision::reception_end : AutosaveDecision::none;
  }
  const int64_t interval = static_cast<int64_t>(ClampAutosaveSeconds(interval_seconds)) * kSampleRate;
  if (enabled && log.unsaved && now - log.last_save >= interval) return AutosaveDecision::interval;
  return AutosaveDecision::none;
}

void MarkSaved(StationLog& log, int64_t now) {
  log.last_save = now;
  log.unsaved = false;
}

// Takes 64 bits so that a huge setting is clamped before it is narrowed.
int32_t ClampAutosaveSeconds(int64_t seconds) {
  return static_cast<int32_t>(std::clamp<int64_t>(seconds, kAutosaveMinSeconds, kAutosaveMaxSeconds));
}

std::string PictureFileName(std::chrono::system_clock::time_point utc,
                            const std::function<bool(const std::string&)>& taken) {
  const UtcFields f = Fields(utc);
  char stem[32];
  std::snprintf(stem, sizeof stem, "%04d-%02d-%02d/%02d%02d%02dZ", f.year, f.month, f.day, f.hour,
                f.minute, f.second);
  std::string name = std::string(stem) + ".png";
  // The first repeat within a second gets "-2". An empty `taken` accepts the plain name; otherwise
  // the loop runs until `taken` returns false.
  for (int k = 2; taken && taken(name); ++k) name = std::string(stem) + "-" + std::to_string(k) + ".png";
  return name;
}

std::string UtcTimeText(std::chrono::system_clock::time_point utc) {
  const UtcFields f = Fields(utc);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", f.year, f.month, f.day, f.hour,
                f.minute, f.second);
  return text;
}

}  // namespace morvane
