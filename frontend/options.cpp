/*
 * Parses a command's arguments against its table of options, prints its help from the same table,
 * and converts numeric values. ParseOptions stores values as plain text under the long option
 * name; IntegerOption and NumberOption convert them later, when a command asks with its own
 * limits. A malformed number therefore surfaces only at that point. Errors are thrown as
 * UsageError, and an option that was not given comes back as nullopt, leaving the default to the
 * caller.
 */
#include "frontend/options.h"

#include <charconv>
#include <cmath>
#include <locale>
#include <sstream>
#include <string_view>

#include "frontend/errors.h"

namespace morvane::frontend {

// nullopt means the option was not given; an empty string means a flag, or an option given an
// empty value.
std::optional<std::string> ParsedOptions::Value(const std::string& name) const {
  auto it = values.find(name);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

namespace {

// The result points into def.options, so it is valid only as long as def is. Options with no short
// form hold an empty short_name, which is never compared.
const OptionDef* Find(const CommandDef& def, const std::string& name) {
  for (const OptionDef& option : def.options)
    if (option.name == name || (!option.short_name.empty() && option.short_name == name))
      return &option;
  return nullptr;
}

// "morvane-cli decode", or "morvane" for a program of its own.
std::string Invocation(const CommandDef& def) {
  return def.program.empty() ? def.name : def.program + " " + def.name;
}

std::string SeeHelp(const CommandDef& def) { return " (see '" + Invocation(def) + " --help')"; }

}  // namespace

ParsedOptions ParseOptions(const CommandDef& def, const std::vector<std::string>& args) {
  ParsedOptions parsed;
  parsed.command = def.name;
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // This test comes before the one for "--", so a second "--" is an ordinary argument.
    if (options_ended || arg == "-" || arg.empty() || arg[0] != '-') {
      parsed.positionals.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    // Arguments are read left to right, so an error before --help still throws while one after it
    // goes unseen. The count of positionals is not checked either.
    if (arg == "--help" || arg == "-h") {
      parsed.help = true;
      return parsed;
    }
    std::string name = arg;
    std::optional<std::string> inline_value;
    // Only long names split at '=', and at the first one: "--a=b=c" is "--a" with value "b=c",
    // while "-o=x" is looked up whole and is unknown.
    if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      inline_value = arg.substr(eq + 1);
    }
    const OptionDef* option = Find(def, name);
    if (!option) throw UsageError("unknown option '" + name + "'" + SeeHelp(def));
    // The check uses the long name, so giving the short form once and the long form once also
    // counts as twice.
    if (parsed.Has(option->name)) throw UsageError(option->name + " is given more than once");
    if (option->metavar.empty()) {
      // Even "--flag=" is refused, since its inline value is present though empty.
      if (inline_value) throw UsageError(option->name + " takes no value");
      parsed.values[option->name] = "";
      continue;
    }
    if (!inline_value) {
      if (i + 1 >= args.size())
        throw UsageError(option->name + " needs a value (" + option->metavar + ")");
      // The next argument is taken whatever it looks like, so a negative number such as "-5" works
      // as a value; the ++i keeps the loop from reading it again.
      inline_value = args[++i];
    }
    parsed.values[option->name] = *inline_value;
  }
  // The count waits until the loop has ended because positionals and options may be mixed. With a
  // maximum of 1, the surplus argument named below is positionals[1], the first one too many.
  if (parsed.positionals.size() < def.min_positionals)
    throw UsageError("missing " + def.arguments + SeeHelp(def));
  if (parsed.positionals.size() > def.max_positionals)
    throw UsageError("unexpected argument '" + parsed.positionals[def.max_positionals] + "'" +
                     SeeHelp(def));
  return parsed;
}

std::string HelpText(const CommandDef& def) {
  std::ostringstream out;
  out << "Usage: " << Invocation(def);
  if (!def.options.empty()) out << " [OPTIONS]";
  if (!def.arguments.empty()) out << " " << def.arguments;
  out << "\n" << def.summary << "\n";
  if (!def.options.empty()) {
    out << "\nOptions:\n";
    for (const OptionDef& option : def.options) {
      std::string left = "  ";
      if (!option.short_name.empty()) left += option.short_name + ", ";
      left += option.name;
      if (!option.metavar.empty()) left += " " + option.metavar;
      out << left;
      // Help texts start at column 26. A left part of 25 characters still gets one space; from 26
      // on, the help moves to the next line, indented to the same column. The fixed --help line
      // below is spaced by hand to match, so change them together.
      if (left.size() < 26)
        out << std::string(26 - left.size(), ' ');
      else
        out << "\n" << std::string(26, ' ');
      out << option.help << "\n";
    }
    out << "  -h, --help              show this help\n";
  }
  if (!def.details.empty()) out << "\n" << def.details;
  return out.str();
}

namespace {

// The text without the leading '+' that from_chars does not take; a sign
// after it stays and makes the text no number.
std::string_view Unsigned(const std::string& text) {
  // "+5" becomes "5", while "+-5" and a lone "+" stay whole and are refused by from_chars. The
  // view points into text, which must outlive it.
  std::string_view digits = text;
  if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-' && digits[1] != '+')
    digits.remove_prefix(1);
  return digits;
}

}  // namespace

// std::from_chars reads the same whatever the process locale (a desktop that
// sets it from the environment would have strtod want "10,5").
int64_t ParseInteger(const std::string& option, const std::string& text, int64_t min,
                     int64_t max) {
  const std::string range = " (from " + std::to_string(min) + " to " + std::to_string(max) + ")";
  const std::string_view digits = Unsigned(text);
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Text left over, as in "12x", leaves end short of the last character. The ec test is needed for
  // an empty text, where end already equals the last position.
  if (end != digits.data() + digits.size() || ec == std::errc::invalid_argument)
    throw UsageError(option + ": '" + text + "' is not a whole number" + range);
  // On overflow from_chars reads all the digits but leaves value at 0, which could lie within the
  // limits, so ec has to be tested too.
  if (ec == std::errc::result_out_of_range || value < min || value > max)
    throw UsageError(option + ": " + text + " is out of range" + range);
  return value;
}

double ParseNumber(const std::string& option, const std::string& text, double min, double max) {
  std::ostringstream range_text;
  // The classic locale keeps a decimal point in the printed limits whatever the global locale is.
  range_text.imbue(std::locale::classic());
  range_text << " (from " << min << " to " << max << ")";
  const std::string range = range_text.str();
  bool plain = !text.empty();
  for (char c : text)
    if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'))
      plain = false;  // no spaces, hex, "inf" or "nan"
  const std::string_view digits = Unsigned(text);
  double value = 0.0;
  // Text with a forbidden character never reaches from_chars; it gets a made-up invalid_argument
  // result, so one check below covers both cases. "1e999" passes the filter and is then reported
  // as out of range.
  const auto [end, ec] = plain ? std::from_chars(digits.data(), digits.data() + digits.size(), value)
                               : std::from_chars_result{digits.data(), std::errc::invalid_argument};
  if (end != digits.data() + digits.size() || ec == std::errc::invalid_argument)
    throw UsageError(option + ": '" + text + "' is not a number" + range);
  if (ec == std::errc::result_out_of_range || !std::isfinite(value) || value < min || value > max)
    throw UsageError(option + ": " + text + " is out of range" + range);
  return value;
}

std::optional<int64_t> IntegerOption(const ParsedOptions& parsed, const std::string& name,
                                     int64_t min, int64_t max) {
  auto text = parsed.Value(name);
  // Only a missing option gives nullopt. One given empty, as "--name=", reaches ParseInteger and
  // throws.
  if (!text) return std::nullopt;
  return ParseInteger(name, *text, min, max);
}

std::optional<double> NumberOption(const ParsedOptions& parsed, const std::string& name,
                                   double min, double max) {
  auto text = parsed.Value(name);
  if (!text) return std::nullopt;
  return ParseNumber(name, *text, min, max);
}

// The limits and defaults in these help texts are only words; nothing in this table enforces or
// applies them, so keep them in step with the code that reads the values. An empty metavar is what
// makes --no-web a flag.
std::vector<OptionDef> StationOptionDefs() {
  return {
      {"--audio-in", "", "NAME", "the sound input (default: the station settings', else the system's)"},
      {"--pictures", "", "DIR", "the pictures folder (default: the window's, ~/Pictures/Morvane)"},
      {"--autosave-interval", "", "S", "save every S seconds while a reception goes on (5..3600, default 30)"},
      {"--squelch", "", "DB", "the SNR a frame sync needs to count as a signal's (0..15, default 6)"},
      {"--callsign", "", "CALL", "the station's call sign (default: the station settings')"},
      {"--log", "", "FILE", "append one JSON line per reception to FILE"},
      {"--web", "", "ADDRESS:PORT",
       "serve the station's read-only web page there (a PORT alone: 127.0.0.1, this machine only)"},
      {"--no-web", "", "", "no web page (the default)"},
      {"--mqtt", "", "URL", "publish the pictures and the status to the MQTT broker at URL (mqtt://HOST[:PORT] or mqtts://HOST[:PORT])"},
      {"--mqtt-cafile", "", "FILE", "the CA certificates an mqtts:// broker is checked with (default: the system's)"},
      {"--mqtt-credentials", "", "FILE", "the broker's user name and password, one line USER:PASSWORD in a file only its owner reads"},
  };
}

// All five names also appear in StationOptionDefs, with help worded for that command, so a change
// to a shared option may be due in both lists.
std::vector<OptionDef> GalleryOptionDefs() {
  return {
      {"--mqtt", "", "URL", "the broker: mqtt://HOST[:PORT] or mqtts://HOST[:PORT] (TLS)"},
      {"--pictures", "", "DIR", "keep the stations' pictures in DIR/CALL/ (default: ~/Pictures/Morvane)"},
      {"--web", "", "ADDRESS:PORT",
       "serve the gallery's read-only web page on ADDRESS:PORT (default 127.0.0.1:8073, this machine only)"},
      {"--mqtt-cafile", "", "FILE", "the CA that signed the broker's certificate (default: the system's)"},
      {"--mqtt-credentials", "", "FILE",
       "the broker's user name and password, one line USER:PASSWORD, in a file only its owner reads"},
  };
}

}  // namespace morvane::frontend
