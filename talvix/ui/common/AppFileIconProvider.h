#pragma once
#include <QAbstractFileIconProvider>

namespace talvix::ui {

// File and folder pictures for Qt's file system views from the program's
// icon family (AppIcons): folders, drives and places as the folder, files by
// their extension. Called from a file system model's worker thread too; it
// holds no state.
class AppFileIconProvider : public QAbstractFileIconProvider {
public:
    QIcon icon(IconType type) const override;
    QIcon icon(const QFileInfo& info) const override;
};

}  // namespace talvix::ui
