#pragma once
// The program's steps over stand-ins: a menu and a main window that write
// down what they are asked, stand-in sound devices and a recording serial
// layer. One log holds the window's calls in order.
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/program.h"
#include "app/resources.h"
#include "audio/stand_in_sound.h"
#include "serial/recording_serial.h"
#include "serial/stand_in_rigs.h"
#include "support/temp_dir.h"

namespace morvane::testing {

struct ItemState {
  bool checked = false;
  bool enabled = true;
};

class FakeMenu : public platform::Menu {
 public:
  std::map<uint32_t, ItemState> items;
  std::vector<uint32_t> checks;  // the items whose mark was set, in order
  void CheckItem(uint32_t id, bool checked) override {
    items[id].checked = checked;
    checks.push_back(id);
  }
  void EnableItem(uint32_t id, bool enabled) override { items[id].enabled = enabled; }
  void AppendItem(int, uint32_t id, const std::string&) override { items[id]; }
  void Redraw() override {}
};

class FakeShell : public platform::Shell {
 public:
  std::vector<std::string> log;
  // Runs inside a message box, as a nested loop would run a tick.
  std::function<void()> during_box;
  // Runs inside a dialog, as the user would press its buttons.
  std::function<void(int dialog_id)> during_dialog;

  void SetTimer(int period_ms) override { log.push_back("timer " + std::to_string(period_ms)); }
  void KillTimer() override { log.push_back("kill timer"); }
  void MessageBox(const std::string& text, const std::string& caption) override {
    log.push_back("box " + caption + ": " + text);
    if (during_box) during_box();
  }
  // The window's words in the box; English on standard error, where it differs.
  void WordedBox(const std::string& text, const std::string& words, const std::string& caption) override {
    if (words != text) log.push_back("stderr " + caption + ": " + text);
    MessageBox(words, caption);
  }
  void NoticeBox(const std::string& text, const std::string& caption) override {
    log.push_back("notice " + caption + ": " + text);
  }
  void EndNoticeBox(const std::string& text) override { log.push_back("end notice: " + text); }
  void DialogBox(int dialog_id) override {
    log.push_back("dialog " + std::to_string(dialog_id));
    if (during_dialog) during_dialog(dialog_id);
  }
  void Note(const std::string& text) override { log.push_back("note: " + text); }
  void DestroyMainWindow() override { log.push_back("destroy"); }
};

class ShellFixture {
 public:
  ShellFixture() : p_(std::make_unique<Program>()) {
    Program& p = *p_;
    p.menu = &menu;
    p.shell = &shell;
    p.open_output = OutputOpener(output);
    p.open_input = InputOpener(input);
    p.output_name = "stand-in output";
    p.input_name = "stand-in input";
    p.ptt.ports = &serial;
    p.ptt.rigs = &rigs;
    p.ptt.port_names = {"/dev/com1", "/dev/com2"};
    p.settings_path = dir / "settings.txt";
    // The writer's pauses cost no time here.
    p.streamer.sleep = [](int32_t) { std::this_thread::yield(); };
    // The menu as the table starts it.
    for (const MenuRow& row : MenuTable())
      if (row.kind == MenuRow::Kind::item) menu.items[row.id].checked = row.checked;
  }
  ~ShellFixture() {
    // A transmitter left on is stopped before its stand-ins go.
    if (p_->app.transmitting) StopTransmitter(p_->streamer);
  }

  Program& p() { return *p_; }
  bool Checked(uint32_t id) { return menu.items[id].checked; }
  bool Enabled(uint32_t id) { return menu.items[id].enabled; }

  TempDir dir;
  FakeMenu menu;
  FakeShell shell;
  StandInState output, input;
  RecordingSerialPorts serial;
  StandInRigs rigs{&serial.calls};  // its calls in the serial log, in order

 private:
  std::unique_ptr<Program> p_;
};

}  // namespace morvane::testing
