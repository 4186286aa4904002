#pragma once
#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/peak_tracker.h"
#include "common/receiver_settings.h"
#include "common/rx_image.h"
#include "common/signal_format.h"
#include "rx/dsp/afc.h"
#include "rx/dsp/band_noise.h"
#include "rx/dsp/band_filter.h"
#include "rx/dsp/discriminator.h"
#include "rx/dsp/echo_canceller.h"
#include "rx/dsp/envelope_paths.h"
#include "rx/dsp/equaliser.h"
#include "rx/dsp/frame_averager.h"
#include "rx/dsp/mixer.h"
#include "rx/dsp/narrow_band.h"
#include "rx/dsp/path_fit.h"
#include "rx/dsp/reference_path.h"
#include "rx/dsp/slot_estimator.h"
#include "rx/dsp/step_ring.h"
#include "rx/dsp/timing_loop.h"
#include "rx/dsp/tone_meter.h"
#include "rx/receiver_hooks.h"
#include "rx/tuning_track.h"

namespace morvane {

// The receiver for real radio channels: the same bytes in, the same RxImage,
// frame ends and peaks out, but with a band filter before the
// discriminator, frequency and timing recovered from the sync line and all
// porches together, and each pixel estimated over its own slot.
//
// It decides a line once the samples after it (for the next porch) have
// come, and on whole runs of 256 samples, so it runs up to about 550
// samples (50 ms) behind the input; the frame ends carry the sample in
// which the frame ended all the same, and come in sample order.

inline constexpr int kMaxAverageFrames = dsp::FrameAverager::kMostFrames;

// The echo's equaliser is on unless a caller turns it off.
inline constexpr bool kCancelEchoByDefault = true;

// The state of the enhanced receiver: its blocks, and where it stands in
// the frame.
struct EnhancedSync {
  EnhancedSync();

  // The front end, on the bytes mixed down to the middle of the signal's
  // band, the mixer following the AFC: the band filter for the picture,
  // and a short one, quick at the porch's edges, for timing.
  dsp::Mixer mixer;
  dsp::BandFilter band;
  dsp::BandFilter edge_band;
  // A narrower band for slots deep in a fade: less noise, so fewer
  // clicks, for a little blur; its products by ring sample.
  dsp::BandFilter narrow_band;
  dsp::Discriminator narrow_discriminator;
  std::vector<std::complex<float>> narrow_ring;
  dsp::Discriminator discriminator;
  dsp::Discriminator edge_discriminator;
  dsp::StepRing ring;
  // The short filter's products of the last samples: it is quicker than
  // the long one, so they wait to line up with it.
  std::array<std::complex<float>, 32> edge_history{};

  // The band filter's output by ring sample, and the tone decided there
  // (its phase step as mixed down): with cancel_echo, each decided line is
  // modulated again from them; two paths are fitted from the band's
  // envelope over the lines, and where there is an echo the lines after
  // are equalised before they are read; otherwise the echo canceller fits
  // the line and takes the weaker path out.
  bool cancel_echo = kCancelEchoByDefault;
  std::vector<std::complex<float>> band_ring;
  std::vector<float> decided_ring;
  dsp::EchoCanceller echo;
  dsp::EnvelopePaths paths;
  dsp::Equaliser equaliser;
  bool equalising = false;
  // Paths of like strength, which the equaliser cannot quite invert:
  // the line read through them instead.
  dsp::PathFit path_fit;
  // Paths found less clearly than for the equaliser, but of like
  // strength: on a noisy signal the picture shows the line read through
  // them (the canceller's reading the decisions).
  bool through_only = false;
  // Where the path the equaliser gives back has the line start, against
  // the timing: equalised lines are read there.
  dsp::ReferencePath reference;
  // The line decided before this one, fitted once the samples after it
  // are decided too.
  bool fit_pending = false;
  int64_t fit_first = 0;
  int32_t fit_count = 0;

  dsp::TimingLoop timing;
  dsp::Afc afc;
  // The sync line's tone for the AFC, read off the captured bytes, and
  // what the sync lines of this lock said of the tuning.
  dsp::ToneMeter tone_meter;
  TuningTrack tuning;
  dsp::FrameAverager averager;

  bool locked = false;
  int32_t line_index = 0;    // 0 the sync line, 1..59 the picture lines
  int32_t missed_syncs = 0;  // sync lines not found where expected, in a row
  int64_t scan_pos = 0;      // next start searched for a sync line while unlocked
  // Until its first sync line is confirmed a lock is on trial; the free
  // running lines it interrupted go on if it fails.
  bool confirmed = false;
  double free_line_start = 0.0;
  int32_t free_line_index = 0;
  // Where (ring samples) the last sync line that ended a frame started.
  double last_sync_start = -1e18;

  // Porches of this frame and of the last whole one that timed the line.
  int32_t porches_used = 0;
  int32_t porches_used_last_frame = 0;

  // The last slot of the line before, for the positions the received line
  // shows of it; the spread of the slot values over the sync line.
  float previous_last_slot = 0.0f;
  float noise_level = 0.0f;
  // The noise power in the band, from the sync lines.
  dsp::BandNoise band_noise;
  // The sample of the last frame end reported: none goes before it.
  int64_t last_end_sample = 0;
};

struct EnhancedReceiverChain {
  PeakTracker peak_tracker;
  RxImage rx_image;
  ReceiverSettings settings;
  ReceiverHooks hooks;
  int64_t samples_seen = 0;
  int32_t average_frames = 1;  // 1..kMaxAverageFrames
  EnhancedSync sync;
};

// Each of n captured bytes, less 128, through the enhanced receiver.
void EnhancedReceiveSamples(EnhancedReceiverChain& rx, const uint8_t* bytes, size_t n);

}  // namespace morvane
