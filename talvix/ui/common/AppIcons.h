#pragma once
#include <QIcon>
#include <QString>

#include <string>

namespace talvix::ui {

// Talvix's own icon family (talvix/ui/icons), built into the program as PNGs
// at 16, 24, 32 and 48 pixels, so that the windows look the same with or
// without an icon theme on the desktop.
class AppIcons {
public:
    enum Kind {
        Program,     // the program's icon, as the desktop shows it
        Card,        // the memory card
        Reader,      // a device with its card
        Folder,      // a folder; its "on" state is the open folder
        FolderOpen,  // the open folder alone
        FileJpeg,
        FileBmp,
        FileText,
        FileMovie,
        FileOther,
        GoUp,
        View,
        Refresh,
        Copy,
    };

    // Every size of `kind`. Never null.
    static QIcon Icon(Kind kind);
    // The file name stem of `kind` in the resource ("file-jpeg").
    static QString Stem(Kind kind);
    // The resource path of `kind` at `size` pixels (16, 24, 32 or 48).
    static QString Path(Kind kind, int size);

    // The file picture for a card or PC name, told by its extension (the
    // text after a dot among the last five bytes, any case): JPG/JPEG/JPE,
    // BMP/DIB, TXT, the movie formats (AVI, MOV, MPG, MPEG, MPE, ASF, WMV,
    // MP4, 3GP), and FileOther for anything else or no extension.
    static Kind KindForName(const std::string& name);
};

}  // namespace talvix::ui
