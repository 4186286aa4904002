// The capture control over a stand-in capture layer and menu: what reaches
// the drivers, the check marks and grayed items, and where the capture
// window ends up.
#include "video/capture_control.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace morvane {
namespace {

using platform::CaptureDriverCaps;
using platform::CaptureStatus;

// What one driver slot offers. A driver that refuses is still listed by name, but DriverConnect
// fails for it, so its caps and image size are not reported.
struct StandInDriver {
  std::string name;
  bool refuses = false;
  CaptureDriverCaps caps;
  uint32_t width = 320, height = 240;  // the image size it delivers
  // The format dialog: whether the user confirms, and the size chosen.
  bool format_confirmed = true;
  // Differs from the 320x240 above, so a "size 640x480" call after the dialog shows that the
  // status was read again.
  uint32_t format_width = 640, format_height = 480;
};

StandInDriver Driver(std::string name, bool refuses = false, CaptureDriverCaps caps = {}) {
  StandInDriver d;
  d.name = std::move(name);
  d.refuses = refuses;
  d.caps = caps;
  return d;
}

// What the capture layer was asked, in order, and the window's state.
struct Layer {
  // Indexed by driver number; an empty slot is a driver that is not installed, and gaps are
  // allowed. The menu item of slot i has the identifier 150 + i.
  std::array<std::optional<StandInDriver>, 4> drivers;
  bool window_fails = false;

  std::vector<std::string> calls;
  bool window_alive = false;
  bool has_callback = false;
  // The slot connected now, or -1 for none, which is also the state after a refused connect.
  int connected = -1;
  bool preview = false, overlay = false;
  int rate_ms = 0;
  int x = 0, y = 0, width = 0, height = 0;
};

// Writes everything into the Layer it was given, which must outlive it: the tests read the state
// after the window is gone. Only calls that act on the window are logged; reading the caps or the
// status leaves no entry, so the expected lists don't depend on how often those are read.
class StandInWindow : public platform::CaptureWindow {
 public:
  explicit StandInWindow(Layer& l) : l_(l) { l_.window_alive = true; }
  ~StandInWindow() override {
    l_.window_alive = false;
    l_.calls.push_back("destroy");
  }
  void SetFrameCallback(platform::FrameCallback callback) override {
    // Only whether a callback is set is kept, not the callback itself, so no frames are delivered
    // here. An empty function counts as removal.
    l_.has_callback = static_cast<bool>(callback);
    l_.calls.push_back(callback ? "callback" : "callback removed");
  }
  void ClearVideoStreamCallback() override { l_.calls.push_back("stream callback removed"); }
  bool DriverConnect(int index) override {
    l_.calls.push_back("connect " + std::to_string(index));
    const auto& d = l_.drivers[static_cast<size_t>(index)];
    // A refused connect also drops the driver connected before; from then on the caps are empty
    // and the status has no image size.
    l_.connected = d && !d->refuses ? index : -1;
    return l_.connected >= 0;
  }
  CaptureDriverCaps DriverGetCaps() override { return driver() ? driver()->caps : CaptureDriverCaps{}; }
  CaptureStatus GetStatus() override {
    CaptureStatus s;
    // With no driver connected the image size keeps the defaults of CaptureStatus, which show up
    // in the cases as "size 0x0".
    if (driver()) {
      s.uiImageWidth = driver()->width;
      s.uiImageHeight = driver()->height;
    }
    s.fLiveWindow = l_.preview;
    s.fOverlayWindow = l_.overlay;
    return s;
  }
  bool DlgVideoFormat() override {
    l_.calls.push_back("format dialog");
    StandInDriver* d = driver();
    if (!d || !d->format_confirmed) return false;
    // Changes the driver held in the Layer, so the next GetStatus reports the new size. Cancelling
    // returns before this and leaves the size as it was.
    d->width = d->format_width;
    d->height = d->format_height;
    return true;
  }
  void DlgVideoSource() override { l_.calls.push_back("source dialog"); }
  void DlgVideoDisplay() override { l_.calls.push_back("display dialog"); }
  void SetPreview(bool on) override {
    l_.preview = on;
    l_.calls.push_back(on ? "preview on" : "preview off");
  }
  void SetOverlay(bool on) override {
    l_.overlay = on;
    l_.calls.push_back(on ? "overlay on" : "overlay off");
  }
  void SetPreviewRate(int period_ms) override {
    l_.rate_ms = period_ms;
    l_.calls.push_back("rate " + std::to_string(period_ms));
  }
  void Move(int x, int y, int width, int height) override {
    l_.x = x, l_.y = y, l_.width = width, l_.height = height;
    l_.calls.push_back("move " + std::to_string(width) + "x" + std::to_string(height));
  }
  void Resize(int width, int height) override {
    // Leaves x and y alone, unlike Move. A window moved to 10, 10 at 160x120 and then resized to
    // 320x240 ends as {10, 10, 320, 240}.
    l_.width = width, l_.height = height;
    l_.calls.push_back("size " + std::to_string(width) + "x" + std::to_string(height));
  }

 private:
  StandInDriver* driver() {
    // The index is taken as at least 0 so that the lookup stays within the array while nothing is
    // connected; the next line then returns null for -1. The reference matters too: the pointer
    // returned must lead to the Layer's own driver, not to a copy, for the format dialog's change
    // to last.
    auto& d = l_.drivers[static_cast<size_t>(std::max(l_.connected, 0))];
    return l_.connected >= 0 && d ? &*d : nullptr;
  }
  Layer& l_;
};

class StandInSystem : public platform::CaptureSystem {
 public:
  explicit StandInSystem(Layer& l) : l_(l) {}
  std::optional<std::string> DriverDescription(int index) override {
    // The index must be 0 to 3, since the array access is not checked.
    const auto& d = l_.drivers[static_cast<size_t>(index)];
    return d ? std::optional(d->name) : std::nullopt;
  }
  std::unique_ptr<platform::CaptureWindow> CreateCaptureWindow(WindowHandle) override {
    if (l_.window_fails) return nullptr;
    return std::make_unique<StandInWindow>(l_);
  }

 private:
  Layer& l_;
};

// The menu with the items the commands touch; appended ones go to the end
// of their popup. Identifiers with no item are skipped, as on the platform.
class StandInMenu : public platform::Menu {
 public:
  struct Item {
    int popup;
    std::string text;
    bool checked = false;
    bool enabled = true;
  };
  StandInMenu() {
    // The video items there from the start: 131 is the preview, 132 the overlay, and 134, 135 and
    // 136 the format, source and display dialogs. The driver items 150 to 153 exist only once
    // appended, so checking one of them before that has no effect.
    for (uint32_t id : {131u, 132u, 134u, 135u, 136u}) items[id] = {kSettingsPopup, "video item"};
  }
  void CheckItem(uint32_t id, bool checked) override {
    if (auto it = items.find(id); it != items.end()) it->second.checked = checked;
  }
  void EnableItem(uint32_t id, bool enabled) override {
    if (auto it = items.find(id); it != items.end()) it->second.enabled = enabled;
  }
  void AppendItem(int popup, uint32_t id, const std::string& text) override {
    items[id] = {popup, text};
    appended.emplace_back(id, text);
  }
  void Redraw() override {}

  // Starting at 150 keeps the preview's own check mark on item 131 out of the set of checked
  // drivers.
  std::set<uint32_t> Checked(uint32_t from = 150) const {
    std::set<uint32_t> ids;
    for (const auto& [id, item] : items)
      if (id >= from && item.checked) ids.insert(id);
    return ids;
  }
  std::set<uint32_t> Grayed() const {
    std::set<uint32_t> ids;
    for (const auto& [id, item] : items)
      if (!item.enabled) ids.insert(id);
    return ids;
  }

  std::map<uint32_t, Item> items;
  std::vector<std::pair<uint32_t, std::string>> appended;
};

// The order of the members matters. They are destroyed last to first, so a window still held by
// cap goes while the Layer that its destructor writes to is alive.
struct Rig {
  Layer layer;
  StandInSystem system{layer};
  StandInMenu menu;
  AppState app;
  CaptureControl cap;
  int main_window = 0;

  // Start-up, then the calls made after it alone are kept.
  void SetUp() {
    cap.system = &system;
    app.main_window = &main_window;
    SetUpCapture(cap, app, menu, [](const uint8_t*, uint32_t) {});
    // Empties the log as it saves it, so that a case with an act sees the calls of that act alone.
    startup_calls = std::exchange(layer.calls, {});
  }
  std::vector<std::string> startup_calls;
};

CaptureDriverCaps Caps(bool overlay, bool format, bool source, bool display) {
  CaptureDriverCaps c;
  c.fHasOverlay = overlay;
  c.fHasDlgVideoFormat = format;
  c.fHasDlgVideoSource = source;
  c.fHasDlgVideoDisplay = display;
  return c;
}

// Despite the name there is no display dialog, and no overlay either. With such a driver
// connected, items 132 and 136 are therefore the grayed ones.
const CaptureDriverCaps kAllDialogs = Caps(false, true, true, false);

struct Case {
  const char* name;
  // Fills the slots before start-up, because SetUpCapture lists the drivers and connects one at
  // once.
  std::function<void(Layer&)> drivers;
  std::function<void(Rig&)> act;  // after start-up; may be empty
  // Expected after the act:
  std::vector<std::pair<uint32_t, std::string>> items;  // appended, in order
  std::vector<std::string> calls;  // made by the act (start-up's when there is no act)
  std::set<uint32_t> checked;      // among 150..153
  uint16_t driver_index;
  std::set<uint32_t> grayed;
  std::array<int, 4> window;  // x, y, width, height; all 0: no window
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"DriversAtOneAndThreeOnly",
     [](Layer& l) {
       // Slot 0 is empty, so start-up connects the first driver it finds, number 1. The window is
       // moved to 160x120 first and then takes the driver's 320x240, which is the size it ends
       // with.
       l.drivers[1] = Driver("USB camera", false, kAllDialogs);
       l.drivers[3] = Driver("Test card");
     },
     {},
     {{151, "&1 USB camera"}, {153, "&3 Test card"}},
     {"callback", "connect 1", "move 160x120", "size 320x240", "rate 200", "preview on"},
     {151},
     1,
     {132, 136},
     {10, 10, 320, 240}},
    {"FirstDriverRefusesNothingElseTried",
     [](Layer& l) {
       // A refusal at start-up ends the search: driver 2 is listed but "connect 2" is not
       // expected. The rest of the sequence still runs, with a size of 0x0.
       l.drivers[0] = Driver("Broken", true);
       l.drivers[2] = Driver("Test card");
     },
     {},
     {{150, "&0 Broken"}, {152, "&2 Test card"}},
     {"callback", "connect 0", "move 160x120", "size 0x0", "rate 200", "preview on"},
     {150},  // checked all the same
     0,
     {132, 134, 135, 136},
     {10, 10, 0, 0}},
    {"FirstDriverAtOneRefusesItem150DoesNotExist",
     [](Layer& l) {
       // Here driver_index is expected to stay 0 although driver 1 was the one tried. The check
       // mark then belongs to item 150, which was not appended, so no driver item is checked.
       l.drivers[1] = Driver("Broken", true);
       l.drivers[2] = Driver("Test card");
     },
     {},
     {{151, "&1 Broken"}, {152, "&2 Test card"}},
     {"callback", "connect 1", "move 160x120", "size 0x0", "rate 200", "preview on"},
     {},
     0,
     {132, 134, 135, 136},
     {10, 10, 0, 0}},
    {"ChoosingTheConnectedDriverDoesNotReconnect",
     [](Layer& l) {
       l.drivers[0] = Driver("Camera");
       l.drivers[1] = Driver("Test card");
     },
     [](Rig& r) { SelectCaptureDriver(r.cap, r.app, r.menu, 0); },
     {{150, "&0 Camera"}, {151, "&1 Test card"}},
     {},
     {150},
     0,
     {132, 134, 135, 136},
     {10, 10, 320, 240}},
    {"ChoosingAnotherMovesTheCheckAndRestartsThePreview",
     [](Layer& l) {
       // The order is the reverse of start-up's: the size from the status comes first and the move
       // to 160x120 last, so the window ends at 160x120. The grayed items follow the new driver,
       // which has no dialogs.
       l.drivers[0] = Driver("Camera", false, kAllDialogs);
       l.drivers[1] = Driver("Test card");
     },
     [](Rig& r) { SelectCaptureDriver(r.cap, r.app, r.menu, 1); },
     {{150, "&0 Camera"}, {151, "&1 Test card"}},
     {"connect 1", "size 320x240", "rate 200", "preview on", "move 160x120"},
     {151},
     1,
     {132, 134, 135, 136},
     {10, 10, 160, 120}},
    {"AChosenDriverThatRefusesIsCheckedAllTheSame",
     [](Layer& l) {
       // Unlike at start-up, driver_index takes the number of the refusing driver, 2. The resize
       // to 0x0 is undone by the move that follows.
       l.drivers[0] = Driver("Camera");
       l.drivers[2] = Driver("Gone", true);
     },
     [](Rig& r) { SelectCaptureDriver(r.cap, r.app, r.menu, 2); },
     {{150, "&0 Camera"}, {152, "&2 Gone"}},
     {"connect 2", "size 0x0", "rate 200", "preview on", "move 160x120"},
     {152},
     2,
     {132, 134, 135, 136},
     {10, 10, 160, 120}},
    {"PreviewSwitchedOffThenOnAgain",
     [](Layer& l) { l.drivers[0] = Driver("Camera"); },
     [](Rig& r) {
       TogglePreview(r.cap);
       // The menu opening: item 131 shows the preview's state.
       QueryCaptureStatus(r.cap);
       // The check comes from the stored capture_status, not from the window, so
       // QueryCaptureStatus has to run after each toggle and before this.
       r.menu.CheckItem(kPreviewItem, r.cap.capture_status.fLiveWindow);
       EXPECT_FALSE(r.menu.items[kPreviewItem].checked);
       TogglePreview(r.cap);
       QueryCaptureStatus(r.cap);
       r.menu.CheckItem(kPreviewItem, r.cap.capture_status.fLiveWindow);
       EXPECT_TRUE(r.menu.items[kPreviewItem].checked);
     },
     {{150, "&0 Camera"}},
     {"preview off", "preview on"},
     {150},
     0,
     {132, 134, 135, 136},
     {10, 10, 320, 240}},
    {"OverlaySwitchedOnThenOff",
     [](Layer& l) { l.drivers[0] = Driver("Overlay card", false, Caps(true, 0, 0, 0)); },
     [](Rig& r) {
       // Just the two overlay calls are expected, so switching the overlay must not touch the
       // preview.
       ToggleOverlay(r.cap);
       ToggleOverlay(r.cap);
     },
     {{150, "&0 Overlay card"}},
     {"overlay on", "overlay off"},
     {150},
     0,
     {134, 135, 136},
     {10, 10, 320, 240}},
    {"NoFormatDialogTheCommandDoesNothing",
     [](Layer& l) { l.drivers[0] = Driver("Test card"); },
     [](Rig& r) {
       // The commands have to check the caps themselves: called directly, past the grayed items,
       // they must not reach the window.
       ShowVideoFormatDialog(r.cap);
       ShowVideoSourceDialog(r.cap);
       ShowVideoDisplayDialog(r.cap);
     },
     {{150, "&0 Test card"}},
     {},
     {150},
     0,
     {132, 134, 135, 136},
     {10, 10, 320, 240}},
    {"DialogsTheDriverHas",
     [](Layer& l) { l.drivers[0] = Driver("Camera", false, Caps(false, false, true, true)); },
     [](Rig& r) {
       ShowVideoSourceDialog(r.cap);
       ShowVideoDisplayDialog(r.cap);
     },
     {{150, "&0 Camera"}},
     {"source dialog", "display dialog"},
     {150},
     0,
     {132, 134},
     {10, 10, 320, 240}},
    {"FormatDialogConfirmedEndsAt160x120",
     [](Layer& l) { l.drivers[0] = Driver("Camera", false, kAllDialogs); },
     [](Rig& r) { ShowVideoFormatDialog(r.cap); },
     {{150, "&0 Camera"}},
     {"format dialog", "size 640x480", "move 160x120"},
     {150},
     0,
     {132, 136},
     {10, 10, 160, 120}},
    {"FormatDialogCancelledNothingMore",
     [](Layer& l) {
       l.drivers[0] = Driver("Camera", false, kAllDialogs);
       // A cancelled dialog must not be followed by a resize or a move, so the window keeps its
       // 320x240 from start-up.
       l.drivers[0]->format_confirmed = false;
     },
     [](Rig& r) { ShowVideoFormatDialog(r.cap); },
     {{150, "&0 Camera"}},
     {"format dialog"},
     {150},
     0,
     {132, 136},
     {10, 10, 320, 240}},
    {"NoCaptureWindowDriversListedNoneConnected",
     [](Layer& l) {
       l.window_fails = true;
       l.drivers[0] = Driver("Camera", false, kAllDialogs);
       l.drivers[1] = Driver("Test card");
     },
     [](Rig& r) {
       // With no window to act on, each of these must return without a call to the layer. Choosing
       // a driver still moves the check mark and driver_index to 1, and the teardown logs no
       // "destroy".
       ShowVideoFormatDialog(r.cap);
       TogglePreview(r.cap);
       SelectCaptureDriver(r.cap, r.app, r.menu, 1);
       TearDownCapture(r.cap, r.app);
     },
     {{150, "&0 Camera"}, {151, "&1 Test card"}},
     {},
     {151},
     1,
     {132, 134, 135, 136},
     {0, 0, 0, 0}},
    {"NoDriverInstalled",
     [](Layer&) {},
     {},
     {},
     {"callback", "move 160x120", "size 0x0", "rate 200", "preview on"},
     {},
     0,
     {132, 134, 135, 136},
     {10, 10, 0, 0}},
    {"TearDownRemovesTheCallbacksWithoutDisconnecting",
     [](Layer& l) { l.drivers[0] = Driver("Camera"); },
     [](Rig& r) { TearDownCapture(r.cap, r.app); },
     {{150, "&0 Camera"}},
     {"callback removed", "stream callback removed", "destroy"},
     {150},
     0,
     {132, 134, 135, 136},
     {10, 10, 320, 240}},
};

class CaptureControlCase : public ::testing::TestWithParam<Case> {};

TEST_P(CaptureControlCase, Runs) {
  const Case& c = GetParam();
  Rig r;
  c.drivers(r.layer);
  r.SetUp();
  if (c.act) c.act(r);
  // A case without an act is about start-up, whose calls SetUp has moved out of the layer's log.
  const auto& calls = c.act ? r.layer.calls : r.startup_calls;

  EXPECT_EQ(r.menu.appended, c.items);
  for (const auto& [id, text] : r.menu.appended) EXPECT_EQ(r.menu.items[id].popup, kSettingsPopup);
  EXPECT_EQ(calls, c.calls);
  EXPECT_EQ(r.menu.Checked(), c.checked);
  EXPECT_EQ(r.app.driver_index, c.driver_index);
  EXPECT_EQ(r.menu.Grayed(), c.grayed);
  EXPECT_EQ((std::array{r.layer.x, r.layer.y, r.layer.width, r.layer.height}), c.window);
}

INSTANTIATE_TEST_SUITE_P(Cases, CaptureControlCase, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The window handle in AppState follows the window; the status keeps its
// last contents once the window is gone.
TEST(CaptureControl, TheWindowHandleAndTheLastStatus) {
  Rig r;
  r.layer.drivers[0] = Driver("Camera");
  r.SetUp();
  EXPECT_NE(r.app.capture_window, nullptr);
  EXPECT_TRUE(r.layer.has_callback);
  // The refresh read the status before it switched the preview on.
  EXPECT_FALSE(r.cap.capture_status.fLiveWindow);
  QueryCaptureStatus(r.cap);
  EXPECT_TRUE(r.cap.capture_status.fLiveWindow);
  TearDownCapture(r.cap, r.app);
  // The handle must be cleared along with the window, or it would point to a destroyed object.
  EXPECT_EQ(r.app.capture_window, nullptr);
  EXPECT_FALSE(r.layer.window_alive);
  QueryCaptureStatus(r.cap);
  EXPECT_EQ(r.cap.capture_status.uiImageWidth, 320u);
  EXPECT_TRUE(r.cap.capture_status.fLiveWindow);
}

// With no capture layer at all the program still starts: no items, no
// window, every video item grayed.
TEST(CaptureControl, NoCaptureLayer) {
  StandInMenu menu;
  AppState app;
  CaptureControl cap;
  // Unlike in Rig, cap.system is not set before this call, and the frame callback is empty as
  // well.
  SetUpCapture(cap, app, menu, {});
  EXPECT_TRUE(menu.appended.empty());
  EXPECT_EQ(app.capture_window, nullptr);
  // The preview item, 131, is not among the grayed ones even here.
  EXPECT_EQ(menu.Grayed(), (std::set<uint32_t>{132, 134, 135, 136}));
}

}  // namespace
}  // namespace morvane
