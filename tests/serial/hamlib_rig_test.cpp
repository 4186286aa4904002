// Rigs through the real Hamlib: its dummy rig opened by the program, and
// the dummy behind a rigctld of the test's own; every call bounded.
#include "platform/hamlib/hamlib_rigs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/late_rig.h"
#include "support/rigctld.h"

namespace morvane {
namespace {

using platform::HamlibRigs;
using platform::RigAddress;
using Clock = std::chrono::steady_clock;

// The rig behind a rigctld of the test's own.
RigAddress AddressOf(const testing::Rigctld& rigctld) {
  return {platform::kRigctldModel, "127.0.0.1:" + std::to_string(rigctld.port()), 0};
}

// The rig behind `rigctld` opened into `opened`, then keyed. Call it in
// ASSERT_NO_FATAL_FAILURE.
void OpenKeyed(HamlibRigs& rigs, const testing::Rigctld& rigctld, platform::RigOpenResult& opened) {
  opened = rigs.Open(AddressOf(rigctld));
  ASSERT_NE(opened.rig, nullptr) << opened.reason;
  ASSERT_TRUE(opened.rig->SetPtt(true).ok);
}

TEST(HamlibRigTest, DummyOpenedDirectlyKeysAndReleases) {
  HamlibRigs rigs;
  platform::RigOpenResult opened = rigs.Open(RigAddress{1, "", 0});
  ASSERT_NE(opened.rig, nullptr) << opened.reason;
  EXPECT_EQ(opened.name, "Hamlib Dummy");
  bool on = true;
  ASSERT_TRUE(opened.rig->GetPtt(on).ok);
  EXPECT_FALSE(on);
  ASSERT_TRUE(opened.rig->SetPtt(true).ok);
  ASSERT_TRUE(opened.rig->GetPtt(on).ok);
  EXPECT_TRUE(on);
  ASSERT_TRUE(opened.rig->SetPtt(false).ok);
  ASSERT_TRUE(opened.rig->GetPtt(on).ok);
  EXPECT_FALSE(on);
}

TEST(HamlibRigTest, RigctldSeesTheKeying) {
  testing::Rigctld rigctld;
  ASSERT_TRUE(rigctld.Start());
  HamlibRigs rigs;
  platform::RigOpenResult opened;
  ASSERT_NO_FATAL_FAILURE(OpenKeyed(rigs, rigctld, opened));
  EXPECT_EQ(rigctld.Ptt(), "1");
  ASSERT_TRUE(opened.rig->SetPtt(false).ok);
  EXPECT_EQ(rigctld.Ptt(), "0");
}

// What cannot be opened says why, quickly; nothing is left open.
TEST(HamlibRigTest, RigsThatCannotBeOpenedSayWhy) {
  struct Case {
    const char* what;
    RigAddress address;
    const char* reason;  // a part of it
  };
  const Case cases[] = {
      {"no rigctld there",
       {platform::kRigctldModel, "127.0.0.1:" + std::to_string(testing::Rigctld::FreePort()), 0},
       "IO error"},
      {"a model Hamlib does not have", {999999, "", 0}, "no rig model 999999"},
      {"a missing device", {1020, "/dev/no-such-rig", 0}, "No such file or directory"},
  };
  HamlibRigs rigs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto begin = Clock::now();
    platform::RigOpenResult opened = rigs.Open(c.address);
    EXPECT_EQ(opened.rig, nullptr);
    EXPECT_NE(opened.reason.find(c.reason), std::string::npos) << opened.reason;
    EXPECT_LT(Clock::now() - begin, std::chrono::seconds(3));
  }
}

// A rigctld that stops answering holds nobody up: the release is tried on
// new connections until its bound, then says the rig may still be keyed,
// and closing the rig does not wait again. Gone altogether, likewise. One
// that answers again within the bound is released on a new connection.
TEST(HamlibRigTest, ReleaseOfARigThatStopsAnsweringIsBoundedAndTriedAgain) {
  testing::Rigctld rigctld;
  ASSERT_TRUE(rigctld.Start());
  HamlibRigs rigs;
  platform::RigOpenResult opened;
  ASSERT_NO_FATAL_FAILURE(OpenKeyed(rigs, rigctld, opened));

  rigctld.Pause();
  auto begin = Clock::now();
  platform::RigResult released = opened.rig->SetPtt(false);
  EXPECT_FALSE(released.ok);
  EXPECT_TRUE(released.unanswered);
  EXPECT_EQ(released.reason.rfind("the rig may still be keyed: no answer to the release within 5 s", 0), 0)
      << released.reason;
  EXPECT_GE(Clock::now() - begin, std::chrono::milliseconds(platform::kRigReleaseBoundMs));
  EXPECT_LT(Clock::now() - begin, std::chrono::milliseconds(platform::kRigReleaseBoundMs + 500));
  begin = Clock::now();
  opened.rig.reset();
  EXPECT_LT(Clock::now() - begin, std::chrono::milliseconds(200));
  rigctld.Kill();

  // Stopped while keyed, and back 2 s into the release: released through a
  // new connection, confirmed.
  testing::Rigctld again;
  ASSERT_TRUE(again.Start());
  ASSERT_NO_FATAL_FAILURE(OpenKeyed(rigs, again, opened));
  again.Pause();
  std::thread back([&] {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    again.Resume();
  });
  released = opened.rig->SetPtt(false);
  back.join();
  EXPECT_TRUE(released.ok) << released.reason;
  EXPECT_EQ(again.Ptt(), "0");
  opened.rig.reset();

  testing::Rigctld second;
  ASSERT_TRUE(second.Start());
  ASSERT_NO_FATAL_FAILURE(OpenKeyed(rigs, second, opened));
  second.Kill();
  begin = Clock::now();
  released = opened.rig->SetPtt(false);
  EXPECT_FALSE(released.ok);
  EXPECT_NE(released.reason.find("the rig may still be keyed"), std::string::npos) << released.reason;
  opened.rig.reset();
  EXPECT_LT(Clock::now() - begin, std::chrono::milliseconds(platform::kRigReleaseBoundMs + 500));
}

// A stop asked for during an open ends the wait at once.
TEST(HamlibRigTest, OpenThatNeverAnswersEndsOnAStop) {
  testing::SilentRig silent;
  ASSERT_TRUE(silent.listening());
  HamlibRigs rigs;
  const auto begin = Clock::now();
  rigs.stop_opening = [&] { return Clock::now() - begin > std::chrono::milliseconds(300); };
  platform::RigOpenResult opened =
      rigs.Open(RigAddress{platform::kRigctldModel, silent.address().substr(8), 0});
  EXPECT_EQ(opened.rig, nullptr);
  EXPECT_EQ(opened.reason, platform::kRigOpenStopped);
  EXPECT_LT(Clock::now() - begin, std::chrono::milliseconds(600));
}

}  // namespace
}  // namespace morvane
