/*
 * Sends HTTP requests as plain strings over a blocking loopback socket and splits the raw answer
 * into status, head and body. Get goes through Request, which opens a Connection, sends, reads
 * with ReadReply and hands the text to Parse; no state is kept between requests. A test that needs
 * a malformed or half-sent request drives Connection itself. The PNG helpers stand apart: one
 * writes a single-level gray file, the other turns PNG bytes back into rows.
 */
#pragma once
// Raw HTTP over a loopback socket, as a browser or a bad client sends it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <png.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace morvane::testing {

// A connected socket to 127.0.0.1:port, closed at the end; reads give up
// after `timeout_s`.
struct Connection {
  int fd = -1;
  explicit Connection(int port, int timeout_s = 20, int receive_buffer = 0) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Has to come before connect: TCP settles the window scale in the handshake. 0 keeps the
    // system's default.
    if (receive_buffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    // The limit holds for each recv, not for the whole reply, so a server that keeps trickling
    // bytes can hold a read longer than this.
    timeval tv{timeout_s, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      // With -1 the destructor does not close again, and later sends and reads fail at once:
      // Request then gives status 0 and an empty head.
      fd = -1;
    }
  }
  ~Connection() {
    if (fd >= 0) ::close(fd);
  }
  bool Send(const std::string& text) const {
    size_t at = 0;
    while (at < text.size()) {
      // send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a connection
      // closed by the server into an error return instead of a SIGPIPE that ends the test program.
      const ssize_t n = ::send(fd, text.data() + at, text.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += static_cast<size_t>(n);
    }
    return true;
  }
  // One reply: its head and as much body as its Content-Length says (all
  // until the server closes when it says none).
  std::string ReadReply() const {
    std::string out;
    char buffer[65536];
    // Ends on a close (0) or on a timeout or error (-1); what came in until then is still
    // returned.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
      out.append(buffer, static_cast<size_t>(n));
      const size_t end = out.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      const size_t length = out.find("Content-Length: ");
      // A match behind the blank line is body text, not a header.
      if (length == std::string::npos || length > end) continue;
      // With the blank line at 100 and a length of 50, the reply is whole at 154 bytes. stoul
      // stops at the line end behind the digits.
      if (out.size() >= end + 4 + std::stoul(out.substr(length + 16))) break;
    }
    return out;
  }
  // Everything until the server closes (or the timeout).
  std::string ReadAll() const {
    std::string out;
    char buffer[65536];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) out.append(buffer, static_cast<size_t>(n));
    return out;
  }
};

struct Reply {
  int status = 0;
  std::string head, body;
};

inline Reply Parse(const std::string& raw) {
  Reply r;
  const size_t end = raw.find("\r\n\r\n");
  // Without a blank line `end` is npos: everything becomes the head and the body stays empty.
  r.head = raw.substr(0, end);
  if (end != std::string::npos) r.body = raw.substr(end + 4);
  // In "HTTP/1.1 200 OK" the code starts at index 9; atoi stops at the space after it.
  if (raw.size() > 12) r.status = std::atoi(raw.c_str() + 9);
  return r;
}

// One request on a connection of its own.
inline Reply Request(int port, const std::string& method, const std::string& target,
                     const std::string& headers = "") {
  Connection c(port);
  // Each line in `headers` must bring its own CRLF, because the blank line that ends the head
  // follows directly.
  c.Send(method + " " + target + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n" + headers +
         "\r\n");
  return Parse(c.ReadReply());
}

inline Reply Get(int port, const std::string& target, const std::string& headers = "") {
  return Request(port, "GET", target, headers);
}

// A gray PNG with texts, as the station saves them.
inline void WritePng(const std::filesystem::path& file, int width, int height, uint8_t level,
                     const std::vector<std::pair<std::string, std::string>>& texts) {
  std::filesystem::create_directories(file.parent_path());
  FILE* out = std::fopen(file.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, out);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_text> t(texts.size());
  for (size_t k = 0; k < texts.size(); ++k) {
    t[k].compression = PNG_TEXT_COMPRESSION_NONE;
    // png_text holds plain char pointers, hence the casts.
    t[k].key = const_cast<char*>(texts[k].first.c_str());
    t[k].text = const_cast<char*>(texts[k].second.c_str());
  }
  // Set before png_write_info, which writes them ahead of the image data.
  if (!t.empty()) png_set_text(png, info, t.data(), static_cast<int>(t.size()));
  png_write_info(png, info);
  // One row serves for the whole picture, as all its pixels have the same level.
  std::vector<uint8_t> row(static_cast<size_t>(width), level);
  for (int y = 0; y < height; ++y) png_write_row(png, row.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(out);
}

// The gray rows of a PNG in memory.
inline std::vector<std::vector<uint8_t>> DecodeGray(const std::string& bytes, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  std::vector<std::vector<uint8_t>> rows;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return rows;
  // Asks libpng to convert whatever the file holds to one byte per pixel. PNG_IMAGE_SIZE depends
  // on the format, so this comes first.
  image.format = PNG_FORMAT_GRAY;
  std::vector<uint8_t> all(PNG_IMAGE_SIZE(image));
  // Row stride 0 means tightly packed rows, which the slicing below relies on. On failure the
  // result is empty, and width and height keep the caller's values.
  if (!png_image_finish_read(&image, nullptr, all.data(), 0, nullptr)) return rows;
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  for (int y = 0; y < height; ++y)
    rows.emplace_back(all.begin() + y * width, all.begin() + (y + 1) * width);
  return rows;
}

}  // namespace morvane::testing
