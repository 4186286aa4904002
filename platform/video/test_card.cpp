/*
 * Draws a test card with call sign and clock and hands it out as a capture frame. TakeFrame asks
 * clock_ for the time and, when the second differs from drawn_second_ or drawn_ is false, has
 * DrawTestCard paint the card and ConvertImage turn it into frame_.bytes; otherwise the same frame
 * is returned again. set_callsign clears drawn_ so that a new call sign does not wait for the next
 * second.
 */
#include "platform/video/test_card.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <utility>

#include "platform/video/frame_conversion.h"

namespace morvane::platform {
namespace {

constexpr int kWidth = kGrabberWidth;
constexpr int kHeight = kGrabberHeight;
constexpr int kStepsBottom = 20;    // gray steps above
constexpr int kTimeTop = kTestCardClockTop;
constexpr int kLinesWidth = 32;     // each patch of fine lines
constexpr int kLinesMargin = 4;
constexpr int kCircleRadius = 31;

// The largest bold font, up to `pixels` high, in which `text` fits `width`.
QFont FittingFont(const QString& text, int pixels, int width) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setBold(true);
  // Tries each size down to 7, which stays set even when the text is wider still.
  for (; pixels > 6; --pixels) {
    font.setPixelSize(pixels);
    if (QFontMetrics(font).horizontalAdvance(text) <= width) break;
  }
  return font;
}

}  // namespace

QImage DrawTestCard(const QString& callsign, const QDateTime& utc) {
  QImage card(kWidth, kHeight, QImage::Format_RGB32);
  card.fill(QColor(128, 128, 128));
  QPainter p(&card);

  for (int i = 0; i < 8; ++i) {
    // The levels run 0, 36, 72, 109, 145, 182, 218, 255, each 20 pixels wide.
    const int level = i * 255 / 7;
    p.fillRect(i * kWidth / 8, 0, kWidth / 8, kStepsBottom, QColor(level, level, level));
  }

  // The patches cover rows 26 to 89, 64 high, clear of the steps and the clock by 6 rows.
  const int lines_top = kStepsBottom + 6;
  const int lines_height = kTimeTop - 6 - lines_top;
  const int right = kWidth - kLinesMargin - kLinesWidth;
  for (int i = 0; i < kLinesWidth; i += 2) {
    const Qt::GlobalColor color = (i / 2) % 2 ? Qt::white : Qt::black;
    p.fillRect(kLinesMargin + i, lines_top, 2, lines_height, color);
  }
  for (int i = 0; i < lines_height; i += 2) {
    const Qt::GlobalColor color = (i / 2) % 2 ? Qt::white : Qt::black;
    p.fillRect(right, lines_top + i, kLinesWidth, 2, color);
  }

  p.setRenderHint(QPainter::Antialiasing);
  // The centre is (80, 58), so the circle lies between the patches, which end at column 35 and
  // begin again at 124.
  const QPointF centre(kWidth / 2.0, (kStepsBottom + kTimeTop) / 2.0);
  p.setPen(QPen(Qt::white, 2));
  p.setBrush(Qt::black);
  p.drawEllipse(centre, kCircleRadius, kCircleRadius);

  p.setPen(Qt::white);
  if (!callsign.isEmpty()) {
    p.setFont(FittingFont(callsign, 16, 2 * kCircleRadius - 8));
    p.drawText(QRectF(centre.x() - kCircleRadius, centre.y() - kCircleRadius, 2 * kCircleRadius,
                      2 * kCircleRadius),
               Qt::AlignCenter, callsign);
  }

  p.fillRect(0, kTimeTop, kWidth, kHeight - kTimeTop, Qt::black);
  const QString time = utc.toUTC().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" UTC");
  p.setFont(FittingFont(time, 16, kWidth - 8));
  p.drawText(QRect(0, kTimeTop, kWidth, kHeight - kTimeTop), Qt::AlignCenter, time);
  // The painter has to let go of the image before it is returned; p itself is destroyed only after
  // that.
  p.end();
  return card;
}

TestCardDriver::TestCardDriver(QString callsign, Clock clock)
    : callsign_(std::move(callsign)), clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return QDateTime::currentDateTimeUtc(); };
}

void TestCardDriver::set_callsign(QString callsign) {
  callsign_ = std::move(callsign);
  drawn_ = false;
}

bool TestCardDriver::Connect() {
  connected_ = true;
  return true;
}

const CaptureFrame* TestCardDriver::TakeFrame() {
  if (!connected_) return nullptr;
  const QDateTime now = clock_();
  const qint64 second = now.toSecsSinceEpoch();
  // drawn_ covers the first frame, as 0 is a valid second too; comparing with != also redraws when
  // the clock is set back.
  if (!drawn_ || second != drawn_second_) {
    ConvertImage(DrawTestCard(callsign_, now), kWidth, kHeight, frame_.bytes);
    frame_.width = kWidth;
    frame_.height = kHeight;
    drawn_ = true;
    drawn_second_ = second;
  }
  return &frame_;
}

}  // namespace morvane::platform
