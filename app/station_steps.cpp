/*
 * Joins the program's receiver, menu, station window and transmitter to the station core: the core
 * decides when a picture is due, and the code here saves it and tells the user. Each tick settles
 * frames, saves if asked, notes the status and refreshes the window, in that order. Automatic and
 * manual saving share one routine and differ in the picture taken and in the box a failure raises.
 * The on-air and status functions only read the program's state, so they can be called at any time
 * between changes to it.
 */
#include "app/station_steps.h"

#include <cmath>
#include <cstdio>

#include "app/command_set.h"
#include "app/dialogs.h"
#include "common/version.h"
#include "frontend/ptt_port.h"
#include "platform/files/file_error.h"
#include "platform/hamlib/hamlib_rigs.h"

namespace morvane {
namespace {

// True when saved; a failure in a box, naming the folder and the reason:
// from the tick one that waits for nobody, as reception goes on.
bool Save(Program& p, const KeptPicture& kept, bool from_tick) {
  // No pictures folder counts as a failure without a box; coming from Autosave, it also switches
  // automatic saving off.
  if (!p.pictures) return false;
  try {
    // The station window hears of it through picture_saved.
    SaveStationPicture(p.station_core, *p.pictures, kept, p.rx, p.utc_now());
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
  // Marked before the attempt, so a save that fails is in the log as well.
  MarkSaved(p.station_core.log, now);
  // The picture is the one the core kept, not the live view that SaveSnapshot takes.
  if (Save(p, p.station_core.synced_picture, true)) return;
  // One box: saving stays off until the user switches it on again.
  SetAutosave(p, false);
}

}  // namespace

// The inner call is the station core's overload, chosen by its first argument, so this does not
// call itself.
void StationFrameEnd(Program& p, FrameEndCause cause, int64_t sample) {
  StationFrameEnd(p.station_core, p.rx, cause, sample);
}

void SetUpStation(Program& p) {
  p.reader.bytes_read = [&p](const uint8_t* bytes, size_t n) {
    StationSamples(p.station_core, bytes, n);
  };
  p.menu->CheckItem(ids::kAutosave, p.station_core.autosave);
}

void StationTick(Program& p) {
  // Read once, so that settling the frames and marking the save use the same sample position.
  const int64_t now = p.rx.samples_seen();
  Autosave(p, StationSettle(p.station_core, now), now);
  NoteStationStatus(p.station_core, CurrentStationStatus(p));
  if (p.station_window) p.station_window->Refresh();
}

// Stopping can itself make a picture due, so the decision goes through Autosave just as a tick's
// does.
void StationReceiverStopped(Program& p) {
  const int64_t end = p.rx.samples_seen();
  Autosave(p, StationStopped(p.station_core, end), end);
}

void SaveSnapshot(Program& p) {
  // While transmitting with reception left on, the snapshot is taken as usual.
  if (p.app.transmitting && !p.app.receive_on) {
    if (p.station_window) p.station_window->StatusLine(p.tr(kStationTexts.nothing_to_save));
    p.shell->Note("the receiver is off while transmitting: no picture saved");
    return;
  }
  Save(p, KeepView(p.rx), false);
}

// Changes the flag and the menu mark but does not call remember_autosave, so switching off after a
// failed save is not stored as the user's choice.
void SetAutosave(Program& p, bool on) {
  p.station_core.autosave = on;
  p.menu->CheckItem(ids::kAutosave, on);
}

void SwitchAutosave(Program& p) {
  // The flag is flipped first; the two calls below then read the new value from the core.
  SetAutosave(p, !p.station_core.autosave);
  SwitchStationAutosave(p.station_core, p.station_core.autosave, p.rx.samples_seen());
  if (p.remember_autosave) p.remember_autosave(p.station_core.autosave);
}

void OpenPicturesFolder(Program& p) {
  if (!p.pictures || !p.station_window) return;
  // Said in the station window's status line and in a notice that waits
  // for nobody (the station window may be hidden).
  const std::string why = p.station_window->OpenFolder(p.pictures->path());
  if (!why.empty()) p.shell->NoticeBox(why, kErrorCaption);
}

double MeasuredOffsetHz(const Program& p) {
  return MeasuredOffsetHz(p.station_core, p.rx, p.rx.samples_seen(), p.app.receiver_running);
}

std::string KeyedAddress(const Program& p) {
  // A release still waiting for its answer comes first: the rig may be keyed although transmitting
  // is already false.
  if (p.rig_release) return p.rig_release->address;
  if (!p.app.transmitting) return "";
  if (p.ptt.rig && p.ptt.last_rig) return frontend::PttAddressText({"", p.ptt.last_rig});
  if (p.ptt.ptt_handle) return frontend::PttAddressText({p.ptt.last_device, std::nullopt});
  return "";
}

OnAirState OnAirNow(const Program& p, std::chrono::steady_clock::time_point now) {
  if (p.rig_release) {
    // Strictly later than the bound: a release exactly as old as the timeout still shows as keyed,
    // and anything older as maybe.
    const bool late = now - p.rig_release->started > std::chrono::milliseconds(platform::kRigCallTimeoutMs);
    return {late ? OnAir::maybe : OnAir::keyed, p.rig_release->address};
  }
  // With no release pending, only a running transmission can give an address here. It goes before
  // an older unconfirmed address, so the lamp shows what is certain first.
  if (const std::string keyed = KeyedAddress(p); !keyed.empty()) return {OnAir::keyed, keyed};
  if (!p.unconfirmed_address.empty()) return {OnAir::maybe, p.unconfirmed_address};
  return {};
}

StationStatus CurrentStationStatus(const Program& p) {
  StationStatus s =
      CurrentStationStatus(p.station_core, p.rx, p.rx.samples_seen(), p.app.receiver_running);
  // A stopped receiver that is waiting for its input is not called off; its state row then reads
  // as searching.
  s.receiver_off = !p.app.receiver_running && !p.waiting_for_input;
  return s;
}

// The number and order of rows must not depend on the status: the station window makes its labels
// from a default status and later fills them by position. A value that cannot be given therefore
// becomes the not-measured text instead of a missing row. With 7 syncs in 8 recent frames, the
// fourth row reads "7 / 8".
std::vector<std::pair<std::string, std::string>> StatusRows(const StationStatus& s,
                                                            const Translate& tr) {
  const StationTexts& t = kStationTexts;
  const std::string none = t.not_measured;
  const bool tuned = s.tuned();
  const bool heard = s.listening;
  return {
      {tr(t.state), tr(s.receiving ? t.receiving : s.receiver_off ? t.receiver_off : t.searching)},
      {tr(t.frames), std::to_string(s.frames)},
      {tr(t.reception_frames), std::to_string(s.reception_frames)},
      {tr(t.recent_syncs),
       heard ? std::to_string(s.recent_syncs) + " / " + std::to_string(s.recent_frames) : none},
      {tr(t.level), heard && std::isfinite(s.level_dbfs) ? FixedText(s.level_dbfs, 1) + " dBFS" : none},
      {tr(t.snr), heard && s.snr_valid ? FixedText(s.snr_db, 1) + " " + tr(t.db) : none},
      {tr(t.offset), tuned && s.offset_hz.shown
                         ? FixedText(s.offset_hz.value, 1, true) + " ± " + FixedText(s.offset_hz.spread, 1) + " " + tr(t.hz)
                         : none},
      {tr(t.clock), tuned && s.clock_ppm.shown
                        ? FixedText(s.clock_ppm.value, 0, true) + " ± " + FixedText(s.clock_ppm.spread, 0) + " ppm"
                        : none},
  };
}

}  // namespace morvane
