/*
 * Checks WritePicture and ReadPictureBottomUp against each other and against pictures saved by Qt
 * or assembled by hand. Pixels are packed three-byte blue-green-red; writing takes the top row
 * first, while reading returns the bottom row first, scaled to the size asked for, so FlipRows
 * stands between the two in comparisons. Small files are compared byte for byte or by mean error,
 * large ones at a few chosen pixels. Inputs that cannot be used must throw a FileError giving the
 * path or label and then the reason.
 */
#include "platform/files/picture_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>

#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/files/file_error.h"
#include "support/temp_dir.h"

namespace morvane::platform {
namespace {

using testing::TempDir;

// A top-down blue-green-red picture whose every pixel differs from its
// neighbours and whose three bytes differ.
std::vector<uint8_t> Pattern(int width, int height, bool gray) {
  std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The index is computed in size_t, so the product cannot overflow int for large sizes.
      uint8_t* p = &bytes[(static_cast<size_t>(y) * width + x) * 3];
      // Values wrap modulo 256. The pixel at x = 1, y = 2 is 5, 4, 11, so swapped colours, rows or
      // columns change the result.
      p[0] = static_cast<uint8_t>(x * 3 + y);
      // For a gray picture all three bytes are equal, since a PGM stores one value per pixel and
      // could not give colours back.
      p[1] = gray ? p[0] : static_cast<uint8_t>(y * 2);
      p[2] = gray ? p[0] : static_cast<uint8_t>(x + y * 5);
    }
  return bytes;
}

// Moves row y to height - 1 - y: of 120 rows, row 0 becomes row 119. Applying it twice gives the
// original, so it serves in both directions. Rows are taken as packed, without padding.
std::vector<uint8_t> FlipRows(const std::vector<uint8_t>& bytes, int width, int height) {
  std::vector<uint8_t> flipped(bytes.size());
  const size_t row = static_cast<size_t>(width) * 3;
  for (int y = 0; y < height; ++y)
    std::copy_n(&bytes[y * row], row, &flipped[(height - 1 - y) * row]);
  return flipped;
}

TEST(PictureFile, LosslessKindsComeBackPixelForPixelBottomRowFirst) {
  TempDir dir;
  for (const char* name : {"p.png", "p.ppm", "p.bmp", "P.PNG", "g.pgm"}) {
    SCOPED_TRACE(name);
    bool gray = std::string(name) == "g.pgm";
    std::vector<uint8_t> picture = Pattern(160, 120, gray);
    WritePicture(dir / name, picture.data(), 160, 120);
    // The size asked for equals the size written, so no scaling blurs the comparison. The
    // upper-case name shows that the extension's case does not matter.
    EXPECT_EQ(ReadPictureBottomUp(dir / name, 160, 120), FlipRows(picture, 160, 120));
  }
}

TEST(PictureFile, JpegComesBackClose) {
  TempDir dir;
  std::vector<uint8_t> picture(160 * 120 * 3);
  // A row is 160 * 3 = 480 bytes, so each byte is its row number, 0 to 119: a smooth gray gradient
  // that JPEG keeps well.
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i / 480);
  for (const char* name : {"p.jpg", "p.jpeg"}) {
    WritePicture(dir / name, picture.data(), 160, 120);
    std::vector<uint8_t> back = FlipRows(ReadPictureBottomUp(dir / name, 160, 120), 160, 120);
    double error = 0;
    for (size_t i = 0; i < back.size(); ++i) error += std::abs(back[i] - picture[i]);
    // The gradient runs from top to bottom, so rows left in the wrong order would push the mean
    // far above 2.
    EXPECT_LT(error / back.size(), 2.0) << name;
  }
}

TEST(PictureFile, OtherSizesAreScaledIgnoringProportions) {
  TempDir dir;
  // 320 x 60: left half black, right half white; top and bottom the same.
  std::vector<uint8_t> wide(320 * 60 * 3, 0);
  // Fills 160 pixels from column 160 of each row with white.
  for (int y = 0; y < 60; ++y) std::fill_n(&wide[(y * 320 + 160) * 3], 160 * 3, 255);
  WritePicture(dir / "wide.png", wide.data(), 320, 60);
  std::vector<uint8_t> frame = ReadPictureBottomUp(dir / "wide.png", 160, 120);
  ASSERT_EQ(frame.size(), 160u * 120 * 3);
  // Width is halved and height doubled, which puts the edge at column 80, far from the two columns
  // checked. Keeping the proportions would give 160 x 30 and leave rows 0 and 119 outside the
  // picture.
  for (int y : {0, 60, 119}) {
    EXPECT_EQ(frame[(y * 160 + 10) * 3], 0) << y;
    EXPECT_EQ(frame[(y * 160 + 150) * 3], 255) << y;
  }
}

TEST(PictureFile, APictureInMemoryReadsAsOnDisk) {
  TempDir dir;
  // Not 160 x 120, so the scaling is compared as well.
  std::vector<uint8_t> picture = Pattern(200, 90, false);
  for (const char* name : {"p.png", "p.jpg", "p.bmp"}) {
    SCOPED_TRACE(name);
    WritePicture(dir / name, picture.data(), 200, 90);
    const std::vector<uint8_t> bytes = testing::ReadBytes(dir / name);
    EXPECT_EQ(ReadPictureBottomUp(name, bytes.data(), bytes.size(), 160, 120),
              ReadPictureBottomUp(dir / name, 160, 120));
  }
  const std::vector<uint8_t> png = testing::ReadBytes(dir / "p.png");
  // Nothing at all, a cut inside the PNG header just after the width (8 + 4 + 4 + 4 = 20 bytes),
  // and a file that ends halfway. A partial picture must be an error, not a partly filled frame.
  for (size_t size : {size_t{0}, size_t{20}, png.size() / 2}) {
    SCOPED_TRACE(size);
    try {
      ReadPictureBottomUp("in memory", png.data(), size, 160, 120);
      ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
      EXPECT_EQ(e.kind(), FileError::Kind::unusable);
      EXPECT_NE(std::string(e.what()).find("in memory: not a picture"), std::string::npos)
          << e.what();
    }
  }
}

// Left half black, right half white: an ordinary camera photo (far past
// Qt's allocation limit when read whole), large PNGs of every depth (read
// row by row; one of an odd size ends in part blocks), a wide PNG, and
// names whose bytes are not UTF-8.
TEST(PictureFile, CameraPhotosLargePngsAndAnyNameAreRead) {
  TempDir dir;
  struct Case {
    std::string name;
    int width, height;
    const char* format;
    QImage::Format pixels;
  };
  for (const Case& c : {Case{"photo.jpg", 8000, 6000, "JPEG", QImage::Format_RGB888},
                        Case{"gray.png", 6000, 6000, "PNG", QImage::Format_Grayscale8},
                        Case{"gray16.png", 6000, 6000, "PNG", QImage::Format_Grayscale16},
                        Case{"rgba64.png", 5000, 4000, "PNG", QImage::Format_RGBA64},
                        Case{"odd.png", 4099, 4097, "PNG", QImage::Format_Grayscale8},
                        Case{"caf\xe9.png", 320, 60, "PNG", QImage::Format_RGB888},
                        Case{"\xff\xfe.jpg", 640, 480, "JPEG", QImage::Format_RGB888}}) {
    SCOPED_TRACE(c.name);
    {
      // Freed at the end of this block, before the reader runs; the largest of these images takes
      // 160 MB.
      QImage image(c.width, c.height, c.pixels);
      image.fill(Qt::black);
      // Bytes per pixel: 1 and 2 for the grays, 3 for RGB888, 8 for RGBA64. Filling whole pixels
      // with 255 gives white at each depth, opaque where there is alpha.
      const int bytes = image.depth() / 8;
      for (int y = 0; y < c.height; ++y)
        std::fill_n(image.scanLine(y) + (c.width + 1) / 2 * bytes, c.width / 2 * bytes, 255);
      // Saved under an ASCII name: the name under test is the reader's.
      ASSERT_TRUE(image.save(QString::fromStdString(dir / "saved"), c.format));
    }
    // The path is passed on as plain bytes here, whereas QString::fromStdString expects UTF-8 and
    // would not keep a byte such as 0xe9.
    std::filesystem::rename(dir / "saved", dir / c.name);
    std::vector<uint8_t> frame = ReadPictureBottomUp(dir / c.name, 160, 120);
    ASSERT_EQ(frame.size(), 160u * 120 * 3);
    // Columns 10 and 150 lie well inside the halves. Column 159 is the last one and would stay
    // dark if the part blocks at the right edge were lost. Each check looks at a different colour
    // byte, and the tolerance of 2 allows for JPEG.
    for (int y : {0, 60, 119}) {
      EXPECT_NEAR(frame[(y * 160 + 10) * 3], 0, 2) << y;
      EXPECT_NEAR(frame[(y * 160 + 150) * 3 + 2], 255, 2) << y;
      EXPECT_NEAR(frame[(y * 160 + 159) * 3 + 1], 255, 2) << y;
    }
    std::filesystem::remove(dir / c.name);
  }
}

// A PNG of its header alone: the size is known, the rows never come.
std::vector<uint8_t> PngHeader(uint32_t width, uint32_t height, bool interlaced) {
  // The CRC-32 that PNG puts after each chunk, computed bit by bit. 0u - (c & 1) is all ones when
  // the low bit is set and zero otherwise, so the polynomial is applied only when a one is shifted
  // out.
  const auto crc = [](const uint8_t* p, size_t n) {
    uint32_t c = 0xffffffffu;
    for (size_t i = 0; i < n; ++i) {
      c ^= p[i];
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
    }
    return ~c;
  };
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  const auto be32 = [&](uint32_t v) {
    for (int shift : {24, 16, 8, 0}) png.push_back(static_cast<uint8_t>(v >> shift));
  };
  // A chunk is length, type, data, CRC. The length counts the data alone, but the CRC covers type
  // and data, so start is taken after the length has been written.
  const auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
    be32(static_cast<uint32_t>(data.size()));
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    be32(crc(png.data() + start, png.size() - start));
  };
  std::vector<uint8_t> ihdr;
  for (uint32_t v : {width, height})
    for (int shift : {24, 16, 8, 0}) ihdr.push_back(static_cast<uint8_t>(v >> shift));
  // Bit depth 8, colour type 0 (gray), compression 0, filter 0, then the interlace flag. With
  // width and height this makes the 13 bytes of an IHDR.
  ihdr.insert(ihdr.end(), {8, 0, 0, 0, static_cast<uint8_t>(interlaced ? 1 : 0)});
  chunk("IHDR", ihdr);
  chunk("IDAT", {});  // where a reader stops looking for the size
  chunk("IEND", {});
  return png;
}

// Beyond what is read, and what cannot be read row by row, is said so.
TEST(PictureFile, PicturesTooLargeOrInterlacedAreRefusedSayingSo) {
  TempDir dir;
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string reason;
  };
  // 40000 x 30000 is 1200 megapixels, over the limit of 1000. The other two share one size and
  // differ in the interlace flag: the plain one passes the size check and fails only because its
  // rows are missing.
  const Case cases[] = {
      {"huge.png", PngHeader(40000, 30000, false),
       "is 40000 x 30000 pixels; pictures of up to 1000 megapixels are read"},
      {"interlaced.png", PngHeader(5000, 4000, true),
       "is an interlaced PNG of 5000 x 4000 pixels; one so large is read only when not interlaced"},
      {"no rows.png", PngHeader(5000, 4000, false), "not a picture that can be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WriteBytes(dir / c.name, c.bytes);
    try {
      ReadPictureBottomUp(dir / c.name, 160, 120);
      ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
      EXPECT_EQ(e.kind(), FileError::Kind::unusable);
      // Path and reason are matched as one text, so the reason has to follow the path directly.
      EXPECT_NE(std::string(e.what()).find(dir / c.name + ": " + c.reason), std::string::npos)
          << e.what();
    }
  }
}

// A name that is not a regular file is looked at, not opened: a FIFO would
// wait for its writer, a terminal or serial port would be opened (its RTS
// and DTR raised), /dev/zero read for ever. Where streams are taken, a FIFO
// is read to its end, its writer coming late and sending in parts.
TEST(PictureFile, OnlyAPictureFileOrWhereTakenAFifoIsRead) {
  TempDir dir;
  const std::vector<uint8_t> pattern = Pattern(160, 120, false);
  WritePicture(dir / "p.png", pattern.data(), 160, 120);
  const std::vector<uint8_t> png = testing::ReadBytes(dir / "p.png");
  ASSERT_EQ(mkfifo((dir / "fifo.png").c_str(), 0600), 0);
  int terminal = -1, port = -1;
  ASSERT_EQ(openpty(&terminal, &port, nullptr, nullptr, nullptr), 0);
  // The name is taken while the port is open, and the port is then closed, so that only the reader
  // could open it again. The terminal side stays open until after the loop, because the port's
  // name would vanish with it.
  const std::string port_name = ttyname(port);
  close(port);

  struct Case {
    std::string path;
    PictureSource source;
    std::string reason;
  };
  for (const Case& c : {Case{dir / "fifo.png", PictureSource::regular_file, "is a FIFO, not a picture file"},
                        Case{"/dev/zero", PictureSource::regular_file, "is a device"},
                        Case{port_name, PictureSource::regular_file, "is a device"},
                        Case{"/dev/zero", PictureSource::file_or_stream, "is a device"},
                        Case{"/dev/null", PictureSource::file_or_stream, "is a device"},
                        Case{port_name, PictureSource::file_or_stream,
                             "is a device (a terminal, a port or the like), not a picture file or a FIFO"}}) {
    SCOPED_TRACE(c.path);
    try {
      // The FIFO has no writer yet, so a reader that opened it in the ordinary way would hang here
      // instead of throwing.
      ReadPictureBottomUp(c.path, 160, 120, c.source);
      ADD_FAILURE();
    } catch (const FileError& e) {
      EXPECT_EQ(e.kind(), FileError::Kind::unusable);
      EXPECT_NE(std::string(e.what()).find(c.path + ": " + c.reason), std::string::npos) << e.what();
    }
  }
  close(terminal);

  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Opening for writing blocks until the reader has opened its end, so the order in which the
    // two sides arrive does not matter.
    const int fd = open((dir / "fifo.png").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const size_t half = png.size() / 2;
    EXPECT_EQ(write(fd, png.data(), half), static_cast<ssize_t>(half));
    // The pause leaves the FIFO empty but still open; the reader must wait for more and not take
    // this for the end.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(write(fd, png.data() + half, png.size() - half), static_cast<ssize_t>(png.size() - half));
    // Closing is what gives the reader its end of file; without it the read would never finish.
    close(fd);
  });
  const std::vector<uint8_t> read = ReadPictureBottomUp(dir / "fifo.png", 160, 120,
                                                        PictureSource::file_or_stream);
  writer.join();
  EXPECT_EQ(read, FlipRows(pattern, 160, 120));
}

TEST(PictureFile, UnusableInputsAndOutputNamesAreRefused) {
  TempDir dir;
  testing::WriteBytes(dir / "text.png", std::vector<uint8_t>(200, 'x'));
  testing::WriteBytes(dir / "empty.png", {});
  struct Case {
    std::string path;
    std::string reason;
  };
  for (const Case& c : {Case{dir / "missing.png", "no such file"},
                        Case{dir / "text.png", "not a picture"},
                        Case{dir / "empty.png", "not a picture"},
                        Case{dir.path.string(), "is a folder"}}) {
    try {
      ReadPictureBottomUp(c.path, 160, 120);
      ADD_FAILURE() << c.path;
    } catch (const FileError& e) {
      EXPECT_EQ(e.kind(), FileError::Kind::unusable);
      EXPECT_NE(std::string(e.what()).find(c.path + ": "), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
  // The right size for 160 x 120, so the name is the only thing that can be refused.
  std::vector<uint8_t> picture(160 * 120 * 3);
  for (const char* name : {"p.gif", "p", "p.tiff"})
    EXPECT_THROW(WritePicture(dir / name, picture.data(), 160, 120), FileError) << name;
  // Only the two files made above remain: a refused name leaves no file, and neither does a failed
  // read.
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"empty.png", "text.png"}));
}

}  // namespace
}  // namespace morvane::platform
