#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/station_config.h"

class QSettings;

namespace morvane {

struct ProgramOptions;

// The template on the sent picture: its own, else "%call" when the call sign
// goes on it, else none.
std::string PictureTemplate(const StationConfig& config);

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
