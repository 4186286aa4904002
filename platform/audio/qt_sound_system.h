#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sound_input.h"
#include "platform/sound_output.h"

namespace morvane::platform {

// The sound devices of the system through Qt Multimedia, in the program's
// format (8-bit unsigned mono, 11025 Hz). Its audio objects live on a
// thread of their own with its own event loop, so they play and record
// whatever the calling thread does, in a command-line tool or a desktop
// program alike. Needs a QCoreApplication (or QGuiApplication) for its
// whole life, and must outlive the devices it opened.
class QtSoundSystem {
 public:
  QtSoundSystem();
  ~QtSoundSystem();
  QtSoundSystem(const QtSoundSystem&) = delete;
  QtSoundSystem& operator=(const QtSoundSystem&) = delete;

  struct DeviceName {
    std::string name;  // what --audio-out / --audio-in take
    std::string id;    // the sound system's own name, also accepted
    bool is_default = false;
  };
  std::vector<DeviceName> Outputs();
  std::vector<DeviceName> Inputs();

  // An empty name opens the default device. The opener gives nullptr when
  // the device is missing.
  SoundOutputOpener OutputOpener(std::string name);
  SoundInputOpener InputOpener(std::string name);

  // Runs f on the audio thread and waits for it.
  void Run(const std::function<void()>& f);

 private:
  struct Thread;
  std::unique_ptr<Thread> thread_;
};

}  // namespace morvane::platform
