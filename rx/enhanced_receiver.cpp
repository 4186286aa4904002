#include "rx/enhanced_receiver.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/signal_format.h"
#include "rx/demodulator_parts.h"
#include "rx/fm_demodulator.h"
#include "rx/sync_picture.h"

namespace morvane {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadPerHz = 2.0 * kPi / kSampleRate;
constexpr int64_t kRingMask = kEnhancedRing - 1;
static_assert((kEnhancedRing & kRingMask) == 0);

// The band filter: a low-pass on the input mixed down to the middle of the
// band, so 1740 +/- kBandEdgeHz passes whatever the AFC has taken off.
constexpr double kCenterHz = 1740.0;
constexpr double kCenterStep = kCenterHz * kRadPerHz;
constexpr int kBandTaps = 41;
constexpr int kBandDelay = (kBandTaps - 1) / 2;
constexpr double kBandEdgeHz = 950.0;
static_assert(kBandTaps <= 64);

// How much a sample looks like the sync tone: 1 up to 30% of the way to
// black, 0 from 70% on.
constexpr double kScoreFull = kSyncStep + 0.3 * (kBlackStep - kSyncStep);
constexpr double kScoreNone = kSyncStep + 0.7 * (kBlackStep - kSyncStep);

constexpr double kHoldHz = 230.0;  // farthest mistuning taken for a sync line

// Timing loop over the porches (per line) and the sync line (per frame).
constexpr double kPorchGain = 0.04;
constexpr double kPorchPeriodGain = 0.001;
constexpr double kSyncGain = 0.5;
constexpr double kSyncPeriodGain = 0.3 / kFrameLines;
constexpr double kLatenessGain = 0.5;
constexpr double kMinLine = kLineSamples * (1.0 - 0.002);
constexpr double kMaxLine = kLineSamples * (1.0 + 0.002);
// AFC: the sync line pulls hard, each porch a little.
constexpr double kSyncAfcGain = 0.5;
constexpr double kPorchAfcGain = 0.003;
// A porch is short: the band filter mixes the neighbouring pixels into it,
// so each reads high. What the porches of a frame read above its sync line
// is taken off first.
constexpr double kPorchBiasGain = 0.3;

// The part of the sync line its tone is measured over: clear of the
// porch before it and of the band filter's edges.
constexpr int kSyncWindowStart = 6;
constexpr int kSyncWindow = kLineSamples - 8;

// Samples needed past a line's start before it is decided: the line, the
// next porch and the search around it.
constexpr int kLineAhead = kLineSamples + 16;
constexpr int kScanAhead = 280;

// Where the received picture sits: line position j shows the transmitted
// sample j + kFirstShown of the line, as in the exact receiver.
constexpr int kFirstShown = 1;
// Frame ends on the samples the exact receiver has them: the sixtieth line
// end with its filters' 22 samples of delay; the frame sync where that
// receiver's slow average would take it, or where it usually does.
constexpr int kCountEndAt = 22;
constexpr int kSyncEndAt = 84;

struct BandFilter {
  std::array<float, kBandTaps> taps{};
  BandFilter() {
    // Windowed sinc (Blackman), unity gain at the band's middle.
    const double fc = kBandEdgeHz / kSampleRate;
    double sum = 0.0;
    std::array<double, kBandTaps> h{};
    for (int k = 0; k < kBandTaps; ++k) {
      const double m = k - kBandDelay;
      const double sinc = m == 0 ? 2.0 * fc : std::sin(2.0 * kPi * fc * m) / (kPi * m);
      const double w = 0.42 - 0.5 * std::cos(2.0 * kPi * k / (kBandTaps - 1)) +
                       0.08 * std::cos(4.0 * kPi * k / (kBandTaps - 1));
      h[k] = sinc * w;
      sum += h[k];
    }
    for (int k = 0; k < kBandTaps; ++k) taps[k] = static_cast<float>(h[k] / sum);
  }
};
const BandFilter& Band() {
  static const BandFilter filter;
  return filter;
}

// The angle of (x, y) to within 1e-4 radians, much quicker than atan2:
// every sample needs one.
float FastAngle(float y, float x) {
  const float ax = std::abs(x), ay = std::abs(y);
  const float big = std::max(ax, ay);
  if (big == 0.0f) return 0.0f;
  const float a = std::min(ax, ay) / big;
  const float s = a * a;
  float r = ((-0.0464964749f * s + 0.15931422f) * s - 0.327622764f) * s * a + a;
  if (ay > ax) r = 1.57079637f - r;
  if (x < 0.0f) r = 3.14159274f - r;
  return y < 0.0f ? -r : r;
}

// --- the rings ---------------------------------------------------------

std::complex<double> StepSum(const EnhancedSync& s, int64_t from, int64_t to) {
  return s.step_sum[to & kRingMask] - s.step_sum[from & kRingMask];
}

// The phase step of the window [from, to) with the AFC of now taken off.
double WindowStep(const EnhancedSync& s, int64_t from, int64_t to) {
  const std::complex<double> sum = StepSum(s, from, to);
  return FastAngle(static_cast<float>(sum.imag()), static_cast<float>(sum.real())) + kCenterStep + s.afc_at[((from + to) / 2) & kRingMask] -
         s.afc_hz * kRadPerHz;
}

// Of the window [from, to): how steady the tone is, 1 for a pure one.
// (Compared squared: the search asks it of every sample.)
bool Coherent(const EnhancedSync& s, int64_t from, int64_t to, double least) {
  const double magnitude = s.magnitude_sum[to & kRingMask] - s.magnitude_sum[from & kRingMask];
  return std::norm(StepSum(s, from, to)) >= least * least * magnitude * magnitude &&
         magnitude > 0.0;
}

// The sync-tone likeness of sample n with the AFC of now.
double Score(const EnhancedSync& s, int64_t n) {
  if (n < 0 || n >= s.written) return 0.0;  // nothing received there
  const double step = s.frequency[n & kRingMask] - s.afc_hz * kRadPerHz;
  const double x = (kScoreNone - step) / (kScoreNone - kScoreFull);
  return x <= 0.0 ? 0.0 : (x >= 1.0 ? 1.0 : x);
}

// Where a run of `width` samples of the sync tone starts near `guess`:
// the box of that width over the scores, at its best of +/- `reach`
// samples, refined between the samples. Returns the error against guess
// and the box's fill at its best (1 a clean run).
struct BoxFit {
  double error = 0.0;
  double fill = 0.0;
};
BoxFit FitSyncRun(const EnhancedSync& s, double guess, int width, int reach) {
  const int64_t base = static_cast<int64_t>(std::floor(guess + 0.5));
  std::array<double, 2 * 16 + kSyncRunSamples + 1> score{};
  const int span = 2 * reach + width;
  for (int k = 0; k < span; ++k) score[k] = Score(s, base - reach + k);
  std::array<double, 2 * 16 + 1> box{};
  double sum = 0.0;
  for (int k = 0; k < width; ++k) sum += score[k];
  int best = 0;
  for (int t = 0; t <= 2 * reach; ++t) {
    if (t > 0) sum += score[t + width - 1] - score[t - 1];
    box[t] = sum;
    if (sum > box[best]) best = t;
  }
  double fraction = 0.0;
  if (best > 0 && best < 2 * reach) {
    // A box over a box makes a triangle: its peak from the two sides.
    const double left = box[best - 1], mid = box[best], right = box[best + 1];
    const double low = std::min(left, right);
    if (mid > low) fraction = (right - left) / (2.0 * (mid - low));
  }
  BoxFit fit;
  fit.error = static_cast<double>(base - reach + best) + fraction - guess;
  fit.fill = box[best] / width;
  return fit;
}

// --- the picture ---------------------------------------------------------

// The phase step over [a, b) of continuous sample time, each ring sample
// weighted by how much of it lies inside; the AFC of now taken off.
double SlotStep(const EnhancedSync& s, double a, double b) {
  std::complex<double> sum = 0.0;
  const int64_t first = static_cast<int64_t>(std::floor(a + 0.5));
  const int64_t last = static_cast<int64_t>(std::floor(b + 0.5));
  for (int64_t n = first; n <= last; ++n) {
    const double w = std::min(b, n + 0.5) - std::max(a, n - 0.5);
    if (w > 0.0) sum += w * std::complex<double>(s.step[n & kRingMask]);
  }
  return FastAngle(static_cast<float>(sum.imag()), static_cast<float>(sum.real())) + kCenterStep +
         s.afc_at[first & kRingMask] - s.afc_hz * kRadPerHz;
}

// The sine of the step's distance from the exact receiver's oscillator, by
// its series: every tone lies within a radian and a half of it.
double SineFromOscillator(double step) {
  const double x = std::clamp(step - kOscillatorStep, -1.5, 1.5), x2 = x * x;
  return x * (1.0 - x2 / 6.0 *
                        (1.0 - x2 / 20.0 * (1.0 - x2 / 42.0 * (1.0 - x2 / 72.0 * (1.0 - x2 / 110.0)))));
}

float ValueOfStep(const ReceiverSettings& settings, double step) {
  // What the exact receiver makes of a steady tone of this step.
  return static_cast<float>(settings.contrast * SineFromOscillator(step) + settings.brightness);
}

float Clamped(float d) { return std::clamp(d, -64.0f, 320.0f); }

void StoreSlots(EnhancedReceiverChain& rx, int line, const float* slots) {
  EnhancedSync& s = rx.sync;
  std::array<uint8_t, kShownPositions> pixels{};
  for (int j = 0; j < kShownPositions; ++j) {
    const int i = j + kFirstShown;
    const float d =
        i < 0 ? s.previous_last_slot : (i >= kLineSamples ? slots[0] : slots[kSlotOf[i]]);
    pixels[j] = PixelFromValue(d);
  }
  s.previous_last_slot = slots[kLineSlots - 1];
  StoreLinePixels(rx.rx_image, line, pixels.data());
}

float* HistoryLine(EnhancedSync& s, int frame, int line) {
  return s.history.data() + (static_cast<size_t>(frame) * kRxLines + line) * kLineSlots;
}

// The line's slot values into the frame history; what is shown is their
// average over the frames of the still picture.
void AverageAndStore(EnhancedReceiverChain& rx, int line, const float* slots) {
  EnhancedSync& s = rx.sync;
  const int frames = rx.average_frames;
  const size_t needed = static_cast<size_t>(frames) * kRxLines * kLineSlots;
  if (s.history.size() < needed) s.history.resize(needed);
  float* own = HistoryLine(s, s.history_slot, line);
  for (int k = 0; k < kLineSlots; ++k) own[k] = Clamped(slots[k]);

  // The other frames' sum, slot by slot.
  std::array<float, kLineSlots> others{};
  for (int f = 1; f < s.history_frames; ++f) {
    const float* frame = HistoryLine(s, (s.history_slot - f + frames) % frames, line);
    for (int k = 0; k < kLineSlots; ++k) others[k] += frame[k];
  }

  if (s.history_frames >= 2) {
    const float share = 1.0f / static_cast<float>(s.history_frames - 1);
    double difference = 0.0;
    for (int k = 3; k < kLineSlots; ++k) {
      difference += std::abs(std::clamp(own[k], 0.0f, 255.0f) -
                             std::clamp(others[k] * share, 0.0f, 255.0f));
    }
    s.frame_difference += difference / (kLineSlots - 3);
    ++s.compared_lines;
    // A frame unlike the average is a new picture: it starts the average
    // afresh, from its own lines so far.
    const double threshold = 1.6 * s.noise_level + 12.0;
    if (s.compared_lines >= 6 && s.frame_difference / s.compared_lines > threshold) {
      s.history_frames = 1;
      others.fill(0.0f);
      for (int earlier = 0; earlier < line; ++earlier)
        StoreSlots(rx, earlier, HistoryLine(s, s.history_slot, earlier));
    }
  }
  std::array<float, kLineSlots> shown{};
  const float share = 1.0f / static_cast<float>(s.history_frames);
  for (int k = 0; k < kLineSlots; ++k) shown[k] = (others[k] + own[k]) * share;
  StoreSlots(rx, line, shown.data());
}

void DecodeLine(EnhancedReceiverChain& rx) {
  EnhancedSync& s = rx.sync;
  const double scale = s.line_length / kLineSamples;
  std::array<float, kLineSlots> slots{};
  auto at = [&](int i) { return s.line_start + (i - 0.5) * scale; };
  // The porch as one: slots 0..2 carry nothing else.
  const float porch = ValueOfStep(rx.settings, SlotStep(s, at(0), at(kPorchSamples)));
  for (int k = 0; k < kPorchSlots; ++k) slots[k] = porch;
  for (int k = kPorchSlots; k < kLineSlots; ++k)
    slots[k] = ValueOfStep(rx.settings, SlotStep(s, at(kSlotStart[k]), at(kSlotStart[k + 1])));

  if (s.line_index == 0) {
    // The sync line is one tone: the spread of its slots is the noise.
    float mean = 0.0f;
    for (int k = 3; k < kLineSlots; ++k) mean += Clamped(slots[k]);
    mean /= kLineSlots - 3;
    float spread = 0.0f;
    for (int k = 3; k < kLineSlots; ++k) spread += std::abs(Clamped(slots[k]) - mean);
    spread /= kLineSlots - 3;
    s.noise_level = s.noise_level == 0.0f ? spread : 0.8f * s.noise_level + 0.2f * spread;
  }
  if (rx.average_frames > 1) {
    AverageAndStore(rx, s.line_index, slots.data());
  } else {
    StoreSlots(rx, s.line_index, slots.data());
  }
}

// Where in the sync line starting at `start` the exact receiver would
// take its frame sync: its own demodulator and slow average over the
// bytes before it (the average forgets all but (59/60)^400, a thousandth,
// of what came earlier; at the start of the run it starts as the exact
// receiver's does). The usual place when the average would not get there.
double FrameSyncSample(EnhancedReceiverChain& rx, double start) {
  const EnhancedSync& s = rx.sync;
  const int64_t from = static_cast<int64_t>(std::floor(start)) - kBandDelay;
  const int64_t first = std::max<int64_t>(from - 450, 0);
  const int64_t last = std::min<int64_t>(from + 200, s.written);
  FmDemodulator demod;
  PeakTracker peaks;
  float average = kAverageStart;
  for (int64_t n = first; n < last; ++n) {
    const float v = DemodulateValue(demod, peaks, static_cast<int32_t>(s.captured[n & kRingMask]) - 128);
    if (first > 0 && n < first + 50) continue;  // its filters still filling
    const float d = static_cast<float>(static_cast<double>(rx.settings.contrast) * v +
                                       static_cast<double>(rx.settings.brightness));
    average = static_cast<float>((static_cast<double>(average) * kSlowKeep + d) *
                                 static_cast<double>(kSlowWeight));
    if (n >= from && !(average > rx.settings.sync_threshold))
      return static_cast<double>(n + kBandDelay);
  }
  return start + kSyncEndAt;
}

// The input sample of ring time `at`: the band filter's delay taken off.
int64_t InputSample(double at) {
  return std::max<int64_t>(static_cast<int64_t>(std::floor(at + 0.5)) - kBandDelay, 0);
}

void EndFrameAt(EnhancedReceiverChain& rx, FrameEndCause cause, double at) {
  if (rx.hooks.frame_ended) rx.hooks.frame_ended(cause, InputSample(at));
}

// A new frame of the history when a frame starts: the average goes on
// while the frames come in sync, and starts afresh otherwise.
void StartFrameHistory(EnhancedReceiverChain& rx, bool in_sync) {
  EnhancedSync& s = rx.sync;
  if (rx.average_frames <= 1) return;
  s.history_slot = (s.history_slot + 1) % rx.average_frames;
  s.history_frames = in_sync ? std::min(s.history_frames + 1, rx.average_frames) : 1;
  s.frame_difference = 0.0;
  s.compared_lines = 0;
}

// One line decided: timing and AFC from its porch or sync line, then its
// pixels, then the line and frame ends.
void ProcessLine(EnhancedReceiverChain& rx) {
  EnhancedSync& s = rx.sync;
  if (s.locked && s.line_index != 0) {
    // A sync line where a picture line was expected: the frame has moved.
    double fill = 0.0;
    for (int64_t n = 0; n < kSyncWindow; ++n)
      fill += Score(s, static_cast<int64_t>(s.line_start) + kSyncWindowStart + n);
    if (fill / kSyncWindow > 0.7) {
      s.line_index = 0;
    }
  }
  if (s.locked && s.line_index == 0) {
    const BoxFit fit = FitSyncRun(s, s.line_start, kSyncRunSamples, 16);
    if (fit.fill > 0.5) {
      if (s.confirmed) s.porch_lateness -= kLatenessGain * fit.error;
      s.missed_syncs = 0;
      s.confirmed = true;
      s.line_start += kSyncGain * fit.error;
      s.line_length = std::clamp(s.line_length + kSyncPeriodGain * fit.error, kMinLine, kMaxLine);
      const int64_t from = static_cast<int64_t>(s.line_start) + kSyncWindowStart;
      const double measured = (WindowStep(s, from, from + kSyncWindow) - kSyncStep) / kRadPerHz;
      s.afc_hz = std::clamp(s.afc_hz + kSyncAfcGain * measured, -kHoldHz, kHoldHz);
      if (s.porch_count > 10) {
        // What the porches read against what the sync line says.
        const double bias = s.porch_reading / s.porch_count - measured;
        s.porch_bias_hz = s.porch_bias_frames == 0
                              ? bias
                              : s.porch_bias_hz + kPorchBiasGain * (bias - s.porch_bias_hz);
        ++s.porch_bias_frames;
      }
      s.porch_reading = 0.0;
      s.porch_count = 0;
      StartFrameHistory(rx, true);
      EndFrameAt(rx, FrameEndCause::sync, FrameSyncSample(rx, s.line_start));
    } else if (!s.confirmed) {
      // No sync line where the search found one: the free-running lines
      // go on as if nothing had happened, the search after it.
      s.locked = false;
      ++s.scan_pos;
      s.line_start = s.free_line_start;
      s.line_index = s.free_line_index;
      return;
    } else {
      StartFrameHistory(rx, false);
      if (++s.missed_syncs >= 2) {
        s.locked = false;
        s.scan_pos = static_cast<int64_t>(s.line_start);
      }
    }
  } else if (s.locked) {
    BoxFit fit = FitSyncRun(s, s.line_start + s.porch_lateness, kPorchSamples, 4);
    if (fit.fill > 0.8) {
      s.line_start += kPorchGain * fit.error;
      s.line_length =
          std::clamp(s.line_length + kPorchPeriodGain * fit.error, kMinLine, kMaxLine);
      const int64_t from = static_cast<int64_t>(std::floor(s.line_start + 0.5)) + 1;
      const double measured = (WindowStep(s, from, from + 3) - kSyncStep) / kRadPerHz;
      if (std::abs(measured) < 400.0) {
        s.porch_reading += measured;
        ++s.porch_count;
        if (s.porch_bias_frames >= 2)
          s.afc_hz = std::clamp(s.afc_hz + kPorchAfcGain * (measured - s.porch_bias_hz),
                                -kHoldHz, kHoldHz);
      }
    }
  } else if (s.line_index == 0) {
    StartFrameHistory(rx, false);
  }

  DecodeLine(rx);

  s.line_start += s.locked ? s.line_length : kLineSamples;
  // The line ends where the exact receiver's would: with its filters' delay.
  if (rx.hooks.line_ended) rx.hooks.line_ended(s.line_index, InputSample(s.line_start + kCountEndAt));
  if (++s.line_index >= kRxLines) {
    s.line_index = 0;
    EndFrameAt(rx, FrameEndCause::count, s.line_start + kCountEndAt);
  }
}

// Does a sync line start at u? Its window must hold one steady tone within
// the hold range, the line after it only picture tones above it.
bool SyncLineAt(const EnhancedSync& s, int64_t u, double& tone) {
  const int64_t from = u + 3, to = u + 134;
  if (!Coherent(s, from, to, 0.5)) return false;
  const double sync = WindowStep(s, from, to) + s.afc_hz * kRadPerHz;  // as received
  if (std::abs(sync - kSyncStep) > kHoldHz * kRadPerHz) return false;
  const double after = WindowStep(s, u + 140, u + 262) + s.afc_hz * kRadPerHz;
  if (after < sync + 200.0 * kRadPerHz) return false;
  for (int64_t n = u + 140; n + 4 <= u + 262; ++n) {
    if (WindowStep(s, n, n + 4) + s.afc_hz * kRadPerHz < sync - 100.0 * kRadPerHz) return false;
  }
  tone = sync;
  return true;
}

// Decide every line (and search for the sync line while not locked) that
// the samples written so far allow.
void Advance(EnhancedReceiverChain& rx) {
  EnhancedSync& s = rx.sync;
  for (;;) {
    if (!s.locked) {
      // Every start within the free-running line is searched before the
      // line is decided, so that what is decided does not depend on how
      // the bytes arrive.
      s.scan_pos = std::max(s.scan_pos, s.written - kEnhancedRing / 2);
      const int64_t line_end = static_cast<int64_t>(std::floor(s.line_start)) + kLineSamples;
      const int64_t scan_end = std::min(s.written - kScanAhead + 1, line_end);
      double tone = 0.0;
      while (s.scan_pos < scan_end) {
        if (SyncLineAt(s, s.scan_pos, tone)) {
          s.afc_hz = (tone - kSyncStep) / kRadPerHz;
          // The window fits the run anywhere in its first few samples:
          // the run's edges tell where it starts.
          double start = static_cast<double>(s.scan_pos + 3);
          for (int pass = 0; pass < 2; ++pass) start += FitSyncRun(s, start, kSyncRunSamples, 16).error;
          s.locked = true;
          s.confirmed = false;
          s.missed_syncs = 0;
          s.free_line_start = s.line_start;
          s.free_line_index = s.line_index;
          s.line_start = start;
          s.line_length = kLineSamples;
          s.line_index = 0;
          break;
        }
        ++s.scan_pos;
      }
      if (!s.locked && s.scan_pos < line_end) return;
    }
    const double length = s.locked ? s.line_length : kLineSamples;
    if (s.line_start + length + kLineAhead > static_cast<double>(s.written)) return;
    ProcessLine(rx);
  }
}

}  // namespace

void EnhancedReceiveSamples(EnhancedReceiverChain& rx, const uint8_t* bytes, size_t n) {
  EnhancedSync& s = rx.sync;
  const std::array<float, kBandTaps>& taps = Band().taps;
  if (n > 0 && rx.samples_seen == 0) {
    // As in the exact receiver, the very first sample ends a frame.
    if (rx.hooks.frame_ended) rx.hooks.frame_ended(FrameEndCause::count, 0);
  }
  constexpr size_t kRun = 256;
  constexpr int kHistory = kBandTaps - 1;
  std::array<float, kHistory + kRun> mixed_i, mixed_q;
  std::array<float, kRun> zi, zq;
  while (n > 0) {
    // Runs end on whole multiples of kRun samples, and only there are
    // lines decided: the same bytes give the same picture however they
    // are handed over.
    const size_t run = std::min(n, kRun - static_cast<size_t>(s.written % kRun));
    // The meter's peaks, exactly as the exact receiver keeps them.
    for (size_t k = 0; k < run; ++k) {
      const int32_t value = static_cast<int32_t>(bytes[k]) - 128;
      TrackPeaks(rx.peak_tracker, value, static_cast<float>(value));
    }

    // Mix the band's middle (and the mistuning) down to zero: a turning
    // phasor, set afresh from the phase at every run.
    const double mix_step = kCenterStep + s.afc_hz * kRadPerHz;
    std::copy(s.band_i.begin(), s.band_i.begin() + kHistory, mixed_i.begin());
    std::copy(s.band_q.begin(), s.band_q.begin() + kHistory, mixed_q.begin());
    {
      const std::complex<double> turn = std::polar(1.0, -mix_step);
      std::complex<double> phasor = std::polar(1.0, -(s.mix_phase));
      for (size_t k = 0; k < run; ++k) {
        const float x = static_cast<float>(static_cast<int32_t>(bytes[k]) - 128);
        mixed_i[kHistory + k] = x * static_cast<float>(phasor.real());
        mixed_q[kHistory + k] = x * static_cast<float>(phasor.imag());
        phasor *= turn;
      }
      s.mix_phase = std::fmod(s.mix_phase + mix_step * static_cast<double>(run), 2.0 * kPi);
    }
    // The band filter, output by output over the run.
    // The taps are symmetric: the two cells of a pair are added first.
    for (size_t k = 0; k < run; ++k) {
      zi[k] = taps[kBandDelay] * mixed_i[k + kBandDelay];
      zq[k] = taps[kBandDelay] * mixed_q[k + kBandDelay];
    }
    for (int t = 0; t < kBandDelay; ++t) {
      const float h = taps[t];
      const float* early_i = mixed_i.data() + t;
      const float* late_i = mixed_i.data() + (kBandTaps - 1 - t);
      const float* early_q = mixed_q.data() + t;
      const float* late_q = mixed_q.data() + (kBandTaps - 1 - t);
      for (size_t k = 0; k < run; ++k) {
        zi[k] += h * (early_i[k] + late_i[k]);
        zq[k] += h * (early_q[k] + late_q[k]);
      }
    }
    std::copy(mixed_i.begin() + run, mixed_i.begin() + run + kHistory, s.band_i.begin());
    std::copy(mixed_q.begin() + run, mixed_q.begin() + run + kHistory, s.band_q.begin());

    for (size_t k = 0; k < run; ++k) {
      // The discriminator: this sample against the last one.
      const std::complex<float> p(zi[k] * s.last_zi + zq[k] * s.last_zq,
                                  zq[k] * s.last_zi - zi[k] * s.last_zq);
      s.last_zi = zi[k];
      s.last_zq = zq[k];
      const int64_t w = s.written;
      const int64_t at = w & kRingMask, next = (w + 1) & kRingMask;
      s.captured[at] = bytes[k];
      if (w < kBandDelay) {
        // The band filter is still filling: nothing to measure yet, and no
        // run of sync tone reaching back before the first sample.
        s.step[at] = 0.0f;
        s.afc_at[at] = 0.0f;
        s.frequency[at] = 10.0f;
        s.step_sum[next] = 0.0;
        s.magnitude_sum[next] = 0.0;
      } else {
        s.step[at] = p;
        s.afc_at[at] = static_cast<float>(s.afc_hz * kRadPerHz);
        s.frequency[at] = FastAngle(p.imag(), p.real()) + static_cast<float>(mix_step);
        s.step_sum[next] = s.step_sum[at] + std::complex<double>(p);
        s.magnitude_sum[next] = s.magnitude_sum[at] + std::sqrt(static_cast<double>(
                                                          p.real() * p.real() + p.imag() * p.imag()));
      }
      ++s.written;
      ++rx.samples_seen;
    }
    if (s.written % kRun == 0) Advance(rx);
    bytes += run;
    n -= run;
  }
}

}  // namespace morvane
