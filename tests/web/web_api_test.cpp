// The page's API against the files of a pictures folder the test makes,
// the bad requests it refuses, and the event streams that fall behind.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/temp_dir.h"
#include "web/picture_list.h"
#include "web/station_web.h"
#include "web_client.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using testing::Get;
using testing::Reply;
using testing::TempDir;
using web::StationWeb;

// Time runs from 23:53:20, 86000 s into the 23rd, so the names cross midnight: k = 57 gives
// 2026-12-23/235959Z.png and k = 58 gives 2026-12-24/000006Z.png. The day is not carried past the
// month's end, so k must stay small.
std::string NameOf(int k) {  // 7 s apart over two days
  const int s = k * 7 + 86000;
  char name[40];
  std::snprintf(name, sizeof name, "2026-12-%02d/%02d%02d%02dZ.png", 23 + s / 86400, s / 3600 % 24,
                s / 60 % 60, s % 60);
  return name;
}

// Reads the bytes as they are: binary mode, and a stream buffer iterator, which skips no white
// space. A file that cannot be opened comes back as an empty string.
std::string Slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// 120 pictures, the newest of a second with "-2" and "-10" after "-9";
// things that are not pictures beside them.
struct Folder {
  // Declared ahead of pictures, whose initialiser reads dir.path.
  TempDir dir;
  fs::path pictures = dir.path / "Morvane";
  std::vector<std::string> newest_first;
  Folder() {
    // The texts vary with k so that a record can be tied to its file: k = 5 is "Enhanced" with 1 +
    // 5 % 4 = 2 frames, which the record checked later must show.
    for (int k = 0; k < 117; ++k)
      testing::WritePng(pictures / NameOf(k), 160, 120, static_cast<uint8_t>(k),
                        {{"Receiver", k % 2 ? "Enhanced" : "Standard"},
                         {"Frames averaged", std::to_string(1 + k % 4)},
                         {"Tone offset", "-3.5 Hz"}});
    // The name of k = 117 without its ".png", 2026-12-24/000659Z, is the stem for four pictures of
    // one second. With the 117 above they make 121.
    const std::string last = NameOf(117).substr(0, NameOf(117).size() - 4);
    for (const char* n : {"", "-2", "-9", "-10"})
      testing::WritePng(pictures / (last + n + ".png"), 160, 120, 7, {{"Receiver", "Standard"}});
    // Not pictures: shown nowhere, served never.
    std::ofstream(pictures / "notes.txt") << "x";
    // Has ".png" inside its name but not at the end, and lies in a day folder, so only the
    // extension rules it out. That folder exists by now because the later pictures were written
    // there.
    std::ofstream(pictures / "2026-12-24" / "readme.png.txt") << "x";
    std::ofstream(dir.path / "secret.png") << "secret";
    // The link's name is that of a valid picture, later than the others of its day. If links were
    // followed it would head the list.
    fs::create_symlink(dir.path / "secret.png", pictures / "2026-12-24" / "235959Z.png");
    fs::create_directories(pictures / "2026-12-24" / "000001Z.png");  // a folder named like one
    // The suffix counts as a number: as text "-10" would sort before "-2". The picture without a
    // suffix is the oldest of its second.
    newest_first = {last + "-10.png", last + "-9.png", last + "-2.png", last + ".png"};
    for (int k = 116; k >= 0; --k) newest_first.push_back(NameOf(k));
  }
};

std::vector<std::string> Names(const std::string& json) {
  std::vector<std::string> names;
  // The search goes on from the start of the name just taken, so the order of the result is the
  // order in the answer, which the paging checks rely on.
  for (size_t at = 0; (at = json.find("\"name\":\"", at)) != std::string::npos;) {
    at += 8;
    names.push_back(json.substr(at, json.find('"', at) - at));
  }
  return names;
}

TEST(WebApi, PicturesAreTheFolder_sNewestFirstPagedBy50) {
  Folder f;
  // Only day folders' PNGs, and no link leading out.
  const std::vector<std::string> expected = f.newest_first;
  // The listing is checked directly first, so a failure further down points to the server's paging
  // or JSON and not to the reading of the folder.
  EXPECT_EQ(web::PictureNames(f.pictures), expected);

  StationWeb station(f.pictures);
  station.Start({"127.0.0.1", 0});
  const Reply first = Get(station.Port(), "/api/pictures");
  ASSERT_EQ(first.status, 200);
  EXPECT_NE(first.head.find("application/json"), std::string::npos);
  const std::vector<std::string> page1 = Names(first.body);
  ASSERT_EQ(page1.size(), 50u);
  EXPECT_EQ(page1, std::vector<std::string>(expected.begin(), expected.begin() + 50));
  // The picture named by "before" is not repeated, so the last name of one page is the cursor for
  // the next. The 121 names come as 50, 50 and 21, the first two pages relying on the default
  // limit.
  const std::vector<std::string> page2 = Names(Get(station.Port(), "/api/pictures?before=" + page1.back()).body);
  EXPECT_EQ(page2, std::vector<std::string>(expected.begin() + 50, expected.begin() + 100));
  const std::vector<std::string> page3 =
      Names(Get(station.Port(), "/api/pictures?limit=50&before=" + page2.back()).body);
  EXPECT_EQ(page3, std::vector<std::string>(expected.begin() + 100, expected.end()));
  // Asking beyond the oldest picture gives an empty list with no error, which is how a client
  // learns that it has reached the end.
  EXPECT_EQ(Get(station.Port(), "/api/pictures?before=" + expected.back()).body, "[]");
  EXPECT_EQ(Names(Get(station.Port(), "/api/pictures?limit=3").body),
            std::vector<std::string>(expected.begin(), expected.begin() + 3));
  // A limit outside the range is refused rather than brought into it, and so is one that is not a
  // number.
  for (const char* bad : {"limit=0", "limit=x", "limit=-1", "limit=100000"})
    EXPECT_EQ(Get(station.Port(), std::string("/api/pictures?") + bad).status, 400) << bad;

  // One record, field by field, against its file.
  const std::string name = NameOf(5);
  // One picture before NameOf(6) is NameOf(5), since the names are in time order.
  const std::string one = Get(station.Port(), "/api/pictures?limit=1&before=" + NameOf(6)).body;
  // The time is cut from the name: 2026-12-23/235355Z.png gives 2026-12-23T23:53:55Z. The text
  // "-3.5 Hz" becomes a bare number, and snr_db is null because the PNG carries no such text.
  // Comparing the whole string also fixes the order of the fields.
  EXPECT_EQ(one, "[{\"name\":\"" + name + "\",\"utc\":\"" + name.substr(0, 10) + "T" +
                     name.substr(11, 2) + ":" + name.substr(13, 2) + ":" + name.substr(15, 2) +
                     "Z\",\"receiver\":\"Enhanced\",\"frames\":2,\"snr_db\":null,\"offset_hz\":-3.5,"
                     "\"bytes\":" + std::to_string(fs::file_size(f.pictures / name)) + "}]");

  // The files themselves, byte for byte, and a picture's own page.
  const Reply png = Get(station.Port(), "/pictures/" + name);
  EXPECT_EQ(png.status, 200);
  EXPECT_NE(png.head.find("image/png"), std::string::npos);
  EXPECT_EQ(png.body, Slurp(f.pictures / name));
  const Reply own = Get(station.Port(), "/picture/" + name);
  EXPECT_EQ(own.status, 200);
  // The page lies in /picture/ and a day folder, hence two steps up to the root.
  EXPECT_NE(own.body.find("../../pictures/" + name), std::string::npos);
  EXPECT_NE(own.body.find("Enhanced"), std::string::npos);
}

TEST(WebApi, StatusAndLivePictureAreWhatWasPushed) {
  TempDir dir;
  StationWeb station(dir.path);
  station.Start({"127.0.0.1", 0});
  web::StationStatus s;
  s.state = "waiting";
  // The quotes in the input's name must come back escaped, or the JSON would end the string early.
  s.input = "USB \"Audio\"";
  s.receiver = "Enhanced";
  s.frames = 12;
  s.reception_frames = 3;
  s.syncs_of_10 = 9;
  // Halfway between two values of one decimal, and exact in binary: it is printed as -20.2.
  // Figures left unset here, such as snr_db, are printed as null and not as 0.
  s.level_dbfs = -20.25;
  s.offset_hz = 12.5;
  s.offset_spread_hz = 0.4;
  s.callsign = "R1ABC";
  s.version = "0.1.0";
  s.since_utc = "2026-12-23T10:00:00Z";
  station.PushStatus(s);
  EXPECT_EQ(Get(station.Port(), "/api/status").body,
            "{\"state\":\"waiting\",\"input\":\"USB \\\"Audio\\\"\",\"receiver\":\"Enhanced\","
            "\"frames\":12,\"reception_frames\":3,\"syncs_of_10\":9,\"level_dbfs\":-20.2,"
            "\"snr_db\":null,\"offset_hz\":12.5,\"offset_spread_hz\":0.4,\"clock_ppm\":null,"
            "\"clock_spread_ppm\":null,\"callsign\":\"R1ABC\",\"version\":\"0.1.0\","
            "\"since_utc\":\"2026-12-23T10:00:00Z\"}");

  std::vector<uint8_t> line(web::kLiveWidth);
  // A ramp from 0 to 159, which fits in a byte, shows a shifted or mirrored row where an even grey
  // would not.
  for (int x = 0; x < web::kLiveWidth; ++x) line[x] = static_cast<uint8_t>(x);
  station.PushLine(7, line.data());
  station.PushLine(120, line.data());  // past the picture: nothing
  station.PushLine(-1, line.data());
  int width = 0, height = 0;
  const auto rows = testing::DecodeGray(Get(station.Port(), "/live.png").body, width, height);
  ASSERT_EQ(width, 160);
  ASSERT_EQ(height, 120);
  EXPECT_EQ(rows[7], line);
  // The row next to the pushed one and the last row stay black, so a row number out of range is
  // dropped and not moved to the nearest edge.
  EXPECT_EQ(rows[6], std::vector<uint8_t>(160, 0));
  EXPECT_EQ(rows[119], std::vector<uint8_t>(160, 0));
}

TEST(WebApi, PageInTheBrowser_sLanguage) {
  TempDir dir;
  StationWeb station(dir.path);
  station.Start({"127.0.0.1", 0});
  const struct {
    const char* accept;
    const char* shows;
  } cases[] = {{"", "Live picture"},
               {"ru-RU,ru;q=0.9,en;q=0.8", "Живой кадр"},
               {"en-GB,en;q=0.9,ru;q=0.8", "Live picture"},
               {"de,ru;q=0.5", "Живой кадр"},
               {"fr", "Live picture"}};
  // The highest-ranked language that the page has wins: "de,ru;q=0.5" gives Russian because German
  // is not offered, and "fr" falls back to English.
  for (const auto& c : cases) {
    // For the empty case no header is sent at all, which differs from sending one without a value.
    const std::string header = *c.accept ? std::string("Accept-Language: ") + c.accept + "\r\n" : "";
    const Reply page = Get(station.Port(), "/", header);
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find(c.shows), std::string::npos) << c.accept;
    // Built in: nothing from another server.
    EXPECT_EQ(page.body.find("http"), std::string::npos);
  }
}

// Every request the server refuses, and what it answers.
TEST(WebApi, BadRequestsAreRefused) {
  Folder f;
  StationWeb station(f.pictures);
  station.Start({"127.0.0.1", 0});
  const std::string good = NameOf(3);
  // Makes sure the picture can be fetched, so that the 405 answers to PUT and DELETE on the same
  // path are about the method and not the name.
  ASSERT_EQ(Get(station.Port(), "/pictures/" + good).status, 200);
  // Used both in the target and in a single header, as either one must lead to 431.
  const std::string big(9000, 'a');
  const struct {
    std::string method, target, headers;
    int status;
  } cases[] = {
      {"GET", "/pictures/../secret.png", "", 404},
      {"GET", "/pictures/2026-12-23/../../secret.png", "", 404},
      {"GET", "/pictures/%2e%2e/secret.png", "", 404},
      {"GET", "/pictures/%2E%2E%2Fsecret.png", "", 404},
      {"GET", "/pictures/2026-12-23/%2e%2e/%2e%2e/secret.png", "", 404},
      {"GET", "/pictures/" + f.dir.path.string() + "/secret.png", "", 404},
      {"GET", "/pictures//etc/passwd", "", 404},
      {"GET", "/pictures/2026-12-24/235959Z.png", "", 404},  // a link leading out
      {"GET", "/pictures/2026-12-24/000001Z.png", "", 404},  // a folder
      {"GET", "/pictures/notes.txt", "", 404},
      {"GET", "/pictures/2026-12-23/999999Z.png", "", 404},
      {"GET", "/picture/../secret.png", "", 404},
      {"GET", "/nothing", "", 404},
      {"POST", "/api/status", "Content-Length: 2\r\n", 405},
      {"PUT", "/pictures/" + good, "Content-Length: 0\r\n", 405},
      {"DELETE", "/pictures/" + good, "", 405},
      {"PATCH", "/", "", 405},
      {"OPTIONS", "/", "", 405},
      {"GET", "/?" + big, "", 431},
      {"GET", "/", "X-Big: " + big + "\r\n", 431},
      {"GET", "/", [] {
         std::string h;
         // Each line is only some 800 characters, but the twelve come to 9,686 bytes, so here it
         // is the sum of the headers that is refused.
         for (int k = 0; k < 12; ++k) h += "X-" + std::to_string(k) + ": " + std::string(800, 'b') + "\r\n";
         return h;
       }(), 431},
  };
  // The cases share one server, so each also shows that the refusals before it did not stop the
  // service.
  for (const auto& c : cases) {
    EXPECT_EQ(testing::Request(station.Port(), c.method, c.target, c.headers).status, c.status)
        << c.method << " " << c.target.substr(0, 60) << " " << c.headers.substr(0, 20);
  }
  // The answer to a refused method also has to name those that are accepted.
  EXPECT_NE(testing::Request(station.Port(), "POST", "/").head.find("Allow: GET, HEAD"), std::string::npos);
  // HEAD is read-only too: answered like GET, without the body.
  const Reply head = testing::Request(station.Port(), "HEAD", "/pictures/" + good);
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.body.empty());
  EXPECT_EQ(Slurp(f.dir.path / "secret.png"), "secret");
}

TEST(WebApi, AnIdleConnectionIsClosed) {
  TempDir dir;
  StationWeb station(dir.path);  // 10 s, as the station runs it
  station.Start({"127.0.0.1", 0});
  const auto start = std::chrono::steady_clock::now();
  // The client's own wait is 30 s, longer than the server's 10 s, so that the server is the first
  // to give up.
  testing::Connection idle(station.Port(), 30);
  ASSERT_GE(idle.fd, 0);
  EXPECT_EQ(idle.ReadAll(), "");  // the server's close, not our 30 s
  // The bound lies between the two waits: a close at about 10 s passes, while the client running
  // out at 30 s fails. The test really waits this long, and again for the half request.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25));
  // One that sent half a request, likewise.
  testing::Connection half(station.Port(), 30);
  // The empty line that ends the headers is left out, so the request is not complete. What the
  // server sends before closing is left open, as long as it is not a 200.
  half.Send("GET / HTTP/1.1\r\nHost: x\r\n");
  EXPECT_EQ(half.ReadAll().find("200 OK"), std::string::npos);
  // The server goes on.
  EXPECT_EQ(Get(station.Port(), "/api/status").status, 200);
}

TEST(WebApi, AStreamThatDoesNotReadIsDroppedAndPushesNeverWait) {
  TempDir dir;
  StationWeb station(dir.path);
  station.Start({"127.0.0.1", 0});
  testing::Connection stalled(station.Port(), 20, 4096);
  stalled.Send("GET /api/events HTTP/1.1\r\nHost: x\r\n\r\n");
  // The server takes up the stream some time after Send returns. Pushing before that would reach
  // no stream, so this waits up to 2 s for it to be counted.
  for (int k = 0; k < 200 && station.Streams() == 0; ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(station.Streams(), 1u);

  std::vector<uint8_t> line(web::kLiveWidth, 200);
  size_t longest = 0;
  // Nothing reads from the stalled connection during these pushes, so the data has to pile up. If
  // a push waited for the reader, the loop would hang here.
  for (int k = 0; k < 10000; ++k) {
    station.PushLine(k % web::kLiveHeight, line.data());
    longest = std::max(longest, station.LongestQueue());
  }
  // The station was built without limits of its own, so the default one applies. The queue is
  // measured after each push, since it may be gone by the end.
  EXPECT_LE(longest, web::WebLimits{}.stream_queue);
  EXPECT_EQ(station.StreamsDropped(), 1u);
  // A stream counted as dropped may still be open for a moment, so its end is given up to 5 s.
  for (int k = 0; k < 500 && station.Streams() != 0; ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(station.Streams(), 0u);

  // A stream that reads gets what is pushed, the status first.
  testing::Connection reader(station.Port(), 5);
  reader.Send("GET /api/events HTTP/1.1\r\nHost: x\r\n\r\n");
  // The stalled stream is known to be gone, so a count other than 0 can only be the new reader.
  // The frame and the picture are pushed after that, or they would miss it.
  for (int k = 0; k < 200 && station.Streams() == 0; ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  station.PushFrame(4);
  web::PictureRecord r;
  r.name = "2026-12-23/100000Z.png";
  station.PushPicture(r);
  std::string got;
  char buffer[4096];
  // One recv may bring part of an event or several, so the text is gathered until the picture's
  // event shows up. A closed connection or an error ends the loop too, and the checks below then
  // report what is absent.
  while (got.find("event: picture") == std::string::npos) {
    const ssize_t n = ::recv(reader.fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_NE(got.find("text/event-stream"), std::string::npos);
  const size_t status = got.find("event: status"), frame = got.find("event: frame\ndata: {\"frames\":4}");
  // Both positions are checked before they are compared, because npos is the largest value and a
  // status that was not found would only show up as a wrong order. The test pushes no status
  // itself: the server sends it when the stream opens.
  EXPECT_NE(status, std::string::npos);
  EXPECT_NE(frame, std::string::npos);
  EXPECT_LT(status, frame);
  EXPECT_NE(got.find("\"name\":\"2026-12-23/100000Z.png\""), std::string::npos);
}

TEST(WebApi, APortInUseIsAnErrorNamingIt) {
  TempDir dir;
  StationWeb first(dir.path);
  first.Start({"127.0.0.1", 0});
  StationWeb second(dir.path);
  // A try block instead of EXPECT_THROW, since the message is to be read too. FAIL returns from
  // the test without throwing, so the handler below does not swallow it.
  try {
    second.Start({"127.0.0.1", first.Port()});
    FAIL() << "started on a port in use";
  } catch (const web::WebError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("127.0.0.1:" + std::to_string(first.Port())), std::string::npos) << what;
    EXPECT_NE(what.find("in use"), std::string::npos) << what;
  }
  // The first server was started with port 0, and its address shows the port it really got.
  EXPECT_EQ(first.Url(), "http://127.0.0.1:" + std::to_string(first.Port()) + "/");
}

TEST(WebApi, AddressesAreRead) {
  const struct {
    const char* text;
    const char* host;
    int port;
  } good[] = {{"127.0.0.1:8073", "127.0.0.1", 8073}, {"0.0.0.0:80", "0.0.0.0", 80},
              {"[::1]:8073", "::1", 8073},           {"localhost:0", "localhost", 0}};
  for (const auto& c : good) {
    // The brackets of an IPv6 address only keep its colons apart from the port's: "[::1]:8073"
    // gives the host "::1". Port 0 is accepted, as the tests themselves use it.
    const web::WebAddress a = web::ParseWebAddress(c.text);
    EXPECT_EQ(a.host, c.host);
    EXPECT_EQ(a.port, c.port);
  }
  // Host, colon and a decimal port must all be there, and 65536 is one past the highest port.
  // "[::1]8073" fails for want of the colon after the bracket.
  for (const char* bad : {"8073", ":8073", "127.0.0.1:", "127.0.0.1:x", "127.0.0.1:65536", "[::1]8073",
                          "127.0.0.1:123456"})
    EXPECT_THROW(web::ParseWebAddress(bad), web::WebError) << bad;
}

}  // namespace
}  // namespace morvane
