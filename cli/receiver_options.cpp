/*
 * Holds the options that receiving commands share and turns their parsed values into output names
 * and receiver settings. Output names are compared by where they lead, with the helpers of
 * cli/paths.h, so that no two outputs spoil each other or the input. Settings are built in layers
 * on the caller's object: the settings file first, then the single options, which therefore win.
 * Problems the user must solve are thrown; a doubtful settings file may only cause a warning.
 */
#include "cli/receiver_options.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <utility>

#include "frontend/errors.h"
#include "frontend/settings_problem.h"
#include "cli/frontend_names.h"
#include "cli/paths.h"
#include "platform/files/file_error.h"
#include "platform/files/settings_store.h"

namespace morvane::cli {

// One literal joined at compile time, so the macro at its end must expand to a string literal too.
const char* const kReceiverOptionsHelp =
    "Settings: contrast, brightness and sync threshold come from settings.txt in\n"
    "the working folder when it is there (or from --settings FILE); the options\n"
    "--contrast, --brightness and --sync-threshold override them.\n"
    "Frame ends are numbered from 1 as they happen. --frames-dir gets\n"
    "frame-NNNN.png, named after the frame end, whenever the picture differs\n"
    "from the last one written there; the folder is created when missing and\n"
    "refused when it holds frame-*.png files already. Each --log line is\n"
    "  {\"frame\": N, \"sample\": S, \"cause\": \"sync\"|\"count\", \"file\": NAME|null}\n"
    "with S the input sample (from 0) in which the frame ended; cause sync is\n"
    "the long sync line, count the sixtieth line end.\n"
    "Existing -o and --log files are replaced, whole, at the end of the run.\n"
    MORVANE_RECEIVER_CHOICE_HELP;

std::vector<OptionDef> FrameOutputOptionDefs() {
  return {
      {"--output", "-o", "PICTURE", "the picture at the last frame end (.png .ppm .pgm .bmp .jpg)"},
      {"--frames-dir", "", "DIR", "one picture per frame end that brings a new picture"},
      {"--log", "", "FILE", "one JSON line per frame end; - for standard output"},
  };
}

std::vector<OptionDef> ReceiverSettingsOptionDefs() {
  std::vector<OptionDef> defs = {
      {"--settings", "", "FILE", "read the receiver settings from FILE"},
      {"--contrast", "", "N", "gain of the discriminator value (whole number)"},
      {"--brightness", "", "N", "offset after the gain (whole number)"},
      {"--sync-threshold", "", "X", "level at or below which the signal counts as sync"},
  };
  for (OptionDef& o : ReceiverChoiceOptionDefs()) defs.push_back(o);
  return defs;
}

// A name that was not given comes back as "", which the checks below take as no file. The order
// matters for the messages: the input is protected first, then the outputs are compared with each
// other, then with the frame folder.
FrameOutputNames FrameOutputNamesFrom(const ParsedOptions& parsed, const std::string& input) {
  FrameOutputNames names;
  names.picture = FileNameOption(parsed, "--output", "-o").value_or("");
  names.frames_dir = FileNameOption(parsed, "--frames-dir", "--frames-dir").value_or("");
  names.log = FileNameOption(parsed, "--log", "--log").value_or("");
  RefuseOverwritingInput(input, names.picture, "-o");
  RefuseOverwritingInput(input, names.log, "--log");
  // Audio may come from standard input while the log goes out; two outputs
  // on standard output would be mixed.
  if (IsStandardOutput(names.picture) && IsStandardOutput(names.log))
    throw UsageError("-o and --log cannot both go to standard output");
  // SameOutput never takes "-" for a file, so "-" paired with /dev/stdout is caught only by the
  // test above. Two outputs to /dev/null pass, as a character device can take both.
  if (SameOutput(names.picture, names.log))
    throw UsageError("-o and --log name the same file " + names.log);
  if (!names.frames_dir.empty()) {
    // Brought to the same form as PlaceOfOutput's folder, so the comparisons below can be plain
    // string ones even when the folder does not exist yet.
    const std::string folder = NormalFolder(names.frames_dir);
    const std::pair<const char*, const std::string*> outputs[] = {{"-o", &names.picture},
                                                                  {"--log", &names.log}};
    for (const auto& [option, name] : outputs) {
      // Neither an absent output nor "-" has a folder to compare.
      if (name->empty() || *name == "-") continue;
      const OutputPlace place = PlaceOfOutput(*name);
      // Catches one name used as both file and folder: in /w, "-o out --frames-dir out" gives the
      // place {"/w", "out"}, which joins to /w/out, the folder itself.
      if (NormalFolder((std::filesystem::path(place.folder) / place.name).string()) == folder)
        throw UsageError(std::string(option) + " " + *name + " is the --frames-dir folder");
      // An output may lie inside the frame folder as long as its name is not one that the numbered
      // pictures could take.
      if (place.folder == folder && FrameOutputs::IsFrameFileName(place.name))
        throw UsageError(std::string(option) + " " + *name +
                         " would be a frame picture of --frames-dir " + names.frames_dir);
    }
  }
  return names;
}

void ApplyReceiverSettingsOptions(const ParsedOptions& parsed, ReceiverSettings& settings) {
  using Problem = SettingsReport::Problem;
  // Kept apart from the file name used, since a missing file is an error only when the user asked
  // for it.
  const std::optional<std::string> named = FileNameOption(parsed, "--settings", "--settings");
  const std::string file = named.value_or(kSettingsFileName);
  // Fills the settings in place; the report tells what went wrong, and whether that ends the run
  // or earns a warning is decided below.
  const SettingsReport report = platform::LoadSettings(settings, file);
  const bool unread = report.problem == Problem::missing ||
                      report.problem == Problem::cannot_open ||
                      report.problem == Problem::not_regular;
  // A file asked for must be there; settings.txt may be missing. Anything
  // else wrong is said once, since the receiver would look broken.
  if (named && unread) throw platform::UnusableFile(file, SettingsProblem(report));
  if (SettingsWarrantWarning(report))
    std::fprintf(stderr, "morvane-cli %s: warning: %s: %s\n", parsed.command.c_str(),
                 file.c_str(), SettingsProblem(report).c_str());
  constexpr int64_t kIntMin = std::numeric_limits<int32_t>::min();
  constexpr int64_t kIntMax = std::numeric_limits<int32_t>::max();
  // The lower bound has to be written as -kFloatMax, because numeric_limits<float>::min() is the
  // smallest positive normal value, not the most negative one.
  constexpr double kFloatMax = std::numeric_limits<float>::max();
  // The limits are those of the target types, so the narrowing casts keep the value in range:
  // 3000000000 is above the int32_t maximum of 2147483647. An option that is absent leaves the
  // value from the file.
  if (auto v = IntegerOption(parsed, "--contrast", kIntMin, kIntMax))
    settings.contrast = static_cast<int32_t>(*v);
  if (auto v = IntegerOption(parsed, "--brightness", kIntMin, kIntMax))
    settings.brightness = static_cast<int32_t>(*v);
  if (auto v = NumberOption(parsed, "--sync-threshold", -kFloatMax, kFloatMax))
    settings.sync_threshold = static_cast<float>(*v);
}

}  // namespace morvane::cli
