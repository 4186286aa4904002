#include "app/picture_view.h"

#include <QImage>
#include <QPainter>

namespace morvane {

PictureView::PictureView(const RxImage& image, QWidget* parent) : QWidget(parent), image_(image) {
  setObjectName(QStringLiteral("graph"));
  // The picture covers the whole client area: nothing to erase first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureView::paintEvent(QPaintEvent*) {
  ++paints_;
  QPainter painter(this);
  painter.setPen(Qt::black);
  painter.drawRect(0, 0, width() - 1, height() - 1);
  const QRect client = rect().adjusted(1, 1, -1, -1);
  painter.fillRect(client, Qt::black);
  // RxImage's bytes as they are: blue first, top row first.
  const QImage picture(image_.bytes.data(), RxImage::kWidth, RxImage::kHeight, RxImage::kRowBytes,
                       QImage::Format_BGR888);
  painter.setClipRect(client);
  painter.drawImage(client.topLeft(), picture);
}

}  // namespace morvane
