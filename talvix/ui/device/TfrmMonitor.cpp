/*
 * Builds a fixed-size, stay-on-top, non-modal dialog that shows the last command and reply frames
 * of a CSelkIO link in hex, with the port error and the transaction result, and sends an
 * eight-byte frame typed by hand. SetSelkIO attaches the link; Register installs OnNotify as the
 * link's observer only while the dialog is shown, and the destructor detaches it. OnNotify reads
 * both frames straight from the link object when notified. Send claims the shared
 * systemCommandBusy flag for one transaction and gives up at once if another command holds it.
 */
#include "TfrmMonitor.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <cstdlib>

#include "talvix/serial/CSelkIO.h"
#include "talvix/serial/SelkSys.h"
#include "talvix/ui/common/DialogWindow.h"
#include "talvix/ui/common/HexText.h"
#include "talvix/ui/common/UiNotify.h"
#include "talvix/ui/common/WidgetPlacement.h"

namespace talvix::ui {

namespace {

constexpr int kSendBytes = 8;
// Three characters for each of the eight bytes; the typed text is cut to this length before
// parsing.
constexpr int kSendChars = 24;

QLabel* MakePanel(QWidget* parent, const char* name, const QString& text, const QRect& place)
{
    auto* panel = new QLabel(text, parent);
    panel->setObjectName(name);
    panel->setTextFormat(Qt::PlainText);
    // Without auto-fill the black Window colour of the palette would not be painted behind the
    // green text.
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, QColor(0, 255, 0));
    panel->setPalette(palette);
    panel->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    panel->setIndent(4);
    panel->setGeometry(place);
    return panel;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const QRect& place)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(place);
    return label;
}

// The last `digits` decimal digits of a value, zero-filled.
QString LastDigits(long long value, int digits)
{
    // Example: value -1234 with 2 digits gives modulus 100, |−1234| % 100 = 34, shown "34"; value
    // 5 with 4 digits is zero-filled to "0005". The sign is always dropped.
    long long modulus = 1;
    for (int i = 0; i < digits; ++i)
        modulus *= 10;
    return QStringLiteral("%1").arg(std::llabs(value) % modulus, digits, 10, QLatin1Char('0'));
}

}  // namespace

TfrmMonitor::TfrmMonitor(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmMonitor");
    setWindowTitle(QStringLiteral("SELK MONITOR"));
    setWindowFlags(DialogWindow::Flags(Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint));
    setModal(false);
    setFixedSize(361, 209);

    // Both frame panels start out as the hex of eleven zero bytes, until the first notification
    // arrives.
    static constexpr uint8_t kEmpty[11] = {};
    const QString emptyFrame = QString::fromStdString(HexBytes(kEmpty, 11));
    MakeLabel(this, "lblTD", QStringLiteral("TX"), QRect(8, 10, 24, 18));
    sentFrame_ = MakePanel(this, "pnlTD", emptyFrame, QRect(34, 8, 319, 22));
    MakeLabel(this, "lblRD", QStringLiteral("RX"), QRect(8, 38, 24, 18));
    replyFrame_ = MakePanel(this, "pnlRD", emptyFrame, QRect(34, 36, 319, 22));

    MakeLabel(this, "Label1", QStringLiteral("COM ERROR"), QRect(8, 70, 80, 18));
    portError_ = MakePanel(this, "pnlCErr", QStringLiteral("0000"), QRect(90, 68, 60, 22));
    MakeLabel(this, "Label2", QStringLiteral("SELK ERROR"), QRect(170, 70, 80, 18));
    linkResult_ = MakePanel(this, "pnlSErr", QStringLiteral("00"), QRect(252, 68, 40, 22));

    pauseDisplay_ = new QCheckBox(QStringLiteral("BREAK"), this);
    pauseDisplay_->setObjectName("cbBreak");
    pauseDisplay_->setGeometry(8, 100, 100, 20);

    auto* ruler = MakeLabel(this, "Label3", QStringLiteral(" 3: 4: 5: 6: 7: 8: 9:10: "), QRect(8, 126, 345, 16));
    ruler->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    static constexpr uint8_t kEmptySend[kSendBytes] = {};
    sendBytes_ = new QLineEdit(QString::fromStdString(HexBytes(kEmptySend, kSendBytes)), this);
    sendBytes_->setObjectName("edSend");
    sendBytes_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    sendBytes_->setGeometry(8, 144, 345, 22);

    sendButton_ = new QPushButton(QStringLiteral("Send"), this);
    sendButton_->setObjectName("btnSend");
    sendButton_->setGeometry(8, 176, 100, 25);
    sendButton_->setAutoDefault(false);
    sendBreakButton_ = new QPushButton(QStringLiteral("Send && Break"), this);
    sendBreakButton_->setObjectName("btnSendBreak");
    sendBreakButton_->setGeometry(116, 176, 120, 25);
    sendBreakButton_->setAutoDefault(false);

    connect(sendButton_, &QPushButton::clicked, this, [this] { Send(false); });
    connect(sendBreakButton_, &QPushButton::clicked, this, [this] { Send(true); });

    CentreOver(this, nullptr);
}

TfrmMonitor::~TfrmMonitor()
{
    Register(false);
}

void TfrmMonitor::SetSelkIO(CSelkIO* io)
{
    // Detaching the old link first means it no longer calls this dialog; the new one is attached
    // only while visible, keeping the show/hide rule.
    if (io_ == io)
        return;
    Register(false);
    io_ = io;
    if (isVisible())
        Register(true);
}

void TfrmMonitor::Register(bool on)
{
    // With no link attached, showing and hiding do nothing.
    if (!io_)
        return;
    if (on)
        io_->SetNotifyWindow(MakeUiObserver(this, [this](uint32_t w, int32_t l) { OnNotify(w, l); }));
    else
        io_->SetNotifyWindow({});
}

void TfrmMonitor::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, such as restoring a minimised window; only
    // show() calls made by the program register.
    if (!event->spontaneous())
        Register(true);
}

void TfrmMonitor::hideEvent(QHideEvent* event)
{
    // Detaches before the base hide, so no notification arrives for a hidden dialog.
    if (!event->spontaneous())
        Register(false);
    QDialog::hideEvent(event);
}

void TfrmMonitor::OnNotify(uint32_t portError, int32_t result)
{
    // While BREAK is checked, notifications are dropped and the panels keep the frozen frame.
    if (!io_ || pauseDisplay_->isChecked())
        return;
    sentFrame_->setText(QString::fromStdString(HexBytes(io_->commandFrame, CSelkIO::kFrameSize)));
    replyFrame_->setText(QString::fromStdString(HexBytes(io_->replyFrame, CSelkIO::kFrameSize)));
    linkResult_->setText(LastDigits(result, 2));
    portError_->setText(LastDigits(portError, 4));
}

void TfrmMonitor::Send(bool thenBreak)
{
    // Refuses to send while another system command holds the flag, rather than waiting for it.
    if (!io_ || systemCommandBusy.load())
        return;
    systemCommandBusy.store(true);
    // Starts from eight zero bytes, so the parsed input fills a zeroed buffer.
    uint8_t bytes[kSendBytes] = {};
    const std::string typed = sendBytes_->text().left(kSendChars).toStdString();
    ParseHexBytes(typed, bytes, kSendBytes);
    // Writes the parsed bytes back in hex, so the field shows exactly what is sent.
    sendBytes_->setText(QString::fromStdString(HexBytes(bytes, kSendBytes)));
    // Byte 0 is the ID; the other seven follow as the command.
    io_->SetCommand(bytes[0], bytes + 1);
    io_->Transact();
    // Released only after Transact has returned.
    systemCommandBusy.store(false);
    if (thenBreak) {
        // The transaction's notifications are queued: let them show it,
        // then freeze the display.
        if (QCoreApplication* app = QCoreApplication::instance())
            QCoreApplication::sendPostedEvents(app, QEvent::MetaCall);
        pauseDisplay_->setChecked(true);
    }
}

}  // namespace talvix::ui
