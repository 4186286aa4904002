#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/resources.h"
#include "app/station_config.h"
#include "common/app_state.h"
#include "platform/level_meter.h"
#include "platform/menu.h"
#include "platform/shell.h"
#include "platform/sound_input.h"
#include "platform/sound_output.h"
#include "platform/station.h"
#include "rx/capture_reader.h"
#include "rx/receiver.h"
#include "rx/settings_file.h"
#include "station/audio_fft.h"
#include "station/station.h"
#include "tx/frame_modulator.h"
#include "tx/playback_streamer.h"
#include "tx/ptt_keying.h"
#include "video/capture_control.h"
#include "video/frame_grabber.h"

namespace morvane {

// A text of the window from its source text, in the window's language.
using Translate = std::function<std::string(const char* source)>;
inline std::string Untranslated(const char* source) { return source; }

// A rig being opened for "TX" on a thread of its own, so that the tick
// goes on meanwhile: what the open gave, once it is done.
struct RigOpening {
  platform::RigAddress address;
  std::string port;       // "COM1:" or "COM2:"
  bool cancelled = false;  // "TX" chosen again meanwhile: nothing is keyed
  std::mutex mutex;
  bool done = false;  // under mutex, as is result
  platform::RigOpenResult result;
};

// A rig's release on a thread of its own, so that a rig that answers late
// holds up neither the tick nor the receiver: the rig, closed there after
// the release, and what the release came to.
struct RigRelease {
  std::unique_ptr<platform::Rig> rig;
  PttReason failure;    // the rig that did not release, for the note; the reason once known
  std::string address;  // the rig's ADDRESS, for the on-air lamp meanwhile
  // Past its first answer's bound the radio may still be keyed.
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::mutex mutex;
  std::condition_variable released;
  bool done = false;  // under mutex, as is result
  platform::RigResult result;
};

// A thread joined when it goes.
struct JoinedThread {
  std::thread thread;
  JoinedThread() = default;
  JoinedThread(JoinedThread&&) = default;
  JoinedThread& operator=(JoinedThread&& other) {
    Join();
    thread = std::move(other.thread);
    return *this;
  }
  ~JoinedThread() { Join(); }
  void Join() {
    if (thread.joinable()) thread.join();
  }
};

// Everything the desktop program keeps for its whole run: each part's own
// state, and the platform it reaches through small interfaces. Made once,
// on the heap (it holds the pictures), used on the user-interface thread.
struct Program {
  AppState app;
  CaptureControl capture;
  FrameGrabber grabber;
  FrameModulator modulator;
  PlaybackStreamer streamer;
  PttKeying ptt;
  CaptureReader reader;
  Receiver rx = MakeReceiver(ReceiverKind::exact);  // the desktop chooses once, at start

  // The sound devices chosen at start; their names for the messages.
  platform::SoundOutputOpener open_output;
  platform::SoundInputOpener open_input;
  std::string output_name;
  std::string input_name;
  // Why the last open of each failed, naming the device; empty when it did
  // not or nobody knows.
  std::function<std::string()> output_problem;
  std::function<std::string()> input_problem;

  // The capture stopped on its own (the sound server gone, the device
  // unplugged) and is tried again every kInputRetryTicks ticks while "RX"
  // stays on; the ticks since the last try.
  bool waiting_for_input = false;
  int32_t ticks_waited = 0;
  // The notices open about a stopped input or output, closed once it works
  // again; empty when none is.
  std::string input_notice;
  std::string output_notice;

  // A rig's release was not confirmed (it may still be keyed): the run
  // then ends with exit code 1.
  bool release_unconfirmed = false;
  // The ADDRESS of the rig whose last release was given up: the on-air
  // lamp says it may still be keyed until a port is chosen or keyed anew.
  std::string unconfirmed_address;

  // The platform: set by the shell before the steps run; the meter only
  // once it exists.
  platform::Menu* menu = nullptr;
  platform::Shell* shell = nullptr;
  platform::LevelMeter* level_meter = nullptr;
  // Invalidate the whole view without erasing, then paint it at once.
  std::function<void(WindowHandle view)> repaint_view;

  // Capture overruns since start, all receiver runs together.
  uint32_t overruns = 0;

  std::string settings_path = kSettingsFileName;
  std::string callsign = kDefaultCallsign;

  // The station settings: what station.ini holds and what this run uses
  // (the dialog shows the latter). save_station writes them and says why
  // not ("" when done); unset, nothing is saved.
  StationConfig station_saved;
  StationConfig station_in_use;
  std::function<std::string(const StationConfig&)> save_station;
  // "Настройки станции...": the desktop's own dialog.
  std::function<void()> show_station_settings;
  // The station: the reception as it is logged, the received audio's
  // spectrum, and the pictures kept.
  // The station core decides; the window, the page and the publisher
  // listen to its hooks.
  Station station_core;
  // Told when the user switches automatic saving, to remember it.
  std::function<void(bool on)> remember_autosave;
  platform::PictureFolder* pictures = nullptr;
  platform::StationWindow* station_window = nullptr;
  // The station's words in the window's language.
  Translate tr = Untranslated;
  // Why keying failed, in the window's language, for its boxes and its
  // status line; unset: the English of standard error.
  std::function<std::string(const PttReason&)> ptt_words;
  std::function<std::chrono::system_clock::time_point()> utc_now = [] {
    return std::chrono::system_clock::now();
  };
  int32_t ptt_delay_ms = 0;  // from keying to the first audio
  // "CW ID": TX switched off sends the call sign first, the radio keyed;
  // the tick releases it once the Morse has played, within the bound.
  bool identifying = false;
  int32_t identify_ticks_left = 0;

  // A rig is opened off this thread (the desktop) or on it (the tests'
  // stand-ins). While one is opened, "TX" is off and the port items gray;
  // the start goes on in the tick once the open is done. Set, the flag
  // makes the open give up at once (the end of the run).
  bool open_rigs_off_thread = false;
  std::shared_ptr<RigOpening> rig_opening;
  std::atomic<bool> abandon_rig_open{false};
  // The release of the last rig, while it runs (off this thread too).
  std::shared_ptr<RigRelease> rig_release;
  JoinedThread rig_open_thread;  // last: joined before anything they use goes
  JoinedThread rig_release_thread;
};

}  // namespace morvane
