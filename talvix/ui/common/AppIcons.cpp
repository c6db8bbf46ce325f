/*
 * Builds the program's icons from PNG resources and picks a file's picture from its name. Icon
 * adds one file per size in kSizes, taking each resource path from Path, which joins the Stem of
 * the kind with the size. KindForName upper-cases the extension FileName::GetExt gives and
 * compares it with fixed lists.
 */
#include "talvix/ui/common/AppIcons.h"

#include "talvix/settings/FileName.h"

#include <array>
#include <cctype>

namespace talvix::ui {

namespace {

// Icon adds every one of these sizes for each kind, so each stem needs a resource at each size.
constexpr std::array<int, 4> kSizes = {16, 24, 32, 48};

// The cast to unsigned char keeps bytes above 127 from reaching toupper as negative values, which
// it does not accept.
std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

QString AppIcons::Stem(Kind kind)
{
    switch (kind) {
    case Program:
        return QStringLiteral("talvix");
    case Card:
        return QStringLiteral("card");
    case Reader:
        return QStringLiteral("reader");
    case Folder:
        return QStringLiteral("folder");
    case FolderOpen:
        return QStringLiteral("folder-open");
    case FileJpeg:
        return QStringLiteral("file-jpeg");
    case FileBmp:
        return QStringLiteral("file-bmp");
    case FileText:
        return QStringLiteral("file-text");
    case FileMovie:
        return QStringLiteral("file-movie");
    // FileOther breaks out to the shared return below, which also answers any value outside the
    // enum.
    case FileOther:
        break;
    case GoUp:
        return QStringLiteral("go-up");
    case View:
        return QStringLiteral("view");
    case Refresh:
        return QStringLiteral("refresh");
    case Copy:
        return QStringLiteral("copy");
    }
    return QStringLiteral("file-other");
}

QString AppIcons::Path(Kind kind, int size)
{
    return QStringLiteral(":/talvix/icons/%1-%2.png").arg(Stem(kind)).arg(size);
}

QIcon AppIcons::Icon(Kind kind)
{
    QIcon icon;
    for (int n : kSizes)
        icon.addFile(Path(kind, n), QSize(n, n), QIcon::Normal, QIcon::Off);
    // Only Folder gets pictures in both states; every other kind has only Off pictures.
    if (kind == Folder) {
        // Views draw an expanded node in the "on" state.
        for (int n : kSizes)
            icon.addFile(Path(FolderOpen, n), QSize(n, n), QIcon::Normal, QIcon::On);
    }
    return icon;
}

AppIcons::Kind AppIcons::KindForName(const std::string& name)
{
    // Upper-casing makes the match case-blind: "x.Dib" gives "DIB" and so FileBmp. An empty
    // extension matches no list and falls to FileOther.
    const std::string ext = Upper(FileName::GetExt(name));
    if (ext == "JPG" || ext == "JPEG" || ext == "JPE")
        return FileJpeg;
    if (ext == "BMP" || ext == "DIB")
        return FileBmp;
    if (ext == "TXT")
        return FileText;
    for (const char* movie : {"AVI", "MOV", "MPG", "MPEG", "MPE", "ASF", "WMV", "MP4", "3GP"})
        if (ext == movie)
            return FileMovie;
    return FileOther;
}

}  // namespace talvix::ui
