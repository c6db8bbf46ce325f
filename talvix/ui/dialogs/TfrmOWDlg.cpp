/*
 * Presents one overwrite question at a time: Ask fills the file or folder form from the question,
 * runs the dialog modally and turns the chosen button's tag into an answer. ShowExisting picks the
 * form, resizes the window and moves the buttons to fit it, and writes the existing entry's size
 * and date; ShowReplacement writes the other entry's. Each button carries its answer as a "tag"
 * property, and every way of closing goes through AnswerWith, which stores the answer in
 * OverwriteAnswer and ends exec with it. Each showing resets the answer to Cancel, centres the
 * dialog on the main window and puts the buttons back at their design places.
 */
#include "talvix/ui/dialogs/TfrmOWDlg.h"

#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QShowEvent>

#include "platform/Cp932.h"
#include "talvix/settings/MLang.h"
#include "talvix/ui/CaptionForm.h"
#include "talvix/ui/common/AppIcons.h"
#include "talvix/ui/common/DialogWindow.h"
#include "talvix/ui/common/SizeText.h"
#include "talvix/ui/dialogs/DialogArt.h"
#include "talvix/ui/dialogs/DialogTexts.h"

namespace talvix::ui {
namespace {

// Image labels are centred. Text labels use plain text, so names containing markup characters show
// as typed.
QLabel* MakeLabel(QWidget* parent, const char* name, const QRect& rect, bool image = false)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(rect);
    if (image) {
        label->setProperty("talvixClass", "TImage");
        label->setAlignment(Qt::AlignCenter);
    } else {
        label->setTextFormat(Qt::PlainText);
    }
    return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, int left, int tag)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    // All buttons start at the file form's height, 180; ShowExisting moves them for the folder
    // form.
    button->setGeometry(left, 180, 96, 25);
    button->setProperty("tag", tag);
    // Turned off so that Enter presses the default Yes button rather than whichever button has
    // focus.
    button->setAutoDefault(false);
    return button;
}

// The name as the user reads it: card paths are CP932 bytes.
QString Readable(const std::string& name, TfrmOWDlg::Side side)
{
    if (side == TfrmOWDlg::Side::Card)
        return QString::fromStdString(platform::ToUtf8(name));
    return QString::fromStdString(name);
}

// The file's picture from the program's icon family, by its extension.
QPixmap FileIcon(const std::string& path)
{
    return AppIcons::Icon(AppIcons::KindForName(path)).pixmap(32, 32);
}

}  // namespace

TfrmOWDlg::TfrmOWDlg(const MLang& lang, QWidget* mainWindow)
    : QDialog(mainWindow, DialogWindow::Flags(Qt::WindowStaysOnTopHint)), lang_(lang), mainWindow_(mainWindow)
{
    setObjectName(QStringLiteral("frmOWDlg"));
    setModal(true);
    setFixedSize(kClientWidth, kDesignClientHeight);

    lblMsg_ = MakeLabel(this, "lblMsg", QRect(56, 8, 420, 34));
    lblMsg_->setWordWrap(true);
    imgIcon_ = MakeLabel(this, "imgIcon", QRect(12, 10, 32, 32), true);
    imgFile_ = MakeLabel(this, "imgFile", QRect(12, 10, 32, 32), true);
    imgFolder_ = MakeLabel(this, "imgFolder", QRect(12, 10, 32, 32), true);
    // These two hidden labels only hold the file and folder pictures, which ShowExisting copies
    // into imgIcon_.
    imgFile_->setPixmap(dialogart::FilePicture());
    imgFolder_->setPixmap(dialogart::FolderPicture());
    imgFile_->hide();
    imgFolder_->hide();

    lblExFile_ = MakeLabel(this, "lblExFile", QRect(56, 52, 420, 16));
    existingIcon_ = MakeLabel(this, "imgIcon1", QRect(72, 70, 32, 32), true);
    lblExSize_ = MakeLabel(this, "lblExSize", QRect(114, 70, 362, 16));
    lblExDate_ = MakeLabel(this, "lblExDate", QRect(114, 88, 362, 16));
    lblRepFile_ = MakeLabel(this, "lblRepFile", QRect(56, 110, 420, 16));
    replacementIcon_ = MakeLabel(this, "imgIcon2", QRect(72, 128, 32, 32), true);
    lblRepSize_ = MakeLabel(this, "lblRepSize", QRect(114, 128, 362, 16));
    lblRepDate_ = MakeLabel(this, "lblRepDate", QRect(114, 146, 362, 16));
    // The folder form is 123 pixels high with its buttons at 93.
    folderLine1_ = MakeLabel(this, "lblFolder1", QRect(56, 44, 420, 15));
    folderLine2_ = MakeLabel(this, "lblFolder2", QRect(56, 59, 420, 15));
    folderLine3_ = MakeLabel(this, "lblFolder3", QRect(56, 74, 420, 15));

    btnYes_ = MakeButton(this, "btnYes", 70, OverwriteAsker::Yes);
    btnAll_ = MakeButton(this, "btnAll", 172, OverwriteAsker::YesToAll);
    btnNo_ = MakeButton(this, "btnNo", 274, OverwriteAsker::No);
    btnCancel_ = MakeButton(this, "btnCancel", 376, OverwriteAsker::Cancel);
    btnYes_->setDefault(true);
    for (QPushButton* button : {btnYes_, btnAll_, btnNo_, btnCancel_}) {
        // The answer is read from the button's tag at click time, so all four buttons share one
        // handler.
        connect(button, &QPushButton::clicked, this, [this, button] { AnswerWith(button->property("tag").toInt()); });
    }

    CaptionForm(lang_, this);
    setWindowTitle(Text("TI_OW"));
    // Design positions of Yes and No, which each showing restores.
    yesLeft_ = btnYes_->x();
    noLeft_ = btnNo_->x();
}

QString TfrmOWDlg::Text(const char* key) const
{
    return QString::fromStdString(lang_.GetText(key));
}

QString TfrmOWDlg::SizeText(const platform::FindData& entry) const
{
    // A folder has no size of its own: its line stays empty rather than "0B".
    if (entry.IsDirectory())
        return QString();
    // Built from the entry's high and low size halves.
    return Text("LBL_SIZE") + QString::fromStdString(FileSizeText(entry.nFileSizeHigh, entry.nFileSizeLow));
}

QString TfrmOWDlg::DateText(const platform::FindData& entry, Side side) const
{
    // PC times are UTC; shown as the local time the user knows them by, like
    // the card's times, which are local already.
    platform::FileTime time = entry.ftLastWriteTime;
    if (side == Side::Pc) {
        platform::FileTime local;
        // If the conversion fails, the UTC time is shown unchanged.
        if (platform::FileTimeToLocalFileTime(time, local))
            time = local;
    }
    QString date;
    QString clock;
    dialogtexts::LongDateAndTime(time, QLocale::system(), date, clock);
    return Text("LBL_DATE") + date + Text("LBL_SEP") + clock;
}

void TfrmOWDlg::ShowExisting(const std::string& name, const platform::FindData& entry, Side side)
{
    lblExSize_->setText(SizeText(entry));
    lblExDate_->setText(DateText(entry, side));

    // A folder hides both icons and both entries' name, size and date lines, and shows the three
    // folder lines instead.
    folder_ = entry.IsDirectory();
    imgIcon_->setPixmap(folder_ ? imgFolder_->pixmap() : imgFile_->pixmap());
    for (QWidget* detail :
         {static_cast<QWidget*>(existingIcon_), static_cast<QWidget*>(replacementIcon_),
          static_cast<QWidget*>(lblExFile_), static_cast<QWidget*>(lblExSize_), static_cast<QWidget*>(lblExDate_),
          static_cast<QWidget*>(lblRepFile_), static_cast<QWidget*>(lblRepSize_), static_cast<QWidget*>(lblRepDate_)}) {
        detail->setVisible(!folder_);
    }
    for (QLabel* line : {folderLine1_, folderLine2_, folderLine3_})
        line->setVisible(folder_);
    // The client height is the form height less the title bar: 240 - 30 = 210 for a file, 153 - 30
    // = 123 for a folder. The buttons go 60 above the form's bottom, at 180 or 93.
    formHeight_ = folder_ ? kFolderFormHeight : kFileFormHeight;
    setFixedSize(kClientWidth, formHeight_ - kTitleBar);
    for (QPushButton* button : {btnYes_, btnAll_, btnNo_, btnCancel_})
        button->move(button->x(), formHeight_ - 60);

    // Card names are converted from CP932 first, then cut to their last component for the message.
    const QString shortName = dialogtexts::LastComponent(Readable(name, side));
    if (folder_) {
        lblMsg_->setText(Text("LBL_OWF1") + shortName + Text("LBL_OWF2"));
        setWindowTitle(Text("TI_OWF"));
    } else {
        lblMsg_->setText(Text("LBL_OW1") + shortName + Text("LBL_OW2"));
        setWindowTitle(Text("TI_OW"));
    }
}

void TfrmOWDlg::ShowIcon(const std::string& path)
{
    const QPixmap icon = FileIcon(path);
    existingIcon_->setPixmap(icon);
    replacementIcon_->setPixmap(icon);
}

// The name is not used; only the size and date lines change.
void TfrmOWDlg::ShowReplacement(const std::string&, const platform::FindData& entry, Side side)
{
    lblRepSize_->setText(SizeText(entry));
    lblRepDate_->setText(DateText(entry, side));
}

int TfrmOWDlg::ShowModal()
{
    // exec's own result is ignored. The answer comes from OverwriteAnswer, which every button,
    // Escape and close request set.
    exec();
    return OverwriteAnswer;
}

OverwriteAsker::Answer TfrmOWDlg::Ask(const OverwriteQuestion& question)
{
    // For a write to the card, the existing entry is on the card and the replacement on the PC;
    // for a copy from the card, it is the other way round.
    const Side existingSide = question.toCard ? Side::Card : Side::Pc;
    const Side replacementSide = question.toCard ? Side::Pc : Side::Card;
    ShowExisting(question.existingName, question.existing, existingSide);
    ShowIcon(question.iconPath);
    ShowReplacement(question.existingName, question.replacement, replacementSide);
    // Any value other than Yes, Yes to all or No, including Cancel (0), is answered as Cancel.
    switch (ShowModal()) {
    case OverwriteAsker::Yes:
        return OverwriteAsker::Yes;
    case OverwriteAsker::YesToAll:
        return OverwriteAsker::YesToAll;
    case OverwriteAsker::No:
        return OverwriteAsker::No;
    default:
        return OverwriteAsker::Cancel;
    }
}

void TfrmOWDlg::showEvent(QShowEvent* event)
{
    // Set first, so a dialog closed without a button still answers Cancel.
    OverwriteAnswer = OverwriteAsker::Cancel;
    if (mainWindow_ != nullptr) {
        const QRect owner = mainWindow_->frameGeometry();
        const QSize own = frameGeometry().size();
        // Centres the frame on the main window's frame. For example, a 500-wide owner at x 100 and
        // a 300-wide dialog give x 100 + (500 - 300) / 2 = 200.
        move(owner.left() + (owner.width() - own.width()) / 2, owner.top() + (owner.height() - own.height()) / 2);
    }
    btnYes_->move(yesLeft_, btnYes_->y());
    btnNo_->move(noLeft_, btnNo_->y());
    btnAll_->setVisible(true);
    btnCancel_->setVisible(true);
    btnYes_->setFocus();
    QDialog::showEvent(event);
}

void TfrmOWDlg::AnswerWith(int tag)
{
    OverwriteAnswer = tag;
    // done ends exec with the tag as its result, so the dialog closes on every answer.
    done(tag);
}

void TfrmOWDlg::reject()
{
    // Escape or a close request: the command ends.
    AnswerWith(OverwriteAsker::Cancel);
}

}  // namespace talvix::ui
