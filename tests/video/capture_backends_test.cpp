// The real capture layer, offscreen: the drivers it lists, the test card and
// the picture file through the capture control into the frame grabber, and
// the capture pane.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/video/camera_driver.h"
#include "platform/video/capture_pane.h"
#include "platform/video/picture_driver.h"
#include "platform/video/qt_capture_system.h"
#include "platform/video/test_card.h"
#include "support/qt_app.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "tx/frame_modulator.h"
#include "video/capture_control.h"
#include "video/frame_grabber.h"

namespace morvane {
namespace {

using platform::CaptureFrame;

// The menu by identifier, as the commands address it.
class RecordingMenu : public platform::Menu {
 public:
  void CheckItem(uint32_t id, bool checked) override {
    if (texts.count(id)) checked_[id] = checked;
  }
  void EnableItem(uint32_t id, bool enabled) override { enabled_[id] = enabled; }
  void AppendItem(int, uint32_t id, const std::string& text) override {
    texts[id] = text;
    order.push_back(text);
  }
  void Redraw() override {}
  bool Checked(uint32_t id) { return checked_[id]; }
  bool Enabled(uint32_t id) { return enabled_[id]; }

  std::map<uint32_t, std::string> texts;
  std::vector<std::string> order;

 private:
  std::map<uint32_t, bool> checked_, enabled_;
};

struct Delivery {
  uint32_t length;
  QThread* thread;
  qint64 at_ms;
  std::vector<uint8_t> bytes;
};

// Runs the event loop until `done` or `limit_ms` have passed.
bool PumpUntil(const std::function<bool()>& done, int limit_ms = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < limit_ms) {
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return done();
}

// The program's video input: a client area, the capture layer, the capture
// control over it, and the frame grabber fed from the frame callback.
struct VideoRig {
  explicit VideoRig(platform::VideoSources sources) {
    client.resize(400, 300);
    if (!sources.report)
      sources.report = [this](QWidget*, const QString& text) { reports.push_back(text.toStdString()); };
    system = std::make_unique<platform::QtCaptureSystem>(&client, std::move(sources));
    cap.system = system.get();
    app.main_window = &client;
    grabber.set_caption = [this](WindowHandle, const char* text) { caption = text; };
  }
  ~VideoRig() { TearDownCapture(cap, app); }

  void Start() {
    SetUpCapture(cap, app, menu, [this](const uint8_t* data, uint32_t length) {
      frames.push_back({length, QThread::currentThread(), clock.elapsed(),
                        std::vector<uint8_t>(data, data + length)});
      OnVideoFrame(grabber, app, app.capture_window, {data, length});
    });
    clock.start();
  }
  bool WaitFrames(size_t n) {
    return PumpUntil([&] { return frames.size() >= n; });
  }

  QWidget client;
  std::unique_ptr<platform::QtCaptureSystem> system;
  CaptureControl cap;
  AppState app;
  RecordingMenu menu;
  FrameGrabber grabber;
  std::string caption;
  std::vector<std::string> reports;
  std::vector<Delivery> frames;
  QElapsedTimer clock;
};

platform::VideoSources NoCameras() {
  platform::VideoSources s;
  s.callsign = "DL0MRV";
  s.cameras = [] { return QList<QCameraDevice>(); };
  return s;
}

// Gray of the pixel at (x, y) of a bottom-up 160 x 120 frame, y from the top.
int GrayAt(const std::vector<uint8_t>& frame, int x, int y) {
  const uint8_t* p = frame.data() + (119 - y) * 480 + x * 3;
  return (p[0] + p[1] + p[2]) / 3;
}

TEST(CaptureLayer, WithNoCameraTheTestCardIsConnectedAndPreviewed) {
  if (!QMediaDevices::videoInputs().isEmpty()) GTEST_SKIP() << "this machine has a camera";
  platform::VideoSources sources;  // the cameras Qt finds: none
  VideoRig rig(std::move(sources));
  rig.Start();
  EXPECT_EQ(rig.menu.order, (std::vector<std::string>{"&0 Test card", "&1 Picture file"}));
  EXPECT_TRUE(rig.menu.Checked(150));
  EXPECT_FALSE(rig.menu.Checked(151));
  EXPECT_EQ(rig.app.driver_index, 0);
  for (uint32_t id : {132u, 134u, 135u, 136u}) EXPECT_FALSE(rig.menu.Enabled(id)) << id;
  ASSERT_TRUE(rig.WaitFrames(1));
  // No error dialog came up: the client area is the only window.
  EXPECT_EQ(QApplication::topLevelWidgets().size(), 1);
}

TEST(CaptureLayer, CamerasComeFirstAndTheListIsCutAtFour) {
  const QCameraDevice gone;  // a camera no longer there
  for (const auto& [cameras, names, picture_index] :
       {std::tuple{0, std::vector<std::string>{"Test card", "Picture file"}, 1},
        std::tuple{2, std::vector<std::string>{"", "", "Test card", "Picture file"}, 3},
        std::tuple{3, std::vector<std::string>{"", "", "", "Test card"}, -1},
        std::tuple{5, std::vector<std::string>{"", "", "", ""}, -1}}) {
    platform::VideoSources sources = NoCameras();
    const int n = cameras;
    sources.cameras = [&gone, n] { return QList<QCameraDevice>(n, gone); };
    QWidget client;
    platform::QtCaptureSystem system(&client, std::move(sources));
    std::vector<std::string> listed;
    for (int i = 0; i < 4; ++i)
      if (const auto name = system.DriverDescription(i)) listed.push_back(*name);
    EXPECT_EQ(listed, names) << cameras << " cameras";
    EXPECT_EQ(system.picture_index(), picture_index) << cameras << " cameras";
  }
}

// A camera that has gone refuses to connect; choosing it leaves its item
// checked, and the pane keeps showing the last frame.
TEST(CaptureLayer, AVanishedCameraRefusesAndNothingCrashes) {
  platform::VideoSources sources = NoCameras();
  sources.cameras = [] { return QList<QCameraDevice>{QCameraDevice()}; };
  VideoRig rig(std::move(sources));
  rig.Start();
  EXPECT_FALSE(rig.system->pane()->connected());  // the camera was first and refused
  SelectCaptureDriver(rig.cap, rig.app, rig.menu, 1);  // the test card
  ASSERT_TRUE(rig.WaitFrames(1));
  const QImage last = rig.system->pane()->shown();
  SelectCaptureDriver(rig.cap, rig.app, rig.menu, 0);  // the camera again
  EXPECT_TRUE(rig.menu.Checked(150));
  const size_t frames = rig.frames.size();
  PumpUntil([] { return false; }, 700);  // three preview ticks
  EXPECT_EQ(rig.frames.size(), frames);
  EXPECT_EQ(rig.system->pane()->shown(), last);
}

TEST(CaptureLayer, TestCardFramesAtThePreviewRateOnTheUserInterfaceThread) {
  VideoRig rig(NoCameras());
  rig.Start();
  ASSERT_TRUE(rig.WaitFrames(5));
  EXPECT_EQ(rig.system->pane()->preview_period_ms(), kPreviewPeriodMs);
  for (size_t i = 0; i < rig.frames.size(); ++i) {
    const Delivery& d = rig.frames[i];
    EXPECT_EQ(d.length, kCaptureFrameBytes);
    EXPECT_EQ(d.thread, QApplication::instance()->thread());
    // Never two frames in one tick, however late the one before came.
    if (i > 0) {
      EXPECT_GE(d.at_ms - rig.frames[i - 1].at_ms, 100) << i;
    }
  }
  // The first frame waited for the card to be drawn; from the second on a
  // coarse timer fires at most 5 % early. The times are whole milliseconds,
  // so the span between two of them may read 1 ms short.
  const size_t n = rig.frames.size();
  EXPECT_GE(rig.frames[n - 1].at_ms - rig.frames[1].at_ms, 190 * static_cast<qint64>(n - 2) - 1);
  // Bottom row first: the gray steps at the top run black to white, and
  // the time of day sits on black along the bottom.
  const std::vector<uint8_t>& f = rig.frames.back().bytes;
  EXPECT_LE(GrayAt(f, 5, 5), 5);
  EXPECT_GE(GrayAt(f, 155, 5), 250);
  EXPECT_LE(GrayAt(f, 1, 118), 5);
  const uint8_t* p = f.data() + (119 - 5) * 480 + 75 * 3;  // a mid step: blue = green = red
  EXPECT_TRUE(p[0] == p[1] && p[1] == p[2] && p[0] > 60 && p[0] < 200);
  EXPECT_TRUE(rig.caption.empty());
}

TEST(CaptureLayer, WithTxOnTheTxFrameFollowsTheTestCard) {
  platform::VideoSources sources = NoCameras();
  qint64 seconds = 1'700'000'000;
  sources.clock = [&seconds] { return QDateTime::fromSecsSinceEpoch(seconds++, Qt::UTC); };
  VideoRig rig(std::move(sources));
  rig.Start();
  ASSERT_TRUE(rig.WaitFrames(1));
  EXPECT_EQ(rig.grabber.tx_frame.Latest(), TxFrame{}) << "taken while TX was off";

  rig.app.transmitting = true;
  ASSERT_TRUE(rig.WaitFrames(rig.frames.size() + 1));
  const TxFrame first = rig.grabber.tx_frame.Latest();
  EXPECT_LE(first.at(0, 2), 5);     // the black step, top left
  EXPECT_GE(first.at(0, 77), 250);  // the white step, top right
  // A second later the clock at the bottom has moved, the rest has not.
  ASSERT_TRUE(rig.WaitFrames(rig.frames.size() + 1));
  const TxFrame next = rig.grabber.tx_frame.Latest();
  EXPECT_NE(next, first);
  for (int row = 0; row < 45; ++row)
    for (int column = 0; column < kTxColumns; ++column)
      ASSERT_EQ(next.at(row, column), first.at(row, column)) << row << "," << column;
}

// The same picture through the picture file source and through the tool's
// encode gives the same transmitted frame.
TEST(CaptureLayer, PictureFileGivesTheTxFrameTheEncoderComputes) {
  testing::TempDir dir;
  QImage picture(213, 97, QImage::Format_RGB32);  // not 160 x 120: both scale it
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      picture.setPixel(x, y, qRgb((x * 7) & 255, (y * 13) & 255, (x * y) & 255));
  const std::string path = dir / "picture.png";
  ASSERT_TRUE(picture.save(QString::fromStdString(path)));
  const testing::ToolRun encode =
      testing::RunTool(MORVANE_CLI, {"encode", path, "--frames", "1", "-o", dir / "frame.raw"});
  ASSERT_EQ(encode.exit_code, 0) << encode.err;
  const std::vector<uint8_t> encoded = testing::ReadBytes(dir / "frame.raw");
  ASSERT_EQ(encoded.size(), 7920u);

  platform::VideoSources sources = NoCameras();
  sources.picture = path;
  VideoRig rig(std::move(sources));
  rig.Start();
  rig.app.transmitting = true;
  SelectCaptureDriver(rig.cap, rig.app, rig.menu, static_cast<uint16_t>(rig.system->picture_index()));
  ASSERT_TRUE(rig.WaitFrames(1));
  EXPECT_TRUE(rig.reports.empty());

  FrameModulator modulator;
  std::vector<uint8_t> block(kTxBlockBytes);
  const int32_t n = ModulateFrame(modulator, rig.grabber.tx_frame.Latest(), false, block.data());
  ASSERT_EQ(n, 7920);
  EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + n), encoded);
}

// The driver decodes on a thread of its own and its result is taken up in
// the message loop: until then the last good picture (or black) stays.
TEST(CaptureLayer, AnUnreadablePictureIsReportedAndThePreviousOneStays) {
  testing::TempDir dir;
  QImage white(160, 120, QImage::Format_RGB32);
  white.fill(Qt::white);
  ASSERT_TRUE(white.save(QString::fromStdString(dir / "white.png")));
  testing::WriteBytes(dir / "broken.png", {0x89, 'P', 'N', 'G', 1, 2, 3});

  std::vector<std::string> reports;
  platform::PictureFileDriver driver(nullptr, dir / "missing.jpg",
                                     [&](QWidget*, const QString& t) { reports.push_back(t.toStdString()); });
  const auto taken_up = [&] { return testing::SpinUntil([&] { return !driver.loading(); }, 10000); };
  ASSERT_TRUE(driver.Connect());  // a still picture is always there
  const CaptureFrame* frame = driver.TakeFrame();
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(taken_up());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("missing.jpg"), std::string::npos) << reports[0];
  EXPECT_EQ(frame->bytes, std::vector<uint8_t>(kCaptureFrameBytes, 0)) << "black until a picture";

  driver.Load(dir / "white.png", nullptr);
  EXPECT_TRUE(driver.loading());
  EXPECT_EQ(driver.TakeFrame()->bytes, std::vector<uint8_t>(kCaptureFrameBytes, 0)) << "not yet";
  ASSERT_TRUE(taken_up());
  EXPECT_EQ(driver.TakeFrame()->bytes, std::vector<uint8_t>(kCaptureFrameBytes, 255));
  for (const std::string& bad : {dir / "broken.png", dir.path.string()}) {
    driver.Load(bad, nullptr);
    ASSERT_TRUE(taken_up());
    EXPECT_EQ(driver.TakeFrame()->bytes, std::vector<uint8_t>(kCaptureFrameBytes, 255)) << bad;
    EXPECT_EQ(driver.path(), dir / "white.png");
  }
  EXPECT_EQ(reports.size(), 3u);

  // One asked for later supersedes one not yet done: only the last counts.
  driver.Load(dir / "broken.png", nullptr);
  driver.Load(dir / "white.png", nullptr);
  ASSERT_TRUE(taken_up());
  EXPECT_EQ(reports.size(), 3u);
  EXPECT_EQ(driver.path(), dir / "white.png");
  EXPECT_NE(platform::PictureFileFilter().indexOf(QStringLiteral("*.png")), -1);
  EXPECT_NE(platform::PictureFileFilter().indexOf(QStringLiteral("*.jpg")), -1);
}

// A driver of any frame size: the pane shows it scaled to fit, and the
// grabber's caption tells of the wrong size.
class SizedDriver : public platform::CaptureDriver {
 public:
  SizedDriver(int w, int h) {
    frame_.width = w;
    frame_.height = h;
    frame_.bytes.assign(static_cast<size_t>(w) * h * 3, 255);
  }
  bool Connect() override { return true; }
  void Disconnect() override {}
  platform::CaptureDriverCaps Caps() const override { return {}; }
  QSize ImageSize() const override { return {frame_.width, frame_.height}; }
  const CaptureFrame* TakeFrame() override { return &frame_; }

 private:
  CaptureFrame frame_;
};

TEST(CapturePane, PaintsTheNewestFrameScaledToFitBlackBeforeTheFirst) {
  QWidget client;
  SizedDriver big(320, 240);
  platform::CapturePane pane(&client, {&big});
  pane.setGeometry(10, 10, 160, 120);
  const QImage before = pane.grab().toImage();
  EXPECT_EQ(before.pixel(80, 60), qRgb(0, 0, 0));
  EXPECT_EQ(before.pixel(0, 0), qRgb(0, 0, 0));

  std::vector<uint32_t> lengths;
  pane.SetFrameCallback([&](const uint8_t*, uint32_t length) { lengths.push_back(length); });
  ASSERT_TRUE(pane.DriverConnect(0));
  pane.SetPreviewRate(200);
  pane.SetPreview(true);
  ASSERT_TRUE(PumpUntil([&] { return !lengths.empty(); }));
  EXPECT_EQ(lengths[0], 320u * 240 * 3);
  const QImage after = pane.grab().toImage();
  EXPECT_EQ(after.pixel(0, 0), qRgb(255, 255, 255));
  EXPECT_EQ(after.pixel(159, 119), qRgb(255, 255, 255));

  pane.SetPreview(false);
  EXPECT_FALSE(pane.GetStatus().fLiveWindow);
  const size_t n = lengths.size();
  PumpUntil([] { return false; }, 700);
  EXPECT_EQ(lengths.size(), n) << "no frames with the preview off";
}

TEST(CaptureLayer, AFrameOfAnotherSizeSetsTheGrabbersCaption) {
  QWidget client;
  SizedDriver big(320, 240);
  platform::CapturePane pane(&client, {&big});
  AppState app;
  app.main_window = &client;
  FrameGrabber grabber;
  std::string caption;
  grabber.set_caption = [&](WindowHandle, const char* text) { caption = text; };
  pane.SetFrameCallback([&](const uint8_t* data, uint32_t length) {
    OnVideoFrame(grabber, app, nullptr, {data, length});
  });
  pane.DriverConnect(0);
  pane.SetPreview(true);
  ASSERT_TRUE(PumpUntil([&] { return !caption.empty(); }));
  EXPECT_EQ(caption, kWrongSizeCaption);
}

// The format a camera starts with, from the formats it lists.
TEST(CameraFormats, TheDefaultIsTheSmallestAtOrAbove160x120) {
  using PF = QVideoFrameFormat::PixelFormat;
  using platform::CameraFormatInfo;
  const CameraFormatInfo yuyv640{640, 480, PF::Format_YUYV, 30, 30};
  const CameraFormatInfo jpeg640{640, 480, PF::Format_Jpeg, 30, 30};
  const CameraFormatInfo yuyv320{320, 240, PF::Format_YUYV, 15, 30};
  const CameraFormatInfo jpeg320{320, 240, PF::Format_Jpeg, 30, 30};
  const CameraFormatInfo nv12_160{160, 120, PF::Format_NV12, 30, 30};
  const CameraFormatInfo tiny{128, 96, PF::Format_YUYV, 30, 30};
  const CameraFormatInfo wide{176, 100, PF::Format_YUYV, 30, 30};  // too short
  const CameraFormatInfo slow320{320, 240, PF::Format_YUYV, 5, 5};
  struct Case {
    std::vector<CameraFormatInfo> formats;
    int want;
  };
  const Case cases[] = {
      {{}, -1},
      {{yuyv640, yuyv320, nv12_160}, 2},
      {{yuyv640, tiny, yuyv320}, 2},
      {{jpeg320, yuyv320}, 1},     // of one size, one that needs no decoding
      {{slow320, yuyv320}, 1},     // then the fastest
      {{tiny, wide}, 1},           // none big enough: the largest
      {{wide, jpeg640}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::DefaultCameraFormat(c.formats), c.want);
  EXPECT_EQ(platform::FormatText(yuyv640).toStdString(), "640 × 480, YUYV, 30 fps");
  EXPECT_EQ(platform::FormatText(yuyv320).toStdString(), "320 × 240, YUYV, 15–30 fps");
}

}  // namespace
}  // namespace morvane

namespace morvane {
namespace {

// The station settings change the call sign while the program runs: the
// test card's next frame carries the new one, drawn as a card made with it.
TEST(CaptureLayer, TestCardTakesANewCallSignAtItsNextFrame) {
  testing::App();
  const QDateTime noon = QDateTime(QDate(2026, 12, 25), QTime(12, 0, 0), Qt::UTC);
  platform::TestCardDriver card(QStringLiteral("N0CALL"), [noon] { return noon; });
  platform::TestCardDriver fresh(QStringLiteral("DL0ABC"), [noon] { return noon; });
  ASSERT_TRUE(card.Connect());
  ASSERT_TRUE(fresh.Connect());
  const std::vector<uint8_t> before = card.TakeFrame()->bytes;
  card.set_callsign(QStringLiteral("DL0ABC"));
  const std::vector<uint8_t> after = card.TakeFrame()->bytes;
  EXPECT_NE(after, before);
  EXPECT_EQ(after, fresh.TakeFrame()->bytes);
}

}  // namespace
}  // namespace morvane
