// The gallery of every station's page and API over a folder of stations,
// and one station's page beside it, answering as it always has.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "web/station_web.h"
#include "web_client.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using testing::Get;

// The names in a JSON list of pictures, in order.
std::vector<std::string> Names(const std::string& json) {
  // Collects each value found after a "name" key by plain text search, with no JSON parser. A
  // quote escaped inside a name would cut it short, which does not arise with the station and time
  // names used here.
  std::vector<std::string> names;
  // The assignment in the condition moves on to the next key, and npos ends the loop. The 8 added
  // below is the length of "name":" with its quotes and colon, so the search resumes inside the
  // value and cannot find the same key twice.
  for (size_t at = 0; (at = json.find("\"name\":\"", at)) != std::string::npos;) {
    at += 8;
    names.push_back(json.substr(at, json.find('"', at) - at));
  }
  return names;
}

// Two stations' pictures on disk, with things beside them that the gallery must pass over. dir has
// to stay declared before pictures, because members are initialised in that order and pictures is
// built from dir.path.
struct GalleryFolder {
  testing::TempDir dir;
  fs::path pictures = dir.path / "Morvane";
  GalleryFolder() {
    // Each PNG says "Enhanced" in its own text, so a record that reads "Standard" can only have
    // taken it from the JSON file written below.
    const auto png = [this](const std::string& name) {
      testing::WritePng(pictures / name, 160, 120, 40, {{"Receiver", "Enhanced"}});
    };
    png("R1ABC/2026-12-23/100000Z.png");
    // This second, 10:00:10, occurs at both stations, and twice at UA9XYZ, so the order within one
    // second is put to the test as well.
    png("R1ABC/2026-12-23/100010Z.png");
    png("UA9XYZ/2026-12-23/100005Z.png");
    png("UA9XYZ/2026-12-23/100010Z.png");
    png("UA9XYZ/2026-12-23/100010Z-2.png");
    // Not stations: a hidden folder, the station's own day folders, a file.
    png(".incoming/2026-12-23/100020Z.png");
    png("2026-12-23/100030Z.png");
    std::ofstream(pictures / "notes.txt") << "x";
    // The meta shares its picture's name but for the extension. It is written after the pictures
    // because an ofstream makes no folders, and the temporary closes the file at the end of the
    // statement, before a server reads it.
    std::ofstream(pictures / "UA9XYZ/2026-12-23/100005Z.json")
        << "{\"name\":\"2026-12-23/100005Z.png\",\"utc\":\"2026-12-23T10:00:05Z\",\"receiver\":\"Standard\","
           "\"frames\":4,\"snr_db\":12.25,\"offset_hz\":3.5,\"clock_ppm\":null,\"callsign\":\"UA9XYZ\"}\n";
  }
};

TEST(GalleryWeb, ListsThePicturesOfAllStationsOrOneNewestFirstAndPagesThrough) {
  GalleryFolder f;
  web::StationWeb page(f.pictures, {}, web::WebKind::gallery);
  // Port 0 lets the system choose a free port, so tests running side by side do not collide.
  // Port() then tells which one it was.
  page.Start({"127.0.0.1", 0});
  const std::vector<std::string> all = {
      "UA9XYZ/2026-12-23/100010Z-2.png", "R1ABC/2026-12-23/100010Z.png", "UA9XYZ/2026-12-23/100010Z.png",
      "UA9XYZ/2026-12-23/100005Z.png",   "R1ABC/2026-12-23/100000Z.png"};
  // The same second of two stations: the "-2" first, then by call sign.
  EXPECT_EQ(Names(Get(page.Port(), "/api/pictures").body),
            (std::vector<std::string>{all[0], "R1ABC/2026-12-23/100010Z.png", "UA9XYZ/2026-12-23/100010Z.png",
                                      all[3], all[4]}));
  // The page break falls between two pictures of the same second, all[1] and all[2]. The next
  // request must therefore go on from the full name: going by time alone would skip all[2] or
  // repeat all[1].
  EXPECT_EQ(Names(Get(page.Port(), "/api/pictures?limit=2").body), (std::vector<std::string>{all[0], all[1]}));
  EXPECT_EQ(Names(Get(page.Port(), "/api/pictures?limit=2&before=" + all[1]).body),
            (std::vector<std::string>{all[2], all[3]}));
  EXPECT_EQ(Names(Get(page.Port(), "/api/pictures?station=R1ABC").body),
            (std::vector<std::string>{all[1], all[4]}));
  // The name given to "before" keeps its station folder even when the list is narrowed to that
  // station, and the picture named is itself left out.
  EXPECT_EQ(Names(Get(page.Port(), "/api/pictures?station=R1ABC&before=" + all[1]).body),
            (std::vector<std::string>{all[4]}));
  // A well-formed call sign without a folder is an empty list, not an error. The names below are
  // refused with 400 for their form, "a%2Fb" being a slash and "x%20y" a space once decoded.
  EXPECT_EQ(Get(page.Port(), "/api/pictures?station=N0NE").body, "[]");
  for (const char* bad : {"..", ".hidden", "a%2Fb", "", "x%20y"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Get(page.Port(), std::string("/api/pictures?station=") + bad).status, 400);
  }
  // Each record names its station, its figures from the meta beside it.
  const std::string one = Get(page.Port(), "/api/pictures?station=UA9XYZ&before=" + all[2]).body;
  // UA9XYZ has three pictures, and asking for those before all[2] leaves just 100005Z, the one
  // with a meta file.
  EXPECT_NE(one.find("\"station\":\"UA9XYZ\""), std::string::npos) << one;
  EXPECT_NE(one.find("\"receiver\":\"Standard\""), std::string::npos) << one;
  // The search text stops after one decimal, so it matches 12.2 as well as the 12.25 in the meta.
  EXPECT_NE(one.find("\"snr_db\":12.2"), std::string::npos) << one;
  EXPECT_NE(one.find("\"frames\":4"), std::string::npos) << one;
}

TEST(GalleryWeb, ServesTheStationsRowsAndOnlyPicturesInsideTheirFolders) {
  GalleryFolder f;
  testing::TempDir outside;
  testing::WritePng(outside.path / "2026-12-23/100000Z.png", 160, 120, 1, {});
  // The link has a name that would do for a station, and a properly named PNG lies behind it, so
  // only its being a link can keep it out. The next line does the same with a single file inside a
  // real station's folder.
  fs::create_directory_symlink(outside.path, f.pictures / "LINKED");
  fs::create_symlink(outside.path / "2026-12-23/100000Z.png", f.pictures / "R1ABC/2026-12-23/100001Z.png");
  web::StationWeb page(f.pictures, {}, web::WebKind::gallery);
  page.Start({"127.0.0.1", 0});
  // The stations' rows come from PushStations and not from the disk: the folder already holds two
  // stations, yet the list starts empty.
  EXPECT_EQ(Get(page.Port(), "/api/stations").body, "[]");
  page.PushStations({{"R1ABC", "receiving", "2026-12-23T10:00:11Z", "R1ABC/2026-12-23/100010Z.png"},
                     {"UA9XYZ", "offline", "", ""}});
  EXPECT_EQ(Get(page.Port(), "/api/stations").body,
            "[{\"callsign\":\"R1ABC\",\"state\":\"receiving\",\"last_heard_utc\":\"2026-12-23T10:00:11Z\","
            "\"last_picture\":\"R1ABC/2026-12-23/100010Z.png\"},{\"callsign\":\"UA9XYZ\",\"state\":\"offline\","
            "\"last_heard_utc\":\"\",\"last_picture\":\"\"}]");

  const testing::Reply png = Get(page.Port(), "/pictures/R1ABC/2026-12-23/100010Z.png");
  EXPECT_EQ(png.status, 200);
  int w = 0, h = 0;
  EXPECT_EQ(testing::DecodeGray(png.body, w, h).size(), 120u);
  // Several of these paths lead to files that exist. The one through R1ABC/../UA9XYZ even ends at
  // a picture served under its direct path, and is still refused for the "..".
  for (const char* bad : {"/pictures/2026-12-23/100030Z.png", "/pictures/.incoming/2026-12-23/100020Z.png",
                          "/pictures/LINKED/2026-12-23/100000Z.png", "/pictures/R1ABC/2026-12-23/100001Z.png",
                          "/pictures/R1ABC/../UA9XYZ/2026-12-23/100005Z.png", "/pictures/R1ABC/2026-12-23/../../notes.txt",
                          "/pictures/R1ABC/2026-12-23/100005Z.json", "/picture/LINKED/2026-12-23/100000Z.png"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Get(page.Port(), bad).status, 404);
  }
  EXPECT_EQ(Names(Get(page.Port(), "/api/pictures?station=LINKED").body).size(), 0u);
  // A picture's own page is a folder deeper: its links go back up as far.
  const std::string own = Get(page.Port(), "/picture/UA9XYZ/2026-12-23/100005Z.png").body;
  // The page lies in /picture/UA9XYZ/2026-12-23/, so three steps up reach the root. One station's
  // page has no station folder and needs two, as the last test checks.
  EXPECT_NE(own.find("href=\"../../../\""), std::string::npos) << own;
  EXPECT_NE(own.find("src=\"../../../pictures/UA9XYZ/2026-12-23/100005Z.png\""), std::string::npos);

  // The page in both languages, with the stations' table and the filter.
  const std::string en = Get(page.Port(), "/").body;
  EXPECT_NE(en.find("<title>Morvane gallery</title>"), std::string::npos);
  EXPECT_NE(en.find("id=\"stations\""), std::string::npos);
  EXPECT_NE(en.find(">All stations<"), std::string::npos);
  const std::string ru = Get(page.Port(), "/", "Accept-Language: ru-RU,ru;q=0.9\r\n").body;
  EXPECT_NE(ru.find("<title>Галерея Morvane</title>"), std::string::npos);
  EXPECT_NE(ru.find(">Станции<"), std::string::npos);
  EXPECT_NE(ru.find(">Все станции<"), std::string::npos);
}

TEST(GalleryWeb, OneStationsPageAnswersAsItAlwaysHas) {
  GalleryFolder f;
  // Without a kind given, the same folder is read as one station's: day folders directly below it
  // count, and R1ABC and UA9XYZ are passed over.
  web::StationWeb page(f.pictures);
  page.Start({"127.0.0.1", 0});
  EXPECT_EQ(Get(page.Port(), "/api/stations").status, 404);
  const std::string plain = Get(page.Port(), "/api/pictures").body;
  EXPECT_EQ(Names(plain), (std::vector<std::string>{"2026-12-23/100030Z.png"}));
  EXPECT_EQ(plain.find("\"station\""), std::string::npos) << plain;
  // The station parameter has no effect here, so the answer must equal the plain list to the byte.
  EXPECT_EQ(Get(page.Port(), "/api/pictures?station=R1ABC").body, plain);
  EXPECT_EQ(Get(page.Port(), "/pictures/R1ABC/2026-12-23/100010Z.png").status, 404);
  const std::string own = Get(page.Port(), "/picture/2026-12-23/100030Z.png").body;
  EXPECT_NE(own.find("href=\"../../\""), std::string::npos) << own;
  const std::string index = Get(page.Port(), "/").body;
  EXPECT_NE(index.find("<title>Morvane station</title>"), std::string::npos);
  EXPECT_EQ(index.find("id=\"stations\""), std::string::npos);
}

}  // namespace
}  // namespace morvane
