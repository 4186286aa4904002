#pragma once
#include <string>

#include "app/program.h"

namespace morvane {

// At the window's creation: the captured bytes reach the station's
// spectrum, the menu shows whether pictures are saved automatically.
void SetUpStation(Program& p);
// Every frame end of the receiver, as it ends the frame: counted, and the
// picture it leaves kept when it may be saved.
void StationFrameEnd(Program& p, FrameEndCause cause, int64_t sample);
// Every tick, after the poll: frames settled, automatic saving, the
// station window refreshed.
void StationTick(Program& p);
// The receiver switched off: a reception going on ends there.
void StationReceiverStopped(Program& p);

// "Сохранить снимок": the view's picture now. With the transmitter on and
// the receiver off there is no received picture to keep: nothing is saved
// and the status line says so.
void SaveSnapshot(Program& p);
// "Автосохранение": switched and remembered.
void SwitchAutosave(Program& p);
// Automatic saving on or off for this run, the menu mark with it.
void SetAutosave(Program& p, bool on);
// "Открыть папку снимков".
void OpenPicturesFolder(Program& p);

// The radio keyed now (RTS and DTR up, a rig keyed, or a rig's release
// not yet answered): the ADDRESS of what keys it; empty when unkeyed.
std::string KeyedAddress(const Program& p);

// What the on-air lamp shows: dark, keyed, or a release the rig has not
// confirmed (given up, or not answered within its first bound), with the
// ADDRESS of what keys or may key.
enum class OnAir : uint8_t { off, keyed, maybe };
struct OnAirState {
  OnAir state = OnAir::off;
  std::string address;
  bool operator==(const OnAirState&) const = default;
};
OnAirState OnAirNow(const Program& p,
                    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// What the station window shows, from the station core.
StationStatus CurrentStationStatus(const Program& p);
// The tone offset the marks are shifted by: the one the window shows, 0
// where it shows none.
double MeasuredOffsetHz(const Program& p);

// The status rows as the window shows them: label, value, their words in
// the window's language.
std::vector<std::pair<std::string, std::string>> StatusRows(const StationStatus& s,
                                                            const Translate& tr = Untranslated);

}  // namespace morvane
