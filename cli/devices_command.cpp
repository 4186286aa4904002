// morvane-cli devices: the sound outputs and inputs by the names
// --audio-out and --audio-in take.
#include <cstdio>

#include "frontend/errors.h"
#include "frontend/options.h"
#include "cli/frontend_names.h"
#include "cli/sound_session.h"

namespace morvane::cli {

const CommandDef& DevicesDefinition() {
  static const CommandDef def{
      "devices",
      "",
      "Lists the sound outputs and inputs.",
      "One line per device: \"output\" or \"input\", a star for the default one,\n"
      "and the name that --audio-out or --audio-in takes (the sound system's\n"
      "own id, in parentheses, is taken too). Nothing is listed when there is no\n"
      "sound system.\n",
      {},
      0,
      0};
  return def;
}

namespace {

// Prints one line per device, such as "output * Speakers (id)" for the default one. Others have a
// space in place of the star, so the names stay in one column.
void List(const char* kind, const std::vector<platform::PulseSoundSystem::DeviceName>& devices) {
  for (const auto& device : devices)
    std::printf("%s %c %s (%s)\n", kind, device.is_default ? '*' : ' ', device.name.c_str(),
                device.id.c_str());
}

}  // namespace

int RunDevices(const ParsedOptions& /*parsed*/) {
  SoundSession session;
  List("output", session.sound().Outputs());
  List("input", session.sound().Inputs());
  // printf may only fill a buffer, so a failed write can first show up at this flush. Throwing
  // here gives the message the command's prefix, ahead of the more general check that main() makes
  // after the command returns.
  if (std::fflush(stdout) != 0) throw CommandError(kExitFailure, "cannot write the list");
  return kExitOk;
}

}  // namespace morvane::cli
