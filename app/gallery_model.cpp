/*
 * Keeps the gallery's rows as file paths and turns each into a caption, a path or a thumbnail when
 * the view asks. A request for the decoration looks in the cache first and decodes the file only
 * on a miss, so rows never painted cost no decoding. The delegate fetches that same image through
 * the model and draws it itself over the row the style has painted. Cache entries are keyed by
 * path, not row number, so they stay right when rows shift.
 */
#include "app/gallery_model.h"

#include <QApplication>
#include <QImageReader>
#include <QPainter>
#include <QStyle>
#include <filesystem>
#include <system_error>

#include "common/rx_image.h"

namespace morvane {

// For example, the stem "015007Z-2" in folder "2026-12-25" gives "2026-12-25 01:50:07Z-2". A stem
// under seven characters is shown as it is, which also keeps substr(4) within range.
QString PictureTimeOf(const std::string& path) {
  const std::filesystem::path p(path);
  const std::string day = p.parent_path().filename().string();
  const std::string stem = p.stem().string();
  if (stem.size() < 7) return QString::fromStdString(stem);
  return QString::fromStdString(day + " " + stem.substr(0, 2) + ":" + stem.substr(2, 2) + ":" +
                                stem.substr(4));
}

GalleryModel::GalleryModel(QObject* parent) : QAbstractListModel(parent) {
  // Entries are inserted at the default cost of 1, so the maximum cost is a count of thumbnails.
  cache_.setMaxCost(kCachedThumbnails);
}

void GalleryModel::SetPictures(std::vector<std::string> paths) {
  beginResetModel();
  paths_ = std::move(paths);
  cache_.clear();
  decoded_ = 0;
  endResetModel();
}

void GalleryModel::AddNewest(const std::string& path) {
  beginInsertRows(QModelIndex(), 0, 0);
  paths_.insert(paths_.begin(), path);
  cache_.remove(QString::fromStdString(path));  // a name used again is read again
  endInsertRows();
}

void GalleryModel::RemoveRow(int row) {
  if (row < 0 || row >= rowCount()) return;
  beginRemoveRows(QModelIndex(), row, row);
  // Must come before the erase: afterwards Path(row) would name the next picture, or run past the
  // end.
  cache_.remove(QString::fromStdString(Path(row)));
  paths_.erase(paths_.begin() + row);
  endRemoveRows();
}

int GalleryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(paths_.size());
}

QVariant GalleryModel::data(const QModelIndex& index, int role) const {
  // Path() does no range check, so a stale index has to be stopped here.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const std::string& path = Path(index.row());
  switch (role) {
    case Qt::DisplayRole: return PictureTimeOf(path);
    case Qt::ToolTipRole:
    case Qt::UserRole: return QString::fromStdString(path);
    case Qt::DecorationRole: {
      const QString key = QString::fromStdString(path);
      if (const QImage* kept = cache_.object(key)) return *kept;
      QImage thumbnail = Thumbnail(path);
      // The cache owns the new image and may delete it later. A placeholder is kept too, so an
      // unreadable file is not tried again at each paint.
      cache_.insert(key, new QImage(thumbnail));
      return thumbnail;
    }
    default: return {};
  }
}

QImage GalleryModel::Thumbnail(const std::string& path) const {
  ++decoded_;
  // Only a plain file is opened: a FIFO put in its place would hold the
  // window in open().
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return Placeholder();
  QImageReader reader(QString::fromStdString(path));
  const QSize size = reader.size();
  const QSize box(RxImage::kWidth, RxImage::kHeight);
  if (!size.isValid()) return Placeholder();
  // A picture put in the folder by hand may be any size: read it at the
  // thumbnail's.
  if (size.width() > box.width() || size.height() > box.height())
    reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio));
  QImage image = reader.read();
  return image.isNull() ? Placeholder() : image;
}

QImage GalleryModel::Placeholder() {
  static const QImage placeholder = [] {
    QImage image(RxImage::kWidth, RxImage::kHeight, QImage::Format_Grayscale8);
    image.fill(96);
    const int w = image.width(), h = image.height();
    for (int x = 0; x < w; ++x) {
      // Multiplying before dividing takes y from 0 at the left edge to h - 1 at the right.
      const int y = x * (h - 1) / (w - 1);
      image.scanLine(y)[x] = 160;
      image.scanLine(h - 1 - y)[x] = 160;
    }
    return image;
  }();
  return placeholder;
}

void GalleryDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  // The base call goes first: it sets the icon and the decoration size, and only the icon is then
  // dropped.
  QStyledItemDelegate::initStyleOption(option, index);
  option->icon = QIcon();  // the place for it stays: the thumbnail goes there in paint()
}

void GalleryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
  QStyleOptionViewItem item = option;
  initStyleOption(&item, index);
  const QWidget* widget = item.widget;
  const QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
  const QImage thumbnail = index.data(Qt::DecorationRole).value<QImage>();
  if (thumbnail.isNull()) return;
  const QRect box = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &item, widget);
  // A thumbnail smaller than the box keeps its own size and is centred.
  QRect place(QPoint(0, 0), thumbnail.size().boundedTo(box.size()));
  place.moveCenter(box.center());
  painter->drawImage(place, thumbnail);
}

}  // namespace morvane
