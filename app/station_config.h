#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "station/station_log.h"
#include "rx/receiver.h"

class QSettings;

namespace morvane {

struct ProgramOptions;

inline constexpr int32_t kMaxPttDelayMs = 1000;

// What the station settings choose, as "Настройки станции..." shows them
// and station.ini keeps them. Empty texts leave the program's own defaults.
struct StationConfig {
  std::string audio_in;   // by the name the device lists give; empty: the default
  std::string audio_out;
  std::string ptt1;       // how COM1 keys, as a PTT ADDRESS; empty: /dev/ttyS0
  std::string ptt2;       // COM2; empty: /dev/ttyS1
  int32_t ptt_delay_ms = 0;  // from keying to the first audio
  std::string callsign;      // empty: N0CALL
  bool callsign_on_picture = false;
  ReceiverKind receiver = ReceiverKind::exact;
  int32_t average_frames = 1;
  int32_t squelch_db = kSquelchDefaultDb;  // "Порог записи"
  bool operator==(const StationConfig&) const = default;
};

// The keys of station.ini, by group.
namespace station_keys {
inline constexpr const char* kInput = "sound/input";
inline constexpr const char* kOutput = "sound/output";
inline constexpr const char* kPtt1 = "ptt/com1";
inline constexpr const char* kPtt2 = "ptt/com2";
inline constexpr const char* kPttDelay = "ptt/delay_ms";
inline constexpr const char* kCallsign = "station/callsign";
inline constexpr const char* kCallsignOnPicture = "station/callsign_on_picture";
inline constexpr const char* kReceiver = "receive/receiver";
inline constexpr const char* kAverage = "receive/average";
inline constexpr const char* kSquelch = "receive/squelch_db";
}  // namespace station_keys

// Reads what is there; a value that cannot be used is left at its default
// and named in `problems` ("station.ini: ptt/delay_ms is 'x', not 0 to 1000").
StationConfig ReadStationConfig(QSettings& settings, std::vector<std::string>* problems = nullptr);

// Writes every key of ours (other helpers' groups are left alone) and
// flushes; "" when the file took it, else the file and the reason.
std::string WriteStationConfig(QSettings& settings, const StationConfig& config);

// What to keep after the dialog: each value the user changed (`chosen`
// differs from what the dialog showed), else the saved one, so a value
// given on the command line for this run is not saved by an OK.
StationConfig KeptAfterDialog(const StationConfig& saved, const StationConfig& shown,
                              const StationConfig& chosen);

// The saved values under the options: each one that the command line (or,
// for the ports, MORVANE_COM1/MORVANE_COM2) did not give. A saved PTT ADDRESS
// that does not read is named in `problems` and left out.
void ApplySavedStation(ProgramOptions& options, const StationConfig& saved,
                       std::vector<std::string>* problems = nullptr);

// What a run uses, for the dialog to show: the options after the saved values.
StationConfig StationInUse(const ProgramOptions& options);

}  // namespace morvane
