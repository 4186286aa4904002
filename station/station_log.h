#pragma once
// What the station keeps of the reception, apart from the window that shows
// it: frames counted from the receiver's frame ends, whether a signal is
// being received, when automatic saving saves, and the saved pictures'
// names. Time is the receiver's own: samples of audio since it was made.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "common/audio_format.h"
#include "station/audio_fft.h"
#include "rx/receiver_chain.h"
#include "tx/frame_modulator.h"

namespace morvane {

inline constexpr int64_t kReceivingSamples = 3 * kSampleRate;  // frame sync in the last 3 s
inline constexpr int32_t kReceptionSyncs = 3;  // regular frame syncs that make a reception
inline constexpr int32_t kRecentFrames = 10;
// A frame ended by its sixtieth line is the same frame as the sync line
// that follows it this soon.
inline constexpr int64_t kSyncAfterCount = 2 * kLineSamples;

inline constexpr int32_t kAutosaveMinSeconds = 5;
inline constexpr int32_t kAutosaveMaxSeconds = 3600;
inline constexpr int32_t kAutosaveDefaultSeconds = 30;

// The squelch ("Порог записи"): a frame sync is a signal's only while the
// SNR in the picture's band (EstimatePictureSnr over the last second) is
// at least this many dB. Noise and speech read below 0 dB; a picture sent
// at 10 dB reads 9 to 11, at 20 dB or better above 15.
inline constexpr int32_t kSquelchMinDb = 0;
inline constexpr int32_t kSquelchMaxDb = 15;
inline constexpr int32_t kSquelchDefaultDb = 6;

// A frame sync is regular when it comes a whole number of frames after an
// earlier one (a few frames, as lost syncs leave them, within
// kReceivingSamples), give or take this many samples: the sync line's
// jitter at 10 dB and a sender's clock some hundred ppm off. Noise and
// speech cross the sync threshold at any time.
inline constexpr int64_t kSyncSlack = 32;
inline constexpr int32_t kSyncMarks = 8;  // the recent frame syncs kept for it

// A recent frame sync: where it fell, and how many regular syncs in a row
// (itself included) it ends.
struct SyncMark {
  int64_t sample = -1;
  int32_t run = 0;
};

struct StationLog {
  // A frame ended by its line count, waiting for its sync line (-1: none).
  int64_t open_count_end = -1;
  uint64_t frames = 0;            // since the start
  uint64_t reception_frames = 0;  // since the last reception began
  uint32_t recent_syncs = 0;      // bit k: the k-th last frame had its sync
  int32_t recent_frames = 0;      // frames in recent_syncs, at most kRecentFrames

  // Synced frames in a row, none further than kReceivingSamples apart.
  int64_t last_sync = -1;  // the sample of the last synced frame end

  // A reception is a signal: kReceptionSyncs regular frame syncs in a row
  // above the squelch begin it; it ends kReceivingSamples after the last
  // frame sync above the squelch.
  int32_t squelch_db = kSquelchDefaultDb;
  std::array<SyncMark, kSyncMarks> marks{};  // a ring
  int32_t next_mark = 0;
  int64_t last_signal = -1;  // the sample of the last frame sync above the squelch
  bool reception = false;

  // Automatic saving: the last save (or the reception's start), and
  // whether a synced frame came since.
  int64_t last_save = -1;
  bool unsaved = false;
};

// What a frame end made of the picture worth keeping.
enum class FrameKept {
  nothing,
  the_view,     // a frame ended by its count: the view holds it whole
  held_frame,   // its sync line came: the frame kept at the count is synced
  synced_view,  // a sync line without a count before it: the view as it is
};

// A frame end into the log, at `sample`, with the SNR in the picture's
// band as it stands (read at frame syncs only). A frame sync keeps a
// picture (held_frame, synced_view) only when it is a signal's: regular
// and above the squelch; noise's syncs are counted, and keep nothing.
FrameKept NoteFrameEnd(StationLog& log, FrameEndCause cause, int64_t sample,
                       const SnrEstimate& snr = {});

// At `now`: a frame ended by its count whose sync line is overdue counts
// as a frame without sync.
void SettleFrames(StationLog& log, int64_t now);

// Frame sync seen in the last kReceivingSamples.
bool Receiving(const StationLog& log, int64_t now);
// Frame syncs among the last kRecentFrames frames.
int32_t RecentSyncs(const StationLog& log);

enum class AutosaveDecision { none, interval, reception_end };

// At `now`, after SettleFrames: ends a reception whose signal has been gone
// kReceivingSamples, and says whether automatic saving (when `enabled`)
// saves now: every `interval_seconds` while a signal's frames come, and
// once more at the end of a reception. Noise alone (no regular frame syncs
// above the squelch) never saves.
AutosaveDecision DecideAutosave(StationLog& log, int64_t now, int32_t interval_seconds,
                                bool enabled);
// The picture was saved at `now`.
void MarkSaved(StationLog& log, int64_t now);

// The interval setting kept within 5 s .. 1 h.
int32_t ClampAutosaveSeconds(int64_t seconds);

// "YYYY-MM-DD/HHMMSSZ.png" in UTC, or with "-2", "-3"... before ".png"
// while `taken` says a name is in use.
std::string PictureFileName(std::chrono::system_clock::time_point utc,
                            const std::function<bool(const std::string&)>& taken);
// "YYYY-MM-DDTHH:MM:SSZ".
std::string UtcTimeText(std::chrono::system_clock::time_point utc);

}  // namespace morvane
