// morvane-cli station: the station as a service. Receives from the sound
// input until stopped, saves the pictures of each reception into the
// pictures folder as the window's automatic saving does, and waits out a
// lost input for as long as it takes.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "cli/frontend_names.h"
#include "cli/sound_session.h"
#include "common/version.h"
#include "frontend/errors.h"
#include "frontend/mqtt_options.h"
#include "frontend/options.h"
#include "frontend/receiver_choice.h"
#include "frontend/station_config.h"
#include "platform/files/file_error.h"
#include "platform/files/picture_folder.h"
#include "rx/capture_reader.h"
#include "station/mqtt_publisher.h"
#include "station/station.h"
#include "web/station_link.h"
#include "web/station_web.h"

namespace morvane::cli {
namespace {

// A lost input is tried again this often.
constexpr int kRetryTicks = 2000 / kTickMs;

void Say(const std::string& text) { std::fprintf(stderr, "morvane-cli station: %s\n", text.c_str()); }

std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      // Six characters for the escape and its terminating NUL need 7 bytes.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A missing value, a NaN or an infinity becomes null, because JSON has no number for them.
std::string JsonNumber(const std::optional<double>& value, int decimals) {
  if (!value || !std::isfinite(*value)) return "null";
  // The sign is judged on the rounded text, not on the value: a small negative that comes out as
  // "-0.0" holds nothing but '-', '0' and '.', so its first character is cut and "0.0" is left.
  // "-0.5" keeps its sign.
  const std::string text = FixedText(*value, decimals);
  // -0.0 is 0.
  return text.find_first_not_of("-0.") == std::string::npos ? text.substr(text.front() == '-') : text;
}

// --log FILE: one JSON line per reception, appended in one write so that
// a line is there whole or not at all.
class ReceptionLog {
 public:
  explicit ReceptionLog(const std::string& path) : path_(path) {
    // Without --log fd_ stays -1 and Line returns at once, so callers need not ask whether there
    // is a log.
    if (path_.empty()) return;
    // O_APPEND puts each write at the current end of the file, so lines from the station's loop
    // and from the publisher's thread do not overwrite each other, and earlier runs' lines are
    // kept.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0)
      throw CommandError(kExitFailure, "could not open the log " + path_ + ": " + std::strerror(errno));
  }
  ~ReceptionLog() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The object owns the descriptor; a copy would close the same number a second time.
  ReceptionLog(const ReceptionLog&) = delete;
  ReceptionLog& operator=(const ReceptionLog&) = delete;

  // What the publishing says of its broker, as a line of its own (one
  // write, from the publisher's thread).
  void Note(const std::string& text) {
    Line("{\"utc\":" + JsonText(UtcTimeText(std::chrono::system_clock::now())) +
         ",\"mqtt\":" + JsonText(text) + "}");
  }

  void Line(const std::string& line) {
    if (fd_ < 0) return;
    const std::string whole = line + "\n";
    // Line runs on two threads and takes no lock: it only reads path_ and fd_, which do not change
    // after construction, and builds its text in a local. A failed write is reported on stderr and
    // the station goes on. errno is read only for a negative result, since a short count does not
    // set it.
    const ssize_t n = ::write(fd_, whole.data(), whole.size());
    if (n != static_cast<ssize_t>(whole.size()))
      Say("could not write to the log " + path_ + ": " +
          (n < 0 ? std::strerror(errno) : "the disk is full"));
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// What the log says of a reception.
struct ReceptionRecord {
  std::string start_utc;
  // The station's running frame total when the reception began; the log line gives the difference,
  // so 100 here and 130 at the end is logged as 30 frames.
  uint64_t frames_before = 0;
  int32_t pictures = 0;
  // Empty until a picture of this reception is saved; the line then leaves out the last_picture,
  // snr_db, offset_hz and clock_ppm keys altogether.
  std::optional<PictureRecord> last;
};

// --web: ADDRESS:PORT, or a PORT alone on loopback.
std::optional<web::WebAddress> WebAddressOption(const ParsedOptions& parsed) {
  if (parsed.Has("--web") && parsed.Has("--no-web"))
    throw UsageError("--web and --no-web exclude each other");
  if (!parsed.Has("--web")) return std::nullopt;
  std::string text = parsed.Value("--web").value_or("");
  if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) text = "127.0.0.1:" + text;
  try {
    return web::ParseWebAddress(text);
  } catch (const web::WebError& e) {
    throw UsageError(std::string("--web: ") + e.what());
  }
}

}  // namespace

const CommandDef& StationDefinition() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const CommandDef def = [] {
    CommandDef s{"station",
                 "",
                 "Runs the station unattended: receives and saves the pictures.",
                 std::string(
                     "Receives from the sound input until SIGINT, SIGTERM or SIGHUP and saves\n"
                     "each reception's pictures into the pictures folder, as the window's\n"
                     "automatic saving does: regular frame syncs above the squelch make a\n"
                     "reception, noise saves nothing. A stop saves the picture of a reception\n"
                     "going on. When the sound input stops it says so and tries again every\n"
                     "2 s, for as long as it takes.\n"
                     "What is not given is read from the window's station settings,\n"
                     "$XDG_CONFIG_HOME/morvane/station.ini: the sound input, the receiver,\n"
                     "the call sign and the squelch.\n"
                     "With --web it serves the station's read-only page: the picture coming\n"
                     "in, the waterfall, the status and the gallery of the pictures folder.\n"
                     "With --mqtt URL it also publishes each saved picture and its record,\n"
                     "and its status, to an MQTT broker under morvane/CALL/ (picture,\n"
                     "picture/meta, status); pictures the broker has not acknowledged are\n"
                     "kept in the pictures folder's mqtt-outbox.txt and sent when it is back.\n"
                     "The call sign is then needed (--callsign or the station settings').\n") +
                     kReceiverChoiceHelp,
                 StationOptionDefs(),
                 0,
                 0};
    for (auto& o : ReceiverChoiceOptionDefs()) s.options.push_back(o);
    return s;
  }();
  return def;
}

int RunStation(const ParsedOptions& parsed) {
  std::vector<std::string> problems;
  // Order of precedence for what follows: the command line, then station.ini, then a built-in
  // default. Problems in the ini file are only warnings, so an unattended station still starts.
  const StationConfig saved = ReadStationIni(StationIniPath(), &problems);
  for (const std::string& problem : problems) Say("warning: " + problem);

  ReceiverChoice choice{saved.receiver, saved.average_frames};
  // Either option replaces the saved pair as a whole: with --receiver alone, the saved
  // average_frames is not carried over.
  if (parsed.Has("--receiver") || parsed.Has("--average")) choice = ReceiverChoiceFromOptions(parsed);
  Receiver rx = MakeReceiver(choice.kind, choice.average_frames);
  const std::string input = parsed.Value("--audio-in").value_or(saved.audio_in);
  const std::string callsign =
      parsed.Value("--callsign").value_or(saved.callsign.empty() ? "N0CALL" : saved.callsign);
  const std::string pictures_path = parsed.Value("--pictures").value_or(platform::DefaultPicturesFolder());
  platform::PngPictureFolder pictures(pictures_path);
  ReceptionLog log(parsed.Value("--log").value_or(""));
  const std::optional<web::WebAddress> web_address = WebAddressOption(parsed);

  // Publishing: everything checked before the first sound is read.
  const std::string mqtt_url = parsed.Value("--mqtt").value_or(saved.mqtt_url);
  std::optional<MqttPublishOptions> mqtt;
  if (!mqtt_url.empty()) {
    // Read again without the N0CALL fallback, so that a call sign that was never set reaches the
    // check as an empty string and not as a placeholder that would become a topic.
    const std::string call = parsed.Value("--callsign").value_or(saved.callsign);
    CheckTopicCallsign(call);
    MqttPublishOptions m;
    m.broker = MqttBrokerOptions(mqtt_url, parsed.Value("--mqtt-cafile").value_or(saved.mqtt_cafile),
                                 parsed.Value("--mqtt-credentials").value_or(saved.mqtt_credentials));
    // A broker drops an existing connection when another arrives with the same client id; the
    // process id keeps two stations with one call sign on the same machine apart.
    m.broker.client_id = "morvane-" + call + "-" + std::to_string(::getpid());
    m.callsign = call;
    m.pictures = pictures.path();
    mqtt = std::move(m);
  } else if (parsed.Has("--mqtt-cafile") || parsed.Has("--mqtt-credentials")) {
    throw UsageError(std::string(parsed.Has("--mqtt-cafile") ? "--mqtt-cafile" : "--mqtt-credentials") +
                     " is for publishing: give --mqtt URL too");
  }

  // Made before the station and ended after it: the station's hooks push to it.
  std::unique_ptr<web::StationWeb> page;
  Station station;
  station.autosave = true;
  station.autosave_seconds = ClampAutosaveSeconds(
      IntegerOption(parsed, "--autosave-interval", kAutosaveMinSeconds, kAutosaveMaxSeconds)
          .value_or(kAutosaveDefaultSeconds));
  station.log.squelch_db = static_cast<int32_t>(
      IntegerOption(parsed, "--squelch", kSquelchMinDb, kSquelchMaxDb).value_or(saved.squelch_db));

  ReceptionRecord reception;
  bool reception_ended = false;  // its line goes out after its last picture
  station.hooks.reception_started = [&] {
    // The whole record is replaced, so the picture count and last picture of the previous
    // reception cannot leak into the next line.
    reception = {UtcTimeText(std::chrono::system_clock::now()), station.log.frames, 0, std::nullopt};
  };
  station.hooks.picture_saved = [&](const PictureRecord& r) {
    ++reception.pictures;
    reception.last = r;
    Say("saved " + r.path);
  };
  station.hooks.reception_ended = [&] { reception_ended = true; };
  // Does nothing unless a reception has ended since the last call, and clears the flag first, so
  // each end gives one line. The end time and frame count are taken when the line is written.
  const auto log_reception = [&] {
    if (!reception_ended) return;
    reception_ended = false;
    std::string line = "{\"start_utc\":" + JsonText(reception.start_utc) +
                       ",\"end_utc\":" + JsonText(UtcTimeText(std::chrono::system_clock::now())) +
                       ",\"callsign\":" + JsonText(callsign) +
                       ",\"receiver\":" + JsonText(ReceiverKindName(rx.kind())) +
                       ",\"frames\":" + std::to_string(station.log.frames - reception.frames_before) +
                       ",\"pictures\":" + std::to_string(reception.pictures);
    if (reception.last) {
      line += ",\"last_picture\":" + JsonText(reception.last->name) +
              ",\"snr_db\":" + JsonNumber(reception.last->snr_db, 1) +
              ",\"offset_hz\":" + JsonNumber(reception.last->offset_hz, 1) +
              ",\"clock_ppm\":" + JsonNumber(reception.last->clock_ppm, 0);
    }
    log.Line(line + "}");
  };

  SoundSession session;
  // Looked up once; the messages, the web page and the publisher all use this name, even after the
  // input was lost and came back.
  const std::string input_name = InputName(session.sound(), input);
  CaptureReader reader;
  reader.bytes_read = [&station](const uint8_t* bytes, size_t n) { StationSamples(station, bytes, n); };
  rx.hooks().frame_ended = [&](FrameEndCause cause, int64_t sample) {
    StationFrameEnd(station, rx, cause, sample);
  };
  rx.hooks().line_ended = [&station](int32_t line, int64_t) { StationLineDecided(station, line); };
  if (web_address) {
    web::WebLimits limits;
    // A headless browser's clock stands still while a stream is open: ended
    // now and then, the page reconnects and its time goes on.
    if (const char* seconds = std::getenv("MORVANE_WEB_STREAM_SECONDS"))
      limits.stream_seconds =
          static_cast<int>(ParseInteger("MORVANE_WEB_STREAM_SECONDS", seconds, 0, 3600));
    page = std::make_unique<web::StationWeb>(pictures.path(), limits);
    // A page that cannot be served ends the command before reception starts, unlike a missing
    // sound input, which is waited for.
    try {
      page->Start(*web_address);
    } catch (const web::WebError& e) {
      throw UsageError(e.what());
    }
    const web::StationIdentity identity{input_name, ReceiverKindName(rx.kind()), callsign, kVersion,
                                        UtcTimeText(std::chrono::system_clock::now())};
    // The explicit return type matters: without it the lambda would return the image by value and
    // copy it at each call.
    web::ListenToStation(station, *page, [&rx]() -> const RxImage& { return rx.rx_image(); }, identity);
    // Gives the page a status to show before the first tick has run.
    page->PushStatus(web::PageStatus(station.last_status, station.waiting_for_input, identity));
    Say("the station's web page is at " + page->Url());
  }

  // The argument is worked out before the body runs, so the station has already moved on and may
  // have set reception_ended by then. The picture is saved first and the log line written after
  // it, so the line counts that picture. A reception that ends with nothing to save still gets its
  // line.
  const auto save = [&](AutosaveDecision decision) {
    if (decision != AutosaveDecision::none) {
      // Marked before the attempt, so a failed save is not repeated for the same picture on each
      // following tick.
      MarkSaved(station.log, rx.samples_seen());
      try {
        SaveStationPicture(station, pictures, station.synced_picture, rx,
                           std::chrono::system_clock::now());
      } catch (const platform::FileError& e) {
        // Saving goes on with the next picture: the folder may be back by then.
        Say("could not save the picture in " + pictures.path() + ": " + e.what());
      }
    }
    log_reception();
  };
  bool running = false;
  int32_t ticks_waited = 0;
  // Tries to open the input; 0 from StartReceiver means success. Failure is not an error for the
  // command, as the loop calls this again later.
  const auto start = [&](bool first) {
    if (StartReceiver(reader, session.sound().InputOpener(input)) == 0) {
      running = true;
      if (!first) Say("the sound input is back: " + input_name);
      StationInputBack(station);
      return;
    }
    // Said on the first attempt, or when the station is not yet marked as waiting; later retries
    // fail silently, which keeps a long outage from filling stderr with a message every 2 s.
    if (first || !station.waiting_for_input) {
      const std::string why = WithReason("could not start recording from " + input_name +
                                             "; trying again every 2 s",
                                         session.sound().InputProblem());
      Say(why);
      StationInputWaited(station, why);
    }
  };

  std::unique_ptr<MqttPublisher> publisher;
  if (mqtt) {
    // Filled in before the publisher is constructed from these options.
    mqtt->identity = {input_name, ReceiverKindName(rx.kind()), callsign, kVersion,
                      UtcTimeText(std::chrono::system_clock::now())};
    const MqttUrl url = ParseMqttUrl(mqtt_url);
    publisher = std::make_unique<MqttPublisher>(*mqtt);
    // Called from the publisher's thread, so it touches only stderr and the log. The log is
    // declared earlier than the publisher and therefore outlives it.
    publisher->hooks.said = [&log](const std::string& line) {
      Say(line);
      log.Note(line);
    };
    publisher->Listen(station);
    try {
      publisher->Start();
    } catch (const platform::MqttError& e) {
      throw UsageError("--mqtt: " + url.Text() + ": " + e.message);
    }
    Say("publishing to " + url.Text() + " under " + MqttTopicPrefix(callsign) +
        (mqtt->broker.user.empty() ? "" : " as " + mqtt->broker.user));
  }
  Say("receiving from " + input_name + " with the " + ReceiverKindName(rx.kind()) +
      " receiver, saving into " + pictures.path());
  start(true);
  // With no time limit and a callback that always returns true, only a stop signal ends this loop.
  RunFor(std::nullopt, kTickMs, [&] {
    if (running) {
      // Polled before capture_stopped is looked at, so what was captured up to the loss is still
      // decoded.
      PollReceiver(reader, rx);
      if (reader.capture_stopped) {
        StopReceiver(reader);
        running = false;
        ticks_waited = 0;
        // The loss ends the reception going on, and its picture is saved now rather than after the
        // input returns.
        save(StationStopped(station, rx.samples_seen()));
        const std::string why = "the sound input stopped: " + input_name + "; trying again every 2 s";
        Say(why);
        StationInputWaited(station, why);
      }
    } else if (++ticks_waited >= kRetryTicks) {
      ticks_waited = 0;
      start(false);
    }
    // Runs on every tick, also while the input is away, so that decisions still pending are
    // carried out and the status stays current.
    save(StationSettle(station, rx.samples_seen()));
    NoteStationStatus(station, CurrentStationStatus(station, rx, rx.samples_seen(), running));
    return true;
  });
  // Stopped: what was captured, then the reception's last picture.
  if (running) {
    PollReceiver(reader, rx);
    StopReceiver(reader);
  }
  // The page and the publisher are stopped only after this, so that the last picture and its
  // record can still reach them.
  save(StationStopped(station, rx.samples_seen()));
  if (page) page->Stop();
  if (publisher) publisher->Stop();
  Say("stopped: " + std::to_string(station.log.frames) + " frames, " +
      std::to_string(reader.overruns) + " overruns");
  return kExitOk;
}

}  // namespace morvane::cli
