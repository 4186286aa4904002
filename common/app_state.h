#pragma once
#include <atomic>
#include <cstdint>

namespace morvane {

// Window and instance handles are opaque here; only the platform layer
// knows what they point at.
using WindowHandle = void*;
using InstanceHandle = void*;

// The program's mode flags and window handles. Everything but
// test_pattern lives on the user-interface thread.
struct AppState {
  bool transmitting = false;
  bool receive_on = true;
  bool receiver_running = false;
  // Read by the writer thread at every pixel slot, so it is an atomic word.
  std::atomic<bool> test_pattern{false};
  int32_t ptt_port = 0;  // 0 none, 1 COM1, 2 COM2
  uint16_t driver_index = 0;
  bool redraw_due = false;
  InstanceHandle instance = nullptr;
  WindowHandle main_window = nullptr;
  WindowHandle capture_window = nullptr;
  WindowHandle picture_view = nullptr;
  WindowHandle level_meter = nullptr;
};

}  // namespace morvane
