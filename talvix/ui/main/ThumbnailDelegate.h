#pragma once
#include <QStyledItemDelegate>

namespace talvix::ui {

// How the Thumbnails view style draws an entry: every entry in a cell of the
// same size, its preview (or its file's icon) centred in a square box at the
// top and its name on one line below, shortened in the middle when it is too
// long. The cells do not depend on what an entry shows, so a preview that
// arrives later changes no item's place.
class ThumbnailDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // `side`: the box's side in pixels.
    explicit ThumbnailDelegate(int side, QObject* parent = nullptr);

    // The cell of every entry with `font`.
    QSize CellSize(const QFont& font) const;
    // Within a cell at `cell`: the preview's box and the name's line.
    QRect BoxRect(const QRect& cell) const;
    QRect TextRect(const QRect& cell, const QFont& font) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

private:
    int side_;
};

}  // namespace talvix::ui
