#pragma once
#include <complex>

namespace morvane::dsp {

// The noise in the band, as a power per sample, measured on the sync
// line: one steady tone, so what the band holds besides it there is noise.
// The tone's step is taken from the samples themselves, the tone turned
// still and its mean taken off; what is left is the noise (a fade moves
// the tone's gain far too slowly to count over a sync line). Kept over
// sync lines, since the noise changes slowly while the signal fades; a
// sync line that reads far noisier than those before (one taken where the
// picture was, or the sync tone lost under the noise) counts as only
// kMostRise times the noise kept.
class BandNoise {
 public:
  // How much of a new sync line's measure is taken in.
  static constexpr float kNewShare = 0.3f;
  static constexpr float kMostRise = 2.0f;

  void Reset() { power_ = 0.0f; }
  // The band's samples z[0..n) of a sync line.
  void SyncLine(const std::complex<float>* z, int n);
  // The noise power per band sample; 0 until a sync line was measured.
  float power() const { return power_; }

 private:
  float power_ = 0.0f;
};

}  // namespace morvane::dsp
