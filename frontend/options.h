#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace morvane::frontend {

// One option a command takes: a flag when `metavar` is empty, else it takes
// a value ("--frames 5" or "--frames=5"; a short name takes "-o FILE").
struct OptionDef {
  std::string name;        // "--frames"
  std::string short_name;  // "-o", or empty
  std::string metavar;     // "N"; empty for a flag
  std::string help;
};

struct CommandDef {
  std::string name;         // "decode"
  std::string arguments;    // "AUDIO", shown in the usage line
  std::string summary;      // one line
  std::string details;      // printed after the options, may be empty
  std::vector<OptionDef> options;
  size_t min_positionals = 0;
  size_t max_positionals = 0;
  // The program the command belongs to, for the usage line and the hint
  // to its --help; empty when the command is a program of its own.
  std::string program = "morvane-cli";
};

struct ParsedOptions {
  std::string command;  // "decode", for messages
  bool help = false;
  std::map<std::string, std::string> values;  // by long name, flags map to ""
  std::vector<std::string> positionals;

  bool Has(const std::string& name) const { return values.count(name) != 0; }
  std::optional<std::string> Value(const std::string& name) const;
};

// Throws UsageError for an unknown option, a missing value, an option given
// twice or the wrong number of arguments. "--" ends the options; "-" alone
// is an argument (standard input or output). After --help nothing is checked.
ParsedOptions ParseOptions(const CommandDef& def, const std::vector<std::string>& args);

std::string HelpText(const CommandDef& def);

// Whole decimal integer in [min, max], nothing before or after it.
int64_t ParseInteger(const std::string& option, const std::string& text, int64_t min, int64_t max);
// Finite decimal number in [min, max], nothing before or after it.
double ParseNumber(const std::string& option, const std::string& text, double min, double max);

// Helpers for the common case of an optional numeric option.
std::optional<int64_t> IntegerOption(const ParsedOptions& parsed, const std::string& name,
                                     int64_t min, int64_t max);
std::optional<double> NumberOption(const ParsedOptions& parsed, const std::string& name,
                                   double min, double max);

// morvane-cli station's own options: --audio-in NAME, --pictures DIR,
// --autosave-interval S, --squelch DB, --callsign CALL, --log FILE, --mqtt URL,
// --mqtt-cafile FILE, --mqtt-credentials FILE. The
// receiver's (--receiver, --average) are ReceiverChoiceOptionDefs.
std::vector<OptionDef> StationOptionDefs();

// morvane-cli gallery's: --mqtt URL, --pictures DIR, --web ADDRESS:PORT,
// --mqtt-cafile FILE, --mqtt-credentials FILE.
std::vector<OptionDef> GalleryOptionDefs();

}  // namespace morvane::frontend
