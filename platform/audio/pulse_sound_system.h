#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sound_input.h"
#include "platform/sound_output.h"

namespace morvane::platform {

// The sound devices of the system through libpulse (PulseAudio, or PipeWire
// speaking its protocol), in the program's format (8-bit unsigned mono,
// 11025 Hz). Its streams run on a thread of libpulse's own, so they play and
// record whatever the calling thread does. Each open connects again when
// the last connection has died, so once the sound server is back after a
// restart a new open works. Must outlive the devices it opened.
class PulseSoundSystem {
 public:
  PulseSoundSystem();
  ~PulseSoundSystem();
  PulseSoundSystem(const PulseSoundSystem&) = delete;
  PulseSoundSystem& operator=(const PulseSoundSystem&) = delete;

  struct DeviceName {
    std::string name;  // what --audio-out / --audio-in take: the description
    std::string id;    // the sound server's own name, also accepted
    bool is_default = false;
  };
  // Empty when there is no sound server. Monitors of outputs are not listed
  // as inputs (they are opened by id all the same).
  std::vector<DeviceName> Outputs();
  std::vector<DeviceName> Inputs();

  // An empty name opens the default device. The opener gives nullptr when
  // the device is missing or there is no server.
  SoundOutputOpener OutputOpener(std::string name);
  SoundInputOpener InputOpener(std::string name);

  // Why the last open, or the start of what it opened, failed, naming the
  // device ("no input named 'X'; present: ..."); empty after a success.
  std::string OutputProblem() const;
  std::string InputProblem() const;

  // A connection to a server that takes it and does not answer is given
  // up after 3 s, and that server is not waited for again for 10 s; no
  // wait at all once `stopping` says so (a stop signal during the start).
  void GiveUpWaitingWhen(std::function<bool()> stopping);

  struct Connection;  // the mainloop and the context, for the streams

 private:
  std::unique_ptr<Connection> connection_;
};

}  // namespace morvane::platform
