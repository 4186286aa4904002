#pragma once
// The station: what it keeps of the reception and decides from it, apart
// from whoever shows it (the station window, the service, the page). It
// reports through its hooks; they only listen. No Qt, no I/O but the
// pictures folder it is handed.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/rx_image.h"
#include "platform/station.h"
#include "station/audio_fft.h"
#include "rx/receiver.h"
#include "station/station_log.h"

namespace morvane {

// A received picture with what it was received with.
struct KeptPicture {
  RxImage image;
  int32_t frames_averaged = 1;
  std::optional<double> offset_hz;  // where the receiver measured one
};

// A saved picture as the gallery, the log and the page know it.
struct PictureRecord {
  std::string name;  // "YYYY-MM-DD/HHMMSSZ.png", relative to the folder
  std::string path;  // the whole path it was written to
  std::string utc;   // "YYYY-MM-DDTHH:MM:SSZ"
  std::string receiver;  // "exact" or "enhanced"
  int32_t frames = 1;    // frames averaged
  std::optional<double> snr_db;
  std::optional<double> offset_hz;
  std::optional<double> clock_ppm;
  uint64_t bytes = 0;  // the PNG's size
};

// What the station shows: the reception, the input and the tuning.
struct StationStatus {
  // The input is read: without it (RX off, the input waited for) nothing
  // of what was measured before is shown.
  bool listening = true;
  bool receiver_off = false;  // "RX" off, not an input waited for
  bool receiving = false;
  uint64_t frames = 0;
  uint64_t reception_frames = 0;
  int32_t recent_syncs = 0;
  int32_t recent_frames = 0;
  double level_dbfs = 0.0;  // -inf for silence
  bool snr_valid = false;
  double snr_db = 0.0;
  bool measures_tuning = false;  // the enhanced receiver
  bool locked = false;           // and it has the frame's timing
  // Over the sync lines of the lock, each with its spread; not shown
  // while too uncertain.
  TuningFigure offset_hz;
  TuningFigure clock_ppm;

  // Tuning is shown only from the receiver that measures it, and only
  // while a signal is there to measure.
  bool tuned() const { return measures_tuning && locked && receiving; }
  bool operator==(const StationStatus&) const = default;
};

struct StationHooks {
  std::function<void()> reception_started;
  std::function<void()> reception_ended;
  // A line of the picture decided (0..59), the picture holding it.
  std::function<void(int32_t line)> line_decided;
  std::function<void(FrameEndCause cause)> frame_ended;
  std::function<void(const PictureRecord& record)> picture_saved;
  std::function<void(const StationStatus& status)> status_changed;
  // The input stopped and is tried again (why, naming it), and is back.
  std::function<void(const std::string& why)> input_waited_for;
  std::function<void()> input_back;
};

struct Station {
  StationLog log;
  Spectrum spectrum;
  KeptPicture held_frame;      // the view at the last frame ended by its count
  KeptPicture synced_picture;  // the newest complete picture with frame sync
  bool autosave = false;
  int32_t autosave_seconds = kAutosaveDefaultSeconds;
  bool waiting_for_input = false;
  StationStatus last_status;  // as status_changed last told it
  StationHooks hooks;
};

// The captured bytes into the station's spectrum.
inline void StationSamples(Station& s, const uint8_t* bytes, size_t n) {
  SpectrumSamples(s.spectrum, bytes, n);
}

// A frame end of the receiver, as it ends the frame: counted, and the
// picture it leaves kept when it may be saved. The squelch reads the last
// second the spectrum has taken.
void StationFrameEnd(Station& s, const Receiver& rx, FrameEndCause cause, int64_t sample);
// A line the receiver decided.
void StationLineDecided(Station& s, int32_t line);

// At `now`: frames settled, a reception whose signal is gone ended, and
// what automatic saving saves now (none when it is off).
AutosaveDecision StationSettle(Station& s, int64_t now);
// The receiver stopped (switched off, or the end of the run): a reception
// going on ends there, as if the sync had been gone long enough.
AutosaveDecision StationStopped(Station& s, int64_t now);

// Automatic saving switched: a reception going on saves its first picture
// one interval from `now`.
void SwitchStationAutosave(Station& s, bool on, int64_t now);

// The input waited for (why, naming it), and back.
void StationInputWaited(Station& s, const std::string& why);
void StationInputBack(Station& s);

// The receiver's view now, with the frames in its average and the offset
// measured.
KeptPicture KeepView(const Receiver& rx);

// The status now; `listening` when the input is read.
StationStatus CurrentStationStatus(const Station& s, const Receiver& rx, int64_t now,
                                   bool listening);
// Tells status_changed when the status differs from the last told.
void NoteStationStatus(Station& s, const StationStatus& status);
// The tone offset the marks are shifted by: the one shown, 0 where none is.
double MeasuredOffsetHz(const Station& s, const Receiver& rx, int64_t now, bool listening);

// The figures as the status shows them: "-12.5 dBFS"-like texts without
// their units' words, "" where there is nothing to show.
std::string FixedText(double value, int decimals, bool sign = false);

// The texts a saved picture carries, and its gray bytes (the view's blue,
// green and red are the same).
platform::PictureTexts PictureTextsFor(const KeptPicture& kept, ReceiverKind receiver,
                                       std::chrono::system_clock::time_point utc);
std::vector<uint8_t> GrayBytes(const RxImage& image);

// `kept` saved in `folder` under the next free name for `utc`, told to
// picture_saved; throws platform::FileError naming the folder or the file
// and the reason, saving nothing.
PictureRecord SaveStationPicture(Station& s, platform::PictureFolder& folder,
                                 const KeptPicture& kept, const Receiver& rx,
                                 std::chrono::system_clock::time_point utc);

}  // namespace morvane
