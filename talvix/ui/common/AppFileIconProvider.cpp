/*
 * Maps Qt's icon requests for file system views onto the program's icon family: folders get the
 * folder picture, and files get the picture their name's extension selects.
 */
#include "talvix/ui/common/AppFileIconProvider.h"

#include "talvix/ui/common/AppIcons.h"

#include <QFileInfo>

namespace talvix::ui {

QIcon AppFileIconProvider::icon(IconType type) const
{
    // Every type but File, such as Folder, Drive or Computer, falls to the folder picture.
    return AppIcons::Icon(type == File ? AppIcons::FileOther : AppIcons::Folder);
}

QIcon AppFileIconProvider::icon(const QFileInfo& info) const
{
    if (info.isDir())
        return AppIcons::Icon(AppIcons::Folder);
    return AppIcons::Icon(AppIcons::KindForName(info.fileName().toStdString()));
}

}  // namespace talvix::ui
