/*
 * Builds a test window that sends single commands of the file transfer protocol through a FileOpe
 * and shows each request and reply frame in hexadecimal. Each tab's buttons wrap one FileOpe call,
 * most run through Guarded so no second exchange starts while one waits on the device; handles,
 * paths and counts come from the tab's fields, and returned handles are written back into them.
 * While the window is shown it registers OnNotify with the link so every exchange refreshes the
 * two text panes; hiding it unregisters, saves its placement, stops a running write-all and drops
 * the loaded PC file. The write tab loads a PC file into memory and sends it packet by packet,
 * moving its start field forward after each packet.
 */
#include "TfrmFileMon.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <ctime>

#include "platform/Cp932.h"
#include "talvix/filexfer/FileOpe.h"
#include "talvix/settings/CProfile.h"
#include "talvix/ui/common/HexText.h"
#include "talvix/ui/common/UiNotify.h"
#include "talvix/ui/common/WidgetPlacement.h"

namespace talvix::ui {

namespace {

constexpr int kBytesPerLine = 16;
// Largest start address the READ button asks for: its reply is put into a
// buffer of start + count bytes.
constexpr int kMaxReadStart = 16 * 1024 * 1024;
constexpr int kMaxReadCount = 0xFFFF;

// A frame as hexadecimal text, 16 bytes a line.
QString FrameLines(const uint8_t* bytes, size_t count)
{
    // Each line holds at most 16 bytes: a 20-byte frame gives one full line and one of 4 bytes,
    // joined by a newline with none at the end.
    std::string text;
    for (size_t at = 0; at < count; at += kBytesPerLine) {
        if (at > 0)
            text += '\n';
        text += HexBytes(bytes + at, std::min<size_t>(kBytesPerLine, count - at));
    }
    return QString::fromStdString(text);
}

// Frame length L + 6 from bytes 2..3, kept inside the link's buffer.
size_t FrameLength(const uint8_t* frame)
{
    // The payload length L is little-endian in bytes 2 and 3: bytes 0x10 and 0x01 give 272, a
    // frame of 278 bytes. The cap keeps a corrupt length from reading past the link's buffer.
    const size_t payload = static_cast<size_t>(frame[2]) | static_cast<size_t>(frame[3]) << 8;
    return std::min(payload + 6, CFileIO::kBufferSize);
}

QPushButton* Button(QWidget* parent, const char* name, const QString& text)
{
    // Auto-default is off so pressing Enter in a field of the window does not press this button.
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

QLineEdit* Edit(QWidget* parent, const char* name, const QString& text)
{
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    return edit;
}

QSpinBox* Spin(QWidget* parent, const char* name, int low, int high, int value)
{
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(name);
    spin->setRange(low, high);
    spin->setValue(value);
    return spin;
}

// A line of a label and a widget.
QWidget* Labelled(QWidget* parent, const QString& label, QWidget* widget)
{
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(label, box));
    // The widget is moved into the row's container and takes the spare width.
    widget->setParent(box);
    layout->addWidget(widget, 1);
    return box;
}

// Digits and blanks, a sign only in front, at least one digit.
bool ReadRateText(const QString& text, int& rate)
{
    const QString trimmed = text.trimmed();
    QString digits;
    for (int i = 0; i < trimmed.size(); ++i) {
        const QChar c = trimmed[i];
        // Only ASCII digits count; QChar::isDigit alone would also accept digits of other scripts.
        if (c.isDigit() && c.unicode() < 128)
            digits += c;
        else if (c == QLatin1Char(' '))
            continue;
        else if (i == 0 && (c == QLatin1Char('+') || c == QLatin1Char('-')))
            digits += c;
        else
            return false;
    }
    // Blanks are dropped before converting, so "1 152 00" reads as 115200; a lone sign or an
    // out-of-range number fails in toInt.
    bool ok = false;
    rate = digits.toInt(&ok);
    return ok;
}

DosDateTime NowAsDos()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Years are clamped to 1980..2107, the span the 7-bit year field of a DOS date can hold.
    const int year = std::clamp(local.tm_year + 1900, 1980, 2107);
    DosDateTime dos;
    dos.date = static_cast<uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    // Seconds are stored in two-second steps: 13:45:31 packs as (13 << 11) | (45 << 5) | 15.
    dos.time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    return dos;
}

}  // namespace

TfrmFileMon::TfrmFileMon(FileOpe& ope, CProfile& profile, QWidget* parent)
    : QDialog(parent), ope_(ope), profile_(profile)
{
    setObjectName("frmFileMon");
    setWindowTitle(QStringLiteral("ファイル転送モニター"));
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // Modeless, so the main window stays usable while traffic is watched.
    setModal(false);
    setFixedSize(569, 416);
    BuildControls();
    // Every tab's title shows at once: the window widens for a tab row that
    // the font makes longer than the design width, instead of hiding the
    // last tabs behind scroll arrows.
    const QMargins margins = layout()->contentsMargins();
    const int tabsWidth = tabs_->tabBar()->sizeHint().width() + margins.left() + margins.right() + 4;
    setFixedSize(std::max(569, tabsWidth), 416);
    RestoreWidgetPlacement(profile_, this, false);
}

TfrmFileMon::~TfrmFileMon()
{
    // The link holds a callback into this window, so it is cleared before the window goes away.
    Register(false);
}

void TfrmFileMon::BuildControls()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);

    auto* top = new QHBoxLayout;
    QPushButton* enter = Button(this, "Button1", QStringLiteral("プロトコル移行"));
    QPushButton* leave = Button(this, "Button2", QStringLiteral("SELKに戻る"));
    pauseDisplay_ = new QCheckBox(QStringLiteral("表示ブレーク"), this);
    pauseDisplay_->setObjectName("CheckBox2");
    retry_ = new QCheckBox(QStringLiteral("リトライ"), this);
    retry_->setObjectName("CheckBox3");
    retry_->setChecked(true);
    top->addWidget(enter);
    top->addWidget(leave);
    top->addStretch(1);
    top->addWidget(pauseDisplay_);
    top->addWidget(retry_);
    layout->addLayout(top);
    connect(enter, &QPushButton::clicked, this, [this] { Guarded([this] { ope_.EnterTransferMode(); }); });
    connect(leave, &QPushButton::clicked, this, [this] { Guarded([this] { ope_.LeaveTransferMode(); }); });
    // With retry on, FileOpe is set to three attempts per command, otherwise one; setChecked above
    // ran before this connection, so no toggle is sent until the box is changed.
    connect(retry_, &QCheckBox::toggled, this, [this](bool on) { ope_.SetAttemptCount(on ? 3 : 1); });

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName("PageControl1");
    tabs_->addTab(BuildOtherTab(), QStringLiteral("その他"));
    tabs_->addTab(BuildRateTab(), QStringLiteral("ﾎﾞｰﾚｰﾄ"));
    tabs_->addTab(BuildFindTab(), QStringLiteral("検索"));
    tabs_->addTab(BuildReadTab(), QStringLiteral("読み込み"));
    tabs_->addTab(BuildVolumeTab(), QStringLiteral("ボリューム"));
    tabs_->addTab(BuildDirTab(), QStringLiteral("ディレクトリ"));
    tabs_->addTab(BuildFileTab(), QStringLiteral("ファイル"));
    tabs_->addTab(BuildWriteTab(), QStringLiteral("書き込み"));
    tabs_->setUsesScrollButtons(false);
    layout->addWidget(tabs_, 1);

    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    auto* traffic = new QGridLayout;
    traffic->addWidget(new QLabel(QStringLiteral("送信"), this), 0, 0);
    traffic->addWidget(new QLabel(QStringLiteral("受信"), this), 0, 1);
    requestText_ = new QPlainTextEdit(this);
    requestText_->setObjectName("Memo1");
    requestText_->setFont(fixed);
    requestText_->setLineWrapMode(QPlainTextEdit::NoWrap);
    replyText_ = new QPlainTextEdit(this);
    replyText_->setObjectName("Memo2");
    replyText_->setFont(fixed);
    // Only the request pane is editable: SendTyped sends what is typed there, and OnNotify
    // overwrites both panes after each exchange.
    replyText_->setReadOnly(true);
    replyText_->setLineWrapMode(QPlainTextEdit::NoWrap);
    traffic->addWidget(requestText_, 1, 0);
    traffic->addWidget(replyText_, 1, 1);
    QPushButton* send = Button(this, "Button13", QStringLiteral("送信"));
    traffic->addWidget(send, 2, 0, Qt::AlignLeft);
    layout->addLayout(traffic, 1);
    connect(send, &QPushButton::clicked, this, [this] { Guarded([this] { SendTyped(); }); });
}

QWidget* TfrmFileMon::BuildOtherTab()
{
    auto* page = new QWidget;
    page->setObjectName("TabSheet1");
    auto* layout = new QHBoxLayout(page);
    QPushButton* nop = Button(page, "Button4", QStringLiteral("NOP"));
    QPushButton* status = Button(page, "Button3", QStringLiteral("GET STATUS"));
    QPushButton* format = Button(page, "Button15", QStringLiteral("FORMAT"));
    QPushButton* space = Button(page, "Button16", QStringLiteral("FREE SPACE"));
    for (QPushButton* b : {nop, status, format, space})
        layout->addWidget(b);
    layout->addStretch(1);
    connect(nop, &QPushButton::clicked, this, [this] {
        Guarded([this] {
            // NOP is built and exchanged directly on the link with no payload, without the attempt
            // count SendTyped passes.
            ope_.fileIO().BuildRequest(CMD_NOP);
            ope_.fileIO().Exchange();
        });
    });
    connect(status, &QPushButton::clicked, this, [this] { Guarded([this] { ope_.GetStatus(); }); });
    connect(format, &QPushButton::clicked, this, [this] { Guarded([this] { ope_.Format(); }); });
    connect(space, &QPushButton::clicked, this, [this] { Guarded([this] { ope_.GetFreeSpace(nullptr); }); });
    return page;
}

QWidget* TfrmFileMon::BuildRateTab()
{
    auto* page = new QWidget;
    page->setObjectName("TabSheet2");
    auto* layout = new QHBoxLayout(page);
    rateBox_ = new QComboBox(page);
    rateBox_->setObjectName("ComboBox1");
    rateBox_->setEditable(true);
    // The leading blanks right-align the rates in the list; ReadRateText skips them.
    rateBox_->addItems({QStringLiteral("  9600"), QStringLiteral(" 19200"), QStringLiteral(" 38400"),
                        QStringLiteral(" 57600"), QStringLiteral("115200")});
    rateBox_->setCurrentText(QStringLiteral("115200"));
    sendRateButton_ = Button(page, "Button5", QStringLiteral("送信"));
    layout->addWidget(rateBox_);
    layout->addWidget(sendRateButton_);
    layout->addStretch(1);
    // SEND is enabled only while the edited text reads as a number.
    connect(rateBox_, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        int rate = 0;
        sendRateButton_->setEnabled(ReadRateText(text, rate));
    });
    connect(sendRateButton_, &QPushButton::clicked, this, [this] {
        Guarded([this] {
            int rate = 0;
            if (ReadRateText(rateBox_->currentText(), rate))
                ope_.SetTransferRate(rate);
        });
    });
    return page;
}

QWidget* TfrmFileMon::BuildFindTab()
{
    auto* page = new QWidget;
    page->setObjectName("TabSheet3");
    auto* layout = new QGridLayout(page);
    findPath_ = Edit(page, "Edit1", QStringLiteral("M:\\*.*"));
    // The range 0..15 limits which find handles can be typed.
    findHandle_ = Spin(page, "CSpinEdit1", 0, 15, 0);
    QPushButton* first = Button(page, "Button7", QStringLiteral("FIND FIRST"));
    QPushButton* next = Button(page, "Button8", QStringLiteral("FIND　NEXT"));
    QPushButton* close = Button(page, "Button9", QStringLiteral("FIND　CLOSE"));
    layout->addWidget(findPath_, 0, 0, 1, 3);
    layout->addWidget(first, 1, 0);
    layout->addWidget(next, 1, 1);
    layout->addWidget(close, 1, 2);
    layout->addWidget(Labelled(page, QStringLiteral("HANDLE"), findHandle_), 2, 0);
    layout->setRowStretch(3, 1);
    connect(first, &QPushButton::clicked, this, [this] {
        Guarded([this] {
            int handle = 0;
            // FIND FIRST writes the handle it gets back into the spin box, where FIND NEXT and
            // FIND CLOSE read it; the found entry goes into findRecord_.
            ope_.FindFirst(0, CardPath(findPath_), &findRecord_, handle);
            findHandle_->setValue(handle);
        });
    });
    connect(next, &QPushButton::clicked, this, [this] {
        Guarded([this] {
            bool found = false;
            ope_.FindNext(findHandle_->value(), &findRecord_, found);
        });
    });
    connect(close, &QPushButton::clicked, this, [this] { Guarded([this] { ope_.FindClose(findHandle_->value()); }); });
    return page;
}

QWidget* TfrmFileMon::BuildReadTab()
{
    auto* page = new QWidget;
    page->setObjectName("TabSheet4");
    auto* layout = new QGridLayout(page);
    readPath_ = Edit(page, "Edit2", QStringLiteral("M:\\"));
    QPushButton* open = Button(page, "Button10", QStringLiteral("OPEN"));
    readHandle_ = Spin(page, "CSpinEdit4", 0, INT_MAX, 0);
    readStart_ = Spin(page, "CSpinEdit2", 0, kMaxReadStart, 0);
    readCount_ = Spin(page, "CSpinEdit3", 0, kMaxReadCount, 0);
    QPushButton* read = Button(page, "Button11", QStringLiteral("ＲＥＡＤ"));
    QPushButton* close = Button(page, "Button12", QStringLiteral("CLOSE"));
    layout->addWidget(readPath_, 0, 0, 1, 2);
    layout->addWidget(open, 0, 2);
    layout->addWidget(Labelled(page, QStringLiteral("HANDLE"), readHandle_), 1, 0);
    layout->addWidget(Labelled(page, QStringLiteral("先頭アドレス"), readStart_), 2, 0);
    layout->addWidget(Labelled(page, QStringLiteral("バイト数"), readCount_), 2, 1);
    layout->addWidget(read, 3, 0);
    layout->addWidget(close, 3, 1);
    layout->setRowStretch(4, 1);
    connect(open, &QPushButton::clicked, this, [this] {
        Guarded([this] {
            uint32_t handle = 0;
            ope_.Open(CardPath(readPath_), kOpenRead, handle);
            // A handle above INT_MAX is shown as INT_MAX, the spin box's limit.
            readHandle_->setValue(static_cast<int>(std::min<uint32_t>(handle, INT_MAX)));
        });
    });
    connect(read, &QPushButton::clicked, this, [this] {
        Guarded([this] {
            // The data only matters as traffic; the buffer takes it and goes.
            const auto start = static_cast<uint32_t>(readStart_->value());
            const auto count = static_cast<uint32_t>(readCount_->value());
            // Read is handed the start separately, so the buffer covers bytes 0 to start + count;
            // with both spin limits that is at most 16 MiB plus 65535 bytes.
            std::vector<uint8_t> buffer(static_cast<size_t>(start) + count);
            uint32_t got = 0;
            ope_.Read(static_cast<uint32_t>(readHandle_->value()), buffer.data(), start, count, got);
        });
    });
    connect(close, &QPushButton::clicked, this, [this] { ope_.Close(static_cast<uint32_t>(readHandle_->value())); });
    return page;
}

QWidget* TfrmFileMon::BuildVolumeTab()
{
    auto* page = new QWidget;
    page->setObjectName("TabSheet5");
    auto* layout = new QGridLayout(page);
    QPushButton* get = Button(page, "Button6", QStringLiteral("GET VOLUME"));
    volumeLabel_ = Edit(page, "Edit3", QStringLiteral("TEST"));
    QPushButton* set = Button(page, "Button14", QStringLiteral("SET VOLUME"));
    layout->addWidget(get, 0, 0);
    layout->addWidget(volumeLabel_, 1, 0);
    layout->addWidget(set, 1, 1);
    layout->setRowStretch(2, 1);
    connect(get, &QPushButton::clicked, this, [this] { Guarded([this] { ope_.GetVolume(); }); });
    // The label goes through the same CP932 conversion as paths.
    connect(set, &QPushButton::clicked, this, [this] { Guarded([this] { ope_.SetVolume(CardPath(volumeLabel_)); }); });
    return page;
}

QWidget* TfrmFileMon::BuildDirTab()
{
    auto* page = new QWidget;
    page->setObjectName("TabSheet6");
    auto* layout = new QGridLayout(page);
    dirPath_ = Edit(page, "Edit4", QStringLiteral("M:\\TESTDIR"));
    QPushButton* make = Button(page, "Button17", QStringLiteral("MAKE DIR"));
    QPushButton* remove = Button(page, "Button19", QStringLiteral("REMOVE DIR"));
    dirNewName_ = Edit(page, "Edit6", QStringLiteral("M:\\RENAME"));
    QPushButton* rename = Button(page, "Button20", QStringLiteral("RENAME DIR"));
    layout->addWidget(dirPath_, 0, 0);
    layout->addWidget(make, 0, 1);
    layout->addWidget(remove, 0, 2);
    layout->addWidget(dirNewName_, 1, 0);
    layout->addWidget(rename, 1, 1);
    layout->setRowStretch(2, 1);
    connect(make, &QPushButton::clicked, this, [this] { Guarded([this] { ope_.MakeDir(CardPath(dirPath_)); }); });
    // REMOVE DIR sends the same Delete call the file tab uses.
    connect(remove, &QPushButton::clicked, this, [this] { Guarded([this] { ope_.Delete(CardPath(dirPath_)); }); });
    connect(rename, &QPushButton::clicked, this,
            [this] { Guarded([this] { ope_.Rename(CardPath(dirPath_), CardPath(dirNewName_)); }); });
    return page;
}

QWidget* TfrmFileMon::BuildFileTab()
{
    auto* page = new QWidget;
    page->setObjectName("TabSheet7");
    auto* layout = new QGridLayout(page);
    filePath_ = Edit(page, "Edit5", QStringLiteral("M:\\"));
    QPushButton* del = Button(page, "Button21", QStringLiteral("DELETE FILE"));
    fileNewName_ = Edit(page, "Edit7", QStringLiteral("M:\\"));
    QPushButton* rename = Button(page, "Button22", QStringLiteral("RENAME FILE"));
    layout->addWidget(filePath_, 0, 0, 1, 2);
    layout->addWidget(del, 0, 2);
    layout->addWidget(fileNewName_, 1, 0, 1, 2);
    layout->addWidget(rename, 1, 2);
    struct Box {
        const char* name;
        const char* text;
        uint8_t tag;
    };
    // Each tag is one attribute bit: archive 32, system 4, read-only 1, hidden 2.
    const Box boxes[4] = {{"CheckBox1", "アーカイブ", 32},
                          {"CheckBox4", "システム", 4},
                          {"CheckBox5", "リードオンリー", 1},
                          {"CheckBox6", "隠しファイル", 2}};
    for (int i = 0; i < 4; ++i) {
        auto* box = new QCheckBox(QString::fromUtf8(boxes[i].text), page);
        box->setObjectName(boxes[i].name);
        const uint8_t tag = boxes[i].tag;
        // Each box sets or clears only its own bit in attributes_, which the attribute button
        // sends as it stands; the boxes start unchecked and are not filled from the card.
        connect(box, &QCheckBox::toggled, this, [this, tag](bool on) {
            attributes_ = on ? static_cast<uint8_t>(attributes_ | tag) : static_cast<uint8_t>(attributes_ & ~tag);
        });
        // i / 2 and i % 2 lay the four boxes out two by two in rows 2 and 3.
        layout->addWidget(box, 2 + i / 2, i % 2);
    }
    QPushButton* attributes = Button(page, "Button18", QStringLiteral("アトリビュート設定"));
    QPushButton* now = Button(page, "Button23", QStringLiteral("現在の日時を設定"));
    layout->addWidget(attributes, 2, 2);
    layout->addWidget(now, 3, 2);
    layout->setRowStretch(4, 1);
    connect(del, &QPushButton::clicked, this, [this] { Guarded([this] { ope_.Delete(CardPath(filePath_)); }); });
    connect(rename, &QPushButton::clicked, this,
            [this] { Guarded([this] { ope_.Rename(CardPath(filePath_), CardPath(fileNewName_)); }); });
    connect(attributes, &QPushButton::clicked, this,
            [this] { Guarded([this] { ope_.SetAttributes(attributes_, CardPath(filePath_)); }); });
    connect(now, &QPushButton::clicked, this, [this] {
        Guarded([this] {
            const DosDateTime stamp = NowAsDos();
            // The one stamp is passed for all three date-time arguments.
            ope_.SetDateTime(CardPath(filePath_), stamp, stamp, stamp);
        });
    });
    return page;
}

QWidget* TfrmFileMon::BuildWriteTab()
{
    auto* page = new QWidget;
    page->setObjectName("TabSheet8");
    auto* layout = new QGridLayout(page);
    writePath_ = Edit(page, "Edit8", QStringLiteral("M:\\"));
    QPushButton* open = Button(page, "Button24", QStringLiteral("OPEN"));
    writeHandle_ = Spin(page, "CSpinEdit7", 0, INT_MAX, 0);
    QPushButton* load = Button(page, "Button27", QStringLiteral("PCファイル読み込み"));
    writeTotal_ = Spin(page, "CSpinEdit9", 0, INT_MAX, 0);
    writeTotal_->setSingleStep(64);
    packetSize_ = new QComboBox(page);
    packetSize_->setObjectName("ComboBox2");
    packetSize_->addItems({QStringLiteral("4096"), QStringLiteral("2048"), QStringLiteral("1024"),
                           QStringLiteral(" 512"), QStringLiteral(" 256"), QStringLiteral(" 128"),
                           QStringLiteral("  64")});
    // The start range stays 0..0 until TotalChanged sets its maximum to the total.
    writeStart_ = Spin(page, "CSpinEdit5", 0, 0, 0);
    writeCount_ = Spin(page, "CSpinEdit6", 0, static_cast<int>(FileOpe::kMaxWriteData), 2048);
    writeBeginButton_ = Button(page, "Button29", QStringLiteral("WRITE"));
    writeDataButton_ = Button(page, "Button25", QStringLiteral("WRITE DATA"));
    writeAllButton_ = Button(page, "Button28", QStringLiteral("全て書き込み"));
    QPushButton* stop = Button(page, "Button30", QStringLiteral("中止"));
    QPushButton* close = Button(page, "Button26", QStringLiteral("CLOSE"));
    // WRITE, WRITE DATA and write-all stay off until a PC file is loaded; WRITE DATA further waits
    // for a successful WRITE.
    writeBeginButton_->setEnabled(false);
    writeDataButton_->setEnabled(false);
    writeAllButton_->setEnabled(false);

    layout->addWidget(writePath_, 0, 0, 1, 2);
    layout->addWidget(open, 0, 2);
    layout->addWidget(Labelled(page, QStringLiteral("HANDLE"), writeHandle_), 0, 3);
    layout->addWidget(load, 1, 0);
    layout->addWidget(Labelled(page, QStringLiteral("総バイト数"), writeTotal_), 1, 1);
    layout->addWidget(Labelled(page, QStringLiteral("パケットサイズ"), packetSize_), 1, 2);
    layout->addWidget(Labelled(page, QStringLiteral("先頭アドレス"), writeStart_), 2, 0);
    layout->addWidget(Labelled(page, QStringLiteral("バイト数"), writeCount_), 2, 1);
    layout->addWidget(writeBeginButton_, 3, 0);
    layout->addWidget(writeDataButton_, 3, 1);
    layout->addWidget(writeAllButton_, 3, 2);
    layout->addWidget(stop, 3, 3);
    layout->addWidget(close, 4, 0);
    layout->setRowStretch(5, 1);

    connect(open, &QPushButton::clicked, this, [this] {
        Guarded([this] {
            uint32_t handle = 0;
            ope_.Open(CardPath(writePath_), kOpenWrite, handle);
            writeHandle_->setValue(static_cast<int>(std::min<uint32_t>(handle, INT_MAX)));
        });
    });
    connect(load, &QPushButton::clicked, this, &TfrmFileMon::PickPcFile);
    connect(writeTotal_, &QSpinBox::valueChanged, this, &TfrmFileMon::TotalChanged);
    connect(packetSize_, &QComboBox::currentTextChanged, this, &TfrmFileMon::PacketSizeChanged);
    connect(writeBeginButton_, &QPushButton::clicked, this, [this] {
        Guarded([this] {
            // WRITE begins a write of the total byte count at the start field's offset; only on
            // success does WRITE DATA become usable, and only with a file loaded.
            if (ope_.WriteBegin(static_cast<uint32_t>(writeHandle_->value()),
                                static_cast<uint32_t>(writeStart_->value()),
                                static_cast<uint32_t>(writeTotal_->value())))
                writeDataButton_->setEnabled(!image_.empty());
        });
    });
    connect(writeDataButton_, &QPushButton::clicked, this, [this] { Guarded([this] { WriteDataPacket(); }); });
    connect(writeAllButton_, &QPushButton::clicked, this, [this] { Guarded([this] { WriteAll(); }); });
    // Stop is not wrapped in Guarded, so its click is still handled while a write-all holds the
    // guard and the event loop runs during an exchange.
    connect(stop, &QPushButton::clicked, this, [this] { StopWriteAll(); });
    connect(close, &QPushButton::clicked, this,
            [this] { Guarded([this] { ope_.Close(static_cast<uint32_t>(writeHandle_->value())); }); });
    // Set after the connections so PacketSizeChanged runs and the count field follows the chosen
    // packet size.
    packetSize_->setCurrentText(QStringLiteral("2048"));
    return page;
}

void TfrmFileMon::Guarded(const std::function<void()>& work)
{
    // A command waits for the device with the event loop running: a second
    // click meanwhile must not start another exchange in the middle of it.
    if (exchanging_)
        return;
    // A click that arrives while the flag is set is dropped, not queued for later.
    exchanging_ = true;
    work();
    exchanging_ = false;
}

std::string TfrmFileMon::CardPath(const QLineEdit* edit) const
{
    // Field text is turned from UTF-8 into CP932 bytes, the form every path and label is sent in.
    return platform::ToCp932(edit->text().toStdString());
}

// ---------------------------------------------------------------- traffic

void TfrmFileMon::Register(bool on)
{
    // While registered, each notification from the link reaches OnNotify; an empty observer stops
    // them.
    if (on)
        ope_.fileIO().SetNotifyWindow(MakeUiObserver(this, [this](uint32_t w, int32_t l) { OnNotify(w, l); }));
    else
        ope_.fileIO().SetNotifyWindow({});
}

void TfrmFileMon::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show and hide events come from the window system, such as minimizing and
    // restoring, so they leave the registration, the loaded file and a running write-all alone.
    if (!event->spontaneous())
        Register(true);
}

void TfrmFileMon::hideEvent(QHideEvent* event)
{
    if (!event->spontaneous()) {
        Register(false);
        SaveWidgetPlacement(profile_, this);
        // Setting the stop flag makes a running WriteAll leave its loop before the next packet.
        stopRequested_ = true;
        DropImage();
    }
    QDialog::hideEvent(event);
}

void TfrmFileMon::OnNotify(uint32_t, int32_t lParam)
{
    // With display break checked, the panes keep the last frames shown.
    if (pauseDisplay_->isChecked())
        return;
    const CFileIO& io = ope_.fileIO();
    requestText_->setPlainText(FrameLines(io.request(), FrameLength(io.request())));
    // On XFER_ERR_NOREPLY the request is still shown, with TIMEOUT! in place of a reply.
    if (lParam == XFER_ERR_NOREPLY)
        replyText_->setPlainText(QStringLiteral("TIMEOUT!"));
    else
        replyText_->setPlainText(FrameLines(io.reply(), FrameLength(io.reply())));
}

void TfrmFileMon::SendTyped()
{
    std::vector<uint8_t> bytes(CFileIO::kBufferSize);
    const std::string typed = requestText_->toPlainText().toStdString();
    // Typed hex is read as a frame: byte 1 is the command code, bytes 2 and 3 the little-endian
    // payload length, and the payload follows from byte 4; byte 0 is not used here.
    const size_t count = ParseHexBytes(typed, bytes.data(), bytes.size());
    if (count < 2)
        return;  // no command code typed
    size_t length = 0;
    // The declared length is cut to the bytes actually typed: "00 05 03 00 AA BB" declares 3 but
    // has 2 after the header, so 2 bytes are sent with command 05.
    if (count >= 4)
        length = std::min<size_t>(static_cast<size_t>(bytes[2]) | static_cast<size_t>(bytes[3]) << 8, count - 4);
    // The request must fit the link's buffer with its six framing bytes.
    length = std::min(length, CFileIO::kBufferSize - 6);
    CFileIO& io = ope_.fileIO();
    // A zero length passes no payload pointer; the attempt count is the one the retry box set.
    io.BuildRequest(bytes[1], length > 0 ? bytes.data() + 4 : nullptr, static_cast<uint16_t>(length));
    io.ExchangeRetry(ope_.attemptCount());
}

// ---------------------------------------------------------------- writing

void TfrmFileMon::PickPcFile()
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // The dialog opens on the desktop; cancelling gives an empty path and keeps the loaded file.
    const QString path =
        QFileDialog::getOpenFileName(this, QString(), desktop + QStringLiteral("/*.*"), QStringLiteral("*.*"));
    if (!path.isEmpty())
        LoadImage(path);
}

bool TfrmFileMon::LoadImage(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    // The byte counts of the write commands are 32 bits and the spin boxes
    // hold up to INT_MAX: larger files are refused like empty ones.
    if (size <= 0 || size > INT_MAX)
        return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    qint64 done = 0;
    // read may return fewer bytes than asked, so it loops until the whole file is in; a failed or
    // zero read returns early and leaves the old file in place.
    while (done < size) {
        const qint64 got = file.read(reinterpret_cast<char*>(bytes.data()) + done, size - done);
        if (got <= 0)
            return false;
        done += got;
    }
    image_ = std::move(bytes);
    writeTotal_->setValue(static_cast<int>(size));
    // Called directly as well, because setValue emits no change when the total already equals the
    // size, and the start field's maximum must still follow it.
    TotalChanged(static_cast<int>(size));
    writeAllButton_->setEnabled(true);
    // WRITE DATA stays off here; only a successful WRITE enables it.
    writeBeginButton_->setEnabled(true);
    return true;
}

void TfrmFileMon::DropImage()
{
    image_.clear();
    // shrink_to_fit asks to hand the file's memory back rather than keep it for a later load.
    image_.shrink_to_fit();
    writeDataButton_->setEnabled(false);
    writeAllButton_->setEnabled(false);
    writeBeginButton_->setEnabled(false);
}

void TfrmFileMon::TotalChanged(int total)
{
    // Bounding the start by the total lets the start field reach the total itself, where
    // WriteDataPacket leaves it after the last packet.
    writeStart_->setMaximum(std::max(0, total));
}

void TfrmFileMon::PacketSizeChanged(const QString& text)
{
    bool ok = false;
    const int size = text.trimmed().toInt(&ok);
    // Text that does not parse leaves the count unchanged; leading blanks, as in " 512", are
    // trimmed first.
    if (ok)
        writeCount_->setValue(size);
}

bool TfrmFileMon::WriteDataPacket()
{
    const int total = writeTotal_->value();
    const int start = writeStart_->value();
    const int step = writeCount_->value();
    // Never past the loaded image, whatever the total says.
    const int available = static_cast<int>(std::min<size_t>(image_.size(), static_cast<size_t>(INT_MAX)));
    // The end is the smaller of the total and the loaded size; with nothing left the call sends
    // nothing and returns false.
    const int end = std::min(total, available);
    if (start >= end)
        return false;
    const int count = std::min(step, end - start);
    const bool sent =
        ope_.WriteData(static_cast<uint32_t>(start), static_cast<uint32_t>(count), image_.data() + start).ok();
    // The start moves by the full step, not by the bytes sent, and is held at the total: total
    // 5000, start 4096, step 2048 and a 5000-byte file send 904 bytes and leave start at 5000.
    const long long next = static_cast<long long>(start) + step;
    writeStart_->setValue(static_cast<int>(std::min<long long>(next, total)));
    const int moved = writeStart_->value();
    // The count is cut so the next packet would not reach past the total; in the same case it
    // becomes 0.
    if (static_cast<long long>(moved) + writeCount_->value() > total)
        writeCount_->setValue(total - moved);
    // Returns whether FileOpe reported success; the fields move forward either way.
    return sent;
}

bool TfrmFileMon::WriteAll()
{
    // A second call while one is running, or with no file loaded, does nothing and returns false.
    if (writingAll_ || image_.empty())
        return false;
    writingAll_ = true;
    stopRequested_ = false;
    writeAllButton_->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool completed = false;
    // The write begins at the start field's current offset, so a partly sent file can be continued
    // from there.
    if (ope_.WriteBegin(static_cast<uint32_t>(writeHandle_->value()), static_cast<uint32_t>(writeStart_->value()),
                        static_cast<uint32_t>(writeTotal_->value()))) {
        const int end = std::min<int>(writeTotal_->value(), static_cast<int>(image_.size()));
        // The loop ends when the start reaches the end, which counts as completed, when a packet
        // fails, or when stopRequested_ is set, as hiding the window does.
        while (!stopRequested_) {
            if (writeStart_->value() >= end) {
                completed = true;
                break;
            }
            if (!WriteDataPacket())
                break;
        }
        // Afterwards the start goes back to 0 and the count back to the chosen packet size, or
        // 2048 if it does not parse, ready for a new run.
        writeStart_->setValue(0);
        bool ok = false;
        const int packet = packetSize_->currentText().trimmed().toInt(&ok);
        writeCount_->setValue(ok ? packet : 2048);
    }
    QApplication::restoreOverrideCursor();
    // The button comes back only if the file is still loaded; hiding the window during the run
    // drops it.
    writeAllButton_->setEnabled(!image_.empty());
    writingAll_ = false;
    return completed;
}

}  // namespace talvix::ui
