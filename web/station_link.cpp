/*
 * Translates what the station core reports into the page's own types and passes it to the web
 * side. ListenToStation wraps each hook it uses in a closure that first calls the hook found
 * there, then converts the arguments and pushes the result. The closures keep a reference to the
 * web object and a pointer to the station, so both have to outlive the last hook call.
 */
#include "web/station_link.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace morvane::web {

namespace {

constexpr double kSampleRate = 11025.0;
constexpr double kLowHz = 900.0, kHighHz = 2600.0;

// One gate for a figure and its spread, so the page gets both or neither.
std::optional<double> Figure(const TuningFigure& f, bool tuned, bool spread) {
  if (!tuned || !f.shown) return std::nullopt;
  return spread ? f.spread : f.value;
}

}  // namespace

StationStatus PageStatus(const morvane::StationStatus& s, bool waiting, const StationIdentity& id) {
  StationStatus p;
  p.state = !s.listening ? (waiting ? "waiting" : "off") : s.receiving ? "receiving" : "searching";
  p.input = id.input;
  p.receiver = id.receiver;
  p.callsign = id.callsign;
  p.version = id.version;
  p.since_utc = id.since_utc;
  // Without a running input the counts stay 0 and the measured figures empty, so nothing left from
  // earlier listening is shown.
  if (!s.listening) return p;
  p.frames = static_cast<int>(s.frames);
  p.reception_frames = static_cast<int>(s.reception_frames);
  p.syncs_of_10 = s.recent_syncs;
  // JSON has no infinity or NaN; such a level is left out.
  if (std::isfinite(s.level_dbfs)) p.level_dbfs = s.level_dbfs;
  if (s.snr_valid) p.snr_db = s.snr_db;
  const bool tuned = s.tuned();
  p.offset_hz = Figure(s.offset_hz, tuned, false);
  p.offset_spread_hz = Figure(s.offset_hz, tuned, true);
  p.clock_ppm = Figure(s.clock_ppm, tuned, false);
  p.clock_spread_ppm = Figure(s.clock_ppm, tuned, true);
  return p;
}

PictureRecord PageRecord(const morvane::PictureRecord& r) {
  PictureRecord p;
  p.name = r.name;
  p.utc = r.utc;
  p.receiver = r.receiver;
  p.frames = r.frames;
  p.snr_db = r.snr_db;
  p.offset_hz = r.offset_hz;
  p.bytes = r.bytes;
  return p;
}

SpectrumRow PageSpectrum(const float* power, int bins, double offset_hz) {
  SpectrumRow row;
  row.low_hz = kLowHz;
  row.high_hz = kHighHz;
  row.offset_hz = offset_hz;
  row.marks_hz = {1200.0, 1498.5, 2281.5};
  const double hz_per_bin = kSampleRate / 2.0 / (bins - 1);
  // With 257 bins a bin is 21.53 Hz wide, so bins 41 to 120 are kept: 80 levels.
  const int first = static_cast<int>(kLowHz / hz_per_bin), last = static_cast<int>(kHighHz / hz_per_bin);
  for (int b = first; b <= last && b < bins; ++b) {
    const double db = 10.0 * std::log10(std::max(static_cast<double>(power[b]), 1e-12));
    // -100 dB and below gives 0, 0 dB and above 255; -60 dB gives 40 * 2.55 = 102.
    row.levels.push_back(static_cast<uint8_t>(std::lround(std::clamp((db + 100.0) * 2.55, 0.0, 255.0))));
  }
  return row;
}

void ListenToStation(morvane::Station& station, StationWeb& web,
                     std::function<const RxImage&()> image, StationIdentity id) {
  StationHooks& h = station.hooks;
  auto shared_id = std::make_shared<StationIdentity>(std::move(id));
  morvane::Station* s = &station;
  // `prev` is copied before the assignment replaces the hook, which keeps the earlier listener in
  // the chain.
  h.status_changed = [prev = h.status_changed, &web, s, shared_id](const morvane::StationStatus& st) {
    if (prev) prev(st);
    web.PushStatus(PageStatus(st, s->waiting_for_input, *shared_id));
  };
  h.line_decided = [prev = h.line_decided, &web, image](int32_t line) {
    if (prev) prev(line);
    // A picture line is two rows of the view.
    const RxImage& view = image();
    uint8_t gray[kLiveWidth];
    for (int y = 2 * line; y < 2 * line + 2 && y < RxImage::kHeight; ++y) {
      for (int x = 0; x < kLiveWidth; ++x) gray[x] = view.bytes[static_cast<size_t>(y) * RxImage::kRowBytes + 3 * x];
      web.PushLine(y, gray);
    }
  };
  h.frame_ended = [prev = h.frame_ended, &web, s](FrameEndCause cause) {
    if (prev) prev(cause);
    web.PushFrame(static_cast<int>(s->last_status.frames));
  };
  h.picture_saved = [prev = h.picture_saved, &web](const morvane::PictureRecord& r) {
    if (prev) prev(r);
    web.PushPicture(PageRecord(r));
  };
  // Every row: the spectrum makes ten a second of audio, and the input
  // comes in bursts of several rows' worth (a clock's throttle kept one a burst).
  SpectrumHooks& sh = station.spectrum.hooks;
  sh.row_made = [prev = sh.row_made, &web, s](const float* power, int bins) {
    if (prev) prev(power, bins);
    // An offset not yet settled counts as 0, which leaves the marks at their nominal tones.
    const auto& o = s->last_status.offset_hz;
    web.PushSpectrum(PageSpectrum(power, bins, s->last_status.tuned() && o.shown ? o.value : 0.0));
  };
}

}  // namespace morvane::web
