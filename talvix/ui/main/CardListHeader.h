#pragma once
#include <QHeaderView>

namespace talvix::ui {

// The header of the details list: its columns keep the widths of their
// texts, and the strip right of the last column is drawn as an empty
// header section, so the header's background runs the whole width.
class CardListHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit CardListHeader(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace talvix::ui
