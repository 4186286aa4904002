// The picture reader over any bytes, as encode reads a picture to send.
#include <QtGlobal>
#include <cstdint>

#include "platform/files/file_error.h"
#include "platform/files/picture_file.h"

namespace {

// Qt's image handlers warn about every broken file; the fuzzer needs none
// of it. Fatal messages still end the process.
void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qInstallMessageHandler(Quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    morvane::platform::ReadPictureBottomUp("input", data, size, 160, 120);
  } catch (const morvane::platform::FileError&) {
  }
  return 0;
}
