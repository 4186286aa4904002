#pragma once
#include <functional>
#include <memory>
#include <optional>

#include "cli/frame_outputs.h"
#include "frontend/options.h"
#include "cli/frontend_names.h"
#include "platform/audio/pulse_sound_system.h"
#include "rx/capture_reader.h"
#include "rx/receiver.h"

class QCoreApplication;

namespace morvane::cli {

// The commands that use the sound card: Qt's audio wants an application
// object, made here and only for them.
class SoundSession {
 public:
  SoundSession();
  ~SoundSession();
  platform::PulseSoundSystem& sound() { return *sound_; }

 private:
  std::unique_ptr<QCoreApplication> app_;
  std::unique_ptr<platform::PulseSoundSystem> sound_;
};

// --seconds S: how long to run; none runs until SIGINT, SIGTERM or SIGHUP.
std::optional<double> SecondsOption(const ParsedOptions& parsed);

// Calls `tick` every `period_ms` until it returns false, `seconds` have
// passed (for ever when none) or SIGINT/SIGTERM/SIGHUP comes; the signals
// are caught from here on (cli/stop_signals.h).
void RunFor(std::optional<double> seconds, int period_ms, const std::function<bool()>& tick);

// The device an --audio-out / --audio-in value picks, for messages: the
// value itself, or the default device as `devices` lists it.
std::string OutputName(platform::PulseSoundSystem& sound, const std::string& requested);
std::string InputName(platform::PulseSoundSystem& sound, const std::string& requested);

// A failure's own words, then its reason on a line of its own when
// there is one.
std::string WithReason(const std::string& text, const std::string& reason);

// The receiver as the program runs it: the chain, polled every 500 ms,
// feeding the frame outputs.
class Reception {
 public:
  // Settings and outputs from the command line (the options of
  // receiver_options.h); throws as they do.
  explicit Reception(const ParsedOptions& parsed);
  ~Reception();

  // One timer tick: everything captured since the last one; the outputs
  // take each frame end as it comes.
  void Tick(CaptureReader& reader);
  void Finish();
  // "N frame ends, M pictures, K overruns" for the closing line.
  std::string Summary(const CaptureReader& reader) const;

 private:
  Receiver rx_;
  std::unique_ptr<FrameOutputs> outputs_;
};

}  // namespace morvane::cli
