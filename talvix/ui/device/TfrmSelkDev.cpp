/*
 * Device-selection dialog over a DeviceList held by reference: choose the serial port and transfer
 * rate, scan for devices, pick the current device and change a device's ID. Grid rows are counted
 * from 1 (table row n-1), and row 1 stands for no device; device rows start at 2. Showing the
 * dialog loads the stored set-up, opens its port, refreshes and fills the grid; closing with OK
 * commits the working list and rate, and any other close cancels back. busy_, held through
 * BusyScope during link operations, and editing_, set during an ID edit, make the commands, the
 * popup and closing refuse to run meanwhile.
 */
#include "TfrmSelkDev.h"

#include <algorithm>

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTableWidget>

#include "BusyScope.h"
#include "DeviceGrid.h"
#include "PortListDelegate.h"
#include "ScanWaitBox.h"
#include "TfrmPorts.h"
#include "platform/Registry.h"
#include "talvix/settings/MLang.h"
#include "talvix/ui/CaptionForm.h"
#include "talvix/ui/common/AppIcons.h"
#include "talvix/ui/common/DialogWindow.h"
#include "talvix/ui/common/WidgetPlacement.h"

namespace talvix::ui {

namespace {

// The rate box's item index selects the entry of this table, so the items must keep its order.
constexpr const auto& kRates = DeviceSelection::kTransferRates;

}  // namespace

TfrmSelkDev::TfrmSelkDev(const MLang& lang, DeviceList& devices, QWidget* parent)
    : QDialog(parent), lang_(lang), list_(devices)
{
    // Controls are built with fixed English texts first; FormCreate then replaces them with the
    // language texts.
    BuildControls();
    FormCreate();
}

TfrmSelkDev::~TfrmSelkDev() = default;

void TfrmSelkDev::BuildControls()
{
    setObjectName("frmSelkDev");
    setWindowFlags(DialogWindow::Flags(Qt::MSWindowsFixedSizeDialogHint));
    setFixedSize(359, 226);
    setWindowIcon(AppIcons::Icon(AppIcons::Reader));

    Label1_ = new QLabel(QStringLiteral("Serial Port"), this);
    Label1_->setObjectName("Label1");
    Label1_->setGeometry(8, 6, 100, 16);

    cbCom_ = new QComboBox(this);
    cbCom_->setObjectName("cbCom");
    cbCom_->addItems({QStringLiteral("Not Use"), QStringLiteral("COM 1"), QStringLiteral("COM 2"),
                      QStringLiteral("COM 3"), QStringLiteral("COM 4")});
    cbCom_->setGeometry(8, 22, 100, 22);
    cbCom_->setItemDelegate(new PortListDelegate(cbCom_));
    Label1_->setBuddy(cbCom_);

    lbSelDev_ = new QLabel(QStringLiteral("Selected Device"), this);
    lbSelDev_->setObjectName("lbSelDev");
    lbSelDev_->setGeometry(116, 6, 235, 16);

    Panel1_ = new QFrame(this);
    Panel1_->setObjectName("Panel1");
    Panel1_->setProperty("talvixClass", "TPanel");
    Panel1_->setFrameShape(QFrame::Panel);
    Panel1_->setFrameShadow(QFrame::Sunken);
    Panel1_->setGeometry(116, 22, 235, 22);
    auto* panelLayout = new QHBoxLayout(Panel1_);
    panelLayout->setContentsMargins(4, 0, 4, 0);
    lblSelP_ = new QLabel(Panel1_);
    lblSelP_->setObjectName("lblSelP");
    lblSelP_->setTextFormat(Qt::PlainText);
    panelLayout->addWidget(lblSelP_);

    SG1_ = new DeviceGrid(this);
    SG1_->setGeometry(8, 52, 262, 166);
    // Filtering the viewport lets a click in the grid end an ID edit (see eventFilter).
    SG1_->viewport()->installEventFilter(this);

    btnScan_ = new QPushButton(QStringLiteral("Scan"), this);
    btnScan_->setObjectName("btnScan");
    btnScan_->setGeometry(278, 52, 73, 25);
    btnScan_->setAutoDefault(false);

    Label2_ = new QLabel(QStringLiteral("Transfer Rate"), this);
    Label2_->setObjectName("Label2");
    Label2_->setGeometry(278, 84, 80, 16);

    cbRate_ = new QComboBox(this);
    cbRate_->setObjectName("cbRate");
    cbRate_->addItems({QStringLiteral("115200"), QStringLiteral(" 57600"), QStringLiteral(" 38400"),
                       QStringLiteral(" 19200"), QStringLiteral("  9600")});
    cbRate_->setGeometry(278, 100, 73, 22);
    Label2_->setBuddy(cbRate_);

    btnOk_ = new QPushButton(QStringLiteral("OK"), this);
    btnOk_->setObjectName("btnOk");
    btnOk_->setGeometry(278, 133, 73, 25);
    btnOk_->setDefault(true);

    btnCancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel_->setObjectName("btnCancel");
    btnCancel_->setGeometry(278, 163, 73, 25);
    btnCancel_->setAutoDefault(false);

    btnPorts_ = new QPushButton(QStringLiteral("Ports..."), this);
    btnPorts_->setObjectName("btnPorts");
    btnPorts_->setGeometry(278, 193, 73, 25);
    btnPorts_->setAutoDefault(false);

    PopupMenu1_ = new QMenu(this);
    PopupMenu1_->setObjectName("PopupMenu1");
    mnuScan_ = new QAction(QStringLiteral("Scan"), PopupMenu1_);
    mnuScan_->setObjectName("mnuScan");
    mnuChID_ = new QAction(QStringLiteral("Change ID"), PopupMenu1_);
    mnuChID_->setObjectName("mnuChID");
    PopupMenu1_->addAction(mnuScan_);
    PopupMenu1_->addAction(mnuChID_);

    // activated fires only for a choice made by the user, so the setCurrentIndex calls in OpenPort
    // do not re-enter ComChanged.
    connect(cbCom_, &QComboBox::activated, this, &TfrmSelkDev::ComChanged);
    connect(btnScan_, &QPushButton::clicked, this, &TfrmSelkDev::Scan);
    connect(mnuScan_, &QAction::triggered, this, &TfrmSelkDev::Scan);
    connect(mnuChID_, &QAction::triggered, this, [this] { BeginChangeId(); });
    connect(btnOk_, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnPorts_, &QPushButton::clicked, this, &TfrmSelkDev::EditPorts);
    connect(PopupMenu1_, &QMenu::aboutToShow, this, &TfrmSelkDev::PopupAboutToShow);
    connect(SG1_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (!editing_ && !Busy())
            PopupMenu1_->popup(SG1_->viewport()->mapToGlobal(pos));
    });
    // A click, or a move of the row with the keyboard, focuses that row.
    connect(SG1_, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
        // Table rows are 0-based; ClickRow takes the 1-based grid row.
        if (!editing_ && row >= 0)
            ClickRow(row + 1);
    });
    // Also needed for clicks: clicking the row that is already current changes no cell, so
    // currentCellChanged would not fire.
    connect(SG1_, &QTableWidget::cellClicked, this, [this](int row, int) {
        if (!editing_ && row >= 0)
            ClickRow(row + 1);
    });
}

void TfrmSelkDev::FormCreate()
{
    CaptionForm(lang_, this);
    setWindowTitle(Text("TI_DEVSEL"));
    cbCom_->setItemText(0, Text("CB_NOUSE"));
    const QString headings[4] = {QStringLiteral("No."), QStringLiteral("ID"), Text("LB_CAT"), Text("LB_NAME")};
    for (int c = 0; c < 4; ++c)
        SG1_->setHorizontalHeaderItem(c, new QTableWidgetItem(headings[c]));
    mnuScan_->setText(Text("MNU_SCAN"));
    mnuChID_->setText(Text("MNU_IDCH"));
    // Initial state: the grid shows only the not-connected row, "Not Use" is chosen and Scan is
    // disabled until a port opens.
    ClearGrid();
    cbCom_->setCurrentIndex(0);
    btnScan_->setEnabled(false);
    ShowNoDevice();
}

QString TfrmSelkDev::Text(const char* key) const
{
    return QString::fromStdString(lang_.GetText(key));
}

// ---------------------------------------------------------------- the grid

void TfrmSelkDev::ClearGrid()
{
    SG1_->Reset(2, Text("LB_NOTCONN"));
    focusedRow_ = 1;
}

QString TfrmSelkDev::CategoryName(int category) const
{
    const DeviceEntry::CategoryName name = DeviceEntry::NameOfCategory(category);
    // A category with a fixed name shows it; otherwise its language key is looked up.
    return QString::fromStdString(name.name != nullptr ? std::string(name.name) : lang_.GetText(name.key));
}

void TfrmSelkDev::FillGrid()
{
    // match is the row of the current device, or negative when it is not listed.
    const int match = SG1_->ShowDevices(list_.Working(), list_.CurrentDeviceID(), Text("LB_NOTCONN"),
                                        [this](int category) { return CategoryName(category); });
    // Focus falls back to the first device row if there is one, else row 1. Example: current ID
    // not found among three devices gives focus on row 2 but SelectRow(1), so the current ID
    // becomes 0.
    focusedRow_ = match >= 0 ? match : SG1_->HasRow(2) ? 2 : 1;
    SelectRow(match >= 0 ? match : 1);
    SG1_->SetCurrentRowQuietly(focusedRow_);
}

void TfrmSelkDev::ShowNoDevice()
{
    lblSelP_->setText(Text("TX_NODEV"));
}

void TfrmSelkDev::SelectRow(int row)
{
    // Row 1 or a row that does not exist means no device: the label says so and the list's current
    // ID is set to 0.
    if (row <= 1 || !SG1_->HasRow(row)) {
        ShowNoDevice();
        list_.SetCurrentID(0);
        return;
    }
    const QString idText = SG1_->Cell(row, 1);
    lblSelP_->setText(QStringLiteral("ID:") + idText + QStringLiteral(" ") + SG1_->Cell(row, 3));
    // The ID comes from the cell text, e.g. "07" gives 7.
    list_.SetCurrentID(idText.toInt());
}

void TfrmSelkDev::ClickRow(int row)
{
    if (!SG1_->HasRow(row))
        return;
    // The focused row follows clicks even under "Not Use", but only with a port chosen does it
    // change the current device.
    focusedRow_ = row;
    // The current row is set only when it differs, and quietly, so the currentCellChanged handler
    // does not run again.
    if (SG1_->currentRow() != row - 1)
        SG1_->SetCurrentRowQuietly(row);
    if (cbCom_->currentIndex() != 0)
        SelectRow(row);
}

// ---------------------------------------------------------------- loading

int TfrmSelkDev::ReadRate() const
{
    const int index = cbRate_->currentIndex();
    // An index outside the table, including -1 for no selection, falls back to the first rate.
    return index >= 0 && index < static_cast<int>(kRates.size()) ? kRates[static_cast<size_t>(index)] : kRates[0];
}

void TfrmSelkDev::SelectRateIndex(int rate)
{
    // An unknown rate leaves index 0; with duplicate rates the last match wins.
    int index = 0;
    for (size_t i = 1; i < kRates.size(); ++i)
        if (kRates[i] == rate)
            index = static_cast<int>(i);
    cbRate_->setCurrentIndex(index);
}

bool TfrmSelkDev::LoadDevices()
{
    // Counts as cancelled until done() records how the dialog was closed.
    cancelled_ = true;
    const int port = list_.Load();
    SelectRateIndex(list_.TransferRate());
    const bool open = OpenPort(port, nullptr);
    list_.RevertWorking();
    return open;
}

bool TfrmSelkDev::OpenPort(int port, int* resulting)
{
    // The list reports the port that is actually open afterwards, which may differ from the one
    // asked for.
    const int open = list_.OpenPort(port);
    if (resulting)
        *resulting = open;
    // Success only when the port asked for, one of 1..4, is the one open; the grid devices are
    // then refreshed.
    if (port >= 1 && port <= 4 && open == port) {
        btnScan_->setEnabled(true);
        cbCom_->setCurrentIndex(port);
        RefreshDevices();
        return true;
    }
    // No port, or the chosen one failed and the list went back to the one
    // open before (or to none): the port list shows the port that is open.
    cbCom_->setCurrentIndex(open);
    btnScan_->setEnabled(open != 0);
    if (open == 0) {
        ClearGrid();
        ShowNoDevice();
    }
    return false;
}

void TfrmSelkDev::RefreshDevices()
{
    // busy_ is held for the whole refresh, so commands and closing are refused meanwhile.
    BusyScope busy(this, busy_);
    list_.Refresh();
}

void TfrmSelkDev::DescribePorts()
{
    PortListDelegate::DescribePorts(*cbCom_, lang_, list_.portMap(), discovery_);
}

void TfrmSelkDev::EditPorts()
{
    if (Busy() || editing_)
        return;
    const int com = cbCom_->currentIndex();
    // The path of the chosen number is remembered so a change made in the port dialog can be
    // detected.
    const std::string before = com > 0 ? list_.portMap().DevicePath(com) : std::string();
    // The port dialog gets its own copy of the port map and discovery object.
    TfrmPorts ports(lang_, list_.portMap(), discovery_, this);
    ports.Load();
    if (ports.exec() != QDialog::Accepted)
        return;
    // The port list is described again so it shows the new mapping.
    DescribePorts();
    // The chosen number now stands for another path: open that one.
    if (com > 0 && list_.portMap().DevicePath(com) != before)
        ComChanged(com);
}

void TfrmSelkDev::FormShow()
{
    DescribePorts();
    LoadDevices();
    // Shown before anyone loaded the devices (no port was open, no device
    // known): Cancel goes back to the stored set-up just loaded, instead of
    // wiping the stored port and current device.
    list_.FillCancelPoint();
    // Refreshes the devices after the cancel point is taken, then reverts the working list before
    // the grid is filled from it.
    RefreshDevices();
    list_.RevertWorking();
    FillGrid();
}

void TfrmSelkDev::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only show() calls by the program reload; restoring a minimised window does not.
    if (!event->spontaneous())
        FormShow();
}

int TfrmSelkDev::ShowCentred(QWidget* over)
{
    CentreOver(this, over);
    return exec();
}

void TfrmSelkDev::ComChanged(int index)
{
    if (Busy() || editing_)
        return;
    int port = 0;
    OpenPort(index, &port);
    // port is the port open after the attempt, not the one asked for: if the new one failed but
    // another stayed open, the grid shows that port's devices.
    if (port >= 1 && port <= 4)
        FillGrid();
}

// ---------------------------------------------------------------- scanning

void TfrmSelkDev::Scan()
{
    if (Busy() || editing_ || !btnScan_->isEnabled())
        return;
    BusyScope busy(this, busy_);
    // A wait view supplied from outside is used when set; otherwise one ScanWaitBox is created on
    // the first scan and reused.
    WaitView* wait = wait_;
    if (!wait) {
        if (!ownWait_)
            ownWait_ = new ScanWaitBox(this);
        wait = ownWait_;
    }
    wait->ShowWait(this, Text("MB_TI_SCAN"), true, false);
    wait->SetProgress(0);

    // The progress callback receives how many addresses were asked so far.
    list_.Scan([wait](int asked) { wait->SetProgress(asked); });
    wait->CloseIfVisible();
    FillGrid();
    // When exactly one device is found, it becomes the focused row and the current device at once.
    if (list_.Working().size() == 1) {
        focusedRow_ = 2;
        SG1_->SetCurrentRowQuietly(2);
        SelectRow(2);
    }
}

// ---------------------------------------------------------------- ID change

void TfrmSelkDev::PopupAboutToShow()
{
    // ID change is offered only on a device row and never during an edit or a link operation.
    mnuChID_->setEnabled(focusedRow_ > 1 && !editing_ && !Busy());
}

bool TfrmSelkDev::BeginChangeId()
{
    if (editing_ || Busy() || focusedRow_ <= 1 || !SG1_->HasRow(focusedRow_))
        return false;
    editing_ = true;
    // editText_ keeps the old ID text, which the cell gets back if the edit is abandoned or the
    // change fails.
    editRow_ = focusedRow_;
    editText_ = SG1_->Cell(editRow_, 1);
    // Scan, OK and the port box are locked so the port or list cannot change during the edit.
    btnScan_->setEnabled(false);
    btnOk_->setEnabled(false);
    cbCom_->setEnabled(false);

    // Item selection lets the single ID cell be current instead of the whole row.
    SG1_->setSelectionBehavior(QAbstractItemView::SelectItems);
    QTableWidgetItem* item = SG1_->item(editRow_ - 1, 1);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    SG1_->SetCurrentRowQuietly(editRow_, 1);
    SG1_->openPersistentEditor(item);
    // The editor's QLineEdit is looked up so its keys can be filtered and its text checked while
    // typing.
    idEditor_ = qobject_cast<QLineEdit*>(SG1_->indexWidget(SG1_->model()->index(editRow_ - 1, 1)));
    if (idEditor_) {
        idEditor_->installEventFilter(this);
        connect(idEditor_, &QLineEdit::textEdited, this, &TfrmSelkDev::IdTextEdited);
        idEditor_->setFocus();
        idEditor_->selectAll();
    }
    return true;
}

void TfrmSelkDev::IdTextEdited(const QString& text)
{
    // At most two characters; a non-digit typed last is taken back again.
    QString kept = text.left(2);
    if (!kept.isEmpty() && !kept.back().isDigit())
        kept.chop(1);
    if (kept != text && idEditor_) {
        // The blocker keeps setText from emitting signals from the editor while the text is
        // replaced.
        const QSignalBlocker block(idEditor_);
        idEditor_->setText(kept);
    }
}

void TfrmSelkDev::CommitIdEdit()
{
    if (!editing_ || !idEditor_)
        return;
    bool ok = false;
    const int newId = idEditor_->text().toInt(&ok);
    // An entry that is not a number, or is below 1, is refused and the editor stays open.
    if (!ok || newId < 1)
        return;  // editing goes on
    const int oldId = editText_.toInt();
    // The change is tried only if the list allows it, under busy_; the cell shows the new ID only
    // when the change succeeded, else the old one returns.
    if (list_.CanChangeID(oldId, newId)) {
        bool changed = false;
        {
            BusyScope busy(this, busy_);
            changed = list_.ChangeID(oldId, newId);
        }
        if (changed)
            editText_ = DeviceGrid::TwoDigits(newId);
    }
    // Editing ends whether or not the ID changed, and the row is selected again when a port is in
    // use.
    EndIdEdit(editRow_);
    if (cbCom_->currentIndex() != 0)
        SelectRow(editRow_);
}

void TfrmSelkDev::EndIdEdit(int selectRow)
{
    if (!editing_)
        return;
    editing_ = false;
    QTableWidgetItem* item = SG1_->item(editRow_ - 1, 1);
    if (idEditor_) {
        // The filter and connections are removed before the persistent editor is closed, because
        // closing it deletes the editor widget.
        idEditor_->removeEventFilter(this);
        disconnect(idEditor_, nullptr, this, nullptr);
        idEditor_ = nullptr;
    }
    if (item) {
        SG1_->closePersistentEditor(item);
        item->setText(editText_);
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    }
    RestoreRowSelection();
    // Scan comes back only when a port is chosen.
    btnScan_->setEnabled(cbCom_->currentIndex() != 0);
    btnOk_->setEnabled(true);
    cbCom_->setEnabled(true);
    SG1_->setFocus();
    ClickRow(selectRow);
}

void TfrmSelkDev::RestoreRowSelection()
{
    // Whole-row selection returns; selectRow runs under a signal blocker so it does not trigger
    // ClickRow again.
    SG1_->setSelectionBehavior(QAbstractItemView::SelectRows);
    const int row = SG1_->currentRow();
    if (row >= 0) {
        SG1_->SetCurrentRowQuietly(row + 1);
        const QSignalBlocker block(SG1_);
        SG1_->selectRow(row);
    }
}

bool TfrmSelkDev::IsCloseKey(int key) const
{
    // Escape and the four arrow keys abandon an ID edit.
    return key == Qt::Key_Escape || key == Qt::Key_Left || key == Qt::Key_Up || key == Qt::Key_Right ||
           key == Qt::Key_Down;
}

bool TfrmSelkDev::eventFilter(QObject* watched, QEvent* event)
{
    if (editing_ && idEditor_ && watched == idEditor_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Enter or Return commits the new ID; the key is swallowed so it does not reach the
        // dialog's default OK button.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            CommitIdEdit();
            return true;
        }
        if (IsCloseKey(key)) {
            EndIdEdit(editRow_);
            return true;
        }
    }
    // A mouse press on the grid during an edit abandons it and moves to the clicked row, or stays
    // on the edited row when the click hit no row; the click itself is swallowed.
    if (editing_ && watched == SG1_->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const int tableRow = SG1_->rowAt(mouse->position().toPoint().y());
        EndIdEdit(tableRow >= 0 ? tableRow + 1 : editRow_);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmSelkDev::keyPressEvent(QKeyEvent* event)
{
    // Escape while an ID is edited ends the editing, not the dialog.
    if (editing_ && IsCloseKey(event->key())) {
        EndIdEdit(editRow_);
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---------------------------------------------------------------- closing

void TfrmSelkDev::closeEvent(QCloseEvent* event)
{
    // Closing is refused while a link operation runs.
    if (Busy()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TfrmSelkDev::done(int result)
{
    // Covers OK, Cancel and Escape alike; closing_ keeps a second call from re-entering while
    // FormClose runs, for instance while its message box is open.
    if (Busy() || closing_)
        return;
    closing_ = true;
    cancelled_ = result != QDialog::Accepted;
    FormClose();
    closing_ = false;
    QDialog::done(result);
}

void TfrmSelkDev::FormClose()
{
    if (editing_)
        EndIdEdit(editRow_);
    RestoreRowSelection();
    // Cancelling returns the list to its cancel point; OK stores the working list with the rate
    // chosen.
    if (cancelled_) {
        list_.Cancel();
    } else if (!list_.Commit(ReadRate())) {
        // The choice holds for this run but could not be stored for the next.
        QMessageBox::warning(this, windowTitle(),
                             Text("MSG_REGWRITE") + QLatin1Char('\n') +
                                 QString::fromStdString(platform::Registry().path()));
    }
}

}  // namespace talvix::ui
