/*
 * Draws the received audio as a scrolling waterfall under a spectrum line, with tone marks and a
 * colour scale. AddRow turns a spectrum into coloured pixels at once and keeps only those, while
 * the spectrum line and the mark offset are stored as values and drawn in paintEvent. Both
 * pictures use the same interpolation and dB range, so a frequency falls in the same column of
 * each. Neither AddRow nor the setters ask for a repaint; that is left to the caller.
 */
#include "app/waterfall_view.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/resources.h"
#include "app/translation.h"
#include "station/audio_fft.h"

namespace morvane {
namespace {

// Full scale is 128 squared: a power of 16384 gives 0 dB and 163.84 gives -20 dB. The lower bound
// keeps the logarithm finite for a silent bin, which lands far below kFloorDb.
double Db(float power) {
  return 10.0 * std::log10(std::max(static_cast<double>(power), 1e-12) / (128.0 * 128.0));
}

// A bin's power at pixel x, between the bins around its frequency.
double PowerAt(const float* power, int bins, int x) {
  // Taken at the pixel's centre, so column 0 stands for 5 Hz and column 299 for 2995 Hz.
  const double bin = (x + 0.5) * WaterfallView::kHzPerPixel / BinHz(1);
  // Stops one short of the last bin because power[k + 1] is read too; `bins` must be at least 2.
  const int k = std::clamp(static_cast<int>(bin), 0, bins - 2);
  const double t = std::clamp(bin - k, 0.0, 1.0);
  return power[k] * (1.0 - t) + power[k + 1] * t;
}

}  // namespace

WaterfallView::WaterfallView(QWidget* parent)
    : QWidget(parent), rows_(kWidth, kRows, QImage::Format_RGB32) {
  // Qt no longer clears the background, so paintEvent has to cover the whole widget itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFixedSize(kWidth, kHeight);
  rows_.fill(Colour(kFloorDb));
}

QRgb WaterfallView::Colour(double db) {
  // Black through blue, cyan and yellow to white as the power rises.
  const double t = std::clamp((db - kFloorDb) / (kTopDb - kFloorDb), 0.0, 1.0);
  struct Stop {
    double at;
    int r, g, b;
  };
  static constexpr Stop kStops[] = {
      {0.0, 0, 0, 0}, {0.3, 0, 0, 160}, {0.55, 0, 170, 200}, {0.8, 240, 230, 0}, {1.0, 255, 255, 255}};
  // Ends at 3 at most, so stop i + 1 exists. For -55 dB, t is 0.5, between the stops 0.3 and 0.55;
  // u is 0.8 and the colour (0, 136, 192).
  int i = 0;
  while (i < 3 && t > kStops[i + 1].at) ++i;
  const Stop& a = kStops[i];
  const Stop& b = kStops[i + 1];
  const double u = (t - a.at) / (b.at - a.at);
  const auto mix = [u](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * u)); };
  return qRgb(mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b));
}

void WaterfallView::AddRow(const float* power, int bins) {
  // Everything one row down, the new row on top.
  const qsizetype line = rows_.bytesPerLine();
  uchar* bits = rows_.bits();
  // The ranges overlap, hence memmove; the oldest row is overwritten.
  std::memmove(bits + line, bits, static_cast<size_t>(line) * (kRows - 1));
  auto* top = reinterpret_cast<QRgb*>(bits);
  for (int x = 0; x < kWidth; ++x) top[x] = Colour(Db(static_cast<float>(PowerAt(power, bins, x))));
}

void WaterfallView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  const int spectrum_top = kAxisHeight;
  const int rows_top = kAxisHeight + kSpectrumHeight;
  painter.drawImage(0, rows_top, rows_);

  // The spectrum line, dB from the floor to the top of its strip.
  if (static_cast<int>(spectrum_.size()) == kSpectrumBins) {
    // Reached only with exactly kSpectrumBins values, so before the first SetSpectrum the strip
    // stays black.
    QPainterPath line;
    for (int x = 0; x < kWidth; ++x) {
      const double db = Db(static_cast<float>(PowerAt(spectrum_.data(), kSpectrumBins, x)));
      const double t = std::clamp((db - kFloorDb) / (kTopDb - kFloorDb), 0.0, 1.0);
      // The top level lies on y 14 and the floor on y 73, the strip's last row.
      const QPointF point(x + 0.5, spectrum_top + (1.0 - t) * (kSpectrumHeight - 1));
      if (x == 0)
        line.moveTo(point);
      else
        line.lineTo(point);
    }
    painter.setPen(QColor(0, 230, 0));
    painter.drawPath(line);
  }

  // The marks: sync, black, white, where the receiver hears them.
  QFont small = font();
  small.setPixelSize(10);
  painter.setFont(small);
  for (const int tone : {1200, 1500, 2300}) {
    // With an offset of 50 Hz the 1200 mark moves from column 120 to 125, though its label still
    // reads 1200.
    const int x = static_cast<int>(std::lround((tone + offset_hz_) / kHzPerPixel));
    if (x < 0 || x >= kWidth) continue;
    painter.setPen(QColor::fromRgb(kMarkColour));
    painter.drawLine(x, spectrum_top, x, rows_top + kRows - 1);
    painter.setPen(Qt::white);
    painter.drawText(QRect(x - 20, 0, 40, kAxisHeight), Qt::AlignCenter, QString::number(tone));
  }

  // The colour scale and its ends.
  const int scale_top = rows_top + kRows + 2;
  for (int x = 0; x < kWidth; ++x) {
    // Dividing by kWidth - 1 makes the last column exactly kTopDb.
    painter.setPen(QColor::fromRgb(Colour(kFloorDb + (kTopDb - kFloorDb) * x / (kWidth - 1))));
    painter.drawLine(x, scale_top, x, scale_top + 8);
  }
  painter.setPen(Qt::white);
  // The gap of 2, the bar's 9 rows and these 15 fill kScaleHeight.
  const QRect labels(0, scale_top + 9, kWidth, kScaleHeight - 11);
  painter.drawText(labels, Qt::AlignLeft | Qt::AlignVCenter,
                   QString::number(static_cast<int>(kFloorDb)) + QStringLiteral(" dBFS"));
  painter.drawText(labels, Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("0 … 3000 ") + Tr(kStationTexts.hz));
  painter.drawText(labels, Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(static_cast<int>(kTopDb)) + QStringLiteral(" dBFS"));
}

}  // namespace morvane
