// DialogProc: the tuning steps, the two ways a dialog ends, and the RX-TX
// panel's sequences as the commands they send.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "app/command_set.h"
#include "app/dialog_proc.h"
#include "app/dialogs.h"
#include "app/main_window_proc.h"
#include "shell_fixture.h"

namespace morvane {
namespace {

using testing::ShellFixture;

struct FakeDialog : platform::Dialog {
  std::vector<int> ends;
  void End(int result) override { ends.push_back(result); }
};

class Dialogs : public ::testing::Test, public ShellFixture {
 protected:
  bool Press(uintptr_t id) { return DialogProc(p(), dialog, kWmCommand, id, 0); }
  FakeDialog dialog;
};

TEST_F(Dialogs, TuningStepsAreInvertedAndUnlimited) {
  struct Case {
    uint32_t button;
    int presses;
    ReceiverSettings after;
  };
  const Case cases[] = {
      {ids::kContrastPlus, 7, {245, 130, 10.0f}},
      {ids::kContrastPlus, 24, {-10, 130, 10.0f}},
      {ids::kContrastMinus, 3, {395, 130, 10.0f}},
      {ids::kBrightnessMinus, 2, {350, 140, 10.0f}},
      {ids::kBrightnessPlus, 30, {350, -20, 10.0f}},
      {ids::kSyncMinus, 1, {350, 130, 12.0f}},
      {ids::kSyncPlus, 6, {350, 130, -2.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.button << " x" << c.presses);
    p().rx.settings() = {};
    for (int i = 0; i < c.presses; ++i) EXPECT_FALSE(Press(c.button));
    EXPECT_EQ(p().rx.settings(), c.after);
  }
  EXPECT_TRUE(dialog.ends.empty());
  EXPECT_FALSE(std::filesystem::exists(p().settings_path));
}

// At the ends of their range the steps hold the value there: a contrast
// of 2147483647 raised stays, it does not wrap to a large negative gain.
TEST_F(Dialogs, TuningStepsHoldAtTheEndsOfTheRange) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  constexpr float kFloatMax = std::numeric_limits<float>::max();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    uint32_t button;
    ReceiverSettings before, after;
  };
  const Case cases[] = {
      {ids::kContrastMinus, {kMax, 0, 10.0f}, {kMax, 0, 10.0f}},
      {ids::kContrastMinus, {kMax - 14, 0, 10.0f}, {kMax, 0, 10.0f}},
      {ids::kContrastMinus, {kMax - 15, 0, 10.0f}, {kMax, 0, 10.0f}},
      {ids::kContrastMinus, {kMax - 16, 0, 10.0f}, {kMax - 1, 0, 10.0f}},
      {ids::kContrastPlus, {kMin, 0, 10.0f}, {kMin, 0, 10.0f}},
      {ids::kContrastPlus, {kMin + 14, 0, 10.0f}, {kMin, 0, 10.0f}},
      {ids::kContrastPlus, {kMax, 0, 10.0f}, {kMax - 15, 0, 10.0f}},
      {ids::kContrastMinus, {kMin, 0, 10.0f}, {kMin + 15, 0, 10.0f}},
      {ids::kBrightnessMinus, {0, kMax - 2, 10.0f}, {0, kMax, 10.0f}},
      {ids::kBrightnessPlus, {0, kMin + 4, 10.0f}, {0, kMin, 10.0f}},
      {ids::kBrightnessPlus, {0, kMax, 10.0f}, {0, kMax - 5, 10.0f}},
      {ids::kSyncMinus, {0, 0, kFloatMax}, {0, 0, kFloatMax}},
      {ids::kSyncPlus, {0, 0, -kFloatMax}, {0, 0, -kFloatMax}},
      {ids::kSyncMinus, {0, 0, kInf}, {0, 0, kInf}},
      {ids::kSyncPlus, {0, 0, -kInf}, {0, 0, -kInf}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.button << " from " << c.before.contrast << ", "
                                      << c.before.brightness << ", " << c.before.sync_threshold);
    p().rx.settings() = c.before;
    Press(c.button);
    EXPECT_EQ(p().rx.settings(), c.after);
  }
}

// The threshold is stepped in double precision and stored as a float: from
// a value a float cannot hold next to 2.0, the step rounds once.
TEST_F(Dialogs, ThresholdStepRoundsOnceToFloat) {
  p().rx.settings().sync_threshold = 16777216.0f;  // 2^24: floats step by 2 here
  Press(ids::kSyncMinus);
  EXPECT_EQ(p().rx.settings().sync_threshold, 16777218.0f);
  p().rx.settings().sync_threshold = 0.1f;
  Press(ids::kSyncPlus);
  EXPECT_EQ(p().rx.settings().sync_threshold,
            static_cast<float>(static_cast<double>(0.1f) - 2.0));
}

// "Применить" and the About box's "OK" (both 1) write the file and end;
// Esc and the close box (2) end without writing, the changes kept.
TEST_F(Dialogs, OneSavesTwoOnlyEnds) {
  Press(ids::kContrastPlus);
  EXPECT_TRUE(Press(ids::kCancel));
  EXPECT_EQ(dialog.ends, std::vector<int>{1});
  EXPECT_FALSE(std::filesystem::exists(p().settings_path));
  EXPECT_EQ(p().rx.settings().contrast, 335);

  EXPECT_TRUE(Press(ids::kOk));
  EXPECT_EQ(dialog.ends, (std::vector<int>{1, 1}));
  const auto bytes = testing::ReadBytes(p().settings_path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "335\n130\n10.000000");

  // A file that cannot be written: a box names it and the reason, and the
  // dialog still ends.
  p().settings_path = dir / "no-such-folder/settings.txt";
  EXPECT_TRUE(Press(ids::kOk));
  EXPECT_EQ(dialog.ends.size(), 3u);
  EXPECT_EQ(shell.log, std::vector<std::string>{"box error: could not save the receiver settings\n" +
                                                p().settings_path +
                                                ": cannot be created: No such file or directory"});
}

// A settings file read only in part at start: one line on standard error
// names the file and the line; the values read are kept, as they always were.
TEST_F(Dialogs, APartlyReadSettingsFileIsSaidOnceAtStart) {
  {
    std::ofstream out(p().settings_path, std::ios::binary);
    out << "335\n1x0\n10";
  }
  OnCreate(p(), this);
  std::vector<std::string> notes;
  for (const std::string& line : shell.log)
    if (line.rfind("note: ", 0) == 0) notes.push_back(line);
  EXPECT_EQ(notes, std::vector<std::string>{
                       "note: warning: " + p().settings_path +
                       ": line 2: the sync threshold is missing or not a decimal number; only the "
                       "contrast and the brightness were taken from it"});
  EXPECT_EQ(p().rx.settings(), (ReceiverSettings{335, 1, 10.0f}));
}

TEST_F(Dialogs, OtherMessagesAndControlsAreNotHandled) {
  EXPECT_TRUE(DialogProc(p(), dialog, kWmInitDialog, 0, 0));
  EXPECT_FALSE(DialogProc(p(), dialog, 0x000F /* paint */, ids::kOk, 0));
  for (uintptr_t id : {uintptr_t{0}, uintptr_t{3}, uintptr_t{7}, uintptr_t{1001}, uintptr_t{1008},
                       (uintptr_t{1} << 16) | ids::kOk, (uintptr_t{1} << 16) | ids::kContrastPlus})
    EXPECT_FALSE(Press(id)) << id;
  EXPECT_TRUE(dialog.ends.empty());
  EXPECT_EQ(p().rx.settings(), ReceiverSettings{});
  EXPECT_FALSE(std::filesystem::exists(p().settings_path));
}

// Each panel button from each mode: the commands it sends (as the items
// whose marks they set), in order, and the mode it leaves.
TEST_F(Dialogs, PanelSequencesFromEachMode) {
  struct Mode {
    bool tx, rx;
  };
  struct Case {
    uint32_t button;
    Mode from;
    std::vector<uint32_t> sent;
    Mode to;
  };
  constexpr uint32_t T = ids::kTransmit, R = ids::kReceive;
  const Case cases[] = {
      {ids::kPanelRtx, {false, false}, {T, R}, {true, true}},
      {ids::kPanelRtx, {false, true}, {T}, {true, true}},
      {ids::kPanelRtx, {true, false}, {R}, {true, true}},
      {ids::kPanelRtx, {true, true}, {}, {true, true}},
      {ids::kPanelTx, {false, false}, {T}, {true, false}},
      {ids::kPanelTx, {false, true}, {R, T}, {true, false}},
      {ids::kPanelTx, {true, false}, {}, {true, false}},
      {ids::kPanelTx, {true, true}, {R}, {true, false}},
      {ids::kPanelRx, {false, false}, {R}, {false, true}},
      {ids::kPanelRx, {false, true}, {}, {false, true}},
      {ids::kPanelRx, {true, false}, {T, R}, {false, true}},
      {ids::kPanelRx, {true, true}, {T}, {false, true}},
  };
  OnCreate(p(), this);
  auto set_mode = [&](Mode m) {
    if (p().app.transmitting != m.tx) OnCommand(p(), T, 0);
    if (p().app.receive_on != m.rx) OnCommand(p(), R, 0);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "button " << c.button << " from tx " << c.from.tx
                                      << " rx " << c.from.rx);
    set_mode(c.from);
    menu.checks.clear();
    EXPECT_FALSE(Press(c.button));
    EXPECT_EQ(menu.checks, c.sent);
    EXPECT_EQ(p().app.transmitting, c.to.tx);
    EXPECT_EQ(p().app.receive_on, c.to.rx);
    EXPECT_EQ(p().app.receiver_running, c.to.rx);
  }
  EXPECT_TRUE(dialog.ends.empty()) << "the panel stays open";
  EXPECT_TRUE(shell.log.size() == 1 && shell.log[0] == "timer 500") << shell.log.back();
  set_mode({false, false});
}

// A step of the panel that fails shows its own message; the panel goes on
// to the next step, leaving the mode incomplete.
TEST_F(Dialogs, PanelStepThatFailsLeavesTheModeIncomplete) {
  OnCreate(p(), this);
  OnCommand(p(), ids::kReceive, 0);
  output.open_fails = true;
  shell.log.clear();
  Press(ids::kPanelRtx);
  EXPECT_EQ(shell.log, std::vector<std::string>{"box error: dsinit failed"});
  EXPECT_FALSE(p().app.transmitting);
  EXPECT_TRUE(p().app.receiver_running);
  StopReceiver(p().reader);
}

}  // namespace
}  // namespace morvane
