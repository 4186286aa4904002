/*
 * Finds, orders and describes PNG files stored as DAY/FILE, or CALL/DAY/FILE in a gallery, walking
 * the folders anew for each listing with no index kept. A file's name is its sort key: Keys and
 * KeyOf parse names the same way, so a name handed back by a caller marks a place in a fresh
 * listing. Records then take details from the file and, in a gallery, from the JSON beside it.
 * PicturePath and GalleryPicturePath check a name before giving a path; the Read functions do not,
 * so they need a name that was listed or checked. EncodeGrayPng stands apart and works in memory.
 */
#include "web/picture_list.h"

#include <png.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "platform/files/picture_order.h"

namespace morvane::web {

namespace fs = std::filesystem;

namespace {

// "YYYY-MM-DD" of digits.
bool IsDayName(const std::string& d) {
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
  // Digits are checked, not the calendar, so 2026-99-99 passes as well.
  for (size_t k : {0, 1, 2, 3, 5, 6, 8, 9})
    if (d[k] < '0' || d[k] > '9') return false;
  return true;
}

// "HHMMSSZ.png" or "HHMMSSZ-N.png": the second and N (1 for the plain name).
bool SplitPictureName(const std::string& f, std::string& second, long& n) {
  // Eleven is the length of the shortest form, "100007Z.png"; checking it first keeps the fixed
  // positions below within the string.
  if (f.size() < 11 || f.compare(f.size() - 4, 4, ".png") != 0 || f[6] != 'Z') return false;
  for (int k = 0; k < 6; ++k)
    if (f[k] < '0' || f[k] > '9') return false;
  second = f.substr(0, 7);
  // What stands between the Z and ".png": empty for "100007Z.png", "-2" for "100007Z-2.png".
  const std::string rest = f.substr(7, f.size() - 11);
  if (rest.empty()) {
    n = 1;
    return true;
  }
  if (rest[0] != '-' || rest.size() < 2 || rest.find_first_not_of("0123456789", 1) != std::string::npos)
    return false;
  // N is compared as a number so that -10 and -9 sort by value, not as text.
  n = std::strtol(rest.c_str() + 1, nullptr, 10);
  return true;
}

struct Key {
  platform::PictureOrder order;
  std::string name;
  bool operator<(const Key& o) const { return order.Before(o.order); }  // newest first
};

// Splits at the first slash. A second slash ends up in the file part, which the file name check
// refuses, so a gallery name must lose its call sign before it comes here.
std::optional<Key> KeyOf(const std::string& name) {
  const size_t slash = name.find('/');
  if (slash == std::string::npos) return std::nullopt;
  Key key{{name.substr(0, slash), {}, 0}, name};
  if (!IsDayName(key.order.day) ||
      !SplitPictureName(name.substr(slash + 1), key.order.second, key.order.n))
    return std::nullopt;
  return key;
}

// A missing folder gives an empty list, and an error part way ends the walk with what was found so
// far. Each day has its own error code, so one unreadable day does not end the whole listing.
std::vector<Key> Keys(const fs::path& folder) {
  std::vector<Key> keys;
  std::error_code error;
  for (fs::directory_iterator day(folder, error), end; !error && day != end; day.increment(error)) {
    std::error_code kind;
    const std::string d = day->path().filename().string();
    if (!IsDayName(d) || !day->is_directory(kind)) continue;
    std::error_code inner;
    for (fs::directory_iterator f(day->path(), inner); !inner && f != end; f.increment(inner)) {
      Key key{{d, {}, 0}, {}};
      const std::string file = f->path().filename().string();
      if (!SplitPictureName(file, key.order.second, key.order.n) || !f->is_regular_file(kind))
        continue;
      key.name = d + "/" + file;
      // A link is listed when it is served: when it stays inside.
      if (f->is_symlink(kind) && !PicturePath(folder, key.name)) continue;
      keys.push_back(std::move(key));
    }
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

std::string UtcFromName(const std::string& name) {
  // "2026-12-23/100007Z.png" -> "2026-12-23T10:00:07Z"
  if (name.size() < 18) return "";
  return name.substr(0, 10) + "T" + name.substr(11, 2) + ":" + name.substr(13, 2) + ":" +
         name.substr(15, 2) + "Z";
}

// Reads the number at the start and ignores what follows, so "12.5 dB" gives 12.5; text without a
// leading number gives nothing rather than zero.
std::optional<double> Number(const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str()) return std::nullopt;
  return v;
}

// The texts before the picture's data, as libpng reads them.
void ReadTexts(const fs::path& file, PictureRecord& record) {
  std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(file.c_str(), "rb"), std::fclose);
  if (!in) return;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return;
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back to this setjmp, so a damaged or foreign file ends here
  // and the record keeps what it already had. The file is closed by its unique_ptr on each way
  // out.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return;
  }
  png_init_io(png, in.get());
  // Reads up to the image data without decoding it, which keeps listing many pictures cheap; texts
  // stored after the data are not seen.
  png_read_info(png, info);
  png_textp texts = nullptr;
  const int count = png_get_text(png, info, &texts, nullptr);
  for (int k = 0; k < count; ++k) {
    const std::string key = texts[k].key;
    const std::string text(texts[k].text, texts[k].text_length);
    if (key == "Receiver") {
      record.receiver = text;
    } else if (key == "Frames averaged") {
      if (const auto v = Number(text)) record.frames = static_cast<int>(*v);
    } else if (key == "Tone offset") {
      record.offset_hz = Number(text);
    } else if (key == "SNR") {
      record.snr_db = Number(text);
    } else if (key == "Creation Time" && text.size() >= 19) {
      // "2026-12-23 10:00:07 UTC" or an ISO time: kept as ISO.
      record.utc = text.substr(0, 10) + "T" + text.substr(11, 8) + "Z";
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
}

}  // namespace

std::vector<std::string> PictureNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (Key& k : Keys(folder)) names.push_back(std::move(k.name));
  return names;
}

// The time from the name is set first and is replaced if the PNG carries a usable creation time.
// An unreadable file still gives a record with its name and that time.
PictureRecord ReadPictureRecord(const fs::path& folder, const std::string& name) {
  PictureRecord record;
  record.name = name;
  record.utc = UtcFromName(name);
  const fs::path file = folder / name;
  std::error_code error;
  const auto size = fs::file_size(file, error);
  if (!error) record.bytes = size;
  ReadTexts(file, record);
  return record;
}

std::vector<PictureRecord> ListPictures(const fs::path& folder, const std::string& before,
                                        size_t limit) {
  // Names are collected and sorted for the whole folder, but files are opened for the requested
  // page alone.
  const std::vector<Key> keys = Keys(folder);
  auto from = keys.begin();
  // The picture named by before need not exist any more: the search finds where it would stand and
  // starts after it. A malformed name gives an empty page, not the first one.
  if (!before.empty()) {
    if (const auto b = KeyOf(before))
      from = std::upper_bound(keys.begin(), keys.end(), *b);
    else
      from = keys.end();
  }
  std::vector<PictureRecord> records;
  for (auto it = from; it != keys.end() && records.size() < limit; ++it)
    records.push_back(ReadPictureRecord(folder, it->name));
  return records;
}

// Admits no slash and no leading dot, so a call sign is a single folder name and cannot be ".." or
// a hidden folder.
bool IsCallsignFolder(const std::string& c) {
  if (c.empty() || c.size() > 32 || c.front() == '.') return false;
  for (const char ch : c) {
    const bool ok = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                    ch == '-' || ch == '_' || ch == '.';
    if (!ok) return false;
  }
  return true;
}

std::vector<std::string> GalleryStations(const fs::path& folder) {
  std::vector<std::string> calls;
  std::error_code error;
  for (fs::directory_iterator d(folder, error), end; !error && d != end; d.increment(error)) {
    std::error_code kind;
    const std::string c = d->path().filename().string();
    if (IsCallsignFolder(c) && d->is_directory(kind) && !d->is_symlink(kind)) calls.push_back(c);
  }
  std::sort(calls.begin(), calls.end());
  return calls;
}

namespace {

struct GalleryKey {
  Key key;
  std::string call;
  bool operator<(const GalleryKey& o) const {  // newest first, then by call sign
    // Neither key before the other means the same day, second and number; the call sign then fixes
    // the order, so pictures taken at the same moment by two stations are neither repeated nor
    // skipped between pages.
    if (key.order.Before(o.key.order) || o.key.order.Before(key.order)) return key < o.key;
    return call < o.call;
  }
};

std::optional<std::pair<std::string, std::string>> SplitStation(const std::string& name) {
  const size_t slash = name.find('/');
  if (slash == std::string::npos) return std::nullopt;
  std::string call = name.substr(0, slash);
  if (!IsCallsignFolder(call)) return std::nullopt;
  return std::make_pair(std::move(call), name.substr(slash + 1));
}

}  // namespace

std::vector<PictureRecord> ListGalleryPictures(const fs::path& folder, const std::string& station,
                                               const std::string& before, size_t limit) {
  std::vector<std::string> calls;
  std::error_code error;  // a folder that is not there lists nothing
  // An empty station means all of them. One that is not a valid folder name, or is a link, leaves
  // the list empty and so gives no pictures.
  if (station.empty())
    calls = GalleryStations(folder);
  else if (IsCallsignFolder(station) && !fs::is_symlink(folder / station, error))
    calls.push_back(station);
  std::vector<GalleryKey> keys;
  for (const std::string& c : calls)
    for (Key& k : Keys(folder / c)) keys.push_back({std::move(k), c});
  std::sort(keys.begin(), keys.end());
  auto from = keys.begin();
  if (!before.empty()) {
    const auto split = SplitStation(before);
    const auto k = split ? KeyOf(split->second) : std::nullopt;
    // The search uses the same order as the sort, call sign included, so it continues exactly
    // after the picture named.
    from = k ? std::upper_bound(keys.begin(), keys.end(), GalleryKey{*k, split->first}) : keys.end();
  }
  std::vector<PictureRecord> records;
  for (auto it = from; it != keys.end() && records.size() < limit; ++it)
    records.push_back(ReadGalleryRecord(folder, it->call + "/" + it->key.name));
  return records;
}

std::optional<fs::path> GalleryPicturePath(const fs::path& folder, const std::string& name) {
  const auto split = SplitStation(name);
  if (!split) return std::nullopt;
  std::error_code error;
  // A linked station folder is refused here because PicturePath resolves its root's links first
  // and would accept the link's target as the root.
  if (fs::is_symlink(folder / split->first, error)) return std::nullopt;
  return PicturePath(folder / split->first, split->second);
}

PictureRecord ReadGalleryRecord(const fs::path& folder, const std::string& name) {
  const auto split = SplitStation(name);
  if (!split) return {};
  PictureRecord record = ReadPictureRecord(folder / split->first, split->second);
  record.name = name;
  record.station = split->first;
  // The meta the station published beside it says what the PNG's texts may not.
  fs::path meta = folder / name;
  // "100007Z.png" is described by "100007Z.json" in the same folder.
  meta.replace_extension(".json");
  std::ifstream in(meta);
  if (!in) return record;
  // Parsing without exceptions yields a discarded value for bad JSON; that is not an object, so
  // the record from the PNG stands.
  const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
  if (!j.is_object()) return record;
  const auto text = [&j](const char* key, std::string& out) {
    // A missing key or one of another type leaves the PNG's value in place.
    if (j.contains(key) && j[key].is_string()) out = j[key].get<std::string>();
  };
  const auto number = [&j](const char* key, std::optional<double>& out) {
    if (j.contains(key) && j[key].is_number()) out = j[key].get<double>();
  };
  text("utc", record.utc);
  text("receiver", record.receiver);
  if (j.contains("frames") && j["frames"].is_number_integer()) record.frames = j["frames"].get<int>();
  number("snr_db", record.snr_db);
  number("offset_hz", record.offset_hz);
  return record;
}

std::optional<fs::path> PicturePath(const fs::path& folder, const std::string& name) {
  if (!KeyOf(name)) return std::nullopt;  // no "..", no absolute path, no other file
  std::error_code error;
  // Both paths are resolved through their links before they are compared, and canonical fails for
  // a file that does not exist.
  const fs::path root = fs::canonical(folder, error);
  if (error) return std::nullopt;
  const fs::path file = fs::canonical(folder / name, error);
  if (error || !fs::is_regular_file(file, error)) return std::nullopt;
  // Through its links the file stays inside the folder.
  const auto [r, f] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
  // Whole path components are compared, so /a/pics2/x does not count as inside /a/pics the way a
  // text prefix would.
  if (r != root.end()) return std::nullopt;
  return file;
}

// Expects width * height bytes, one per pixel, rows from the top with no padding between them. A
// libpng failure gives an empty string, not a partial PNG.
std::string EncodeGrayPng(const uint8_t* gray, int width, int height) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return out;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        // libpng delivers the file in pieces; they are appended in order to out, which must
        // outlive the writing.
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), n);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 3);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(gray + static_cast<size_t>(y) * width));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace morvane::web
