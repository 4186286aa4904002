#include "rx/fm_demodulator.h"

#include "rx/quadrature_products.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvane {
namespace {

constexpr double kOscillatorStep = 1.13977304;
constexpr double kPhaseWrap = 6.283185307;  // as stored, a little below 2 pi
constexpr float kPeakDrift = 0.01f;

// Folded taps by distance j from the centre cell 11: the stored float
// coefficient, with the sign with which its product enters the sum.
constexpr float kHighPass[12] = {
    0.818393111f,   -0.168401599f,  -0.1337125f,    -0.0880026519f,
    -0.0439051688f, -0.0110405097f, 0.00689868396f, 0.0119925998f,
    0.00955084898f, 0.00494308723f, 0.00147775002f, 0.0000151617496f,
};
constexpr float kLowPass[12] = {
    0.363059789f,   0.283835888f,   0.111826003f,    -0.0243936796f,
    -0.0572120696f, -0.0211654995f, 0.0132806199f,   0.0158854108f,
    0.00291692908f, -0.00400547823f, -0.00246771099f, -0.0000303486104f,
};

// The folded sum in double: p[j] = tap j * (cell 11 - j + cell 11 + j),
// p[0] = tap 0 * cell 11, added in one fixed order that the fast path
// below keeps too.
double FoldedSum(const std::array<float, kFilterTaps>& cells, const float (&taps)[12]) {
  double p[12];
  p[0] = static_cast<double>(taps[0]) * static_cast<double>(cells[11]);
  for (int j = 1; j <= 11; ++j) {
    p[j] = static_cast<double>(taps[j]) *
           (static_cast<double>(cells[11 - j]) + static_cast<double>(cells[11 + j]));
  }
  const double odd = ((p[1] + p[3]) + (p[5] + p[7])) + p[9];
  const double even = ((p[2] + p[4]) + (p[6] + p[8])) + p[10];
  // The pair with the newest cell last, so that a new sample reaches the
  // output through as few additions as possible.
  return ((odd + even) + p[0]) + p[11];
}

// Cell 1 into cell 0, ..., cell 22 into cell 21, x into cell 22.
void ShiftIn(std::array<float, kFilterTaps>& cells, float x) {
  std::memmove(cells.data(), cells.data() + 1, (kFilterTaps - 1) * sizeof(float));
  cells[kFilterTaps - 1] = x;
}

#if defined(__SSE2__)
// As selections rather than branches: the tone's peaks and the phase wrap
// (every fifth or sixth sample) come too irregularly to be predicted.
void TrackPeaks(PeakTracker& peaks, int32_t /*s*/, float x) {
  const __m128 xv = _mm_set_ss(x);
  // max_ss(a, b) is a when a > b, else b: x when x >= maximum.
  const float maximum = _mm_cvtss_f32(_mm_max_ss(_mm_set_ss(peaks.maximum), xv));
  peaks.maximum = static_cast<float>(static_cast<double>(maximum) - kPeakDrift);
  // min_ss(a, b) is a when a < b, else b: x when x <= minimum.
  const float minimum = _mm_cvtss_f32(_mm_min_ss(_mm_set_ss(peaks.minimum), xv));
  peaks.minimum = static_cast<float>(static_cast<double>(minimum) + kPeakDrift);
}

double WrappedPhase(double phase) {
  const __m128d p = _mm_set_sd(phase);
  const __m128d wrap = _mm_set_sd(kPhaseWrap);
  const __m128d below = _mm_cmplt_sd(p, wrap);
  return _mm_cvtsd_f64(_mm_or_pd(_mm_and_pd(below, p), _mm_andnot_pd(below, _mm_sub_sd(p, wrap))));
}
#else
void TrackPeaks(PeakTracker& peaks, int32_t s, float x) {
  // Maximum first; both comparisons include equality, both fields are
  // stored as floats after every step.
  if (static_cast<double>(s) >= static_cast<double>(peaks.maximum)) peaks.maximum = x;
  peaks.maximum = static_cast<float>(static_cast<double>(peaks.maximum) - kPeakDrift);
  if (x <= peaks.minimum) peaks.minimum = x;
  peaks.minimum = static_cast<float>(static_cast<double>(peaks.minimum) + kPeakDrift);
}

double WrappedPhase(double phase) { return phase < kPhaseWrap ? phase : phase - kPhaseWrap; }
#endif

float Discriminate(FmDemodulator& demod, float i, float q) {
  const double id = i;
  const double qd = q;
  const double energy = id * id + qd * qd;
  float v = 0.0f;
  if (energy != 0.0) {
    // Previous Q with current I, previous I with current Q.
    v = static_cast<float>((static_cast<double>(demod.last_q) * id -
                            static_cast<double>(demod.last_i) * qd) / energy);
  }
  demod.last_i = i;
  demod.last_q = q;
  return v;
}

#if defined(__SSE2__)
// The same chain with the three delay lines moved and filtered in vector
// registers; every sum and product is the one of the plain operations, in
// the same order, so the results are identical to the last bit.

// A delay line is always read and written in the same pieces (quads at
// cells 0, 4, 8, 12, 16 and single cells 20, 21, 22), so each read finds
// the previous sample's write whole.
struct Line {
  __m128 quad[5];
  __m128 c20, c21, c22;  // in lane 0
};

inline Line LoadLine(const std::array<float, kFilterTaps>& cells) {
  const float* p = cells.data();
  return {{_mm_loadu_ps(p), _mm_loadu_ps(p + 4), _mm_loadu_ps(p + 8), _mm_loadu_ps(p + 12),
           _mm_loadu_ps(p + 16)},
          _mm_load_ss(p + 20), _mm_load_ss(p + 21), _mm_load_ss(p + 22)};
}

inline void StoreLine(std::array<float, kFilterTaps>& cells, const Line& line) {
  float* p = cells.data();
#pragma GCC unroll 5
  for (int g = 0; g < 5; ++g) _mm_storeu_ps(p + 4 * g, line.quad[g]);
  _mm_store_ss(p + 20, line.c20);
  _mm_store_ss(p + 21, line.c21);
  _mm_store_ss(p + 22, line.c22);
}

// (a1, a2, a3, b0) from (a0, a1, a2, a3) and b.
inline __m128 NextQuad(__m128 a, __m128 b) {
  const __m128 t = _mm_move_ss(a, b);  // (b0, a1, a2, a3)
  return _mm_shuffle_ps(t, t, _MM_SHUFFLE(0, 3, 2, 1));
}

inline Line Shifted(const Line& a, __m128 x) {
  return {{NextQuad(a.quad[0], a.quad[1]), NextQuad(a.quad[1], a.quad[2]),
           NextQuad(a.quad[2], a.quad[3]), NextQuad(a.quad[3], a.quad[4]),
           NextQuad(a.quad[4], a.c20)},
          a.c21, a.c22, x};
}

inline __m128d LowHalf(__m128 q) { return _mm_cvtps_pd(q); }
inline __m128d HighHalf(__m128 q) { return _mm_cvtps_pd(_mm_movehl_ps(q, q)); }

// The high-pass sum with the distances in pairs: lane 0 gathers the odd
// distances, lane 1 the even ones; then the centre and the outermost pair.
inline double HighPassSum(const Line& e) {
  const __m128d d0 = LowHalf(e.quad[0]), d1 = HighHalf(e.quad[0]);  // cells 0 1, 2 3
  const __m128d d2 = LowHalf(e.quad[1]), d3 = HighHalf(e.quad[1]);  // 4 5, 6 7
  const __m128d d4 = LowHalf(e.quad[2]), d5 = HighHalf(e.quad[2]);  // 8 9, 10 11
  const __m128d d6 = LowHalf(e.quad[3]), d7 = HighHalf(e.quad[3]);  // 12 13, 14 15
  const __m128d d8 = LowHalf(e.quad[4]), d9 = HighHalf(e.quad[4]);  // 16 17, 18 19
  const __m128d d10 = _mm_cvtps_pd(_mm_unpacklo_ps(e.c20, e.c21));  // 20 21
  const __m128d d11 = _mm_unpacklo_pd(_mm_cvtss_sd(_mm_setzero_pd(), e.c22),
                                      _mm_set1_pd(-0.0));  // 22, and -0 beside the centre
  auto pair = [](int j) { return _mm_set_pd(kHighPass[j + 1], kHighPass[j]); };
  const __m128d a1 = _mm_mul_pd(pair(1), _mm_add_pd(_mm_shuffle_pd(d5, d4, 2), d6));  // 10 9 | 12 13
  const __m128d a3 = _mm_mul_pd(pair(3), _mm_add_pd(_mm_shuffle_pd(d4, d3, 2), d7));  // 8 7 | 14 15
  const __m128d a5 = _mm_mul_pd(pair(5), _mm_add_pd(_mm_shuffle_pd(d3, d2, 2), d8));  // 6 5 | 16 17
  const __m128d a7 = _mm_mul_pd(pair(7), _mm_add_pd(_mm_shuffle_pd(d2, d1, 2), d9));  // 4 3 | 18 19
  const __m128d a9 = _mm_mul_pd(pair(9), _mm_add_pd(_mm_shuffle_pd(d1, d0, 2), d10));  // 2 1 | 20 21
  const __m128d a11 = _mm_mul_pd(_mm_set_pd(kHighPass[0], kHighPass[11]),
                                 _mm_add_pd(_mm_shuffle_pd(d0, d5, 2), d11));  // 0 11 | 22 -0
  const __m128d sum = _mm_add_pd(_mm_add_pd(_mm_add_pd(a1, a3), _mm_add_pd(a5, a7)), a9);
  const double odd = _mm_cvtsd_f64(sum);
  const double even = _mm_cvtsd_f64(_mm_unpackhi_pd(sum, sum));
  return ((odd + even) + _mm_cvtsd_f64(_mm_unpackhi_pd(a11, a11))) + _mm_cvtsd_f64(a11);
}

// Both low-pass sums at once: lane 0 the I line, lane 1 the Q line.
inline __m128 LowPassSums(const Line& i, const Line& q) {
  __m128d c[kFilterTaps];  // (I cell k, Q cell k)
#pragma GCC unroll 5
  for (int g = 0; g < 5; ++g) {
    const __m128 lo = _mm_unpacklo_ps(i.quad[g], q.quad[g]);
    const __m128 hi = _mm_unpackhi_ps(i.quad[g], q.quad[g]);
    c[4 * g] = LowHalf(lo);
    c[4 * g + 1] = HighHalf(lo);
    c[4 * g + 2] = LowHalf(hi);
    c[4 * g + 3] = HighHalf(hi);
  }
  c[20] = _mm_cvtps_pd(_mm_unpacklo_ps(i.c20, q.c20));
  c[21] = _mm_cvtps_pd(_mm_unpacklo_ps(i.c21, q.c21));
  c[22] = _mm_cvtps_pd(_mm_unpacklo_ps(i.c22, q.c22));
  __m128d p[12];
  p[0] = _mm_mul_pd(_mm_set1_pd(kLowPass[0]), c[11]);
#pragma GCC unroll 11
  for (int j = 1; j <= 11; ++j) {
    p[j] = _mm_mul_pd(_mm_set1_pd(kLowPass[j]), _mm_add_pd(c[11 - j], c[11 + j]));
  }
  const __m128d odd =
      _mm_add_pd(_mm_add_pd(_mm_add_pd(p[1], p[3]), _mm_add_pd(p[5], p[7])), p[9]);
  const __m128d even =
      _mm_add_pd(_mm_add_pd(_mm_add_pd(p[2], p[4]), _mm_add_pd(p[6], p[8])), p[10]);
  return _mm_cvtpd_ps(_mm_add_pd(_mm_add_pd(_mm_add_pd(odd, even), p[0]), p[11]));
}
#endif

}  // namespace

float HighPassInput(FmDemodulator& demod, float x) {
  ShiftIn(demod.hp_delay, x);
  return static_cast<float>(FoldedSum(demod.hp_delay, kHighPass));
}

void AdvanceOscillator(FmDemodulator& demod) {
  // Not below the wrap: subtract it once.
  demod.osc_phase = WrappedPhase(demod.osc_phase + kOscillatorStep);
}

void MixQuadrature(FmDemodulator& demod, float y) {
  const double yd = y;
  const double phase = demod.osc_phase;
  ShiftIn(demod.q_delay, static_cast<float>(yd * std::sin(phase)));
  ShiftIn(demod.i_delay, static_cast<float>(yd * std::cos(phase)));
}

float LowPassI(const FmDemodulator& demod) {
  return static_cast<float>(FoldedSum(demod.i_delay, kLowPass));
}

float LowPassQ(const FmDemodulator& demod) {
  return static_cast<float>(FoldedSum(demod.q_delay, kLowPass));
}

float DemodulateValue(FmDemodulator& demod, PeakTracker& peaks, int32_t s) {
  const float x = static_cast<float>(s);  // exact for -128..127
  TrackPeaks(peaks, s, x);
#if defined(__SSE2__)
  AdvanceOscillator(demod);  // needs nothing of the sample, so it may come first
  const Line hp = Shifted(LoadLine(demod.hp_delay), _mm_set_ss(x));
  StoreLine(demod.hp_delay, hp);
  const float y = static_cast<float>(HighPassSum(hp));
  const Products mixed = QuadratureProducts(y, demod.osc_phase);
  const Line q_line = Shifted(LoadLine(demod.q_delay), _mm_set_ss(mixed.q));
  const Line i_line = Shifted(LoadLine(demod.i_delay), _mm_set_ss(mixed.i));
  StoreLine(demod.q_delay, q_line);
  StoreLine(demod.i_delay, i_line);
  const __m128 iq = LowPassSums(i_line, q_line);
  const float i = _mm_cvtss_f32(iq);
  const float q = _mm_cvtss_f32(_mm_shuffle_ps(iq, iq, _MM_SHUFFLE(1, 1, 1, 1)));
#else
  const float y = HighPassInput(demod, x);
  AdvanceOscillator(demod);
  MixQuadrature(demod, y);
  const float i = LowPassI(demod);
  const float q = LowPassQ(demod);
#endif
  return Discriminate(demod, i, q);
}

}  // namespace morvane
