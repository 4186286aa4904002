// The gallery of every station, fed messages as the broker hands them on.
#include "gallery/gallery_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "web/picture_list.h"
#include "web/web_client.h"

namespace morvane::gallery {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A gray PNG as a station publishes it, its level making it its own.
Bytes Png(int width, int height, uint8_t level, const std::string& comment = "") {
  // The PNG is written to a file and read back, so the tests feed the bytes a real file would
  // hold. It carries no "Creation Time" text, so it claims no second of its own and the tests can
  // pair it with metas of different times.
  testing::TempDir dir;
  const fs::path file = dir.path / "p.png";
  std::vector<std::pair<std::string, std::string>> texts = {{"Receiver", "Enhanced"}};
  // The size tests pad the file through this text: a comment of about kMaxMessage characters
  // brings the PNG near or over the limit while its 160x120 picture stays good.
  if (!comment.empty()) texts.push_back({"Comment", comment});
  testing::WritePng(file, width, height, level, texts);
  std::ifstream in(file, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), {});
}

std::string Meta(const std::string& call, const std::string& name = "2026-12-23/100007Z.png",
                 const std::string& utc = "2026-12-23T10:00:07Z") {
  // The arguments go into the JSON unescaped, so a quote or backslash in one would break the text.
  // The default name and utc give the same second, 10:00:07; a test that changes one alone makes
  // them differ.
  return "{\"name\":\"" + name + "\",\"utc\":\"" + utc +
         "\",\"receiver\":\"Enhanced\",\"frames\":3,\"snr_db\":21.5,\"offset_hz\":-1.2,"
         "\"clock_ppm\":null,\"callsign\":\"" + call + "\"}";
}

// Every file under `folder`, hidden ones too, as paths inside it.
std::vector<std::string> FilesUnder(const fs::path& folder) {
  std::vector<std::string> files;
  // Folders are left out, so an empty day folder does not show here. The iterator's order is
  // unspecified, hence the sort before the lists are compared.
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (!e.is_directory()) files.push_back(fs::relative(e.path(), folder).string());
  std::sort(files.begin(), files.end());
  return files;
}

// A store on its own folder with its hooks recorded. The hooks capture this, so a Fed must stay
// where it was made, and dir stands before store because the store is built from its path.
struct Fed {
  testing::TempDir dir;
  GalleryStore store{dir.path};
  std::vector<std::string> dropped, errors;
  std::vector<web::PictureRecord> stored;
  std::vector<web::StationRow> told;  // the rows as the last stations_changed left them
  Fed() {
    // Stations() is called from inside the hook, so the store has to allow that call while it is
    // still handling a message, with the row already up to date.
    store.hooks.stations_changed = [this] { told = store.Stations(); };
    store.hooks.dropped = [this](const std::string& l) { dropped.push_back(l); };
    store.hooks.error = [this](const std::string& l) { errors.push_back(l); };
    store.hooks.stored = [this](const web::PictureRecord& r) { stored.push_back(r); };
  }
  void Take(const std::string& topic, const Bytes& b) { store.Take(topic, b); }
  void Take(const std::string& topic, const std::string& t) { store.Take(topic, Text(t)); }
};

TEST(GalleryStore, KeepsAPictureWithItsMetaInEitherOrder) {
  // Each order gets a new Fed, so the second round cannot pass on files the first one left.
  for (const bool meta_first : {false, true}) {
    SCOPED_TRACE(meta_first ? "meta first" : "picture first");
    Fed f;
    const Bytes png = Png(160, 120, 77);
    if (meta_first) f.Take("morvane/R1ABC/picture/meta", Meta("R1ABC"));
    f.Take("morvane/R1ABC/picture", png);
    if (!meta_first) f.Take("morvane/R1ABC/picture/meta", Meta("R1ABC"));
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(f.dropped.empty()) << f.dropped.front();
    // The list is compared whole, so a leftover temporary file would fail the test as well as a
    // missing one.
    ASSERT_EQ(FilesUnder(f.dir.path),
              (std::vector<std::string>{"R1ABC/2026-12-23/100007Z.json", "R1ABC/2026-12-23/100007Z.png"}));
    std::ifstream in(f.dir.path / "R1ABC/2026-12-23/100007Z.png", std::ios::binary);
    EXPECT_EQ(Bytes((std::istreambuf_iterator<char>(in)), {}), png);
    std::ifstream meta(f.dir.path / "R1ABC/2026-12-23/100007Z.json");
    const std::string json((std::istreambuf_iterator<char>(meta)), {});
    EXPECT_NE(json.find("\"snr_db\":21.5"), std::string::npos) << json;
    ASSERT_EQ(f.stored.size(), 1u);
    EXPECT_EQ(f.stored[0].name, "R1ABC/2026-12-23/100007Z.png");
    EXPECT_EQ(f.stored[0].station, "R1ABC");
    EXPECT_EQ(f.stored[0].receiver, "Enhanced");
    // Both halves must be counted off once the pair is kept; otherwise the bound on waiting bytes
    // would fill up with pictures already stored.
    EXPECT_EQ(f.store.WaitingBytes(), 0u);
    const auto rows = f.store.Stations();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].callsign, "R1ABC");
    EXPECT_EQ(rows[0].last_picture, "R1ABC/2026-12-23/100007Z.png");
    // The value comes from the clock, so just its length is checked: a date of 10, the T, a time
    // of 8 and the Z make 20.
    EXPECT_EQ(rows[0].last_heard_utc.size(), 20u);
    // The page's row is told of the picture when it is kept, not at the next message.
    ASSERT_EQ(f.told.size(), 1u);
    EXPECT_EQ(f.told[0].last_picture, "R1ABC/2026-12-23/100007Z.png");
  }
}

TEST(GalleryStore, ARetainedPairSentAgainIsKeptOnceAndAnotherOfTheSameSecondTakesTheNextName) {
  Fed f;
  // The second round sends the same bytes and the same meta, as a broker does with retained
  // messages after a new subscription. It must add no files.
  for (int k = 0; k < 2; ++k) {
    f.Take("morvane/R1ABC/picture", Png(160, 120, 10));
    f.Take("morvane/R1ABC/picture/meta", Meta("R1ABC"));
  }
  // Another gray level gives other bytes under the same name, so this is a different picture and
  // must not overwrite the first.
  f.Take("morvane/R1ABC/picture", Png(160, 120, 200));
  f.Take("morvane/R1ABC/picture/meta", Meta("R1ABC"));
  // The "-2" files come first because '-' (0x2d) sorts before '.' (0x2e).
  EXPECT_EQ(FilesUnder(f.dir.path / "R1ABC/2026-12-23"),
            (std::vector<std::string>{"100007Z-2.json", "100007Z-2.png", "100007Z.json", "100007Z.png"}));
  std::ifstream meta(f.dir.path / "R1ABC/2026-12-23/100007Z-2.json");
  const std::string json((std::istreambuf_iterator<char>(meta)), {});
  // The meta was sent with the name 100007Z.png; the kept copy must carry the name the picture
  // really got.
  EXPECT_NE(json.find("\"name\":\"2026-12-23/100007Z-2.png\""), std::string::npos) << json;
  EXPECT_EQ(f.store.Stations().at(0).last_picture, "R1ABC/2026-12-23/100007Z-2.png");
}

// Messages out of their pairs' order: a picture carrying its time is kept
// only under the meta of that time, never another picture's.
TEST(GalleryStore, APictureWithItsTimePairsOnlyWithItsOwnMeta) {
  struct Case {
    const char* what;
    std::vector<std::string> order;  // "pA" the picture of 10:00:07, "mB" the meta of 10:00:08...
  };
  const std::vector<Case> cases = {
      {"two pictures, then their metas", {"pA", "pB", "mA", "mB"}},
      {"a picture, the next one's meta, its picture", {"pA", "mB", "pB"}},
      {"a meta, the next one's picture, its meta", {"mA", "pB", "mB"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fed f;
    // Unlike Png, this writes the "Creation Time" text that ties the picture to one second. Levels
    // 1 and 2 make the two files differ in their bytes.
    const auto png_at = [](const std::string& utc, uint8_t level) {
      testing::TempDir dir;
      testing::WritePng(dir.path / "p.png", 160, 120, level, {{"Creation Time", utc}});
      std::ifstream in(dir.path / "p.png", std::ios::binary);
      return Bytes((std::istreambuf_iterator<char>(in)), {});
    };
    const Bytes a = png_at("2026-12-23T10:00:07Z", 1), b = png_at("2026-12-23T10:00:08Z", 2);
    for (const std::string& m : c.order) {
      if (m == "pA") f.Take("morvane/R1ABC/picture", a);
      if (m == "pB") f.Take("morvane/R1ABC/picture", b);
      if (m == "mA") f.Take("morvane/R1ABC/picture/meta", Meta("R1ABC", "2026-12-23/100007Z.png", "2026-12-23T10:00:07Z"));
      if (m == "mB") f.Take("morvane/R1ABC/picture/meta", Meta("R1ABC", "2026-12-23/100008Z.png", "2026-12-23T10:00:08Z"));
    }
    // All three orders must end with B alone. In the first, pB arrives while pA still waits, so mA
    // finds no picture of its own time and mB then pairs with pB. In the other two, one half of A
    // is not sent at all.
    EXPECT_EQ(FilesUnder(f.dir.path),
              (std::vector<std::string>{"R1ABC/2026-12-23/100008Z.json", "R1ABC/2026-12-23/100008Z.png"}));
    std::ifstream in(f.dir.path / "R1ABC/2026-12-23/100008Z.png", std::ios::binary);
    // The names alone would not show A's picture filed under B's meta; the bytes do.
    EXPECT_EQ(Bytes((std::istreambuf_iterator<char>(in)), {}), b);
    EXPECT_FALSE(f.dropped.empty());
  }
}

TEST(GalleryStore, KeepsEachStationsLastStatusAndListsTheStationsAlreadyInTheFolder) {
  testing::TempDir dir;
  {
    // The inner block ends this store before the second one opens the same folder, so whatever the
    // second knows was read from disk.
    GalleryStore store(dir.path);
    store.Take("morvane/R1ABC/status", Text("{\"state\":\"receiving\",\"frames\":4}"));
    store.Take("morvane/UA9XYZ/status", Text("{\"state\":\"searching\"}"));
    store.Take("morvane/R1ABC/status", Text("{\"state\":\"offline\"}"));
    store.Take("morvane/UA9XYZ/picture", Png(160, 120, 1));
    // The name says 24 December while utc keeps its default of the 23rd. The path expected below
    // follows the name.
    store.Take("morvane/UA9XYZ/picture/meta", Text(Meta("UA9XYZ", "2026-12-24/235959Z.png")));
    const auto rows = store.Stations();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].callsign, "R1ABC");
    EXPECT_EQ(rows[0].state, "offline");
    EXPECT_EQ(rows[1].state, "searching");
    EXPECT_EQ(rows[1].last_picture, "UA9XYZ/2026-12-24/235959Z.png");
  }
  // Started again: the station with pictures is there, not yet heard.
  GalleryStore again(dir.path);
  const auto rows = again.Stations();
  // R1ABC sent statuses and no picture, so it left nothing in the folder and is not listed after
  // the restart.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].callsign, "UA9XYZ");
  EXPECT_EQ(rows[0].last_picture, "UA9XYZ/2026-12-24/235959Z.png");
  EXPECT_EQ(rows[0].last_heard_utc, "");
}

// Each bad message comes with the good other half of its pair, so that
// nothing but the check keeps the pair from the folder.
TEST(GalleryStore, DropsWhatDoesNotFitWithOneLineAndNothingReachesTheFolder) {
  const Bytes good_png = Png(160, 120, 90);
  Bytes cut = good_png;
  // Half the file still has the PNG signature and the header with the right size, so looking at
  // the start alone would accept it.
  cut.resize(cut.size() / 2);
  // The comment alone has kMaxMessage characters and the rest of the PNG takes it over. Its size
  // in pixels is right, so the byte limit has to be what refuses it.
  Bytes over = Png(160, 120, 90, std::string(kMaxMessage, 'x'));
  Bytes broken = good_png;
  {
    // A damaged picture data chunk: its checksum fails.
    const std::string text(good_png.begin(), good_png.end());
    // The data begins 4 bytes after the start of "IDAT", and its first two bytes are the zlib
    // header. Offset 6 is therefore the first byte of compressed data, and flipping it leaves the
    // chunk's checksum wrong.
    broken[text.find("IDAT") + 6] ^= 0xff;
  }
  const std::string long_call(33, 'A');
  struct Case {
    const char* what;
    std::string topic;
    Bytes payload;
    std::string why;
    bool with_meta;  // the good meta sent before (else the good picture)
  };
  // Each why is a piece of the expected line, enough to tell which check refused the message. The
  // literal "\x01" "ABC" is split because A, B and C are hex digits and would otherwise be read as
  // part of the escape.
  const std::vector<Case> cases = {
      {"text as a picture", "morvane/R1ABC/picture", Text("not a picture"), "not a PNG of 160x120", true},
      {"a PNG of another size", "morvane/R1ABC/picture", Png(80, 60, 9), "not a PNG of 160x120", true},
      {"a PNG cut short", "morvane/R1ABC/picture", cut, "not a PNG of 160x120", true},
      {"a damaged PNG", "morvane/R1ABC/picture", broken, "not a PNG of 160x120", true},
      {"a picture over 1 MB", "morvane/R1ABC/picture", over, "over 1 MB", true},
      {"a meta over 1 MB", "morvane/R1ABC/picture/meta", Bytes(kMaxMessage + 1, ' '), "over 1 MB", false},
      {"meta that is not JSON", "morvane/R1ABC/picture/meta", Text("{\"name\":"), "not JSON", false},
      {"meta that is a list", "morvane/R1ABC/picture/meta", Text("[1,2]"), "not a JSON object", false},
      {"meta without a name", "morvane/R1ABC/picture/meta",
       Text("{\"utc\":\"2026-12-23T10:00:07Z\",\"receiver\":\"Enhanced\",\"frames\":3,\"snr_db\":null,"
            "\"offset_hz\":null,\"clock_ppm\":null,\"callsign\":\"R1ABC\"}"),
       "\"name\" is not a text", false},
      {"frames as text", "morvane/R1ABC/picture/meta",
       Text("{\"name\":\"2026-12-23/100007Z.png\",\"utc\":\"2026-12-23T10:00:07Z\",\"receiver\":\"E\","
            "\"frames\":\"3\",\"snr_db\":null,\"offset_hz\":null,\"clock_ppm\":null,\"callsign\":\"R1ABC\"}"),
       "\"frames\" is not a count", false},
      {"an SNR as text", "morvane/R1ABC/picture/meta",
       Text("{\"name\":\"2026-12-23/100007Z.png\",\"utc\":\"2026-12-23T10:00:07Z\",\"receiver\":\"E\","
            "\"frames\":1,\"snr_db\":\"21\",\"offset_hz\":null,\"clock_ppm\":null,\"callsign\":\"R1ABC\"}"),
       "\"snr_db\" is not a number", false},
      {"another station's call sign", "morvane/R1ABC/picture/meta", Text(Meta("UA9XYZ")),
       "not the topic's", false},
      {"a time that is not UTC", "morvane/R1ABC/picture/meta",
       Text(Meta("R1ABC", "2026-12-23/100007Z.png", "yesterday")), "not a UTC time", false},
      {"a name out of the folder", "morvane/R1ABC/picture/meta",
       Text(Meta("R1ABC", "../../etc/100007Z.png")), "name is not", false},
      {"a name of another kind", "morvane/R1ABC/picture/meta",
       Text(Meta("R1ABC", "2026-12-23/100007Z.png.sh")), "name is not", false},
      {"the call sign ..", "morvane/../picture", good_png, "does not fit a folder name", true},
      {"the call sign .", "morvane/./picture", good_png, "does not fit a folder name", true},
      {"a hidden call sign", "morvane/.R1ABC/picture", good_png, "does not fit a folder name", true},
      {"a call sign with a space", "morvane/R1 ABC/picture", good_png, "does not fit a folder name", true},
      {"a call sign with a control", "morvane/R1\x01" "ABC/picture", good_png, "does not fit a folder name",
       true},
      {"a call sign too long", "morvane/" + long_call + "/picture", good_png, "does not fit a folder name",
       true},
      {"an empty call sign", "morvane//picture", good_png, "does not fit a folder name", true},
      {"a topic of no station", "morvane/R1ABC/picture/other", good_png, "not a topic of the stations",
       true},
      {"a status that is not JSON", "morvane/R1ABC/status", Text("receiving"), "status is not JSON", false},
      {"a status without a state", "morvane/R1ABC/status", Text("{\"frames\":3}"), "status is not JSON",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fed f;
    // The other half from the station the topic names, when it is one.
    const size_t slash = c.topic.find('/', 8);
    // "morvane/" is 8 characters, so the call sign starts at index 8 and runs to the next slash.
    // For "morvane/../picture" that slash is at 10 and the call is ".."; for "morvane//picture" it
    // is at 8 and the call is empty.
    const std::string call = c.topic.substr(8, slash - 8);
    const bool status = c.topic.ends_with("/status");
    if (!status) {
      if (c.with_meta)
        f.Take("morvane/" + call + "/picture/meta", Meta(call));
      else
        f.Take("morvane/" + call + "/picture", good_png);
    }
    // With a bad call sign the other half may be dropped as well, so the check is for one more
    // line than before, not for one in all.
    const size_t before = f.dropped.size();
    f.Take(c.topic, c.payload);
    ASSERT_EQ(f.dropped.size(), before + 1);
    const std::string& line = f.dropped.back();
    EXPECT_NE(line.find(c.why), std::string::npos) << line;
    EXPECT_EQ(line.find('\x01'), std::string::npos) << "the line is printable";
    EXPECT_EQ(line.find('\n'), std::string::npos);
    // The comparison goes through std::string because two const char* would be compared as
    // pointers. This case is left out because its line must not repeat the raw control character
    // of the topic.
    if (c.what != std::string("a call sign with a control")) {
      EXPECT_EQ(line.rfind(c.topic + ": dropped: ", 0), 0u) << line;
    }
    EXPECT_TRUE(FilesUnder(f.dir.path).empty()) << FilesUnder(f.dir.path).front();
    EXPECT_TRUE(f.stored.empty());
    if (status) {
      // The station may have a row or none; what matters is that a bad status sets no state.
      for (const auto& r : f.store.Stations()) EXPECT_EQ(r.state, "");
    }
  }
}

TEST(GalleryStore, AFolderThatCannotTakeThePictureIsSaidAndLeavesNoHalfFile) {
  Fed f;
  // Where the station's day folder would be, a file: the picture cannot go.
  fs::create_directories(f.dir.path / "R1ABC");
  // A plain file of that name stops the folder from being created whoever runs the test, whereas
  // permission bits would not stop root.
  std::ofstream(f.dir.path / "R1ABC/2026-12-23") << "in the way";
  f.Take("morvane/R1ABC/picture", Png(160, 120, 5));
  f.Take("morvane/R1ABC/picture/meta", Meta("R1ABC"));
  ASSERT_EQ(f.errors.size(), 1u);
  EXPECT_NE(f.errors[0].find("R1ABC/2026-12-23"), std::string::npos) << f.errors[0];
  // The file in the way must be all there is: no picture, no meta and no partly written file
  // beside it.
  EXPECT_EQ(FilesUnder(f.dir.path), (std::vector<std::string>{"R1ABC/2026-12-23"}));
  EXPECT_TRUE(f.stored.empty());
}

TEST(GalleryStore, WhatWaitsForItsOtherHalfIsBounded) {
  // Large pictures (their texts near 1 MB), or large metas, from many
  // stations, the other half never coming.
  const Bytes big_png = Png(160, 120, 3, std::string(kMaxMessage - 20000, 'y'));
  const auto big_meta = [](const std::string& call) {
    std::string m = Meta(call);
    // The 10 characters replaced are the 8 of Enhanced and its two quotes, so the JSON stays
    // valid. The 1000 bytes kept free are for the other fields.
    m.replace(m.find("\"Enhanced\""), 10, "\"" + std::string(kMaxMessage - 1000, 'E') + "\"");
    return Text(m);
  };
  for (const bool pictures : {true, false}) {
    SCOPED_TRACE(pictures ? "pictures" : "metas");
    Fed f;
    // Each message is at least kMaxMessage - 20000 bytes, so the quotient is the most that can
    // wait together and the 8 beyond it must push out at least 8. With a bound of 64 and messages
    // of 10, 6 fit, 14 are sent and 8 go.
    const size_t count = kWaitingBytes / (kMaxMessage - 20000) + 8;
    for (size_t k = 0; k < count; ++k) {
      // Each message has its own station, so the total over all stations is what is tested, not
      // one message replacing another.
      const std::string call = "S" + std::to_string(k);
      if (pictures)
        f.Take("morvane/" + call + "/picture", big_png);
      else
        f.Take("morvane/" + call + "/picture/meta", big_meta(call));
    }
    EXPECT_LE(f.store.WaitingBytes(), kWaitingBytes);
    EXPECT_GE(f.dropped.size(), 8u);
    // S0 was sent first and must be the first to go: the oldest makes room for the newest. A
    // result of 0 from rfind at position 0 means the line starts with this text.
    EXPECT_EQ(f.dropped.front().rfind(pictures ? "morvane/S0/picture: dropped: its meta did not come"
                                               : "morvane/S0/picture/meta: dropped: its picture did not come",
                                      0),
              0u)
        << f.dropped.front();
    // The newest still pairs, and what it leaves waiting is counted off.
    const std::string last = "S" + std::to_string(count - 1);
    if (pictures)
      f.Take("morvane/" + last + "/picture/meta", Meta(last));
    else
      f.Take("morvane/" + last + "/picture", Png(160, 120, 4));
    EXPECT_TRUE(fs::exists(f.dir.path / last / "2026-12-23/100007Z.png"));
    // The total was within kWaitingBytes before the pair was completed, and the large half that
    // left it was at least kMaxMessage - 20000 bytes, so the total must now be lower by that much.
    EXPECT_LE(f.store.WaitingBytes(), kWaitingBytes - (kMaxMessage - 20000));
  }
}

}  // namespace
}  // namespace morvane::gallery
