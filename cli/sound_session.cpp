/*
 * Provides the surroundings for commands that use the sound card: the Qt application and sound
 * system, a timed loop, and the link from receiver to files. RunFor calls the command's tick,
 * Reception::Tick polls the captured audio into the receiver, and the receiver's frame_ended hook
 * passes each finished frame to the outputs. Finish has to follow the last tick.
 */
#include "cli/sound_session.h"

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "cli/receiver_options.h"
#include "frontend/stop_signals.h"
#include "cli/frontend_names.h"

namespace morvane::cli {

SoundSession::SoundSession() {
  // Both calls come before Qt and the sound system are created, because a thread inherits the
  // signal mask of the thread that starts it.
  InstallStopSignals();
  KeepStopSignalsFromNewThreads();
  // QCoreApplication keeps references to argc and argv, so they must outlive it; static storage
  // ensures that.
  static int argc = 1;
  static char name[] = "morvane-cli";
  static char* argv[] = {name, nullptr};
  app_ = std::make_unique<QCoreApplication>(argc, argv);
  sound_ = std::make_unique<platform::PulseSoundSystem>();
}

SoundSession::~SoundSession() {
  // The sound system goes first, while the application object it relies on still exists.
  sound_.reset();
  app_.reset();
}

std::optional<double> SecondsOption(const ParsedOptions& parsed) {
  // The limit of 366 days also keeps the conversion to clock ticks in RunFor far from overflow.
  return NumberOption(parsed, "--seconds", 0.0, 366.0 * 24 * 3600);
}

void RunFor(std::optional<double> seconds, int period_ms, const std::function<bool()>& tick) {
  InstallStopSignals();

  using Clock = std::chrono::steady_clock;
  const auto begin = Clock::now();
  auto next = begin + std::chrono::milliseconds(period_ms);
  const auto end = seconds ? begin + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(*seconds))
                           : Clock::time_point::max();
  while (StopSignal() == 0) {
    const auto now = Clock::now();
    // Tested before the tick, so with 1 second and a 500 ms period normally only the tick at 500
    // ms runs.
    if (now >= end) break;
    if (now >= next) {
      if (!tick()) break;
      // Advances from the planned time, not from now, so late ticks are made up: if the one at 500
      // ms ends at 1700 ms, those for 1000 and 1500 ms follow without a nap.
      next += std::chrono::milliseconds(period_ms);
      continue;
    }
    // A signal ends the nap, and the run, at once.
    WaitForStop(std::chrono::duration<double>(std::min(next - now, end - now)).count());
  }
}

namespace {

std::string DefaultName(const std::vector<platform::PulseSoundSystem::DeviceName>& devices,
                        const char* none) {
  for (const auto& device : devices)
    if (device.is_default) return device.name + " (" + device.id + ")";
  return none;
}

}  // namespace

std::string OutputName(platform::PulseSoundSystem& sound, const std::string& requested) {
  return requested.empty() ? DefaultName(sound.Outputs(), "the default output") : requested;
}

std::string InputName(platform::PulseSoundSystem& sound, const std::string& requested) {
  return requested.empty() ? DefaultName(sound.Inputs(), "the default input") : requested;
}

std::string WithReason(const std::string& text, const std::string& reason) {
  return reason.empty() ? text : text + "\n" + reason;
}

// The frame outputs hear the receiver's frame ends.
Reception::Reception(const ParsedOptions& parsed) : rx_(ReceiverFromOptions(parsed)) {
  // Settings and outputs are in place before the hook is set, so a frame end cannot meet a null
  // outputs_.
  ApplyReceiverSettingsOptions(parsed, rx_.settings());
  outputs_ = std::make_unique<FrameOutputs>(FrameOutputNamesFrom(parsed, ""));
  // The hook captures this, so a Reception must stay at its address; its unique_ptr member and
  // declared destructor rule out copying and moving.
  rx_.hooks().frame_ended = [this](FrameEndCause cause, int64_t sample) {
    outputs_->OnFrameEnd(sample, cause, rx_.rx_image());
  };
}

Reception::~Reception() = default;

void Reception::Tick(CaptureReader& reader) {
  PollReceiver(reader, rx_);
}

void Reception::Finish() { outputs_->Finish(); }

std::string Reception::Summary(const CaptureReader& reader) const {
  return std::to_string(outputs_->frame_ends()) + " frame ends, " +
         std::to_string(outputs_->pictures_written()) + " pictures, " +
         std::to_string(reader.overruns) + " overruns";
}

}  // namespace morvane::cli
