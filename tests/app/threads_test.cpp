// The user-interface thread hands camera frames over and flips the test
// pattern through the menu while the writer thread modulates: run under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include "app/command_set.h"
#include "app/dialogs.h"
#include "shell_fixture.h"

namespace morvane {
namespace {

TEST(Threads, FramesAndTestPatternWhileTheWriterModulates) {
  testing::ShellFixture f;
  Program& p = f.p();
  int window = 0;
  p.app.main_window = &window;
  OnCommand(p, ids::kTransmit, 0);
  ASSERT_TRUE(p.app.transmitting);
  std::vector<uint8_t> camera(kCaptureFrameBytes);
  for (int i = 0; i < 300; ++i) {
    std::fill(camera.begin(), camera.end(), static_cast<uint8_t>(i));
    EXPECT_EQ(OnVideoFrame(p.grabber, p.app, p.app.capture_window,
                           VideoHeader{camera.data(), kCaptureFrameBytes}),
              1);
    if (i % 25 == 0) OnCommand(p, ids::kTestPattern, 0);
    // The ring plays on, so the writer keeps queueing frames.
    f.output.position = (f.output.position + 1500) % static_cast<uint32_t>(kRingBytes);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  OnCommand(p, ids::kTransmit, 0);
  EXPECT_FALSE(p.app.transmitting);
  EXPECT_GT(f.output.locks.size(), 2u) << "the writer queued frames meanwhile";
}

}  // namespace
}  // namespace morvane
