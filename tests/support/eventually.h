#pragma once
// A test's wait for something another thread or process does.
#include <chrono>
#include <thread>

namespace morvane::testing {

// Whether `f` came true within `limit`, looking every 20 ms.
template <typename F>
bool Eventually(F f, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!f()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace morvane::testing
