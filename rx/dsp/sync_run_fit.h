#pragma once

namespace morvane::dsp {

// Where a run of `width` samples of the sync tone starts among `count`
// scores (each 0..1: how much a sample looks like the sync tone). A box of
// that width slides over the scores; at its best start the box over the run
// makes a triangle, whose peak between the samples is taken from the two
// sides.
struct RunFit {
  double start = 0.0;  // of the run, in samples from score[0], between samples
  double fill = 0.0;   // the box's mean score at its best (1 a clean run)
};

inline constexpr int kMostRunStarts = 512;  // count - width + 1 at most

// width <= count < width + kMostRunStarts; the start lies in [0, count - width].
RunFit FitRun(const double* score, int count, int width);

}  // namespace morvane::dsp

namespace morvane::dsp {

// Where a short run of the sync tone (a porch, `width` samples) lies in a
// tone track (`count` values, each a tone step with the AFC off), from its
// two edges: each is where the track crosses halfway between the sync tone
// and the picture tone beside it on that side, between the samples. Unlike
// a box over the scores this does not need the run to reach the sync tone
// itself, which a short run seen through a filter seldom does, nor the
// pixels beside it to be dark.
struct PorchFit {
  double start = 0.0;  // of the run, in samples from tone[0]
  double width = 0.0;  // between its edges
  bool found = false;
};

// sync: the sync tone's step; deepest: how far above it the track must come
// down at least. The run is looked for with its deepest point in
// [plateau, count - plateau), plateau = width + 3.
PorchFit FitPorch(const double* tone, int count, int width, double sync, double deepest);

}  // namespace morvane::dsp
