#pragma once
// The gallery of every station: what the stations publish under
// morvane/CALL/ (picture, picture/meta, status) kept in the pictures
// folder as CALL/YYYY-MM-DD/HHMMSSZ.png with its meta beside it
// (HHMMSSZ.json), and each station's last status and when it was last heard.
//
// A picture and its meta come as two messages, in either order: each
// station has one place for a picture waiting for its meta and one for a
// meta waiting for its picture; the second to come completes the pair
// and both are written, under the meta's name. A picture carrying its
// time (the station's "Creation Time") pairs only with the meta of that
// time: of two that are not a pair the older is dropped. A newer one of the same
// kind takes the place of one still waiting (the older is dropped, said).
// What waits is bounded in all (kWaitingBytes): past it the oldest
// waiting is dropped. A pair already kept (a retained picture sent
// again to a gallery that restarts) is not kept twice.
//
// What does not fit is dropped with one line naming the topic and why, and
// nothing of it reaches the folder. Take() is called from one thread at a
// time (the broker's); Stations() from any.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "web/station_feed.h"

namespace morvane::gallery {

inline constexpr size_t kMaxMessage = 1024 * 1024;          // a message over it is dropped
inline constexpr size_t kWaitingBytes = 64 * 1024 * 1024;   // pictures and metas waiting for their pair
// The saved picture's size (the station's kept picture, gray).
inline constexpr int kPictureWidth = 160;
inline constexpr int kPictureHeight = 120;

// The topics the gallery subscribes to.
inline const char* const kTopics[] = {"morvane/+/picture", "morvane/+/picture/meta",
                                      "morvane/+/status"};

struct GalleryHooks {
  // One line: "morvane/CALL/picture: dropped: not a PNG of 160x120 pixels".
  std::function<void(const std::string& line)> dropped;
  // A picture the folder could not take (a full disk): the file and why.
  std::function<void(const std::string& line)> error;
  std::function<void(const web::PictureRecord& record)> stored;
  // The rows changed (a status, a picture, a station heard): Stations()
  // has them. Called for every message taken, so it only takes note.
  std::function<void()> stations_changed;
};

class GalleryStore {
 public:
  // The stations already in `folder` are listed from their folders.
  explicit GalleryStore(std::filesystem::path folder);

  GalleryHooks hooks;  // set before the first Take

  void Take(const std::string& topic, const std::vector<uint8_t>& payload,
            std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

  std::vector<web::StationRow> Stations() const;
  // For tests and the benchmark.
  size_t WaitingBytes() const;

 private:
  struct Meta {
    std::string text;  // the JSON as written beside the picture
    std::string day, second;
    long n = 1;
    std::string utc;
  };
  struct Waiting {
    bool has_picture = false;
    std::vector<uint8_t> picture;
    std::string picture_utc;  // from its texts, "" when it has none
    uint64_t picture_order = 0;
    bool has_meta = false;
    Meta meta;
    uint64_t meta_order = 0;
  };
  struct Seen {
    std::string state;
    std::string last_heard_utc;
    std::string last_picture;
    std::tuple<std::string, std::string, long> last_key;  // its day, second and number
  };

  void Drop(const std::string& topic, const std::string& why) const;
  // Whether the message was taken (else dropped, said).
  bool TakePicture(const std::string& topic, const std::string& call, std::vector<uint8_t> payload,
                   const std::string& utc);
  // Whether the picture and the meta waiting are one picture's; else the
  // older of the two is dropped, said.
  bool Pairs(const std::string& topic, const std::string& call, Waiting& w);
  bool TakeMeta(const std::string& topic, const std::string& call, const std::vector<uint8_t>& payload);
  bool TakeStatus(const std::string& topic, const std::string& call, const std::vector<uint8_t>& payload);
  void Keep(const std::string& call, Waiting& w);
  void ForgetPicture(Waiting& w);
  void ForgetMeta(Waiting& w);
  void Bound();
  void Heard(const std::string& call, std::chrono::system_clock::time_point now);
  void TellStations();

  std::filesystem::path folder_;
  std::map<std::string, Waiting> waiting_;
  size_t waiting_bytes_ = 0;
  uint64_t order_ = 0;
  mutable std::mutex mutex_;  // seen_
  std::map<std::string, Seen> seen_;
};

// Whether `payload` is a PNG of width x height pixels that reads whole;
// `utc`, when given, gets its "Creation Time" text as "YYYY-MM-DDTHH:MM:SSZ".
bool IsPngOfSize(const std::vector<uint8_t>& payload, int width, int height, std::string* utc = nullptr);

}  // namespace morvane::gallery
