#pragma once
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/peak_tracker.h"
#include "common/receiver_settings.h"
#include "common/rx_image.h"
#include "common/signal_format.h"
#include "rx/receiver_hooks.h"

namespace morvane {

// The receiver for real radio channels: the same bytes in, the same RxImage,
// frame ends and peaks out, but with a band filter before the
// discriminator, frequency and timing recovered from the sync line and all
// porches together, and each pixel estimated over its own slot.
//
// It decides a line once the samples after it (for the next porch) have
// come, and on whole runs of 256 samples, so it runs up to about 550
// samples (50 ms) behind the input; the frame ends carry the sample in
// which the frame ended all the same.

inline constexpr int kEnhancedRing = 16384;  // samples kept for the decisions (1.5 s)
inline constexpr int kMaxAverageFrames = 32;

// The state of the enhanced receiver (plain fields, as the other parts).
struct EnhancedSync {
  // Front end: the band filter runs on the input mixed down to the middle
  // of the signal's band, the mixer following the AFC.
  double mix_phase = 0.0;  // radians, at the next sample
  // The last mixed samples, oldest first, that the filter still needs.
  std::vector<float> band_i = std::vector<float>(64);
  std::vector<float> band_q = std::vector<float>(64);
  float last_zi = 0.0f, last_zq = 0.0f;
  double afc_hz = 0.0;  // measured mistuning, taken off in the mixer
  double porch_bias_hz = 0.0;  // what the porches read above the sync line
  double porch_reading = 0.0;  // sum over this frame's porches
  int32_t porch_count = 0;
  int32_t porch_bias_frames = 0;  // frames that measured the bias

  // Per sample since the start, kept in rings of kEnhancedRing: the
  // discriminator product (the phase step as a complex number), the tone's
  // phase step as received, the AFC the mixer took off, and running sums
  // (index n holds the sum over the samples before n).
  int64_t written = 0;  // samples in the rings
  std::vector<uint8_t> captured = std::vector<uint8_t>(kEnhancedRing);  // the bytes as they came
  std::vector<std::complex<float>> step = std::vector<std::complex<float>>(kEnhancedRing);
  std::vector<float> frequency = std::vector<float>(kEnhancedRing);  // radians a sample
  std::vector<float> afc_at = std::vector<float>(kEnhancedRing);     // radians a sample
  std::vector<std::complex<double>> step_sum =
      std::vector<std::complex<double>>(kEnhancedRing);
  std::vector<double> magnitude_sum = std::vector<double>(kEnhancedRing);

  // Timing: where the next line starts (in ring samples) and how long a
  // line is, followed by a loop over the porches and the sync line.
  bool locked = false;
  double line_start = 0.0;
  double line_length = kLineSamples;
  int32_t line_index = 0;    // 0 the sync line, 1..59 the picture lines
  // How late the porches read against the sync line: the pixels beside a
  // porch pull its edges, each picture its own way.
  double porch_lateness = 0.0;
  int32_t missed_syncs = 0;  // sync lines not found where expected, in a row
  int64_t scan_pos = 0;      // next start searched for a sync line while unlocked
  // Until its first sync line is confirmed a lock is on trial; the free
  // running lines it interrupted go on if it fails.
  bool confirmed = false;
  double free_line_start = 0.0;
  int32_t free_line_index = 0;

  // The picture: slot values of the line being stored and the last slot of
  // the line before, for the positions the received line shows of it.
  float previous_last_slot = 0.0f;

  // Averaging (--average N): the slot values of the last frames, as many
  // as are averaged (made with the first line stored).
  std::vector<float> history;
  int32_t history_slot = 0;    // frame of history being filled
  int32_t history_frames = 0;  // frames in the average, the current one included
  double frame_difference = 0.0;  // sum over this frame's lines so far
  int32_t compared_lines = 0;
  float noise_level = 0.0f;  // spread of the slot values over the sync line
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
