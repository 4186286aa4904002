#pragma once
// The pictures folder as the page reads it: the saved pictures newest
// first, their records from the texts each PNG carries, and the one path
// a request may name.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "web/station_feed.h"

namespace morvane::web {

// The names ("YYYY-MM-DD/HHMMSSZ.png") of the pictures in `folder`, newest
// first: by day, second, then "-2" after the plain name, "-10" after "-9".
std::vector<std::string> PictureNames(const std::filesystem::path& folder);

// Up to `limit` records of the pictures older than `before` (all when it is
// empty), newest first.
std::vector<PictureRecord> ListPictures(const std::filesystem::path& folder,
                                        const std::string& before, size_t limit);

// The record of one picture from its PNG texts (its size, receiver, frames
// averaged, tone offset, SNR); the time from its texts, else its name.
PictureRecord ReadPictureRecord(const std::filesystem::path& folder, const std::string& name);

// The file a request names, when it is a picture inside `folder`: the
// name is a day folder and a PNG, and the file, followed through its links,
// stays inside the folder. Nothing otherwise.
std::optional<std::filesystem::path> PicturePath(const std::filesystem::path& folder,
                                                 const std::string& name);

// The gallery of every station keeps each station's pictures in a folder
// of its call sign: letters, digits, '-', '_' and '.', not first, at most
// 32 (no "." or "..", no '/', nothing a URL or a shell would read apart).
bool IsCallsignFolder(const std::string& callsign);

// The call signs with a folder in the gallery's `folder`, sorted.
std::vector<std::string> GalleryStations(const std::filesystem::path& folder);

// Up to `limit` records of the gallery's pictures, named
// "CALL/YYYY-MM-DD/HHMMSSZ.png", of one station (or all when `station` is
// empty), older than `before` (all when it is empty), newest first; the
// stations of one second by call sign.
std::vector<PictureRecord> ListGalleryPictures(const std::filesystem::path& folder,
                                               const std::string& station,
                                               const std::string& before, size_t limit);

// "CALL/YYYY-MM-DD/HHMMSSZ.png" as PicturePath finds it inside the station's folder.
std::optional<std::filesystem::path> GalleryPicturePath(const std::filesystem::path& folder,
                                                        const std::string& name);
PictureRecord ReadGalleryRecord(const std::filesystem::path& folder, const std::string& name);

// The PNG of an 8-bit gray picture, in memory.
std::string EncodeGrayPng(const uint8_t* gray, int width, int height);

}  // namespace morvane::web
