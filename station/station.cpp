/*
 * Ties the receiver, the spectrum and the reception log into what the station shows and saves.
 * Frame ends go into the log with a squelch reading, and the log's answer decides which view of
 * the picture is kept. Settling the log at a given sample time yields the autosave decision, and
 * saving turns a kept picture into a file and a record. The functions share the Station struct and
 * take no locks, and they tell the outside through optional hooks, called after the state they
 * concern has been updated.
 */
#include "station/station.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/version.h"

namespace morvane {
namespace {

void Tell(const std::function<void()>& hook) {
  if (hook) hook();
}

// A reception that began or ended in the log since `was`.
void TellReception(Station& s, bool was) {
  // `was` has to be read before the call that may change the log; equal values mean there is
  // nothing to tell.
  if (s.log.reception == was) return;
  Tell(s.log.reception ? s.hooks.reception_started : s.hooks.reception_ended);
}

}  // namespace

void StationFrameEnd(Station& s, const Receiver& rx, FrameEndCause cause, int64_t sample) {
  // The squelch reads the last second the spectrum has taken, up to a poll
  // behind the frame end; a reception begins at its third frame, when that
  // second is the signal's.
  const SnrEstimate snr =
      cause == FrameEndCause::sync ? EstimatePictureSnr(AverageSpectrum(s.spectrum)) : SnrEstimate{};
  // Read before NoteFrameEnd, which may begin or end the reception.
  const bool was = s.log.reception;
  switch (NoteFrameEnd(s.log, cause, sample, snr)) {
    case FrameKept::the_view:
      s.held_frame = KeepView(rx);
      break;
    case FrameKept::held_frame:
      // The frame held earlier becomes the synced picture as it was then; the receiver's present
      // view is not looked at.
      s.synced_picture = s.held_frame;
      break;
    case FrameKept::synced_view:
      s.synced_picture = KeepView(rx);
      break;
    case FrameKept::nothing:
      break;
  }
  TellReception(s, was);
  if (s.hooks.frame_ended) s.hooks.frame_ended(cause);
}

void StationLineDecided(Station& s, int32_t line) {
  if (s.hooks.line_decided) s.hooks.line_decided(line);
}

AutosaveDecision StationSettle(Station& s, int64_t now) {
  SettleFrames(s.log, now);
  const bool was = s.log.reception;
  // `was` is taken just before this call, so a reception that the decision itself ends is told
  // before the caller gets the decision.
  const AutosaveDecision decision = DecideAutosave(s.log, now, s.autosave_seconds, s.autosave);
  TellReception(s, was);
  return decision;
}

AutosaveDecision StationStopped(Station& s, int64_t now) {
  // Moves the time past the receiving window of both the last sync and the last signal, so the log
  // is settled as if that much silence had followed. With both at sample S, the time used is at
  // least S + kReceivingSamples + 1, even when `now` is S.
  const int64_t end = std::max({now, s.log.last_sync + kReceivingSamples + 1,
                                s.log.last_signal + kReceivingSamples + 1});
  return StationSettle(s, end);
}

void SwitchStationAutosave(Station& s, bool on, int64_t now) {
  s.autosave = on;
  // Switched on during a reception, autosave counts from `now`, as if a picture had just been
  // saved. Switching it off leaves the log as it is.
  if (on && s.log.reception) MarkSaved(s.log, now);
}

void StationInputWaited(Station& s, const std::string& why) {
  // Set before the hook, so that code called from it already sees the station as waiting.
  s.waiting_for_input = true;
  if (s.hooks.input_waited_for) s.hooks.input_waited_for(why);
}

void StationInputBack(Station& s) {
  // Callers may report input at any time; the hook is called only when a wait really ends.
  if (!s.waiting_for_input) return;
  s.waiting_for_input = false;
  Tell(s.hooks.input_back);
}

KeptPicture KeepView(const Receiver& rx) {
  // A receiver that does not measure its tuning leaves these defaults: one frame and no offset.
  KeptPicture kept{rx.rx_image(), 1, std::nullopt};
  const ReceiverTuning tuning = rx.Tuning();
  if (tuning.measured) {
    kept.frames_averaged = tuning.frames_in_average;
    // The correction in use is kept, not the `offset_hz` figure that the status carries, and only
    // under lock.
    if (tuning.locked) kept.offset_hz = tuning.correction_hz;
  }
  return kept;
}

StationStatus CurrentStationStatus(const Station& st, const Receiver& rx, int64_t now,
                                   bool listening) {
  StationStatus s;
  s.listening = listening;
  // A recent sync in the log does not count as receiving once the station has stopped listening.
  s.receiving = s.listening && Receiving(st.log, now);
  s.frames = st.log.frames;
  s.reception_frames = st.log.reception_frames;
  s.recent_syncs = RecentSyncs(st.log);
  s.recent_frames = st.log.recent_frames;
  s.level_dbfs = InputLevelDbfs(st.spectrum);
  const SnrEstimate snr = EstimateSnr(AverageSpectrum(st.spectrum));
  s.snr_valid = snr.valid;
  s.snr_db = snr.db;
  const ReceiverTuning tuning = rx.Tuning();
  s.measures_tuning = tuning.measured;
  s.locked = tuning.locked;
  s.offset_hz = tuning.offset_hz;
  s.clock_ppm = tuning.clock_ppm;
  return s;
}

void NoteStationStatus(Station& s, const StationStatus& status) {
  // -inf == -inf, and a level that stays silent does not tell again.
  if (status == s.last_status) return;
  // Stored before the hook is called, since listeners may read `last_status` from the station
  // rather than the argument.
  s.last_status = status;
  if (s.hooks.status_changed) s.hooks.status_changed(status);
}

// Returns 0.0 both for a true zero offset and for no usable reading, so a caller cannot tell the
// two apart.
double MeasuredOffsetHz(const Station& s, const Receiver& rx, int64_t now, bool listening) {
  const ReceiverTuning tuning = rx.Tuning();
  if (!tuning.measured || !tuning.locked || !listening || !Receiving(s.log, now)) return 0.0;
  return tuning.offset_hz.shown ? tuning.offset_hz.value : 0.0;
}

// With one decimal and `sign` set, 12.34 gives "+12.3". Text beyond 47 characters is cut off, not
// overrun.
std::string FixedText(double value, int decimals, bool sign) {
  char text[48];
  std::snprintf(text, sizeof text, sign ? "%+.*f" : "%.*f", decimals, value);
  return text;
}

platform::PictureTexts PictureTextsFor(const KeptPicture& kept, ReceiverKind receiver,
                                       std::chrono::system_clock::time_point utc) {
  platform::PictureTexts texts = {
      {"Creation Time", UtcTimeText(utc)},
      {"Software", std::string("Morvane ") + kVersion},
      {"Receiver", ReceiverKindName(receiver)},
      {"Frames averaged", std::to_string(kept.frames_averaged)},
  };
  // Left out when no offset was kept, so a missing entry is not mistaken for an offset of zero.
  if (kept.offset_hz) texts.push_back({"Tone offset", FixedText(*kept.offset_hz, 1, true) + " Hz"});
  return texts;
}

std::vector<uint8_t> GrayBytes(const RxImage& image) {
  std::vector<uint8_t> gray(RxImage::kWidth * RxImage::kHeight);
  // Takes the first of the three bytes of each pixel, pixel 2 from byte 6 for instance, which
  // stands for the whole pixel only while the three are equal.
  for (size_t k = 0; k < gray.size(); ++k) gray[k] = image.bytes[3 * k];
  return gray;
}

PictureRecord SaveStationPicture(Station& s, platform::PictureFolder& folder,
                                 const KeptPicture& kept, const Receiver& rx,
                                 std::chrono::system_clock::time_point utc) {
  const std::string name =
      PictureFileName(utc, [&folder](const std::string& n) { return folder.Exists(n); });
  const std::vector<uint8_t> gray = GrayBytes(kept.image);
  PictureRecord record;
  record.path = folder.Write(name, gray.data(), RxImage::kWidth, RxImage::kHeight,
                             PictureTextsFor(kept, rx.kind(), utc));
  // The folder may have taken the next free name when another saved first.
  const std::filesystem::path written(record.path);
  // Built from the path really written: one that ends in a/b.png gives the name a/b.png, with a
  // forward slash on every platform.
  record.name = written.parent_path().filename().string() + "/" + written.filename().string();
  record.utc = UtcTimeText(utc);
  record.receiver = ReceiverKindName(rx.kind());
  record.frames = kept.frames_averaged;
  // The ratio and the clock error below are those at the moment of saving, while the frame count
  // and offset come from the kept picture.
  const SnrEstimate snr = EstimatePictureSnr(AverageSpectrum(s.spectrum));
  if (snr.valid) record.snr_db = snr.db;
  record.offset_hz = kept.offset_hz;
  const ReceiverTuning tuning = rx.Tuning();
  if (tuning.measured && tuning.locked && tuning.clock_ppm.shown) record.clock_ppm = tuning.clock_ppm.value;
  std::error_code error;
  // The error code form does not throw: if the size cannot be read, the picture still counts as
  // saved and `bytes` keeps its default.
  const auto size = std::filesystem::file_size(written, error);
  if (!error) record.bytes = static_cast<uint64_t>(size);
  if (s.hooks.picture_saved) s.hooks.picture_saved(record);
  return record;
}

}  // namespace morvane
