/*
 * Turns the command line of the desktop program into ProgramOptions, writes its help text and
 * tells whether Qt has a display to open. One option table, built on first use, feeds both the
 * parser and the help, so an option added there shows up in both. Parsing copies the values over,
 * refuses contradictions and empty values with UsageError, and then settles the two PTT ports,
 * where the order counts: environment and --com first, --ptt on top. It also records which
 * settings this run was told, so that the station settings leave them alone.
 */
#include "app/options.h"

#include "app/resources.h"
#include "frontend/errors.h"
#include "frontend/options.h"
#include "frontend/ptt_port.h"
#include "frontend/receiver_choice.h"
#include "web/station_web.h"

namespace morvane {
namespace {

// Built once, by the lambda, when first asked for; later calls return the same object. The order
// of the rows is the order in which ProgramHelp prints them.
const frontend::CommandDef& Definition() {
  static const frontend::CommandDef def = [] {
    frontend::CommandDef d{"morvane", "", "", "", {}, 0, 0, ""};
    d.options = {
        {"--audio-in", "", "NAME", "the sound input (a name or id from morvane-cli devices)"},
        {"--audio-out", "", "NAME", "the sound output (a name or id from morvane-cli devices)"},
        {"--loopback", "", "", "a sound card inside the program: what it sends, it receives"},
        {"--callsign", "", "CALL", "the station's call sign, on the test card and in the About box"},
        {"--picture", "", "FILE", "send this picture: the capture driver \"Picture file\", chosen at start"},
        {"--data-folder", "", "",
         "work in the program's data folder, $XDG_DATA_HOME/morvane (made if missing)"},
        {"--language", "", "LANG",
         "the window's language, ru or en (default: the desktop's, remembered in station.ini)"},
        {"--pictures", "", "DIR", "save the received pictures in DIR (default: ~/Pictures/Morvane)"},
        {"--autosave", "", "", "save the received pictures automatically, this run"},
        {"--no-autosave", "", "", "do not save them automatically, this run"},
        {"--station-window", "", "", "open the station window at start"},
        {"--web", "", "ADDRESS:PORT",
         "serve the station's read-only web page on ADDRESS:PORT (127.0.0.1:8073 for this machine only)"},
        {"--squelch", "", "DB",
         "save automatically only at DB dB of SNR in the picture's band or more, 0..15 (default 6), this run"},
        {"--version", "", "", "show the version"},
        {"-platform", "", "NAME", "Qt's display platform (xcb, wayland, offscreen)"},
    };
    for (const frontend::OptionDef& o : frontend::PttPortOptions()) d.options.push_back(o);
    // The "(below)" holds because ProgramHelp puts the text on PTT addresses after the option
    // list.
    d.options.push_back({"--ptt1", "", "ADDRESS", "how COM1 keys the radio: a serial device or a rig (below)"});
    d.options.push_back({"--ptt2", "", "ADDRESS", "how COM2 keys the radio"});
    for (const frontend::OptionDef& o : frontend::ReceiverChoiceOptionDefs()) d.options.push_back(o);
    return d;
  }();
  return def;
}

}  // namespace

ProgramOptions ParseProgramOptions(const std::vector<std::string>& args,
                                   const std::function<const char*(const char*)>& env) {
  // A copy, because the arguments are const and one spelling is rewritten before the parser
  // compares names with the table.
  std::vector<std::string> given = args;
  // Qt's own spelling, one dash, is taken too.
  for (std::string& a : given)
    if (a == "--platform") a = "-platform";
  const frontend::ParsedOptions parsed = frontend::ParseOptions(Definition(), given);
  ProgramOptions o;
  o.help = parsed.help;
  // With --help nothing further is read, so the checks below cannot turn a request for help into
  // an error. The other fields keep their initial values, and callsign stays empty here instead of
  // taking its default.
  if (o.help) return o;
  o.version = parsed.Has("--version");
  o.audio_in = parsed.Value("--audio-in").value_or("");
  o.audio_out = parsed.Value("--audio-out").value_or("");
  o.loopback = parsed.Has("--loopback");
  o.data_folder = parsed.Has("--data-folder");
  if (o.loopback && (parsed.Has("--audio-in") || parsed.Has("--audio-out")))
    throw frontend::UsageError("--loopback takes no --audio-in or --audio-out");
  // An empty name in ProgramOptions means the default device, and value_or gives the same for an
  // absent option. Has() tells the two apart: leaving out --audio-in is fine, giving it an empty
  // name is refused.
  if ((parsed.Has("--audio-in") && o.audio_in.empty()) ||
      (parsed.Has("--audio-out") && o.audio_out.empty()))
    throw frontend::UsageError("--audio-in and --audio-out need a device name");
  o.callsign = parsed.Value("--callsign").value_or(kDefaultCallsign);
  // Needs no Has(): the default is not empty, so an empty call sign here can only have been given.
  if (o.callsign.empty()) throw frontend::UsageError("--callsign needs a call sign");
  o.picture = parsed.Value("--picture").value_or("");
  if (parsed.Has("--picture") && o.picture.empty()) throw frontend::UsageError("--picture needs a file");
  o.platform = parsed.Value("-platform").value_or("");
  o.language = parsed.Value("--language").value_or("");
  if (parsed.Has("--language") && o.language != "ru" && o.language != "en")
    throw frontend::UsageError("--language must be ru or en, not '" + o.language + "'");
  o.pictures = parsed.Value("--pictures").value_or("");
  if (parsed.Has("--pictures") && o.pictures.empty())
    throw frontend::UsageError("--pictures needs a folder");
  if (parsed.Has("--autosave") && parsed.Has("--no-autosave"))
    throw frontend::UsageError("--autosave and --no-autosave exclude each other");
  // Three states: with neither option autosave stays unset, which differs from false, the explicit
  // "not in this run".
  if (parsed.Has("--autosave")) o.autosave = true;
  if (parsed.Has("--no-autosave")) o.autosave = false;
  o.station_window = parsed.Has("--station-window");
  o.web = parsed.Value("--web").value_or("");
  if (parsed.Has("--web")) {
    try {
      // Parsed only as a check: the result is dropped and o.web keeps the text. A WebError becomes
      // a UsageError, so a bad address reaches the caller as the same type as the other command
      // line mistakes.
      web::ParseWebAddress(o.web);
    } catch (const web::WebError& e) {
      throw frontend::UsageError(std::string("--web: ") + e.what());
    }
  }
  // Without --squelch the result is empty and squelch_db keeps its default from the struct.
  if (const auto squelch = frontend::IntegerOption(parsed, "--squelch", kSquelchMinDb, kSquelchMaxDb))
    o.squelch_db = static_cast<int32_t>(*squelch);
  const frontend::ReceiverChoice receiver = frontend::ReceiverChoiceFromOptions(parsed);
  o.receiver = receiver.kind;
  o.average_frames = receiver.average_frames;
  // The same port names as the tool's: the environment, then the options.
  o.port_names = frontend::PttPortNamesFrom(parsed, env);
  // name + 2 skips the two dashes: "--audio-in" is recorded as "audio-in", the key that
  // ProgramOptions::given documents. An option missing from this list does not hold back its
  // station setting.
  for (const char* name : {"--audio-in", "--audio-out", "--callsign", "--receiver", "--average", "--squelch"})
    if (parsed.Has(name)) o.given.insert(name + 2);
  // Any one of the three sources marks the port as chosen, each port for itself: MORVANE_COM2
  // alone records "ptt2" and not "ptt1". A variable that is set but empty counts as absent.
  for (int port : {1, 2}) {
    const std::string n = std::to_string(port);
    const char* e = env(("MORVANE_COM" + n).c_str());
    if ((e && *e) || parsed.Has("--com" + n) || parsed.Has("--ptt" + n)) o.given.insert("ptt" + n);
  }
  // Runs after port_names is filled, so --ptt1 is applied over MORVANE_COM1. Against --com1 there
  // is no such precedence: both on one command line are refused, while --com1 with --ptt2 is
  // accepted.
  for (int port : {1, 2}) {
    const std::string option = "--ptt" + std::to_string(port);
    const auto text = parsed.Value(option);
    if (!text) continue;
    if (parsed.Has("--com" + std::to_string(port)))
      throw frontend::UsageError(option + " and --com" + std::to_string(port) + " name the same port item");
    SetPortAddress(o.port_names, port, frontend::ParsePttAddress(option, *text));
  }
  return o;
}

std::string ProgramHelp() {
  std::string text =
      "Usage: morvane [OPTIONS]\n"
      "The Morvane desktop transceiver: sends the camera's picture, or the test\n"
      "pattern, through the sound output and shows the pictures it receives.\n\n"
      "Options:\n";
  for (const frontend::OptionDef& o : Definition().options) {
    std::string name = o.name + (o.metavar.empty() ? "" : " " + o.metavar);
    // Pads the name to 18 characters: "--audio-in NAME" has 15 and gets 3 spaces, "--web
    // ADDRESS:PORT" has exactly 18. The max keeps resize from cutting a longer name, which merely
    // pushes its help text to the right.
    name.resize(std::max<size_t>(name.size(), 18), ' ');
    text += "  " + name + "  " + o.help + "\n";
  }
  // --help has no row in the table, so its line is written by hand, spaced to the same column as
  // the rows above.
  text +=
      "  --help              show this help\n\n"
      "COM1 and COM2 in the PTT port menu are /dev/ttyS0 and /dev/ttyS1 unless the\n"
      "environment variables MORVANE_COM1 and MORVANE_COM2 or --com1 and --com2 name\n"
      "other devices. The radio keys while RTS and DTR are high. --ptt1 and --ptt2\n"
      "choose how each keys instead (--com1 DEV is --ptt1 serial:DEV).\n"
      "The window speaks Russian on a Russian desktop and in the C or POSIX locale,\n"
      "English on any other (LC_ALL, LC_MESSAGES, LANG), unless --language says;\n"
      "the station settings $XDG_CONFIG_HOME/morvane/station.ini, if there, remember it.\n";
  text += frontend::PttAddressHelp();
  text += frontend::kReceiverChoiceHelp;
  text +=
      "Exit codes: 0 done, 2 bad command line or no display.\n";
  return text;
}

// Looks only at whether something is named, without trying to open it: DISPLAY=:7 gives true even
// if no server answers there. A platform from the command line settles it before the environment
// is asked.
bool HasDisplay(const ProgramOptions& options,
                const std::function<const char*(const char*)>& env) {
  if (!options.platform.empty()) return true;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (const char* v = env(name); v && *v) return true;
  return false;
}

}  // namespace morvane
