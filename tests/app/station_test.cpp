// The station's steps without a window: the saved pictures' names, the
// frames counted and the automatic saving decided from the receiver's
// frame ends, the snapshot and its refusals, a folder that fails, and the
// status the window shows against a known signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <set>

#include "app/command_set.h"
#include "app/dialogs.h"
#include "app/station_steps.h"
#include "platform/files/file_error.h"
#include "shell_fixture.h"
#include "support/channel_measure.h"
#include "support/channel_simulator.h"
#include "support/test_noise.h"
#include "support/test_pattern.h"
#include "support/test_picture.h"

namespace morvane {
namespace {

using namespace std::chrono;

sys_seconds Utc(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
  return sys_days(year_month_day(year(y), month(m), day(d))) + hours(hh) + minutes(mm) + seconds(ss);
}

TEST(PictureFileName, UtcTimeWithASuffixForEachPictureOfTheSameSecond) {
  struct Case {
    system_clock::time_point utc;
    std::set<std::string> taken;
    std::string name;
  };
  const auto late = Utc(2026, 12, 31, 23, 59, 59);
  const Case cases[] = {
      {Utc(2026, 3, 7, 4, 5, 6), {}, "2026-03-07/040506Z.png"},
      {Utc(2028, 2, 29, 12, 0, 0), {}, "2028-02-29/120000Z.png"},
      // The last second of a day and of a year, its fraction dropped: the
      // day folder is the day the second belongs to.
      {late + milliseconds(999), {}, "2026-12-31/235959Z.png"},
      {late + seconds(1), {}, "2027-01-01/000000Z.png"},
      // Two, three pictures in one second.
      {late, {"2026-12-31/235959Z.png"}, "2026-12-31/235959Z-2.png"},
      {late, {"2026-12-31/235959Z.png", "2026-12-31/235959Z-2.png"}, "2026-12-31/235959Z-3.png"},
      // A name taken in another day's folder takes nothing here.
      {late + seconds(1), {"2026-12-31/000000Z.png"}, "2027-01-01/000000Z.png"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PictureFileName(c.utc, [&c](const std::string& n) { return c.taken.count(n) > 0; }),
              c.name);
  }
  EXPECT_EQ(UtcTimeText(late + milliseconds(500)), "2026-12-31T23:59:59Z");
}

// The receiver's frame ends as a well received signal gives them (the
// sixtieth line's end, then the sync line a line later), as noise gives
// them (line ends only, or sync lines at any time), and silence (nothing),
// with the ticks between; the SNR in the picture's band as the spectrum
// reads it at each sync line.
struct Piece {
  enum Kind { synced, noise, stray, silence } kind;
  double seconds;
  double snr_db = 20.0;
  // The sync line this many samples late on every other frame; only every
  // n-th frame's sync line found; each frame this many samples longer.
  int64_t jitter = 0;
  int every = 1;
  int64_t longer = 0;
};

struct Save {
  AutosaveDecision decision;
  double at;  // seconds of audio
};

std::vector<Save> RunStation(const std::vector<Piece>& pieces, int32_t interval, bool enabled,
                             int32_t squelch_db = kSquelchDefaultDb) {
  constexpr int64_t kTick = kSampleRate / 10;
  constexpr int64_t kSyncLate = 150;  // the sync line after the count end
  // Noise crossing the sync threshold: gaps that are no whole number of
  // frames, alone or added up.
  constexpr int64_t kStrayGaps[] = {6100, 9300, 7000, 12500, 8400};
  StationLog log;
  log.squelch_db = squelch_db;
  std::vector<Save> saves;
  int64_t next_tick = kTick;
  const auto ticks_until = [&](int64_t t) {
    for (; next_tick <= t; next_tick += kTick) {
      SettleFrames(log, next_tick);
      const AutosaveDecision d = DecideAutosave(log, next_tick, interval, enabled);
      if (d == AutosaveDecision::none) continue;
      saves.push_back({d, static_cast<double>(next_tick) / kSampleRate});
      MarkSaved(log, next_tick);
    }
  };
  int64_t start = 0;
  for (const Piece& piece : pieces) {
    const int64_t end = start + std::llround(piece.seconds * kSampleRate);
    const SnrEstimate snr{true, piece.snr_db};
    if (piece.kind == Piece::stray) {
      int k = 0;
      for (int64_t t = start + kStrayGaps[0]; t <= end; t += kStrayGaps[++k % 5]) {
        ticks_until(t - 1);
        NoteFrameEnd(log, FrameEndCause::sync, t, snr);
      }
    } else if (piece.kind != Piece::silence) {
      int frame = 0;
      const int64_t frame_samples = kFrameSamples + piece.longer;
      for (int64_t t = start + frame_samples; t + kSyncLate + piece.jitter <= end; t += frame_samples) {
        ticks_until(t - 1);
        NoteFrameEnd(log, FrameEndCause::count, t);
        if (piece.kind == Piece::synced && ++frame % piece.every == 0) {
          const int64_t at = t + kSyncLate + (frame % 2 ? piece.jitter : 0);
          ticks_until(at - 1);
          NoteFrameEnd(log, FrameEndCause::sync, at, snr);
        }
      }
    }
    ticks_until(end);
    start = end;
  }
  return saves;
}

using P = Piece;
constexpr auto kInterval = AutosaveDecision::interval;
constexpr auto kEnd = AutosaveDecision::reception_end;

// The saves `got` are those of `want`, each within half a tick.
void ExpectSaves(const std::vector<Save>& got, const std::vector<Save>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < got.size(); ++k) {
    EXPECT_EQ(got[k].decision, want[k].decision) << k;
    EXPECT_NEAR(got[k].at, want[k].at, 0.051) << k;
  }
}

TEST(Autosave, SavesWhileSyncedFramesComeAndOnceWhenTheyEnd) {
  struct Case {
    const char* what;
    std::vector<Piece> pieces;
    int32_t interval;
    bool enabled;
    std::vector<Save> saves;
  };
  // Frames every 0.718 s; the reception begins with the third synced frame
  // (2.17 s into a run), ends 3 s after its last frame sync, ticks every
  // 0.1 s.
  const Case cases[] = {
      {"noise alone", {{P::noise, 60}}, 5, true, {}},
      {"one reception", {{P::synced, 9}, {P::noise, 6}}, 5, true, {{kInterval, 7.2}, {kEnd, 11.7}}},
      {"switched off", {{P::synced, 9}, {P::noise, 6}}, 5, false, {}},
      {"below 5 s is 5 s", {{P::synced, 9}, {P::noise, 6}}, 1, true, {{kInterval, 7.2}, {kEnd, 11.7}}},
      {"an interval longer than the reception", {{P::synced, 11}, {P::silence, 6}}, 3600, true,
       {{kEnd, 13.8}}},
      {"two synced frames are no reception", {{P::synced, 1.5}, {P::noise, 10}}, 5, true, {}},
      {"a gap under 3 s", {{P::synced, 6}, {P::noise, 1.5}, {P::synced, 6}, {P::noise, 5}}, 5, true,
       {{kInterval, 7.2}, {kInterval, 12.3}, {kEnd, 16.3}}},
      {"a gap over 3 s: two receptions", {{P::synced, 4}, {P::silence, 4}, {P::synced, 4}, {P::noise, 4}},
       30, true, {{kEnd, 6.7}, {kEnd, 14.7}}},
      // An interval's save after the last frame already holds the end's
      // picture: not saved twice.
      {"the interval falls after the last frame", {{P::synced, 12}, {P::noise, 6}}, 5, true,
       {{kInterval, 7.2}, {kInterval, 12.3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectSaves(RunStation(c.pieces, c.interval, c.enabled), c.saves);
  }
}

// A reception is a signal: frame syncs a whole number of frames apart
// (give or take kSyncSlack) with the SNR in the picture's band at the
// squelch or above. Sync lines at any time, however strong the audio, and
// regular ones below the squelch save nothing.
TEST(Autosave, OnlyRegularFrameSyncsAboveTheSquelchMakeAReception) {
  struct Case {
    const char* what;
    std::vector<Piece> pieces;
    int32_t squelch_db;
    std::vector<Save> saves;
  };
  const std::vector<Save> one = {{kInterval, 7.2}, {kEnd, 11.7}};
  const Case cases[] = {
      {"sync lines at any time: noise, a voice", {{P::stray, 120, 30.0}}, kSquelchDefaultDb, {}},
      {"regular syncs below the squelch", {{P::synced, 60, 5.9}}, kSquelchDefaultDb, {}},
      {"at the squelch", {{P::synced, 9, 6.0}, {P::noise, 6}}, kSquelchDefaultDb, one},
      {"a signal at 10 dB", {{P::synced, 9, 10.0}, {P::noise, 6}}, kSquelchDefaultDb, one},
      {"the squelch raised above it", {{P::synced, 9, 10.0}, {P::noise, 6}}, 12, {}},
      {"the squelch at 0 dB", {{P::synced, 9, 0.0}, {P::noise, 6}}, 0, one},
      {"a sync line 32 samples late every other frame",
       {{P::synced, 9, 10.0, kSyncSlack}, {P::noise, 6}}, kSquelchDefaultDb, one},
      {"frames 24 samples long: a clock 0.3 % off", {{P::synced, 9, 10.0, 0, 1, 24}, {P::noise, 6}},
       kSquelchDefaultDb, one},
      {"frames 40 samples long: not the picture's rhythm", {{P::synced, 60, 10.0, 0, 1, 40}},
       kSquelchDefaultDb, {}},
      // A fading signal: the reception begins with its third sync line
      // found, 4.3 s in, and lasts while they come 1.4 s apart.
      {"every other sync line lost", {{P::synced, 12, 10.0, 0, 2}, {P::noise, 6}}, kSquelchDefaultDb,
       {{kInterval, 9.4}, {kInterval, 14.5}}},
      // Noise's sync lines after a reception neither hold it nor save.
      {"sync lines at any time after it", {{P::synced, 9, 10.0}, {P::stray, 20, -8.0}},
       kSquelchDefaultDb, one},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectSaves(RunStation(c.pieces, 5, true, c.squelch_db), c.saves);
  }
}

TEST(StationLog, FramesCountedWithAndWithoutSync) {
  StationLog log;
  const SnrEstimate signal{true, 20.0};
  int64_t t = 0;
  // Each frame's picture kept at its count end; its sync line keeps it as
  // a signal's from the second synced frame in step on.
  const auto frames = [&](int n, bool synced, FrameKept first_kept = FrameKept::nothing) {
    for (int k = 0; k < n; ++k) {
      t += kFrameSamples;
      EXPECT_EQ(NoteFrameEnd(log, FrameEndCause::count, t), FrameKept::the_view);
      if (synced) {
        EXPECT_EQ(NoteFrameEnd(log, FrameEndCause::sync, t + 150, signal),
                  k == 0 ? first_kept : FrameKept::held_frame) << k;
      }
    }
    // The sync line a count end waits for is given up two lines on.
    SettleFrames(log, t + kSyncAfterCount + 1);
  };
  frames(5, false);
  frames(12, true);
  EXPECT_EQ(log.frames, 17u);
  EXPECT_EQ(log.reception_frames, 12u) << "the reception began with its first synced frame";
  EXPECT_EQ(RecentSyncs(log), 10);
  EXPECT_EQ(log.recent_frames, 10);
  EXPECT_TRUE(log.reception);
  EXPECT_TRUE(Receiving(log, t + kReceivingSamples));
  EXPECT_FALSE(Receiving(log, t + 150 + kReceivingSamples + 1));

  // Noise after it: its frames still count, the syncs in the last ten drop.
  frames(3, false);
  EXPECT_EQ(log.frames, 20u);
  EXPECT_EQ(log.reception_frames, 15u);
  EXPECT_EQ(RecentSyncs(log), 7);

  // A sync line alone, with no count end before it, four frames after the
  // last: the view as it is. One off the frames' rhythm keeps nothing,
  // though counted; so does one below the squelch.
  t += kFrameSamples;
  EXPECT_EQ(NoteFrameEnd(log, FrameEndCause::sync, t + 150, signal), FrameKept::synced_view);
  EXPECT_EQ(log.frames, 21u);
  EXPECT_EQ(RecentSyncs(log), 7);
  EXPECT_EQ(NoteFrameEnd(log, FrameEndCause::sync, t + 150 + 5000, signal), FrameKept::nothing);
  EXPECT_EQ(NoteFrameEnd(log, FrameEndCause::sync, t + 150 + kFrameSamples, SnrEstimate{true, 3.0}),
            FrameKept::nothing);
  EXPECT_EQ(NoteFrameEnd(log, FrameEndCause::sync, t + 150 + 2 * kFrameSamples, SnrEstimate{}),
            FrameKept::nothing);
  EXPECT_EQ(log.frames, 24u);
  EXPECT_EQ(RecentSyncs(log), 7);
}

// A folder the pictures go to, in memory; it fails when told to.
class MemoryFolder : public platform::PictureFolder {
 public:
  const std::string& path() const override { return path_; }
  bool Exists(const std::string& name) const override { return files.count(name) > 0; }
  std::string Write(const std::string& name, const uint8_t* gray, int width, int height,
                    const platform::PictureTexts& texts) override {
    if (!failure.empty()) throw platform::UnwritableFile(path_ + "/" + name, failure);
    files[name] = {std::vector<uint8_t>(gray, gray + width * height), texts};
    return path_ + "/" + name;
  }
  struct File {
    std::vector<uint8_t> gray;
    platform::PictureTexts texts;
  };
  std::map<std::string, File> files;
  std::string failure;

 private:
  std::string path_ = "/pictures/Morvane";
};

class StationSteps : public ::testing::Test, public testing::ShellFixture {
 protected:
  StationSteps() {
    p().pictures = &folder;
    p().utc_now = [this] { return clock; };
    p().app.receiver_running = true;  // the input is read: Receive brings it
    Hook(p());
  }
  void Hook(Program& prog) {
    SetUpStation(prog);
    prog.rx.hooks().frame_ended = [&prog](FrameEndCause cause, int64_t sample) {
      StationFrameEnd(prog, cause, sample);
    };
  }
  // The signal as the sound card brings it, a tick's worth at a time.
  void Receive(const std::vector<uint8_t>& bytes) {
    for (size_t at = 0; at < bytes.size(); at += kSampleRate / 10) {
      const size_t n = std::min<size_t>(kSampleRate / 10, bytes.size() - at);
      ReceiveSamples(p().rx, bytes.data() + at, n);
      SpectrumSamples(p().station_core.spectrum, bytes.data() + at, n);
      StationTick(p());
    }
  }
  std::string Text(const MemoryFolder::File& f, const std::string& key) {
    for (const auto& [k, v] : f.texts)
      if (k == key) return v;
    return "(none)";
  }
  MemoryFolder folder;
  system_clock::time_point clock = Utc(2026, 12, 25, 1, 2, 3);
};

TEST_F(StationSteps, SnapshotSavesTheViewsPictureAsGrayWithItsTexts) {
  Receive(testing::SentFrames({testing::RampsAndBars()}, 3));
  OnCommand(p(), ids::kSaveSnapshot, 0);
  OnCommand(p(), ids::kSaveSnapshot, 0);  // the same second
  ASSERT_EQ(folder.files.size(), 2u);
  const MemoryFolder::File& f = folder.files.at("2026-12-25/010203Z.png");
  EXPECT_TRUE(folder.files.count("2026-12-25/010203Z-2.png"));
  const RxImage& view = p().rx.rx_image();
  ASSERT_EQ(f.gray.size(), static_cast<size_t>(RxImage::kWidth * RxImage::kHeight));
  for (size_t k = 0; k < f.gray.size(); ++k) ASSERT_EQ(f.gray[k], view.bytes[3 * k]) << k;
  EXPECT_EQ(Text(f, "Creation Time"), "2026-12-25T01:02:03Z");
  EXPECT_EQ(Text(f, "Receiver"), "exact");
  EXPECT_EQ(Text(f, "Frames averaged"), "1");
  EXPECT_EQ(Text(f, "Tone offset"), "(none)") << "the exact receiver measures none";
}

TEST_F(StationSteps, NoSnapshotWhileTransmittingWithTheReceiverOff) {
  p().app.transmitting = true;
  p().app.receive_on = false;
  OnCommand(p(), ids::kSaveSnapshot, 0);
  EXPECT_TRUE(folder.files.empty());
  ASSERT_FALSE(shell.log.empty());
  EXPECT_EQ(shell.log.back(), "note: the receiver is off while transmitting: no picture saved");
  // With the receiver on as well, the received picture is saved.
  p().app.receive_on = true;
  OnCommand(p(), ids::kSaveSnapshot, 0);
  EXPECT_EQ(folder.files.size(), 1u);
}

// A folder that fails: one box naming it and the reason, automatic saving
// off (its mark too), the receiver untouched; a box that waits for nobody,
// as reception goes on. A snapshot asked for says so each time, in a box
// of its own.
TEST_F(StationSteps, AFailingFolderGivesOneBoxAndTurnsAutomaticSavingOff) {
  std::vector<bool> remembered;
  p().remember_autosave = [&](bool on) { remembered.push_back(on); };
  OnCommand(p(), ids::kAutosave, 0);
  ASSERT_TRUE(p().station_core.autosave);
  EXPECT_TRUE(Checked(ids::kAutosave));
  EXPECT_EQ(remembered, std::vector<bool>{true});
  p().station_core.autosave_seconds = 5;
  folder.failure = "No space left on device";
  const std::vector<uint8_t> signal = testing::SentFrames({testing::RampsAndBars()}, 20);
  Receive(signal);
  const std::vector<std::string> box = {
      "notice error: could not save the picture in /pictures/Morvane: "
      "/pictures/Morvane/2026-12-25/010203Z.png: No space left on device"};
  EXPECT_EQ(shell.log, box);
  EXPECT_FALSE(p().station_core.autosave);
  EXPECT_FALSE(Checked(ids::kAutosave));
  EXPECT_EQ(remembered, std::vector<bool>{true}) << "the user's choice stays as it was";
  EXPECT_GE(p().station_core.log.frames, 19u) << "reception went on";
  Receive(std::vector<uint8_t>(5 * kSampleRate, 128));
  EXPECT_EQ(shell.log, box);
  OnCommand(p(), ids::kSaveSnapshot, 0);
  ASSERT_EQ(shell.log.size(), 2u);
  EXPECT_EQ(shell.log[1].rfind("box error: could not save the picture in ", 0), 0u) << shell.log[1];
  EXPECT_TRUE(folder.files.empty());
}

TEST_F(StationSteps, AutomaticSavingOfAReceptionAtTheChosenInterval) {
  SetAutosave(p(), true);
  p().station_core.autosave_seconds = 5;
  // The view at each frame's sixtieth line, as the station sees it.
  std::vector<RxImage> frames;
  const auto station = p().rx.hooks().frame_ended;
  p().rx.hooks().frame_ended = [&](FrameEndCause cause, int64_t sample) {
    if (cause == FrameEndCause::count) frames.push_back(p().rx.rx_image());
    station(cause, sample);
  };
  Receive(testing::SentFrames({testing::RampsAndBars()}, 15));  // 10.8 s
  clock += seconds(20);
  Receive(std::vector<uint8_t>(5 * kSampleRate, 128));
  ASSERT_EQ(folder.files.size(), 2u) << "at 7.2 s, and at the end";
  // Each a whole received frame, not what the silence made of the view
  // after it: the view at a count end followed by its sync line.
  const RxImage& last = p().rx.rx_image();
  for (const auto& [name, f] : folder.files) {
    SCOPED_TRACE(name);
    const auto same = [&f](const RxImage& view) {
      for (size_t k = 0; k < f.gray.size(); ++k)
        if (f.gray[k] != view.bytes[3 * k]) return false;
      return true;
    };
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), same));
    EXPECT_FALSE(same(last));
  }
  EXPECT_TRUE(shell.log.empty());
}

// The status against known signals: the exact receiver measures no offset
// or clock ("—"); the enhanced one shows the channel's offset.
TEST_F(StationSteps, StatusOfAReceptionByEachReceiver) {
  const std::vector<uint8_t> sent = testing::SentFrames({testing::RampsAndBars()}, 6);
  testing::ChannelConditions c;
  c.offset_hz = 60.0;
  c.snr_db = 30.0;
  const std::vector<uint8_t> channel = testing::SimulateChannel(sent, c);
  // Read in the sixth frame, while the signal still comes.
  const std::vector<uint8_t> received(channel.begin(), channel.begin() + 5 * kFrameSamples + 4000);

  Receive(received);
  std::vector<std::pair<std::string, std::string>> rows = StatusRows(CurrentStationStatus(p()));
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[0].second, "приём");
  EXPECT_EQ(rows[6].second, "—");
  EXPECT_EQ(rows[7].second, "—");

  p().rx = MakeReceiver(ReceiverKind::enhanced);
  Hook(p());
  Receive(received);
  const StationStatus s = CurrentStationStatus(p());
  ASSERT_TRUE(s.measures_tuning && s.locked);
  EXPECT_NEAR(s.offset_hz.value, 60.0, 2.0);
  EXPECT_NEAR(s.clock_ppm.value, 0.0, 300.0);
  EXPECT_NEAR(s.snr_db, 30.0, 2.0);
  rows = StatusRows(s);
  EXPECT_NEAR(std::stod(rows[6].second), 60.0, 2.0) << rows[6].second;
  EXPECT_NE(rows[6].second.find(" Гц"), std::string::npos) << rows[6].second;

  // The input gone in the middle of it (waited for: searching), or "RX"
  // switched off (the receiver off, said so): nothing measured before is
  // shown as if it were now, the counts of frames kept.
  for (const auto& [waiting, state] : {std::pair{true, "поиск"}, std::pair{false, "приём выключен"}}) {
    p().app.receiver_running = false;
    p().waiting_for_input = waiting;
    rows = StatusRows(CurrentStationStatus(p()));
    EXPECT_EQ(rows[0].second, state);
    EXPECT_NE(rows[1].second, "0");
    for (size_t row : {3u, 4u, 5u, 6u, 7u}) EXPECT_EQ(rows[row].second, "—") << rows[row].first;
    EXPECT_EQ(MeasuredOffsetHz(p()), 0.0);
  }
  p().waiting_for_input = false;
  p().app.receiver_running = true;

  // Silence for more than 3 s: searching again, and no tuning shown that
  // no signal backs.
  Receive(std::vector<uint8_t>(4 * kSampleRate, 128));
  rows = StatusRows(CurrentStationStatus(p()));
  EXPECT_EQ(rows[0].second, "поиск");
  EXPECT_EQ(rows[6].second, "—");
  EXPECT_EQ(rows[7].second, "—");
}

// Each picture carries the offset its own frame was received with: a
// snapshot during the reception, and the picture saved at its end, after
// the signal (and so the measurement) has gone.
TEST_F(StationSteps, SavedPicturesCarryTheOffsetOfTheirFrame) {
  p().rx = MakeReceiver(ReceiverKind::enhanced, 4);
  Hook(p());
  SetAutosave(p(), true);
  p().station_core.autosave_seconds = 3600;
  testing::ChannelConditions c;
  c.offset_hz = -45.0;
  c.snr_db = 30.0;
  const std::vector<uint8_t> channel =
      testing::SimulateChannel(testing::SentFrames({testing::RampsAndBars()}, 8), c);
  Receive(std::vector<uint8_t>(channel.begin(), channel.begin() + 7 * kFrameSamples + 4000));
  EXPECT_NEAR(MeasuredOffsetHz(p()), -45.0, 2.0);
  OnCommand(p(), ids::kSaveSnapshot, 0);
  clock += seconds(10);
  Receive(std::vector<uint8_t>(4 * kSampleRate, 128));
  EXPECT_EQ(MeasuredOffsetHz(p()), 0.0) << "no signal, nothing measured";
  ASSERT_EQ(folder.files.size(), 2u);
  for (const auto& [name, f] : folder.files) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Text(f, "Receiver"), "enhanced");
    EXPECT_NEAR(std::stod(Text(f, "Tone offset")), -45.0, 2.0);
    EXPECT_EQ(Text(f, "Frames averaged"), "4");
  }
}

// The tuning the window shows, against the truth, over 24 s of the test
// pattern fed in sample by sample, then the silence of a sound card with
// nothing played (exactly 128; a step of DC; the lowest bit flickering).
// In noise one sync line's tone jumps by several hertz and the line
// length by a hundred ppm and more, and the tone read through the
// picture's band leaned toward the band's middle by 17 Hz at 10 dB; what
// is shown is a figure over the lock with its spread, or "—". The
// silence after the signal locks nothing, shows nothing and leaves the
// AFC where the signal had it (the DC once scored as a sync line and
// pulled it to its limit).
TEST_F(StationSteps, TuningShownIsTheChannelsWithItsSpreadAndNothingInTheSilenceAfter) {
  struct Silence {
    const char* name;
    uint8_t low, high;
  };
  constexpr int kFrames = 34;  // 24 s
  constexpr int64_t kTick = kSampleRate / 10;
  for (const double snr : {std::numeric_limits<double>::infinity(), 10.0}) {
    for (const double offset : {0.0, 50.0, -100.0}) {
      for (const Silence silence : {Silence{"128", 128, 128}, Silence{"129", 129, 129},
                                    Silence{"128/129", 128, 129}}) {
        for (const uint64_t seed : {1, 2, 3}) {
          if (std::isinf(snr) && seed > 1) continue;  // no noise: the same bytes
          SCOPED_TRACE(std::to_string(snr) + " dB, " + std::to_string(offset) + " Hz, silence " + silence.name +
                       ", seed " + std::to_string(seed));
          p().rx = MakeReceiver(ReceiverKind::enhanced);
          p().station_core.log = StationLog{};
          Hook(p());
          testing::ChannelConditions c;
          c.snr_db = snr;
          c.offset_hz = offset;
          c.clock_ppm = 40.0;
          c.seed = seed;
          std::vector<uint8_t> bytes = testing::SimulateChannel(testing::TestPatternSound(kFrames), c);
          const int64_t end = static_cast<int64_t>(bytes.size());
          for (int64_t k = 0; k < 8 * kSampleRate; ++k)
            bytes.push_back(k % 2 ? silence.high : silence.low);

          int shown_offsets = 0, shown_clocks = 0;
          for (int64_t at = 0; at < static_cast<int64_t>(bytes.size()); ++at) {
            ReceiveSamples(p().rx, &bytes[at], 1);
            SpectrumSamples(p().station_core.spectrum, &bytes[at], 1);
            if ((at + 1) % kTick != 0) continue;
            StationTick(p());
            const double seconds = static_cast<double>(at + 1) / kSampleRate;
            SCOPED_TRACE(seconds);
            const std::vector<std::pair<std::string, std::string>> rows =
                StatusRows(CurrentStationStatus(p()));
            const std::string& shown_offset = rows[6].second;
            const std::string& shown_clock = rows[7].second;
            if (at < end) {
              if (shown_offset != "—") {
                ++shown_offsets;
                ASSERT_NE(shown_offset.find(" ± "), std::string::npos) << shown_offset;
                ASSERT_NE(shown_offset.find(" Гц"), std::string::npos) << shown_offset;
                ASSERT_NEAR(std::stod(shown_offset), offset, 5.0) << shown_offset;
                // The marks where the window says the tones are.
                ASSERT_NEAR(MeasuredOffsetHz(p()), std::stod(shown_offset), 0.05);
              } else {
                ASSERT_EQ(MeasuredOffsetHz(p()), 0.0);
                ASSERT_LT(seconds, 8.0) << "at 10 dB the offset is shown after a few seconds";
              }
              if (shown_clock != "—") {
                ++shown_clocks;
                ASSERT_NE(shown_clock.find(" ± "), std::string::npos) << shown_clock;
                ASSERT_NEAR(std::stod(shown_clock), c.clock_ppm, 100.0) << shown_clock;
              } else {
                ASSERT_LT(seconds, 10.0) << "at 10 dB the clock is shown after a few seconds";
              }
            } else if (at >= end + 2 * kSampleRate) {
              // Two sync lines missed: the lock is gone, and with it the tuning.
              ASSERT_FALSE(p().rx.enhanced()->sync.locked);
              ASSERT_EQ(shown_offset, "—");
              ASSERT_EQ(shown_clock, "—");
              ASSERT_EQ(MeasuredOffsetHz(p()), 0.0);
            }
          }
          EXPECT_GT(shown_offsets, 150);
          EXPECT_GT(shown_clocks, 150);
          EXPECT_NEAR(p().rx.enhanced()->sync.afc.afc_hz, offset, 10.0) << "the AFC holds in the silence";
        }
      }
    }
  }
}

// Automatic saving on, every 5 s, over 150 s of audio with no picture in
// it: noise at three levels and a voice, through each receiver: no
// reception, nothing saved. The gray test pattern at 10 dB between noise
// of the same level: saved, unless the squelch is set above it.
TEST_F(StationSteps, NoiseAndVoiceSaveNothingAPictureAt10DbIsSaved) {
  const std::vector<uint8_t> pattern = testing::TestPatternSound(30);
  testing::ChannelConditions at_10_db;
  at_10_db.snr_db = 10.0;
  std::vector<uint8_t> received = testing::SimulateChannel(pattern, at_10_db);
  // The channel's noise before and after: its power is the signal's over
  // the ratio in 2.5 kHz, spread over the whole band.
  double power = 0.0;
  for (uint8_t b : pattern) power += (b - 128.0) * (b - 128.0);
  power /= static_cast<double>(pattern.size());
  const double noise_dbfs = 10.0 * std::log10(power / 10.0 * (kSampleRate / 2.0) / 2500.0 / (128.0 * 128.0));
  std::vector<uint8_t> before = testing::WhiteNoise(10, noise_dbfs, 11);
  const std::vector<uint8_t> after = testing::WhiteNoise(10, noise_dbfs, 12);
  before.insert(before.end(), received.begin(), received.end());
  before.insert(before.end(), after.begin(), after.end());
  const std::vector<uint8_t> picture_at_10_db = before;

  struct Case {
    const char* what;
    std::vector<uint8_t> audio;
    int32_t squelch_db;
    bool saved;
  };
  const Case cases[] = {
      {"noise at -30 dBFS", testing::WhiteNoise(150, -30, 1), kSquelchDefaultDb, false},
      {"noise at -16 dBFS", testing::WhiteNoise(150, -16, 2), kSquelchDefaultDb, false},
      {"noise at -6 dBFS", testing::WhiteNoise(150, -6, 3), kSquelchDefaultDb, false},
      {"a voice at -16 dBFS", testing::SpeechLikeNoise(150, -16, 4), kSquelchDefaultDb, false},
      {"the squelch at 0 dB, a voice", testing::SpeechLikeNoise(150, -16, 5), 0, false},
      {"the test pattern at 10 dB", picture_at_10_db, kSquelchDefaultDb, true},
      {"the squelch at 12 dB, the test pattern at 10 dB", picture_at_10_db, 12, false},
  };
  for (const ReceiverKind kind : {ReceiverKind::exact, ReceiverKind::enhanced}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(ReceiverKindName(kind)) + ", " + c.what);
      p().rx = MakeReceiver(kind);
      p().station_core.log = {};
      p().station_core.log.squelch_db = c.squelch_db;
      p().station_core.spectrum = Spectrum();
      Hook(p());
      SetAutosave(p(), true);
      p().station_core.autosave_seconds = 5;
      folder.files.clear();
      Receive(c.audio);
      StationReceiverStopped(p());
      EXPECT_GT(p().station_core.log.frames, c.audio.size() / kFrameSamples / 2) << "the receiver ran";
      if (c.saved) {
        // 21.5 s of signal: a picture every 5 s from the third frame on.
        EXPECT_GE(folder.files.size(), 3u);
      } else {
        EXPECT_EQ(folder.files.size(), 0u);
      }
    }
  }
}

}  // namespace
}  // namespace morvane
