#pragma once
// The transmitter's test pattern as sound, for tests that play or feed it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "common/audio_format.h"
#include "common/signal_format.h"
#include "common/tx_frame.h"
#include "tx/frame_modulator.h"

namespace morvane::testing {

// `frames` of the test pattern back to back as the transmitter sends them,
// with `before` and `after` samples of the zero line around them.
inline std::vector<uint8_t> TestPatternSound(int frames, size_t before = 0, size_t after = 0) {
  FrameModulator mod;
  const std::atomic<bool> test_pattern{true};
  std::vector<uint8_t> block(kTxBlockBytes), bytes(before, kSilenceByte);
  for (int f = 0; f < frames; ++f) {
    ModulateFrame(mod, TxFrame{}, test_pattern, block.data());
    bytes.insert(bytes.end(), block.begin(), block.begin() + kFrameSamples);
  }
  bytes.insert(bytes.end(), after, kSilenceByte);
  return bytes;
}

// Raw 8-bit sound written to a file, as a player reads it.
inline void WriteRaw(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace morvane::testing
