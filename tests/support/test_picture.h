#pragma once
#include <cstdint>

#include "common/tx_frame.h"

namespace morvane::testing {

// A picture with gray ramps in the top half and bars and edges below.
inline TxFrame RampsAndBars() {
  TxFrame picture;
  for (int row = 0; row < kTxRows; ++row)
    for (int column = 0; column < kTxColumns; ++column)
      picture.at(row, column) = static_cast<uint8_t>(row < 30 ? 3 * column : (row * 37) ^ column);
  return picture;
}

}  // namespace morvane::testing
