/*
 * Drives the copy progress dialog. The caller sets direction, shows the dialog, then passes it the
 * card thread's reports through ShowFolders and CopyProgress. Folder names are kept as last path
 * components and rebuilt into one line in the current language's word order. Each showing loads
 * the direction's animation if it differs from the one already loaded, and resets the bar and the
 * time text. Hiding raises the stop flag and stops the animation.
 */
#include "talvix/ui/dialogs/TfrmCopy.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

#include "talvix/settings/MLang.h"
#include "talvix/ui/CaptionForm.h"
#include "talvix/ui/dialogs/AnimationView.h"
#include "talvix/ui/dialogs/DialogArt.h"
#include "talvix/ui/dialogs/DialogTexts.h"

namespace talvix::ui {

namespace {

// "MM:SS", "H:MM:SS" from an hour on, "--:--" while not known.
QString TimeText(double seconds)
{
    // Negative values and NaN (which fails every comparison) give "--:--", as do values of 1e7
    // seconds or more.
    if (!(seconds >= 0) || seconds >= 1e7)
        return QStringLiteral("--:--");
    // Rounds to whole seconds: 3725.4 gives 3725, which formats as "1:02:05" (3725 / 3600 = 1,
    // 3725 / 60 % 60 = 2, 3725 % 60 = 5).
    const long secs = static_cast<long>(seconds + 0.5);
    const QString mmss =
        QStringLiteral("%1:%2").arg(secs / 60 % 60, 2, 10, QLatin1Char('0')).arg(secs % 60, 2, 10, QLatin1Char('0'));
    // Under an hour the minutes are not wrapped at 60: 125 seconds gives "02:05".
    if (secs < 3600)
        return QStringLiteral("%1:%2").arg(secs / 60, 2, 10, QLatin1Char('0')).arg(secs % 60, 2, 10, QLatin1Char('0'));
    return QString::number(secs / 3600) + QStringLiteral(":") + mmss;
}

}  // namespace

TfrmCopy::TfrmCopy(const MLang& lang, QWidget* mainWindow)
    : WorkDialog(mainWindow, Qt::WindowStaysOnTopHint), lang_(lang)
{
    setObjectName(QStringLiteral("frmCopy"));
    setFixedSize(kClientWidth, kClientHeight);

    animate_ = new AnimationView(this);
    animate_->setObjectName(QStringLiteral("Animate1"));
    animate_->setGeometry(90, 6, 256, 49);

    folderLine_ = new QLabel(this);
    folderLine_->setObjectName(QStringLiteral("stFolderName"));
    folderLine_->setProperty("talvixClass", "TStaticText");
    folderLine_->setTextFormat(Qt::PlainText);
    folderLine_->setGeometry(12, 60, 412, 18);

    fileLine_ = new QLabel(this);
    fileLine_->setObjectName(QStringLiteral("stFileName"));
    fileLine_->setProperty("talvixClass", "TStaticText");
    fileLine_->setTextFormat(Qt::PlainText);
    fileLine_->setGeometry(12, 79, 412, 18);

    progressBar_ = new QProgressBar(this);
    progressBar_->setObjectName(QStringLiteral("PBar"));
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
    progressBar_->setTextVisible(false);
    progressBar_->setGeometry(12, 99, 412, 14);

    timeLeft_ = new QLabel(this);
    timeLeft_->setObjectName(QStringLiteral("stTimeLeft"));
    timeLeft_->setProperty("talvixClass", "TStaticText");
    timeLeft_->setTextFormat(Qt::PlainText);
    timeLeft_->setGeometry(12, 122, 160, 18);

    auto* cancel = new QPushButton(this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    cancel->setGeometry(178, 118, 80, 25);
    cancel->setDefault(true);
    SetStopButton(cancel);

    CaptionForm(lang_, this);
    setWindowTitle(QString::fromStdString(lang_.GetText("TI_COPY")));
    fromText_ = QString::fromStdString(lang_.GetText("LB_FROMTEXT"));
    toText_ = QString::fromStdString(lang_.GetText("LB_TOTEXT"));
    folderLine_->clear();
    fileLine_->clear();
    timeLeft_->clear();
    direction = 0;
}

void TfrmCopy::ShowFolders(const QString& source, const QString& destination)
{
    if (!source.isEmpty())
        sourceName_ = dialogtexts::LastComponent(source);
    if (!destination.isEmpty())
        destinationName_ = dialogtexts::LastComponent(destination);
    // The line is rebuilt from both stored names, so a side passed empty keeps the name it showed
    // before.
    UpdateFolderLine();
}

void TfrmCopy::UpdateFolderLine()
{
    // Each name is quoted and followed by a blank, so DCIM becomes 'DCIM' plus a trailing space.
    const QString source = QStringLiteral("'") + sourceName_ + QStringLiteral("' ");
    const QString destination = QStringLiteral("'") + destinationName_ + QStringLiteral("' ");
    QString line;
    // Japanese puts the from and to texts after each name. Other languages put them before it,
    // giving fromText_ 'A' toText_ 'B'.
    if (lang_.LanguageId() == MLang::kJapanese)
        line = QStringLiteral(" ") + source + fromText_ + QStringLiteral(" ") + destination + toText_;
    else
        line = fromText_ + QStringLiteral(" ") + source + toText_ + QStringLiteral(" ") + destination;
    folderLine_->setText(line);
}

void TfrmCopy::CopyProgress(const QString& file, int percent)
{
    fileLine_->setText(file);
    // The folder line is rebuilt on every report as well, from the names ShowFolders stored.
    UpdateFolderLine();
    // Clamped so out-of-range reports still draw: 150 shows as 100, and -5 shows as 0.
    progressBar_->setValue(std::clamp(percent, 0, 100));
}

void TfrmCopy::CopyProgress(const QString& file, int percent, double secondsLeft)
{
    // The two-argument form already sets the file, the folder line and the bar; only the time line
    // is added here. Copies to the card therefore leave it empty after Showing cleared it.
    CopyProgress(file, percent);
    timeLeft_->setText(QString::fromStdString(lang_.GetText("LB_TIMELEFT")) + QStringLiteral(" ") +
                       TimeText(secondsLeft));
}

QString TfrmCopy::TimeLeftLine() const
{
    return timeLeft_->text();
}

QString TfrmCopy::FolderLine() const
{
    return folderLine_->text();
}

QString TfrmCopy::FileLine() const
{
    return fileLine_->text();
}

int TfrmCopy::Percent() const
{
    return progressBar_->value();
}

void TfrmCopy::Showing()
{
    // Any value other than 1 counts as card to PC.
    const int wanted = direction == 1 ? 1 : 0;
    // loadedDirection_ starts at -1, so the first showing always loads frames. Later showings
    // reload only when the direction has changed.
    if (loadedDirection_ != wanted) {
        animate_->Load(dialogart::CopyFrames(wanted == 1), dialogart::kCopyFrameMs);
        loadedDirection_ = wanted;
    }
    // Runs before WorkDialog clears the stop flag, so each copy starts with an empty bar and no
    // time left.
    progressBar_->setValue(0);
    timeLeft_->clear();
}

void TfrmCopy::Shown()
{
    animate_->Play(1, kStopFrame);
}

void TfrmCopy::Hiding()
{
    // A copy still running when the dialog goes is stopped.
    StopFlag().store(true);
    animate_->Stop();
}

}  // namespace talvix::ui
