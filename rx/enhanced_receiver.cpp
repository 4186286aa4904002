#include "rx/enhanced_receiver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "common/signal_format.h"
#include "rx/demodulator_parts.h"
#include "rx/dsp/fade_fill.h"
#include "rx/dsp/sync_run_fit.h"
#include "rx/dsp/sync_search.h"
#include "rx/dsp/unit_phasor.h"
#include "rx/fm_demodulator.h"
#include "rx/sync_picture.h"

namespace morvane {
namespace {

constexpr double kRadPerHz = 2.0 * std::numbers::pi / kSampleRate;

// The band: the input mixed down to the middle of the signal's band and
// low-passed, so 1740 +/- kBandEdgeHz passes whatever the AFC has taken off.
constexpr double kCenterHz = 1740.0;
constexpr double kCenterStep = kCenterHz * kRadPerHz;
constexpr int kBandTaps = 41;
constexpr double kBandEdgeHz = 950.0;
// For timing, a short filter: the long one spreads the pixels beside a
// five-sample porch over it, so that only a black picture shows its porches.
constexpr int kEdgeTaps = 15;
constexpr double kEdgeEdgeHz = 1300.0;
constexpr int kBandDelay = (kBandTaps - 1) / 2;
constexpr int kEdgeDelay = (kEdgeTaps - 1) / 2;

constexpr int kSyncRun = kSyncRunSamples;
constexpr int kSyncReach = 16;
constexpr int kPorchRun = 5;
constexpr int kPorchReach = 4;
constexpr double kLeastSyncFill = 0.5;
constexpr double kLeastExpectedFill = 0.3;
constexpr double kExpectedError = 4.0;
// A sync line off where it was expected: looked for this far either side,
// and taken only when clean; one more than kRelockError off is a new lock.
constexpr int kMovedReach = 70;
constexpr double kLeastMovedFill = 0.8;
constexpr double kRelockError = 8.0;
// A frame sync no sooner than this after the last, as in the exact receiver.
constexpr double kFrameHoldoff = 6000.0;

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
// The slots are taken half a sample before the line's start as timed: the
// exact receiver draws a picture's edges that much earlier, and so the two
// receivers draw them alike.
constexpr double kSlotsFrom = -0.5;
// Frame ends on the samples the exact receiver has them: the sixtieth line
// end with its filters' 22 samples of delay; the frame sync where that
// receiver's slow average would take it, or where it usually does.
constexpr int kCountEndAt = 22;
constexpr int kSyncEndAt = 84;

// --- what the ring says ---------------------------------------------------

dsp::SyncReader Reader(const EnhancedSync& s) {
  return {s.ring, kCenterStep, s.afc.afc_hz * kRadPerHz};
}

// A run of `width` samples of the sync tone near `guess` (+/- reach): its
// error against the guess and its fill. A run must have its edges: with
// sync tone on both sides of its best place it is no run but a steady
// tone.
struct RunFound {
  double error = 0.0;
  double fill = 0.0;
  bool edged = false;
};
RunFound FitSyncRun(const EnhancedSync& s, double guess, int width, int reach) {
  const int64_t base = static_cast<int64_t>(std::floor(guess + 0.5)) - reach;
  constexpr int kEdge = 4;
  std::array<double, kSyncRun + 2 * dsp::kMostRunStarts> score{};
  const int count = 2 * reach + width;
  const dsp::SyncReader reader = Reader(s);
  for (int k = 0; k < count + 2 * kEdge; ++k) score[k] = reader.Score(base - kEdge + k);
  const dsp::RunFit fit = dsp::FitRun(score.data() + kEdge, count, width);
  RunFound found;
  found.error = static_cast<double>(base) + fit.start - guess;
  found.fill = fit.fill;
  const int at = static_cast<int>(std::floor(fit.start + 0.5));
  double before = 0.0, after = 0.0;
  for (int k = 0; k < kEdge; ++k) {
    before += score[at + k];
    after += score[at + kEdge + width + k];
  }
  found.edged = before < 0.5 * kEdge || after < 0.5 * kEdge;
  return found;
}

// The porch near `guess`: its error against the guess, from its edges.
bool FitPorchAt(const EnhancedSync& s, double guess, double& error) {
  constexpr int kPlateau = kPorchRun + 3;
  constexpr int kCount = 2 * (kPorchReach + kPlateau) + kPorchRun;
  const int64_t base = static_cast<int64_t>(std::floor(guess + 0.5)) - kPorchReach - kPlateau;
  if (base < 0 || base + kCount > s.ring.written()) return false;
  std::array<double, kCount> tone{};
  const double afc_step = s.afc.afc_hz * kRadPerHz;
  for (int k = 0; k < kCount; ++k) tone[k] = s.ring.edge_tone_step(base + k) - afc_step;
  const dsp::PorchFit fit =
      dsp::FitPorch(tone.data(), kCount, kPorchRun, kSyncStep, 0.8 * (kBlackStep - kSyncStep));
  if (!fit.found || std::abs(fit.width - kPorchRun) > 2.0) return false;
  error = static_cast<double>(base) + fit.start - guess;
  return true;
}

// --- the picture ---------------------------------------------------------

// Where the line is taken to start for its end (and the frame's): where
// its porch says (the sync line's fit leans with the picture after it, the
// porch's two edges do not), which is the loop's line start plus the porch
// lateness.
double LineShown(const EnhancedSync& s) {
  return s.timing.line_start + (s.locked ? s.timing.porch_lateness : 0.0);
}

void StoreSlots(EnhancedReceiverChain& rx, int line, const float* slots) {
  EnhancedSync& s = rx.sync;
  std::array<uint8_t, kShownPositions> pixels{};
  for (int j = 0; j < kShownPositions; ++j) {
    const int i = j + kFirstShown;
    const float d =
        i < 0 ? s.previous_last_slot : (i >= kLineSamples ? slots[0] : slots[kSlotOf[i]]);
    pixels[j] = PixelFromValue(d);
  }
  s.previous_last_slot = slots[dsp::kSlots - 1];
  StoreLinePixels(rx.rx_image, line, pixels.data());
}

float Clamped(float d) { return std::clamp(d, -64.0f, 320.0f); }

constexpr int64_t kRingMask = dsp::StepRing::kSize - 1;

// The phase step, as mixed down, of a decided tone at ring sample n.
float DecidedIncrement(const EnhancedSync& s, int64_t n, double step) {
  return static_cast<float>(step + s.afc.afc_hz * kRadPerHz - kCenterStep - s.ring.afc_step(n));
}

// Where (continuous ring time) the line's slots start, and the line
// position of ring sample n.
struct LineGrid {
  double start, scale;
  int Position(int64_t n) const {
    const int i = static_cast<int>(std::floor((static_cast<double>(n) - start) / scale + 0.5));
    return std::clamp(i, 0, kLineSamples - 1);
  }
};

// The line's slot steps read again from the echo canceller's cleaned
// samples: cleaned[k] is ring sample first + k - 1. As the slot estimator
// reads the ring, but from these products.
void StepsFromCleaned(const EnhancedSync& s, const LineGrid& grid, int64_t first, int count,
                      const std::complex<float>* cleaned, std::array<double, dsp::kSlots>& steps,
                      std::array<double, dsp::kSlots>& strengths) {
  std::array<std::complex<float>, 512> products{};
  for (int k = 1; k <= count; ++k) {
    const std::complex<float> z = cleaned[k], last = cleaned[k - 1];
    std::complex<float> p{z.real() * last.real() + z.imag() * last.imag(),
                          z.imag() * last.real() - z.real() * last.imag()};
    const float power = std::norm(p);
    if (power > 0.0f) p *= 1.0f / std::sqrt(std::sqrt(power));
    products[k - 1] = p;
  }
  auto product = [&](int64_t n) {
    const int64_t k = n - first;
    return k >= 0 && k < count ? products[static_cast<size_t>(k)] : s.ring.step(n);
  };
  const double afc_step = s.afc.afc_hz * kRadPerHz;
  auto over = [&](double a, double b, double& strength) {
    const std::complex<double> sum = dsp::SumOver(a, b, product);
    const int64_t from = static_cast<int64_t>(std::floor(a + 0.5));
    strength = std::abs(sum) / (b - a);
    return dsp::FastAngle(static_cast<float>(sum.imag()), static_cast<float>(sum.real())) + kCenterStep +
           s.ring.afc_step(from) - afc_step;
  };
  auto at = [&](int i) { return grid.start + (i - 0.5) * grid.scale; };
  double strength = 0.0;
  const double porch = over(at(0), at(kSlotStart[kPorchSlots]), strength);
  for (int k = 0; k < kPorchSlots; ++k) {
    steps[k] = porch;
    strengths[k] = strength;
  }
  for (int k = kPorchSlots; k < dsp::kSlots; ++k) {
    steps[k] = over(at(kSlotStart[k]), at(kSlotStart[k + 1]), strength);
    strengths[k] = strength;
  }
}

// The line modulated again from its slot steps, the echo fitted and
// taken out, and the slots read again; twice, the second time from the
// first's better decisions, at the delays the first found. Unchanged
// where no echo is found.
void CancelEcho(EnhancedSync& s, std::array<double, dsp::kSlots>& steps,
                std::array<double, dsp::kSlots>& strengths) {
  using dsp::EchoCanceller;
  constexpr int kMargin = EchoCanceller::kMargin;
  const LineGrid grid{s.timing.line_start + kSlotsFrom, s.timing.line_length / kLineSamples};
  const int64_t first = static_cast<int64_t>(std::ceil(grid.start));
  const int count = static_cast<int>(std::floor(grid.start + s.timing.line_length)) - static_cast<int>(first);
  if (count <= 0 || count + 2 * kMargin > 512) return;
  const int64_t from = first - kMargin;
  // The line made again reaches kBandDelay further either side, for the
  // band filter's shaping of it.
  if (from - kBandDelay - 1 < s.ring.written() - dsp::StepRing::kSize + 1 || from - kBandDelay < 0) return;
  const int window = count + 2 * kMargin;
  const int available = static_cast<int>(std::min<int64_t>(window, s.ring.written() - from));
  std::array<std::complex<float>, 512> z{}, sent{}, cleaned{};
  std::array<std::complex<float>, 512 + kBandTaps - 1> unshaped{};
  for (int k = 0; k < available; ++k) z[k] = s.band_ring[static_cast<size_t>((from + k) & kRingMask)];
  const float porch_increment = DecidedIncrement(s, first + count, kSyncStep);
  std::array<double, 512 + kBandTaps - 1> phases{};
  for (int pass = 0; pass < 2; ++pass) {
    double phase = 0.0;
    for (int k = 0; k < window + kBandTaps - 1; ++k) {
      const int64_t n = from - kBandDelay + k;
      float increment = 0.0f;
      if (n < first)
        increment = s.decided_ring[static_cast<size_t>(n & kRingMask)];
      else if (n < first + count)
        increment = DecidedIncrement(s, n, steps[kSlotOf[grid.Position(n)]]);
      else
        increment = porch_increment;
      phase += increment;
      phases[k] = phase;
    }
    dsp::UnitPhasors(phases.data(), window + kBandTaps - 1, unshaped.data());
    dsp::ShapeLikeBand(s.band.taps(), unshaped.data(), window + kBandTaps - 1, sent.data());
    if (!s.echo.Process(z.data(), sent.data(), count, available, cleaned.data(), pass > 0)) return;
    StepsFromCleaned(s, grid, first, count, cleaned.data(), steps, strengths);
  }
}

// Where the line's slots are read: on the path the equaliser gives back
// where the line is read through it, at the timing otherwise.
LineGrid ReadGrid(const EnhancedSync& s, bool on_reference) {
  const double offset = on_reference ? s.reference.offset() : 0.0;
  return {s.timing.line_start + kSlotsFrom + offset, s.timing.line_length / kLineSamples};
}

// What was decided of the line, for the lines after it, where it was read.
void KeepDecided(EnhancedSync& s, const std::array<double, dsp::kSlots>& steps, bool on_reference) {
  const LineGrid grid = ReadGrid(s, on_reference);
  const int64_t first = static_cast<int64_t>(std::ceil(grid.start));
  const int64_t end = static_cast<int64_t>(std::ceil(grid.start + s.timing.line_length));
  // The sync line and the porches are known: their tone is the sync
  // tone whatever was read (they hold the channel's fit to the timing).
  for (int64_t n = std::max<int64_t>(first, 0); n < end; ++n) {
    const int slot = kSlotOf[grid.Position(n)];
    const double step = s.line_index == 0 || slot < kPorchSlots ? kSyncStep : steps[slot];
    s.decided_ring[static_cast<size_t>(n & kRingMask)] = DecidedIncrement(s, n, step);
  }
}

// The line read through the equaliser, from the paths fitted on the
// lines before it: the band's samples around the line (those the ring
// holds after it, and enough before for the inverse's reach back)
// equalised, and the slots read again from them.
constexpr int kEqualisedBefore = 200;
// The other path against the timing's, at least, for a line to be read
// through the two paths (and at most its inverse).
constexpr double kLeastReadRatio = 0.5;
using EqualisedWindow = std::array<std::complex<float>, dsp::Equaliser::kSize>;

// The band's samples from ring sample `from` on, as many as the ring
// holds up to a block, through the equaliser into out; false where the
// ring no longer holds `from` or holds fewer than `least` samples after it.
// With `band`, the band's samples go there too, and their count into `taken`.
bool EqualiseFrom(EnhancedSync& s, int64_t from, int least, EqualisedWindow& out,
                  EqualisedWindow* band = nullptr, int* taken = nullptr) {
  if (from < s.ring.written() - dsp::StepRing::kSize + 1 || from < 0) return false;
  const int n = static_cast<int>(std::min<int64_t>(dsp::Equaliser::kSize, s.ring.written() - from));
  if (n < least) return false;
  EqualisedWindow own{};
  EqualisedWindow& z = band ? *band : own;
  for (int k = 0; k < n; ++k) z[k] = s.band_ring[static_cast<size_t>((from + k) & kRingMask)];
  s.equaliser.Process(z.data(), n, out.data());
  if (taken) *taken = n;
  return true;
}

// Paths too near equal for the equaliser to invert.
bool NearEqual(const EnhancedSync& s) {
  const double ratio = std::abs(s.paths.paths().other);
  return ratio > dsp::Equaliser::kMostRatio && ratio < 1.0 / dsp::Equaliser::kMostRatio;
}

// The line read through the equaliser into steps and strengths. Where
// the other path is at least kLeastReadRatio as strong as the timing's,
// or stronger by no more than its inverse (near-equal paths the equaliser
// only filters, and its inverse of an echo that strong leaves notches
// half filled), the line is read again through the two paths from that
// reading, and where this explains the band better it goes into `shown`
// (true returned): the picture shows it, while the decisions the paths
// are fitted from stay the equaliser's (the steady amplitude the reading
// holds the tone to is not quite the band's at a picture's edges, and
// fitted from, that error grew over the lines). A weaker echo the
// equaliser takes out as well.
struct LineRead {
  std::array<double, dsp::kSlots> steps{}, strengths{};
};
bool EqualiseLine(EnhancedSync& s, std::array<double, dsp::kSlots>& steps,
                  std::array<double, dsp::kSlots>& strengths, bool on_reference, LineRead& shown) {
  const LineGrid grid = ReadGrid(s, on_reference);
  const int64_t first = static_cast<int64_t>(std::ceil(grid.start));
  const int count = static_cast<int>(std::floor(grid.start + s.timing.line_length)) - static_cast<int>(first);
  EqualisedWindow out{}, band{};
  int n = 0;
  if (count <= 0 || !EqualiseFrom(s, first - kEqualisedBefore, kEqualisedBefore + count + 1, out, &band, &n))
    return false;
  StepsFromCleaned(s, grid, first, count, out.data() + kEqualisedBefore - 1, steps, strengths);
  const dsp::EnvelopePaths::Paths& e = s.paths.paths();
  const double ratio = std::abs(e.other);
  if (!(ratio > kLeastReadRatio && ratio < 1.0 / kLeastReadRatio) ||
      !s.path_fit.Process(band.data(), out.data(), n, kEqualisedBefore, count, e.other, e.other_lag, out.data()))
    return false;
  StepsFromCleaned(s, grid, first, count, out.data() + kEqualisedBefore - 1, shown.steps, shown.strengths);
  return true;
}

// The sync line just taken, found again in the equalised samples: where
// its run starts there is where the path the equaliser gives back has
// the line start.
void FindReferencePath(EnhancedSync& s) {
  constexpr int kCount = kSyncRun + 2 * kSyncReach;
  const int64_t start =
      static_cast<int64_t>(std::floor(s.timing.line_start + s.reference.offset() + 0.5)) - kSyncReach;
  EqualisedWindow out{};
  if (!EqualiseFrom(s, start - 1 - kEqualisedBefore, kEqualisedBefore + 1 + kCount, out)) return;
  const double afc_step = s.afc.afc_hz * kRadPerHz;
  std::array<double, kCount> tone{};
  for (int k = 0; k < kCount; ++k) {
    const std::complex<float> y = out[kEqualisedBefore + 1 + k], last = out[kEqualisedBefore + k];
    const std::complex<float> p = y * std::conj(last);
    tone[k] = dsp::FastAngle(p.imag(), p.real()) + kCenterStep + s.ring.afc_step(start + k) - afc_step;
  }
  s.reference.SyncLine(tone.data(), kCount, static_cast<double>(start) - s.timing.line_start, kSyncRun,
                       kSyncStep, kBlackStep);
}

// The two paths fitted on the line decided before this one (the samples
// after it decided too): its band samples against it modulated again from
// what was decided of it and of the lines either side. Equalised from the
// next line on where an echo is found worth taking out: the fit explains
// most of the power's swing, the weaker path is at least a tenth of the
// stronger, and the paths lie far enough apart for the decisions to tell
// which is the stronger. A closer echo (the good profile's, half a
// millisecond) is equalised only on a clean signal, with the timing's
// path taken as the stronger: the slots read where the sync line shows
// the path keep the picture in place, but in noise the canceller did
// better there. Closer still (half a millisecond falls between 5 and 6
// samples), the fit over the lines is only held where it explains nearly
// all the swing and the other path is well under the timing's: there a
// still echo is equalised as surely as a far one, where a fading pair
// near equal was better left to the canceller.
constexpr double kLeastExplained = 0.7;
// Each decision off spoils the tone's advance over the whole delay, so a
// far echo (over 1.5 ms) leaves more of the swing unexplained by the same
// decisions: there half of it is enough.
constexpr int kFarDelay = 16;
constexpr double kLeastFarExplained = 0.5;
constexpr double kLeastThroughExplained = 0.4;
constexpr double kLeastEchoRatio = 0.1;
constexpr int kLeastCloseDelay = 6;
constexpr double kLeastCloserExplained = 0.9;
constexpr double kMostCloserRatio = 0.6;
constexpr float kMostCloseNoise = 1.8f;
void FitPaths(EnhancedSync& s) {
  constexpr int kMargin = dsp::EnvelopePaths::kMargin;
  const int64_t from = s.fit_first - kMargin;
  const int count = s.fit_count;
  const int window = count + 2 * kMargin;
  if (count <= 0 || window > 512) return;
  if (from - kBandDelay < s.ring.written() - dsp::StepRing::kSize + 1 || from - kBandDelay < 0) return;
  if (from + window > s.ring.written()) return;
  std::array<std::complex<float>, 512> z{}, sent{};
  std::array<std::complex<float>, 512 + kBandTaps - 1> unshaped{};
  for (int k = 0; k < window; ++k) z[k] = s.band_ring[static_cast<size_t>((from + k) & kRingMask)];
  // The line made again reaches kBandDelay further either side, for the
  // band filter's shaping of it.
  std::array<double, 512 + kBandTaps - 1> phases{};
  double phase = 0.0;
  for (int k = 0; k < window + kBandTaps - 1; ++k) {
    phase += s.decided_ring[static_cast<size_t>((from - kBandDelay + k) & kRingMask)];
    phases[k] = phase;
  }
  dsp::UnitPhasors(phases.data(), window + kBandTaps - 1, unshaped.data());
  dsp::ShapeLikeBand(s.band.taps(), unshaped.data(), window + kBandTaps - 1, sent.data());
  s.paths.Process(z.data(), sent.data(), count);
  const dsp::EnvelopePaths::Paths& e = s.paths.paths();
  s.equalising = e.found && e.explained > (e.delay >= kFarDelay ? kLeastFarExplained : kLeastExplained) &&
                 e.stronger > 0.0 &&
                 e.weaker > kLeastEchoRatio * kLeastEchoRatio * e.stronger &&
                 (e.delay >= dsp::EnvelopePaths::kLeastToldApart ||
                  (s.noise_level < kMostCloseNoise &&
                   (e.delay >= kLeastCloseDelay ||
                    (e.explained > kLeastCloserExplained && std::abs(e.other) < kMostCloserRatio))));
  // Where the fit explains less, on a noisy signal (or one fading fast,
  // whose sync line spreads as much), the canceller reads the line; the
  // picture shows it read through the paths where they are of like
  // strength and that explains the band.
  const double ratio = std::abs(e.other);
  s.through_only = !s.equalising && s.noise_level >= dsp::kNoisySpread && e.found &&
                   e.explained > kLeastThroughExplained && e.stronger > 0.0 &&
                   e.weaker > kLeastEchoRatio * kLeastEchoRatio * e.stronger &&
                   e.delay >= dsp::EnvelopePaths::kLeastToldApart && ratio > kLeastReadRatio &&
                   ratio < 1.0 / kLeastReadRatio;
  // The floor follows what the fit leaves of the envelope: the noise, and
  // the paths' own misfit while they fade.
  if (s.equalising || s.through_only) s.equaliser.SetPaths(e.other, e.other_lag, e.noise);
}

// The echo's fit and the equaliser start afresh.
void ResetPaths(EnhancedSync& s) {
  s.fit_pending = false;
  s.paths.Reset();
  s.equaliser.Reset();
  s.path_fit.Reset();
  s.equalising = false;
  s.through_only = false;
  s.reference.Reset();
}

void DecodeLine(EnhancedReceiverChain& rx) {
  EnhancedSync& s = rx.sync;
  std::array<double, dsp::kSlots> steps{}, strengths{};
  dsp::SlotEstimator::Estimate(s.ring, s.timing.line_start + kSlotsFrom, s.timing.line_length, kCenterStep,
                               s.afc.afc_hz * kRadPerHz, steps, &strengths);
  // The amplitude the slots came with, before any echo is taken out: the
  // noise of what is read of them goes with it.
  const std::array<double, dsp::kSlots> received_strengths = strengths;
  // Each slot's noise: the band's against the slot's amplitude as
  // received.
  std::array<float, dsp::kSlots> slot_noise{};
  for (int k = 0; k < dsp::kSlots; ++k) slot_noise[k] = dsp::SlotNoise(received_strengths[k], s.band_noise.power());
  bool equalised = false;
  // With an echo found clearly, the line is read through the equaliser
  // (its floor held up by the noise, so in noise too); in noise its
  // reading is then the first decisions of the echo canceller, which
  // takes the weaker path out of the band as it came (alone, the
  // equaliser's reading in noise averaged worse over frames). While the
  // envelope finds no echo clearly, the canceller runs alone. Where the
  // envelope finds one path alone there is nothing to take out.
  const bool quiet = s.noise_level < dsp::kNoisySpread;
  // On a quiet signal the equalised line is read on the path the sync line
  // shows; near-equal paths are not inverted but read through the paths
  // from the equaliser's filtered reading, and in noise the canceller
  // reads the line at the timing: there it is read as it leans.
  const bool on_reference = s.cancel_echo && s.locked && s.equalising && quiet && !NearEqual(s);
  LineRead through;
  bool read_through = false;
  if (s.cancel_echo && s.line_index != 0 && s.locked) {
    const dsp::EnvelopePaths::Paths& e = s.paths.paths();
    const bool one_path = e.found && e.weaker < kLeastEchoRatio * kLeastEchoRatio * e.stronger;
    if (s.equalising) {
      read_through = EqualiseLine(s, steps, strengths, on_reference, through);
      equalised = true;
    } else if (s.through_only && !quiet) {
      std::array<double, dsp::kSlots> reading = steps, reading_strengths = strengths;
      read_through = EqualiseLine(s, reading, reading_strengths, false, through);
      equalised = read_through;
    }
    if ((s.equalising && !quiet) || (!s.equalising && !one_path)) CancelEcho(s, steps, strengths);
  }
  if (on_reference && s.line_index == 0) FindReferencePath(s);
  KeepDecided(s, steps, on_reference);
  if (read_through) {
    steps = through.steps;
    strengths = through.strengths;
  }
  if (s.cancel_echo && s.locked) {
    if (s.fit_pending) FitPaths(s);
    const double start = ReadGrid(s, on_reference).start;
    s.fit_first = static_cast<int64_t>(std::ceil(start));
    s.fit_count = static_cast<int>(std::floor(start + s.timing.line_length)) - static_cast<int>(s.fit_first);
    s.fit_pending = true;
  } else if (s.fit_pending || s.equalising) {
    ResetPaths(s);
  }
  std::array<float, dsp::kSlots> slots{};
  for (int k = 0; k < dsp::kSlots; ++k)
    slots[k] = dsp::ValueOfStep(rx.settings.contrast, rx.settings.brightness, steps[k]);
  // Where the two paths cancelled, the tone read is no tone at all.
  dsp::FillFadedSlots(strengths, slots);

  if (s.line_index == 0) {
    // The sync line is one tone: the spread of its slots is the noise.
    float mean = 0.0f;
    for (int k = kPorchSlots; k < dsp::kSlots; ++k) mean += Clamped(slots[k]);
    mean /= dsp::kSlots - kPorchSlots;
    float spread = 0.0f;
    for (int k = kPorchSlots; k < dsp::kSlots; ++k) spread += std::abs(Clamped(slots[k]) - mean);
    spread /= dsp::kSlots - kPorchSlots;
    s.noise_level = s.noise_level == 0.0f ? spread : 0.8f * s.noise_level + 0.2f * spread;
  }
  // Slots deep in a fade read through the narrow band, unless the line
  // was equalised or read through the paths (the narrow band's samples
  // keep the echo).
  std::array<double, dsp::kSlots - kPorchSlots> sorted{};
  std::copy(received_strengths.begin() + kPorchSlots, received_strengths.end(), sorted.begin());
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const double middle = sorted[sorted.size() / 2];
  const bool keep_filled = dsp::SlotNoise(middle, s.band_noise.power()) < dsp::kFilledUnderNoise;
  if (!equalised) {
    const double scale = s.timing.line_length / kLineSamples;
    const double start = s.timing.line_start + kSlotsFrom;
    auto at = [&](int i) { return start + (i - 0.5) * scale; };
    const double afc_step = s.afc.afc_hz * kRadPerHz;
    for (int k = kPorchSlots; k < dsp::kSlots; ++k) {
      if (!(slot_noise[k] > dsp::kNarrowFromNoise)) continue;
      if (keep_filled && received_strengths[k] < dsp::kFadedShare * middle) continue;
      const double a = at(kSlotStart[k]), b = at(kSlotStart[k + 1]);
      const double step = dsp::StepOverProducts(s.narrow_ring.data(), kRingMask, a, b) + kCenterStep +
                          s.ring.afc_step(static_cast<int64_t>(std::floor(a + 0.5))) - afc_step;
      slots[k] = dsp::ValueOfStep(rx.settings.contrast, rx.settings.brightness, step);
      slot_noise[k] *= dsp::kNarrowNoiseShare;
    }
  }
  // What is shown is told with its neighbours by its own noise and theirs
  // (after the average over frames, whose noise is less): a line or part
  // of one deep in a fade leans on the sound slots around it, a strong
  // one keeps its own.
  std::array<float, dsp::kSlots> shown{}, shown_noise{};
  if (s.averager.AddLine(s.line_index, slots, slot_noise, s.noise_level, shown, shown_noise)) {
    // A new picture: what this frame showed so far, afresh.
    const float kept_last = s.previous_last_slot;
    for (int earlier = 0; earlier < s.line_index; ++earlier) {
      std::array<float, dsp::kSlots> own{}, own_noise{};
      std::copy_n(s.averager.Own(earlier), dsp::kSlots, own.begin());
      std::copy_n(s.averager.OwnNoise(earlier), dsp::kSlots, own_noise.begin());
      dsp::SmoothByNoise(own_noise, dsp::kSlotRoughness, own);
      StoreSlots(rx, earlier, own.data());
    }
    s.previous_last_slot = kept_last;
  }
  dsp::SmoothByNoise(shown_noise, dsp::kSlotRoughness, shown);
  StoreSlots(rx, s.line_index, shown.data());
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
  const int64_t last = std::min<int64_t>(from + 200, s.ring.written());
  FmDemodulator demod;
  PeakTracker peaks;
  float average = kAverageStart;
  for (int64_t n = first; n < last; ++n) {
    const float v = DemodulateValue(demod, peaks, static_cast<int32_t>(s.ring.byte(n)) - 128);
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

// A frame end at ring time `at`, reported in sample order: a sync line
// found a little before a line end already reported ends its frame there.
void EndFrameAt(EnhancedReceiverChain& rx, FrameEndCause cause, double at) {
  EnhancedSync& s = rx.sync;
  s.last_end_sample = std::max(s.last_end_sample, InputSample(at));
  if (rx.hooks.frame_ended) rx.hooks.frame_ended(cause, s.last_end_sample);
}

// The sync line's tone with the AFC of now taken off, in Hz from the sync
// tone: read off the captured bytes of the sync line and the porch after
// it, clear of the tones either side, around the sync tone as the AFC
// has it (the band's products would lean toward the band's middle in
// noise).
dsp::ToneMeter::Reading SyncLineMistuning(const EnhancedSync& s, double start) {
  constexpr int kMargin = 2;
  std::array<uint8_t, kSyncRun - 2 * kMargin> bytes{};
  const int64_t from = static_cast<int64_t>(std::floor(start)) - kBandDelay + kMargin;
  for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = s.ring.byte(from + static_cast<int64_t>(k));
  const double guess = kSyncStep + s.afc.afc_hz * kRadPerHz;
  dsp::ToneMeter::Reading reading = s.tone_meter.Read(bytes.data(), bytes.size(), guess);
  reading.offset /= kRadPerHz;
  reading.fine_offset /= kRadPerHz;
  return reading;
}

// A run that scores as sync tone but whose tone is this far from the AFC's
// is no sync line: anything below the sync tone scores as sync, so the DC
// or hum of a silent sound card would be one, and pull the AFC to its
// limit.
constexpr double kMostSyncMistuningHz = 100.0;
bool SyncToneHeld(const EnhancedSync& s, const RunFound& fit) {
  return std::abs(SyncLineMistuning(s, s.timing.line_start + fit.error).offset) <= kMostSyncMistuningHz;
}

// The band's noise, from the middle of the sync line just taken: clear
// of its edges on either path.
void MeasureBandNoise(EnhancedSync& s) {
  constexpr int kFrom = 28, kCount = 84;
  const int64_t at = static_cast<int64_t>(std::floor(s.timing.line_start + 0.5)) + kFrom;
  if (at < 0 || at <= s.ring.written() - dsp::StepRing::kSize || at + kCount > s.ring.written()) return;
  std::array<std::complex<float>, kCount> z{};
  for (int k = 0; k < kCount; ++k) z[k] = s.band_ring[static_cast<size_t>((at + k) & kRingMask)];
  s.band_noise.SyncLine(z.data(), kCount);
}

// The sync line at line_start, found by its fit: the timing and the AFC
// follow it and the frame ends. Found far from where it was expected (the
// input lost samples, or the frame moved), it is a relock: the line and its
// length start afresh (the porch lateness, bounded, is the picture's and
// is kept), and so does the average.
void TakeSyncLine(EnhancedReceiverChain& rx, const RunFound& fit, bool relock) {
  EnhancedSync& s = rx.sync;
  const double found_at = s.timing.line_start + fit.error;
  const dsp::ToneMeter::Reading mistuning = SyncLineMistuning(s, found_at);
  if (relock) {
    s.timing.Relock(found_at);
    s.tuning.Relock();
  } else {
    s.timing.SyncLine(fit.error, s.confirmed);
  }
  s.tuning.SyncLine(s.afc.afc_hz + mistuning.fine_offset, found_at);
  s.missed_syncs = 0;
  s.confirmed = true;
  s.afc.SyncLine(mistuning.offset);
  s.porches_used_last_frame = s.porches_used;
  s.porches_used = 0;
  s.averager.StartFrame(!relock);
  s.last_sync_start = s.timing.line_start;
  MeasureBandNoise(s);
  EndFrameAt(rx, FrameEndCause::sync, FrameSyncSample(rx, s.timing.line_start));
}

// A run found by a wide fit, fitted once more from where it was found.
RunFound Closer(const EnhancedSync& s, RunFound fit) {
  const double error = fit.error;
  fit = FitSyncRun(s, s.timing.line_start + error, kSyncRun, kSyncReach);
  fit.error += error;
  return fit;
}

// A sync line where a picture line was expected: the frame has moved.
// Half the line's window of sync tone is enough to look closer, wherever
// in the line the sync line starts.
bool FrameMovedHere(const EnhancedSync& s) {
  if (s.timing.line_start - s.last_sync_start < kFrameHoldoff) return false;
  double fill = 0.0;
  for (int64_t n = 0; n < kSyncWindow; ++n)
    fill += Reader(s).Score(static_cast<int64_t>(s.timing.line_start) + kSyncWindowStart + n);
  return fill / kSyncWindow > 0.5;
}

// One line decided: timing and AFC from its porch or sync line, then its
// pixels, then the line and frame ends.
void ProcessLine(EnhancedReceiverChain& rx) {
  EnhancedSync& s = rx.sync;
  bool moved = false;
  if (s.locked && s.line_index != 0 && FrameMovedHere(s)) {
    RunFound fit = FitSyncRun(s, s.timing.line_start, kSyncRun, kMovedReach);
    if (fit.fill > kLeastMovedFill && fit.edged && SyncToneHeld(s, fit)) {
      moved = true;
      s.line_index = 0;
      TakeSyncLine(rx, Closer(s, fit), true);
    }
  }
  if (moved) {
  } else if (s.locked && s.line_index == 0) {
    RunFound fit = FitSyncRun(s, s.timing.line_start, kSyncRun, kSyncReach);
    // Where it was expected, a sync line half lost in a fade still counts.
    const bool expected = s.confirmed && std::abs(fit.error) < kExpectedError;
    if ((fit.fill > kLeastSyncFill || (expected && fit.fill > kLeastExpectedFill)) && fit.edged &&
        SyncToneHeld(s, fit)) {
      bool relock = false;
      if (std::abs(fit.error) > kRelockError) {
        // Near the edge of the reach: the run may lie farther off still.
        const RunFound wide = FitSyncRun(s, s.timing.line_start, kSyncRun, kMovedReach);
        if (wide.fill > kLeastMovedFill && wide.edged) {
          fit = Closer(s, wide);
          relock = true;
        }
      }
      TakeSyncLine(rx, fit, relock);
    } else if (!s.confirmed) {
      // No sync line where the search found one: the free-running lines
      // go on as if nothing had happened, the search after it.
      s.locked = false;
      ++s.scan_pos;
      s.timing.line_start = s.free_line_start;
      s.line_index = s.free_line_index;
      return;
    } else {
      s.averager.StartFrame(false);
      if (++s.missed_syncs >= 2) {
        s.locked = false;
        s.scan_pos = static_cast<int64_t>(s.timing.line_start);
      }
    }
  } else if (s.locked) {
    double error = 0.0;
    if (FitPorchAt(s, s.timing.PorchGuess(), error)) {
      ++s.porches_used;
      s.timing.Porch(error);
    }
  } else if (s.line_index == 0) {
    s.averager.StartFrame(false);
  }

  DecodeLine(rx);

  if (s.locked) {
    s.timing.NextLine();
  } else {
    s.timing.line_start += dsp::TimingLoop::kNominalLine;
  }
  // The line ends where the exact receiver's would: with its filters' delay.
  if (rx.hooks.line_ended)
    rx.hooks.line_ended(s.line_index, std::max(s.last_end_sample, InputSample(LineShown(s) + kCountEndAt)));
  if (++s.line_index >= kRxLines) {
    s.line_index = 0;
    EndFrameAt(rx, FrameEndCause::count, LineShown(s) + kCountEndAt);
  }
}

// Decide every line (and search for the sync line while not locked) that
// the samples written so far allow.
void Advance(EnhancedReceiverChain& rx) {
  EnhancedSync& s = rx.sync;
  const int64_t written = s.ring.written();
  for (;;) {
    if (!s.locked) {
      // Every start within the free-running line is searched before the
      // line is decided, so that what is decided does not depend on how
      // the bytes arrive.
      s.scan_pos = std::max(s.scan_pos, written - dsp::StepRing::kSize / 2);
      const int64_t line_end = static_cast<int64_t>(std::floor(s.timing.line_start)) + kLineSamples;
      const int64_t scan_end = std::min(written - kScanAhead + 1, line_end);
      double tone = 0.0;
      while (s.scan_pos < scan_end) {
        if (Reader(s).SyncLineAt(s.scan_pos, dsp::Afc::kHoldHz * kRadPerHz, tone)) {
          s.afc.Reset((tone - kSyncStep) / kRadPerHz);
          s.free_line_start = s.timing.line_start;
          s.free_line_index = s.line_index;
          // The window fits the run anywhere in its first few samples:
          // the run's edges tell where it starts.
          double start = static_cast<double>(s.scan_pos + 3);
          for (int pass = 0; pass < 2; ++pass)
            start += FitSyncRun(s, start, kSyncRun, kSyncReach).error;
          s.timing.Reset(start);
          s.tuning.Reset();
          s.locked = true;
          s.confirmed = false;
          s.missed_syncs = 0;
          s.line_index = 0;
          break;
        }
        ++s.scan_pos;
      }
      if (!s.locked && s.scan_pos < line_end) return;
    }
    const double length = s.locked ? s.timing.line_length : dsp::TimingLoop::kNominalLine;
    if (s.timing.line_start + length + kLineAhead > static_cast<double>(written)) return;
    ProcessLine(rx);
  }
}

}  // namespace

EnhancedSync::EnhancedSync()
    : band(dsp::DesignLowPass(kBandTaps, kBandEdgeHz, kSampleRate)),
      edge_band(dsp::DesignLowPass(kEdgeTaps, kEdgeEdgeHz, kSampleRate)),
      narrow_band(dsp::DesignLowPass(kBandTaps, dsp::kNarrowEdgeHz, kSampleRate)),
      narrow_ring(dsp::StepRing::kSize),
      band_ring(dsp::StepRing::kSize),
      decided_ring(dsp::StepRing::kSize, 0.0f),
      tone_meter(kSampleRate) {
  discriminator.amplitude_weighted = true;
  narrow_discriminator.amplitude_weighted = true;
}

void EnhancedReceiveSamples(EnhancedReceiverChain& rx, const uint8_t* bytes, size_t n) {
  EnhancedSync& s = rx.sync;
  if (s.averager.frames() != rx.average_frames) s.averager.Reset(rx.average_frames);
  if (n > 0 && rx.samples_seen == 0) {
    // As in the exact receiver, the very first sample ends a frame.
    if (rx.hooks.frame_ended) rx.hooks.frame_ended(FrameEndCause::count, 0);
  }
  constexpr size_t kRun = 256;
  std::array<float, kRun> mixed_i, mixed_q, zi, zq, ei, eq;
  std::array<std::complex<float>, kRun> step, edge_step, edge_late, narrow_step;
  std::array<float, kRun> ni, nq;
  std::array<float, kRun> tone, edge_tone;
  while (n > 0) {
    // Runs end on whole multiples of kRun samples, and only there are
    // lines decided: the same bytes give the same picture however they
    // are handed over.
    const size_t run =
        std::min(n, kRun - static_cast<size_t>(s.ring.written() % static_cast<int64_t>(kRun)));
    // The meter's peaks, exactly as the exact receiver keeps them.
    for (size_t k = 0; k < run; ++k) {
      const int32_t value = static_cast<int32_t>(bytes[k]) - 128;
      TrackPeaks(rx.peak_tracker, value, static_cast<float>(value));
    }
    const double mix_step = kCenterStep + s.afc.afc_hz * kRadPerHz;
    s.mixer.Process(bytes, run, mix_step, mixed_i.data(), mixed_q.data(), kRun);
    s.band.Process(mixed_i.data(), mixed_q.data(), run, zi.data(), zq.data());
    s.edge_band.Process(mixed_i.data(), mixed_q.data(), run, ei.data(), eq.data());
    for (size_t k = 0; k < run; ++k)
      s.band_ring[static_cast<size_t>((s.ring.written() + static_cast<int64_t>(k)) & kRingMask)] = {zi[k], zq[k]};
    s.discriminator.Process(zi.data(), zq.data(), run, step.data());
    s.narrow_band.Process(mixed_i.data(), mixed_q.data(), run, ni.data(), nq.data());
    s.narrow_discriminator.Process(ni.data(), nq.data(), run, narrow_step.data());
    for (size_t k = 0; k < run; ++k)
      s.narrow_ring[static_cast<size_t>((s.ring.written() + static_cast<int64_t>(k)) & kRingMask)] = narrow_step[k];
    s.edge_discriminator.Process(ei.data(), eq.data(), run, edge_step.data());
    const float afc_step = static_cast<float>(s.afc.afc_hz * kRadPerHz);
    // The short filter's output, delayed to line up with the long one's.
    for (size_t k = 0; k < run; ++k) {
      const int64_t w = s.ring.written() + static_cast<int64_t>(k);
      s.edge_history[w & 31] = edge_step[k];
      edge_late[k] = s.edge_history[(w - (kBandDelay - kEdgeDelay)) & 31];
    }
    // The sync line is timed on the band filter's tone, which keeps the
    // signal's mirror image and what an SSB filter cuts out; the porches
    // on the short one's.
    const float mixed = static_cast<float>(mix_step);
    for (size_t k = 0; k < run; ++k) {
      tone[k] = dsp::FastAngle(step[k].imag(), step[k].real()) + mixed;
      edge_tone[k] = dsp::FastAngle(edge_late[k].imag(), edge_late[k].real()) + mixed;
    }
    // While the band filter is still filling there is nothing to measure yet.
    size_t empty = 0;
    for (; empty < run && s.ring.written() < kBandDelay; ++empty) s.ring.PushEmpty(bytes[empty]);
    s.ring.Push(bytes + empty, step.data() + empty, tone.data() + empty, edge_tone.data() + empty, afc_step,
                run - empty);
    rx.samples_seen += static_cast<int64_t>(run);
    if (s.ring.written() % static_cast<int64_t>(kRun) == 0) Advance(rx);
    bytes += run;
    n -= run;
  }
}

}  // namespace morvane
