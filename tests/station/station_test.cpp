// The station core as its listeners meet it (the window, the service, the
// page): a reception of the test pattern through the enhanced receiver,
// told by the hooks in order, its picture saved with its record; the
// input lost and back; the status told only when it changes.
#include "station/station.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/channel_simulator.h"
#include "support/temp_dir.h"
#include "support/test_pattern.h"

namespace morvane {
namespace {

// Pictures as files of a few bytes, so that the record's size can be
// checked.
class FolderOnDisk : public platform::PictureFolder {
 public:
  explicit FolderOnDisk(std::string path) : path_(std::move(path)) {}
  const std::string& path() const override { return path_; }
  bool Exists(const std::string& name) const override { return std::filesystem::exists(path_ + "/" + name); }
  std::string Write(const std::string& name, const uint8_t*, int, int,
                    const platform::PictureTexts& texts) override {
    const std::string path = path_ + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "png" << texts.size();
    return path;
  }

 private:
  std::string path_;
};

std::vector<uint8_t> Pattern(int frames, double snr_db) {
  const std::vector<uint8_t> sent = testing::TestPatternSound(frames, kSampleRate, 5 * kSampleRate);
  testing::ChannelConditions c;
  c.snr_db = snr_db;
  c.offset_hz = 30.0;
  return testing::SimulateChannel(sent, c);
}

TEST(StationCore, AReceptionIsToldByItsHooksAndItsPictureSavedWithItsRecord) {
  testing::TempDir dir;
  FolderOnDisk folder(dir.path.string());
  Station s;
  s.autosave = true;
  s.autosave_seconds = 3600;  // the reception's end saves, nothing between
  Receiver rx = MakeReceiver(ReceiverKind::enhanced);
  std::vector<std::string> told;
  std::vector<PictureRecord> saved;
  int lines = 0, statuses = 0;
  s.hooks.reception_started = [&] { told.push_back("started"); };
  s.hooks.reception_ended = [&] { told.push_back("ended"); };
  s.hooks.frame_ended = [&](FrameEndCause) {
    if (told.empty() || told.back() != "frame") told.push_back("frame");
  };
  s.hooks.line_decided = [&](int32_t) { ++lines; };
  s.hooks.picture_saved = [&](const PictureRecord& r) {
    told.push_back("saved");
    saved.push_back(r);
  };
  s.hooks.status_changed = [&](const StationStatus&) { ++statuses; };
  rx.hooks().frame_ended = [&](FrameEndCause cause, int64_t sample) {
    StationFrameEnd(s, rx, cause, sample);
  };
  rx.hooks().line_ended = [&](int32_t line, int64_t) { StationLineDecided(s, line); };

  const std::vector<uint8_t> audio = Pattern(12, 20.0);
  const auto utc = std::chrono::sys_days{std::chrono::year{2027} / 1 / 3} + std::chrono::hours{7};
  bool receiving_seen = false;
  for (size_t at = 0; at < audio.size(); at += kSampleRate / 2) {  // a tick's worth at a time
    const size_t n = std::min<size_t>(kSampleRate / 2, audio.size() - at);
    StationSamples(s, audio.data() + at, n);
    ReceiveSamples(rx, audio.data() + at, n);
    if (StationSettle(s, rx.samples_seen()) != AutosaveDecision::none)
      SaveStationPicture(s, folder, s.synced_picture, rx, utc);
    const StationStatus status = CurrentStationStatus(s, rx, rx.samples_seen(), true);
    receiving_seen = receiving_seen || status.receiving;
    NoteStationStatus(s, status);
    NoteStationStatus(s, status);  // the same again: not told
  }
  EXPECT_TRUE(receiving_seen);
  // Frames ended by their count may follow in the silence after.
  ASSERT_GE(told.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(told.begin(), told.begin() + 5),
            (std::vector<std::string>{"frame", "started", "frame", "ended", "saved"}));
  EXPECT_GE(lines, 12 * 60);
  EXPECT_LE(statuses, static_cast<int>(audio.size() / (kSampleRate / 2)) + 1);
  ASSERT_EQ(saved.size(), 1u);
  const PictureRecord& r = saved[0];
  EXPECT_EQ(r.name, "2027-01-03/070000Z.png");
  EXPECT_EQ(r.path, dir / "2027-01-03/070000Z.png");
  EXPECT_EQ(r.utc, "2027-01-03T07:00:00Z");
  EXPECT_EQ(r.receiver, "enhanced");
  EXPECT_EQ(r.frames, 1);
  EXPECT_EQ(r.bytes, std::filesystem::file_size(r.path));
  ASSERT_TRUE(r.offset_hz.has_value()) << "the enhanced receiver measures the offset";
  EXPECT_NEAR(*r.offset_hz, 30.0, 3.0);

  // A second picture in the same second takes the next name.
  EXPECT_EQ(SaveStationPicture(s, folder, s.synced_picture, rx, utc).name, "2027-01-03/070000Z-2.png");
}

TEST(StationCore, TheInputWaitedForAndBackIsToldOnce) {
  Station s;
  std::vector<std::string> told;
  s.hooks.input_waited_for = [&](const std::string& why) { told.push_back("waited: " + why); };
  s.hooks.input_back = [&] { told.push_back("back"); };
  StationInputBack(s);  // not waited for: nothing
  StationInputWaited(s, "the sound input stopped: vmic");
  StationInputBack(s);
  StationInputBack(s);
  EXPECT_EQ(told, (std::vector<std::string>{"waited: the sound input stopped: vmic", "back"}));
  EXPECT_FALSE(s.waiting_for_input);
}

TEST(StationCore, TheExactReceiverMeasuresNoTuning) {
  Station s;
  const Receiver rx = MakeReceiver(ReceiverKind::exact);
  const ReceiverTuning tuning = rx.Tuning();
  EXPECT_FALSE(tuning.measured);
  const StationStatus status = CurrentStationStatus(s, rx, 0, true);
  EXPECT_FALSE(status.tuned());
  EXPECT_EQ(MeasuredOffsetHz(s, rx, 0, true), 0.0);
  EXPECT_FALSE(KeepView(rx).offset_hz.has_value());
}

}  // namespace
}  // namespace morvane
