/*
 * Turns the receiver's frame ends into frame counts, a reception state and decisions to save, all
 * held in a StationLog the caller owns. A frame ended by its count stays open until its sync line
 * comes or is overdue, so the two ends count as one frame. Synced frames in a row start a
 * reception; DecideAutosave ends it once sync has been gone too long. The caller reports each save
 * through MarkSaved, or the picture stays due.
 */
#include "app/station.h"

#include <algorithm>
#include <cstdio>

namespace morvane {
namespace {

void CountFrame(StationLog& log, bool synced) {
  ++log.frames;
  ++log.reception_frames;
  // The newest frame enters at bit 0 and the mask drops the eleventh: history 101 followed by a
  // frame without sync becomes 1010.
  log.recent_syncs = ((log.recent_syncs << 1) | (synced ? 1u : 0u)) & ((1u << kRecentFrames) - 1);
  log.recent_frames = std::min(log.recent_frames + 1, kRecentFrames);
}

void CountSync(StationLog& log, int64_t sample) {
  if (log.last_sync < 0 || sample - log.last_sync > kReceivingSamples) {
    // A new run of synced frames; the frames of this reception start here.
    log.run_syncs = 0;
    // Cleared before CountFrame runs below, so the frame that opens the run counts as its first.
    log.reception_frames = 0;
  }
  log.last_sync = sample;
  ++log.run_syncs;
  CountFrame(log, true);
  if (log.reception) log.unsaved = true;
  if (!log.reception && log.run_syncs >= kReceptionSyncs) {
    log.reception = true;
    // The first interval runs from the start of the reception, not from an earlier save.
    log.last_save = sample;
    log.unsaved = true;
  }
}

struct UtcFields {
  int year, month, day, hour, minute, second;
};

UtcFields Fields(std::chrono::system_clock::time_point utc) {
  using namespace std::chrono;
  // Rounds down even before 1970, where truncation would give a negative time of day.
  const auto seconds = floor<std::chrono::seconds>(utc);
  const auto day = floor<days>(seconds);
  const year_month_day date(day);
  const hh_mm_ss<std::chrono::seconds> time(seconds - day);
  return {static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day())), static_cast<int>(time.hours().count()),
          static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count())};
}

}  // namespace

FrameKept NoteFrameEnd(StationLog& log, FrameEndCause cause, int64_t sample) {
  if (cause == FrameEndCause::count) {
    // A second count with no sync between them settles the earlier frame as unsynced; the new one
    // isn't counted yet.
    if (log.open_count_end >= 0) CountFrame(log, false);
    log.open_count_end = sample;
    return FrameKept::the_view;
  }
  const bool after_count = log.open_count_end >= 0 && sample - log.open_count_end <= kSyncAfterCount;
  // An overdue frame goes in before the synced one, which keeps the history in order and leaves it
  // out of a reception that CountSync may start.
  if (log.open_count_end >= 0 && !after_count) CountFrame(log, false);
  log.open_count_end = -1;
  CountSync(log, sample);
  return after_count ? FrameKept::held_frame : FrameKept::synced_view;
}

void SettleFrames(StationLog& log, int64_t now) {
  // Strictly greater, to match NoteFrameEnd: a sync exactly kSyncAfterCount later still belongs to
  // the open frame.
  if (log.open_count_end >= 0 && now - log.open_count_end > kSyncAfterCount) {
    CountFrame(log, false);
    log.open_count_end = -1;
  }
}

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
  if (!Receiving(log, now)) {
    // Cleared even with saving disabled. Later calls return none, so reception_end is reported
    // once and must be acted on then.
    log.reception = false;
    log.run_syncs = 0;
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
  // If the plain name is taken, "-2" is tried, then "-3" and on. An empty function accepts the
  // plain name.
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
