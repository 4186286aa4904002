#include "app/station_steps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/command_set.h"
#include "app/dialogs.h"
#include "common/version.h"
#include "frontend/ptt_port.h"
#include "platform/files/file_error.h"

namespace morvane {
namespace {

const EnhancedReceiverChain* Enhanced(const Program& p) {
  return std::get_if<EnhancedReceiverChain>(&p.rx.chain);
}

std::string Fixed(double value, int decimals, bool sign = false) {
  char text[48];
  std::snprintf(text, sizeof text, sign ? "%+.*f" : "%.*f", decimals, value);
  return text;
}

std::string ReplaceFirst(std::string text, const std::string& mark, const std::string& with) {
  const size_t at = text.find(mark);
  if (at != std::string::npos) text.replace(at, mark.size(), with);
  return text;
}

// The view now, with the frames in its average and the offset measured.
KeptPicture KeepView(const Program& p) {
  KeptPicture kept{p.rx.rx_image(), 1, std::nullopt};
  if (const EnhancedReceiverChain* enhanced = Enhanced(p)) {
    kept.frames_averaged = std::max(enhanced->sync.averager.frames_in_average(), 1);
    if (enhanced->sync.locked) kept.offset_hz = enhanced->sync.afc.afc_hz;
  }
  return kept;
}

platform::PictureTexts TextsFor(const Program& p, const KeptPicture& kept,
                                std::chrono::system_clock::time_point utc) {
  platform::PictureTexts texts = {
      {"Creation Time", UtcTimeText(utc)},
      {"Software", std::string("Morvane ") + kVersion},
      {"Receiver", ReceiverKindName(p.rx.kind())},
      {"Frames averaged", std::to_string(kept.frames_averaged)},
  };
  if (kept.offset_hz) texts.push_back({"Tone offset", Fixed(*kept.offset_hz, 1, true) + " Hz"});
  return texts;
}

// The picture as the PNG's gray bytes: the view's blue, green and red are
// the same.
std::vector<uint8_t> Gray(const RxImage& image) {
  std::vector<uint8_t> gray(RxImage::kWidth * RxImage::kHeight);
  for (size_t k = 0; k < gray.size(); ++k) gray[k] = image.bytes[3 * k];
  return gray;
}

// True when saved; a failure in a box, naming the folder and the reason:
// from the tick one that waits for nobody, as reception goes on.
bool Save(Program& p, const KeptPicture& kept, bool from_tick) {
  if (!p.pictures) return false;
  const auto utc = p.utc_now();
  const std::string name =
      PictureFileName(utc, [&p](const std::string& n) { return p.pictures->Exists(n); });
  try {
    const std::vector<uint8_t> gray = Gray(kept.image);
    const std::string path = p.pictures->Write(name, gray.data(), RxImage::kWidth,
                                               RxImage::kHeight, TextsFor(p, kept, utc));
    if (p.station_window) {
      p.station_window->PictureSaved(path);
      p.station_window->StatusLine(ReplaceFirst(p.tr(kStationTexts.saved), "%1", path));
    }
    return true;
  } catch (const platform::FileError& e) {
    const std::string why = "could not save the picture in " + p.pictures->path() + ": " + e.what();
    if (from_tick)
      p.shell->NoticeBox(why, kErrorCaption);
    else
      p.shell->MessageBox(why, kErrorCaption);
    return false;
  }
}

void Autosave(Program& p, AutosaveDecision decision, int64_t now) {
  if (decision == AutosaveDecision::none) return;
  MarkSaved(p.station, now);
  if (Save(p, p.synced_picture, true)) return;
  // One box: saving stays off until the user switches it on again.
  SetAutosave(p, false);
}

}  // namespace

void StationFrameEnd(Program& p, FrameEndCause cause, int64_t sample) {
  // The squelch reads the last second the spectrum has taken, up to a poll
  // behind the frame end; a reception begins at its third frame, when that
  // second is the signal's.
  const SnrEstimate snr =
      cause == FrameEndCause::sync ? EstimatePictureSnr(AverageSpectrum(p.spectrum)) : SnrEstimate{};
  switch (NoteFrameEnd(p.station, cause, sample, snr)) {
    case FrameKept::the_view:
      p.held_frame = KeepView(p);
      break;
    case FrameKept::held_frame:
      p.synced_picture = p.held_frame;
      break;
    case FrameKept::synced_view:
      p.synced_picture = KeepView(p);
      break;
    case FrameKept::nothing:
      break;
  }
}

void SetUpStation(Program& p) {
  p.reader.bytes_read = [&p](const uint8_t* bytes, size_t n) {
    SpectrumSamples(p.spectrum, bytes, n);
  };
  p.menu->CheckItem(ids::kAutosave, p.autosave);
}

void StationTick(Program& p) {
  const int64_t now = p.rx.samples_seen();
  SettleFrames(p.station, now);
  Autosave(p, DecideAutosave(p.station, now, p.autosave_seconds, p.autosave), now);
  if (p.station_window) p.station_window->Refresh();
}

void StationReceiverStopped(Program& p) {
  // As if the sync had been gone long enough.
  const int64_t end = std::max({p.rx.samples_seen(), p.station.last_sync + kReceivingSamples + 1,
                                p.station.last_signal + kReceivingSamples + 1});
  SettleFrames(p.station, end);
  Autosave(p, DecideAutosave(p.station, end, p.autosave_seconds, p.autosave), end);
}

void SaveSnapshot(Program& p) {
  if (p.app.transmitting && !p.app.receive_on) {
    if (p.station_window) p.station_window->StatusLine(p.tr(kStationTexts.nothing_to_save));
    p.shell->Note("the receiver is off while transmitting: no picture saved");
    return;
  }
  Save(p, KeepView(p), false);
}

void SetAutosave(Program& p, bool on) {
  p.autosave = on;
  p.menu->CheckItem(ids::kAutosave, on);
}

void SwitchAutosave(Program& p) {
  SetAutosave(p, !p.autosave);
  // A reception going on saves its first picture one interval from now.
  if (p.autosave && p.station.reception) MarkSaved(p.station, p.rx.samples_seen());
  if (p.remember_autosave) p.remember_autosave(p.autosave);
}

void OpenPicturesFolder(Program& p) {
  if (!p.pictures || !p.station_window) return;
  // Said in the station window's status line and in a notice that waits
  // for nobody (the station window may be hidden).
  const std::string why = p.station_window->OpenFolder(p.pictures->path());
  if (!why.empty()) p.shell->NoticeBox(why, kErrorCaption);
}

double MeasuredOffsetHz(const Program& p) {
  const EnhancedReceiverChain* enhanced = Enhanced(p);
  const bool measured = enhanced && enhanced->sync.locked && p.app.receiver_running &&
                        Receiving(p.station, p.rx.samples_seen());
  if (!measured) return 0.0;
  const TuningFigure offset = OffsetFigure(enhanced->sync.tuning);
  return offset.shown ? offset.value : 0.0;
}

std::string KeyedAddress(const Program& p) {
  if (p.rig_release) return p.rig_release->address;
  if (!p.app.transmitting) return "";
  if (p.ptt.rig && p.ptt.last_rig) return frontend::PttAddressText({"", p.ptt.last_rig});
  if (p.ptt.ptt_handle) return frontend::PttAddressText({p.ptt.last_device, std::nullopt});
  return "";
}

StationStatus CurrentStationStatus(const Program& p) {
  StationStatus s;
  const int64_t now = p.rx.samples_seen();
  s.listening = p.app.receiver_running;
  s.receiver_off = !p.app.receiver_running && !p.waiting_for_input;
  s.receiving = s.listening && Receiving(p.station, now);
  s.frames = p.station.frames;
  s.reception_frames = p.station.reception_frames;
  s.recent_syncs = RecentSyncs(p.station);
  s.recent_frames = p.station.recent_frames;
  s.level_dbfs = InputLevelDbfs(p.spectrum);
  const SnrEstimate snr = EstimateSnr(AverageSpectrum(p.spectrum));
  s.snr_valid = snr.valid;
  s.snr_db = snr.db;
  if (const EnhancedReceiverChain* enhanced = Enhanced(p)) {
    const EnhancedSync& sync = enhanced->sync;
    s.measures_tuning = true;
    s.locked = sync.locked;
    s.offset_hz = OffsetFigure(sync.tuning);
    s.clock_ppm = ClockFigure(sync.tuning);
  }
  return s;
}

std::vector<std::pair<std::string, std::string>> StatusRows(const StationStatus& s,
                                                            const Translate& tr) {
  const StationTexts& t = kStationTexts;
  const std::string none = t.not_measured;
  // Tuning only from the receiver that measures it, and only while a
  // signal is there to measure.
  const bool tuned = s.measures_tuning && s.locked && s.receiving;
  const bool heard = s.listening;
  return {
      {tr(t.state), tr(s.receiving ? t.receiving : s.receiver_off ? t.receiver_off : t.searching)},
      {tr(t.frames), std::to_string(s.frames)},
      {tr(t.reception_frames), std::to_string(s.reception_frames)},
      {tr(t.recent_syncs),
       heard ? std::to_string(s.recent_syncs) + " / " + std::to_string(s.recent_frames) : none},
      {tr(t.level), heard && std::isfinite(s.level_dbfs) ? Fixed(s.level_dbfs, 1) + " dBFS" : none},
      {tr(t.snr), heard && s.snr_valid ? Fixed(s.snr_db, 1) + " " + tr(t.db) : none},
      {tr(t.offset), tuned && s.offset_hz.shown
                         ? Fixed(s.offset_hz.value, 1, true) + " ± " + Fixed(s.offset_hz.spread, 1) + " " + tr(t.hz)
                         : none},
      {tr(t.clock), tuned && s.clock_ppm.shown
                        ? Fixed(s.clock_ppm.value, 0, true) + " ± " + Fixed(s.clock_ppm.spread, 0) + " ppm"
                        : none},
  };
}

}  // namespace morvane
