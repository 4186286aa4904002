#pragma once
#include <QImage>
#include <QWidget>
#include <vector>

namespace morvane {

// The received audio from 0 to 3000 Hz, 10 Hz a pixel: the spectrum line
// (the last second's average) above the waterfall (newest row on top),
// the colour scale below, and marks at the sync, black and white tones,
// shifted by the tone offset the receiver measures.
class WaterfallView : public QWidget {
 public:
  static constexpr int kWidth = 300;         // pixels from 0 to 3000 Hz
  static constexpr double kHzPerPixel = 10.0;
  static constexpr int kAxisHeight = 14;     // the tone labels
  static constexpr int kSpectrumHeight = 60;
  static constexpr int kRows = 150;          // 15 s of waterfall
  static constexpr int kScaleHeight = 26;
  static constexpr int kHeight = kAxisHeight + kSpectrumHeight + kRows + kScaleHeight;
  static constexpr double kFloorDb = -100.0;  // a bin's power, dB of full scale
  static constexpr double kTopDb = -10.0;
  // The marks' colour, which the colour scale never takes.
  static constexpr QRgb kMarkColour = 0xFFFF00FF;

  explicit WaterfallView(QWidget* parent);
  // One spectrum row: a bin's power (a mean square of the byte less 128).
  void AddRow(const float* power, int bins);
  void SetSpectrum(std::vector<float> average) { spectrum_ = std::move(average); }
  void SetOffset(double hz) { offset_hz_ = hz; }
  QSize sizeHint() const override { return {kWidth, kHeight}; }
  static QRgb Colour(double db);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QImage rows_;  // kWidth x kRows, the newest at the top
  std::vector<float> spectrum_;
  double offset_hz_ = 0.0;
};

}  // namespace morvane
