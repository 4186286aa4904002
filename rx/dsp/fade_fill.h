#pragma once
#include <array>

#include "rx/dsp/slot_estimator.h"

namespace morvane::dsp {

// Slots a fading channel or noise spoilt.

// A slot under kFadedShare of its line's middle strength lies where the
// two paths of a fading channel cancelled: its tone is wild. It takes its
// value from the nearest strong slots on either side (between them, by
// its place; at the line's ends, the one there is). The porch slots
// neither give nor take. The middle strength is the line's own, so a line
// faded as a whole is left as it is.
inline constexpr double kFadedShare = 0.6;

void FillFadedSlots(const std::array<double, kSlots>& strength, std::array<float, kSlots>& value);

// Above kNoisySpread gray of spread over the sync line the signal counts
// as noisy.
inline constexpr float kNoisySpread = 3.0f;

// The noise (gray squared) of a slot read at `strength` (the band's
// amplitude over it) where the band's noise power is `band_noise`. Above
// the discriminator's threshold it goes as the noise over the amplitude
// squared, kSlotNoiseGain times; past kSlotNoiseKnee only as its square
// root (the values read are bounded, and a slot taken as much noisier
// than that blurs the edges around it for little). Under
// kLeastSlotNoise it is none: a clean signal is read as it came.
inline constexpr double kSlotNoiseGain = 20000.0;
inline constexpr double kSlotNoiseKnee = 0.008;
inline constexpr float kLeastSlotNoise = 0.5f;
inline constexpr float kMostSlotNoise = 1e5f;
float SlotNoise(double strength, float band_noise);

// How much a picture may change from one slot to the next, gray squared,
// as SmoothByNoise takes it.
inline constexpr float kSlotRoughness = 30.0f;

// Each picture slot told with its neighbours by how far each can be
// trusted: `variance` is each slot's noise (gray squared), `roughness` how
// much the picture itself may change from a slot to the next (gray
// squared). The picture taken as a random walk along the line, the slots
// are smoothed forward and back (Rauch-Tung-Striebel): a sound slot keeps
// its value, a noisy one leans on the sound slots near it, the more the
// noisier it is, so a fade within the line is filled from either side of
// it. Slots without noise come out as they went in.
void SmoothByNoise(const std::array<float, kSlots>& variance, float roughness,
                   std::array<float, kSlots>& value);

}  // namespace morvane::dsp
