#pragma once
#include <QAbstractListModel>
#include <QCache>
#include <QImage>
#include <QString>
#include <QStyledItemDelegate>
#include <string>
#include <vector>

namespace morvane {

// The gallery's rows: the saved pictures, newest first, as their paths
// alone. A row's thumbnail is read from its file only when the view asks
// for it to paint the row, and kept in a cache of a bounded number of
// rows, so a folder of a year's pictures costs their names, not their
// pixels.
class GalleryModel : public QAbstractListModel {
 public:
  // Thumbnails kept: many screens' worth of the window at its largest.
  static constexpr int kCachedThumbnails = 256;

  explicit GalleryModel(QObject* parent = nullptr);

  // The rows anew, newest first (as SavedPictures lists them).
  void SetPictures(std::vector<std::string> paths);
  // A picture just saved, at the top.
  void AddNewest(const std::string& path);
  // A picture deleted: its row goes.
  void RemoveRow(int row);
  const std::string& Path(int row) const { return paths_[static_cast<size_t>(row)]; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  // The time from the name (Qt::DisplayRole), the path (Qt::ToolTipRole,
  // Qt::UserRole), the thumbnail as a QImage (Qt::DecorationRole).
  QVariant data(const QModelIndex& index, int role) const override;

  // Thumbnails in the cache now, and files read since the rows were set.
  int cached() const { return cache_.count(); }
  int decoded() const { return decoded_; }

  // What a row whose file cannot be read shows: gray with a cross.
  static QImage Placeholder();

 private:
  QImage Thumbnail(const std::string& path) const;

  std::vector<std::string> paths_;
  mutable QCache<QString, QImage> cache_;
  mutable int decoded_ = 0;
};

// Paints a row's thumbnail from the model's image itself: through an icon
// each paint would leave a converted copy in Qt's pixmap cache, some ten
// megabytes of them in a long scroll.
class GalleryDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// "2026-12-25 01:50:07Z" from ".../2026-12-25/015007Z.png" (or "-2.png").
QString PictureTimeOf(const std::string& path);

}  // namespace morvane
