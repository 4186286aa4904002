#pragma once
#include <QWidget>

#include "common/rx_image.h"

namespace morvane {

// The received picture, unscaled at the view's client origin, inside a
// one-pixel black border that is part of its 160 x 120; the border clips
// the picture's right and bottom edges.
class PictureView : public QWidget {
 public:
  PictureView(const RxImage& image, QWidget* parent);
  int paints() const { return paints_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const RxImage& image_;
  int paints_ = 0;
};

}  // namespace morvane
