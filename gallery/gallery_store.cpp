/*
 * Collects the messages of stations into a folder of pictures, each a PNG with its JSON beside it.
 * Take checks the topic and size and passes the payload on by kind. A picture and its meta come as
 * separate messages in either order, so each waits in waiting_ until Pairs accepts the two
 * together and Keep writes them. Bound limits the memory that waiting halves hold. The mutex
 * covers seen_, which Stations reads; waiting_ and its counters are used without it, so calls to
 * Take must not overlap.
 */
#include "gallery/gallery_store.h"

#include <png.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <tuple>

#include "platform/files/atomic_file.h"
#include "platform/files/file_error.h"
#include "web/picture_list.h"

namespace morvane::gallery {

namespace fs = std::filesystem;

namespace {

// PNG bytes read from memory.
struct PngSource {
  // Borrowed from the caller for the length of the read. at stays within the size, which keeps the
  // subtraction in the read callback from wrapping.
  const std::vector<uint8_t>* bytes;
  size_t at = 0;
};

// libpng's complaints end the read without a word on stderr.
void PngFailed(png_structp png, png_const_charp) { std::longjmp(png_jmpbuf(png), 1); }
// A warning does not end the read; a picture that merely draws warnings is still accepted.
void PngWarned(png_structp, png_const_charp) {}

bool Digits(const std::string& s, size_t from, size_t n) {
  if (from + n > s.size()) return false;
  for (size_t k = from; k < from + n; ++k)
    if (s[k] < '0' || s[k] > '9') return false;
  return true;
}

// "2026-12-23T10:00:07Z"
bool IsUtcText(const std::string& u) {
  return u.size() == 20 && Digits(u, 0, 4) && u[4] == '-' && Digits(u, 5, 2) && u[7] == '-' &&
         Digits(u, 8, 2) && u[10] == 'T' && Digits(u, 11, 2) && u[13] == ':' && Digits(u, 14, 2) &&
         u[16] == ':' && Digits(u, 17, 2) && u[19] == 'Z';
}

// "YYYY-MM-DD/HHMMSSZ.png" or "YYYY-MM-DD/HHMMSSZ-N.png" (N from 2).
bool SplitName(const std::string& name, std::string& day, std::string& second, long& n) {
  // The shortest name, "2026-12-23/100007Z.png", has 10 + 1 + 7 + 4 = 22 characters. Whatever
  // stands between the Z and ".png" is the number part, so "2026-12-23/100007Z-3.png" leaves "-3".
  // On a false return the out parameters may already be partly filled.
  if (name.size() < 22 || !Digits(name, 0, 4) || name[4] != '-' || !Digits(name, 5, 2) ||
      name[7] != '-' || !Digits(name, 8, 2) || name[10] != '/' || !Digits(name, 11, 6) ||
      name[17] != 'Z' || name.compare(name.size() - 4, 4, ".png") != 0)
    return false;
  day = name.substr(0, 10);
  second = name.substr(11, 7);
  const std::string rest = name.substr(18, name.size() - 22);
  if (rest.empty()) {
    n = 1;
    return true;
  }
  // A dash and at most five digits, so stol cannot overflow. A leading zero and "-1" are refused,
  // which leaves one spelling for each number: 1 is the name without a suffix.
  if (rest.size() < 2 || rest.size() > 6 || rest[0] != '-' || !Digits(rest, 1, rest.size() - 1) ||
      rest[1] == '0')
    return false;
  n = std::stol(rest.substr(1));
  return n >= 2;
}

// The reverse of SplitName for the part after the day: 1 gives "100007Z.png" and 2 gives
// "100007Z-2.png".
std::string FileName(const std::string& second, long n, const char* extension) {
  return second + (n == 1 ? "" : "-" + std::to_string(n)) + extension;
}

std::string UtcText(std::chrono::system_clock::time_point t) {
  const std::time_t s = std::chrono::system_clock::to_time_t(t);
  std::tm f{};
  gmtime_r(&s, &f);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &f);
  return text;
}

bool SameBytes(const fs::path& file, const std::vector<uint8_t>& bytes) {
  std::error_code error;
  // A missing file or a different size answers at once, without reading the contents.
  if (fs::file_size(file, error) != bytes.size() || error) return false;
  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> there((std::istreambuf_iterator<char>(in)), {});
  return there == bytes;
}

// Why the meta is not the picture's JSON, or "" when it is.
std::string MetaProblem(const nlohmann::json& j, const std::string& call) {
  // The types are checked before any value is fetched, because fetching a value of another type
  // throws. The three measurements may be null, but their keys must be there.
  if (!j.is_object()) return "not a JSON object";
  const auto string_of = [&j](const char* key) { return j.contains(key) && j[key].is_string(); };
  for (const char* key : {"name", "utc", "receiver", "callsign"})
    if (!string_of(key)) return std::string("\"") + key + "\" is not a text";
  if (!j.contains("frames") || !j["frames"].is_number_integer() || j["frames"].get<int64_t>() < 1)
    return "\"frames\" is not a count";
  for (const char* key : {"snr_db", "offset_hz", "clock_ppm"})
    if (!j.contains(key) || !(j[key].is_null() || j[key].is_number()))
      return std::string("\"") + key + "\" is not a number";
  if (j["callsign"].get<std::string>() != call) return "its call sign is not the topic's";
  if (!IsUtcText(j["utc"].get<std::string>())) return "\"utc\" is not a UTC time";
  return "";
}

}  // namespace

bool IsPngOfSize(const std::vector<uint8_t>& payload, int width, int height, std::string* utc) {
  if (payload.size() < 8 || png_sig_cmp(payload.data(), 0, 8) != 0) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFailed, PngWarned);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  PngSource source{&payload, 0};
  std::vector<png_byte> row;
  bool whole = false;
  // A libpng error jumps back to this setjmp with a non-zero result, so the block is passed over
  // and whole stays false.
  if (info && setjmp(png_jmpbuf(png)) == 0) {
    png_set_read_fn(png, &source, [](png_structp p, png_bytep out, png_size_t n) {
      auto* s = static_cast<PngSource*>(png_get_io_ptr(p));
      // Asking for more bytes than remain means the picture was cut short; png_error leaves
      // through PngFailed and does not return.
      if (n > s->bytes->size() - s->at) png_error(p, "short");
      std::memcpy(out, s->bytes->data() + s->at, n);
      s->at += n;
    });
    png_read_info(png, info);
    // The size is compared before the row buffer is made, so a header that claims huge dimensions
    // allocates no row.
    if (static_cast<int>(png_get_image_width(png, info)) == width &&
        static_cast<int>(png_get_image_height(png, info)) == height) {
      // Every row decoded, and the end: a cut or damaged picture is not one.
      png_set_interlace_handling(png);
      png_read_update_info(png, info);
      row.resize(png_get_rowbytes(png, info));
      // An interlaced PNG takes seven passes over all its rows, any other takes one.
      const int passes = png_set_interlace_handling(png);
      for (int p = 0; p < passes; ++p)
        for (int y = 0; y < height; ++y) png_read_row(png, row.data(), nullptr);
      png_read_end(png, info);
      whole = true;
      // The station writes its time among the texts, as the meta's utc.
      png_textp texts = nullptr;
      // Asked for after png_read_end, so texts stored behind the image data are found too.
      const int count = png_get_text(png, info, &texts, nullptr);
      // "2026-12-23 10:00:07" becomes "2026-12-23T10:00:07Z", the form of the meta's utc, so that
      // Pairs can compare the two. Without such a text, utc is left as the caller passed it.
      for (int k = 0; utc && k < count; ++k) {
        const std::string text(texts[k].text, texts[k].text_length);
        if (std::strcmp(texts[k].key, "Creation Time") == 0 && text.size() >= 19)
          *utc = text.substr(0, 10) + "T" + text.substr(11, 8) + "Z";
      }
    }
  }
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  return whole;
}

// Rebuilds the station list from what is on disk, so a restart still shows each station's last
// picture. State and time heard stay empty until a message comes. The key is restored as well, so
// that Keep can tell whether a picture arriving later is newer.
GalleryStore::GalleryStore(fs::path folder) : folder_(std::move(folder)) {
  for (const std::string& call : web::GalleryStations(folder_)) {
    Seen seen;
    const std::vector<std::string> names = web::PictureNames(folder_ / call);
    if (!names.empty()) {
      seen.last_picture = call + "/" + names.front();
      SplitName(names.front(), std::get<0>(seen.last_key), std::get<1>(seen.last_key),
                std::get<2>(seen.last_key));
    }
    seen_[call] = seen;
  }
}

// Only reports the reason; letting go of the message is up to the caller.
void GalleryStore::Drop(const std::string& topic, const std::string& why) const {
  if (hooks.dropped) hooks.dropped(topic + ": dropped: " + why);
}

void GalleryStore::Take(const std::string& topic, const std::vector<uint8_t>& payload,
                        std::chrono::system_clock::time_point now) {
  // What the line names must be printable whatever the topic holds.
  std::string shown;
  for (const char c : topic.substr(0, 200)) shown += (c >= 0x20 && c < 0x7f) ? c : '?';
  if (payload.size() > kMaxMessage) return Drop(shown, "over 1 MB");
  const std::string prefix = "morvane/";
  if (topic.compare(0, prefix.size(), prefix) != 0) return Drop(shown, "not a topic of the stations");
  // "morvane/CALL/picture/meta" is cut at the slash after the call sign, so the kind keeps its own
  // slash: "picture/meta".
  const size_t slash = topic.find('/', prefix.size());
  if (slash == std::string::npos) return Drop(shown, "not a topic of the stations");
  const std::string call = topic.substr(prefix.size(), slash - prefix.size());
  const std::string kind = topic.substr(slash + 1);
  if (kind != "picture" && kind != "picture/meta" && kind != "status")
    return Drop(shown, "not a topic of the stations");
  // Checked before the call sign is used, since Keep makes it a folder in the path.
  if (!web::IsCallsignFolder(call)) return Drop(shown, "the call sign does not fit a folder name");
  bool taken = false;
  if (kind == "picture") {
    std::string utc;
    if (!IsPngOfSize(payload, kPictureWidth, kPictureHeight, &utc))
      return Drop(shown, "not a PNG of " + std::to_string(kPictureWidth) + "x" +
                             std::to_string(kPictureHeight) + " pixels");
    taken = TakePicture(shown, call, payload, utc);
  } else if (kind == "picture/meta") {
    taken = TakeMeta(shown, call, payload);
  } else {
    taken = TakeStatus(shown, call, payload);
  }
  // A dropped message is not the station heard: only one that fits.
  if (taken) Heard(call, now);
}

bool GalleryStore::TakePicture(const std::string& topic, const std::string& call,
                               std::vector<uint8_t> payload, const std::string& utc) {
  // There is one entry for each call sign, with room for one picture and one meta; a second
  // picture pushes out the first.
  Waiting& w = waiting_[call];
  if (w.has_picture) {
    Drop(topic, "an earlier picture came without its meta");
    ForgetPicture(w);
  }
  // Counted before the move, which leaves payload without its size.
  waiting_bytes_ += payload.size();
  w.picture = std::move(payload);
  w.picture_utc = utc;
  w.has_picture = true;
  // Pictures and metas draw from the same counter, so Bound can compare their ages across both
  // kinds.
  w.picture_order = ++order_;
  // Keep erases the entry behind w, and Bound may do so too, so w must not be used after either
  // call.
  if (w.has_meta && Pairs(topic, call, w)) {
    Keep(call, w);
  } else {
    Bound();
  }
  return true;
}

bool GalleryStore::TakeMeta(const std::string& topic, const std::string& call,
                            const std::vector<uint8_t>& payload) {
  // The last argument turns exceptions off; broken JSON comes back as a discarded value.
  const nlohmann::json j = nlohmann::json::parse(payload.begin(), payload.end(), nullptr, false);
  if (j.is_discarded()) return Drop(topic, "the meta is not JSON"), false;
  const std::string problem = MetaProblem(j, call);
  if (!problem.empty()) return Drop(topic, "the meta is not the picture's: " + problem), false;
  Meta meta;
  // The day and second become parts of a path in Keep. SplitName lets nothing but digits, dashes
  // and the Z into them.
  if (!SplitName(j["name"].get<std::string>(), meta.day, meta.second, meta.n))
    return Drop(topic, "the meta's name is not YYYY-MM-DD/HHMMSSZ.png"), false;
  meta.text = j.dump();
  meta.utc = j["utc"].get<std::string>();
  Waiting& w = waiting_[call];
  if (w.has_meta) {
    Drop(topic, "an earlier meta came without its picture");
    ForgetMeta(w);
  }
  waiting_bytes_ += meta.text.size();
  w.meta = std::move(meta);
  w.has_meta = true;
  w.meta_order = ++order_;
  if (w.has_picture && Pairs(topic, call, w)) {
    Keep(call, w);
  } else {
    Bound();
  }
  return true;
}

void GalleryStore::ForgetPicture(Waiting& w) {
  // Subtracted while the picture still has its size. The map entry itself stays, even when both
  // halves are gone; erasing it is up to the caller.
  waiting_bytes_ -= w.picture.size();
  w.picture = {};
  w.picture_utc.clear();
  w.has_picture = false;
}

void GalleryStore::ForgetMeta(Waiting& w) {
  waiting_bytes_ -= w.meta.text.size();
  w.meta = {};
  w.has_meta = false;
}

void GalleryStore::Bound() {
  // What waits for its other half is bounded: the oldest gives way.
  while (waiting_bytes_ > kWaitingBytes) {
    // Looks through both halves of every entry for the lowest order number, which is the one that
    // has waited longest.
    auto oldest = waiting_.end();
    bool picture = false;
    uint64_t order = UINT64_MAX;
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
      if (it->second.has_picture && it->second.picture_order < order) {
        oldest = it;
        picture = true;
        order = it->second.picture_order;
      }
      if (it->second.has_meta && it->second.meta_order < order) {
        oldest = it;
        picture = false;
        order = it->second.meta_order;
      }
    }
    // With nothing left to drop, the loop has to end here, whatever the count says.
    if (oldest == waiting_.end()) break;
    const std::string topic = "morvane/" + oldest->first + (picture ? "/picture" : "/picture/meta");
    Drop(topic, picture ? "its meta did not come (too much waiting)"
                        : "its picture did not come (too much waiting)");
    if (picture)
      ForgetPicture(oldest->second);
    else
      ForgetMeta(oldest->second);
    // Empty entries are removed, so the map does not grow with each call sign that was once
    // waiting.
    if (!oldest->second.has_picture && !oldest->second.has_meta) waiting_.erase(oldest);
  }
}

bool GalleryStore::Pairs(const std::string& topic, const std::string& call, Waiting& w) {
  // A picture without its time pairs with any meta; one with its time only
  // with its own meta. Else the older of the two did not get its other half.
  if (w.picture_utc.empty() || w.picture_utc == w.meta.utc) return true;
  // The half to drop may be the one that just came or the one that waited, so its topic is worked
  // out from the incoming one.
  const std::string base = "morvane/" + call + "/picture";
  // Both times are written at fixed width from year to second, so comparing the texts compares the
  // times. A picture of 10:00:07 against a meta of 10:05:00 is dropped, and the meta goes on
  // waiting for its own picture.
  if (w.picture_utc < w.meta.utc) {
    Drop(topic.ends_with("/meta") ? base : topic, "its meta did not come (a later meta came first)");
    ForgetPicture(w);
  } else {
    Drop(topic.ends_with("/meta") ? topic : base + "/meta", "its picture did not come (a later picture came first)");
    ForgetMeta(w);
  }
  return false;
}

bool GalleryStore::TakeStatus(const std::string& topic, const std::string& call,
                              const std::vector<uint8_t>& payload) {
  const nlohmann::json j = nlohmann::json::parse(payload.begin(), payload.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("state") || !j["state"].is_string())
    return Drop(topic, "the status is not JSON with a \"state\""), false;
  std::string state = j["state"].get<std::string>();
  // The text comes from the station, so its length is limited before it is stored and listed.
  if (state.size() > 32) state.resize(32);
  std::lock_guard<std::mutex> lock(mutex_);
  seen_[call].state = state;
  return true;
}

void GalleryStore::Keep(const std::string& call, Waiting& w) {
  std::vector<uint8_t> picture = std::move(w.picture);
  const Meta meta = std::move(w.meta);
  // The sizes are taken from the moved-to objects, as those in w are no longer reliable. After the
  // erase below, w refers to nothing.
  waiting_bytes_ -= picture.size() + meta.text.size();
  waiting_.erase(call);

  const fs::path day = folder_ / call / meta.day;
  const std::string first = FileName(meta.second, meta.n, ".png");
  // A message delivered again, such as one the broker retained, finds its own bytes here and is
  // neither stored nor announced twice.
  if (SameBytes(day / first, picture)) return;  // kept already
  std::string path;
  try {
    std::error_code error;
    fs::create_directories(day, error);
    if (error) throw platform::UnwritableFile(day.string(), error.message());
    // The name for attempt k carries the number n + k: from n = 1, k = 0 gives "100007Z.png" and k
    // = 1 gives "100007Z-2.png".
    path = platform::PublishNewFile(
        day.string(), [&meta](int k) { return FileName(meta.second, meta.n + k, ".png"); },
        picture.data(), picture.size());
    // The meta beside it, under the name the picture took.
    const std::string file = fs::path(path).filename().string();
    nlohmann::json j = nlohmann::json::parse(meta.text);
    // The station's own name may differ from the one the picture took, so the JSON is changed to
    // match the file on disk.
    j["name"] = meta.day + "/" + file;
    const std::string text = j.dump() + "\n";
    try {
      platform::WriteFileAtomically((day / (file.substr(0, file.size() - 4) + ".json")).string(),
                                    text.data(), text.size());
    } catch (const platform::FileError&) {
      // A picture is kept with its meta or not at all.
      std::error_code gone;
      // The error code overload does not throw, so a failed removal cannot hide the write error
      // that is passed on below.
      fs::remove(path, gone);
      throw;
    }
  } catch (const platform::FileError& e) {
    if (hooks.error) hooks.error(std::string("cannot keep the picture of ") + call + ": " + e.what());
    return;
  }
  const std::string name = call + "/" + meta.day + "/" + fs::path(path).filename().string();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Seen& seen = seen_[call];
    // The newest by its time and number: a retained older picture does not take its place.
    std::string day, second;
    long n = 1;
    SplitName(meta.day + "/" + fs::path(path).filename().string(), day, second, n);
    const auto key = std::make_tuple(day, second, n);
    // The number is compared as a number, so "-10" comes after "-9", which comparing the file
    // names as text would reverse.
    if (seen.last_picture.empty() || key > seen.last_key) {
      seen.last_picture = name;
      seen.last_key = key;
    }
  }
  // Called after the lock is released, so the hook may call Stations without blocking on the
  // mutex.
  if (hooks.stored) hooks.stored(web::ReadGalleryRecord(folder_, name));
}

void GalleryStore::Heard(const std::string& call, std::chrono::system_clock::time_point now) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The first accepted message from a new call sign creates its row here, even if its picture is
    // still waiting for the meta.
    seen_[call].last_heard_utc = UtcText(now);
  }
  TellStations();
}

void GalleryStore::TellStations() {
  if (hooks.stations_changed) hooks.stations_changed();
}

std::vector<web::StationRow> GalleryStore::Stations() const {
  // The rows are copied under the lock, so the caller gets a snapshot that later messages do not
  // change.
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<web::StationRow> rows;
  for (const auto& [call, seen] : seen_)
    rows.push_back({call, seen.state, seen.last_heard_utc, seen.last_picture});
  return rows;
}

size_t GalleryStore::WaitingBytes() const { return waiting_bytes_; }

}  // namespace morvane::gallery
