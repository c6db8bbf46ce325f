#pragma once
#include <QDialog>
#include <span>
#include <string>

#include "talvix/filexfer/DeviceSelection.h"
#include "talvix/serial/DeviceList.h"
#include "talvix/serial/PortDiscovery.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QPushButton;
class QTableWidget;
class QFrame;

namespace talvix {
class MLang;
}  // namespace talvix

namespace talvix::ui {

class WaitView;

// The device selection dialog (frmSelkDev): serial port, scan of the SELK
// bus, the device to work with, ID change, transfer rate. It is the view of
// the DeviceList it holds for the whole run: the devices and the current
// device that the main window checks before card work and the file-transfer
// layer reads.
//
// Grid rows are counted as the dialog's users know them: row 0 is the
// heading row (the table's horizontal header), row 1 stands for "no device"
// (table row 0), rows 2.. are the answered devices (table rows 1..).
//
// Everything runs on the UI thread; serial waits run the event loop through
// the installed pump hook, and the dialog refuses input while it talks to
// the line.
class TfrmSelkDev : public QDialog, public DeviceSelection {
    Q_OBJECT
public:
    TfrmSelkDev(const MLang& lang, CSelkIO& io, SelkSys& sys, CSelkReg& reg, QWidget* parent = nullptr);
    ~TfrmSelkDev() override;

    // Where the scan shows its progress (the program's wait dialog). Without
    // one the dialog uses a small wait window of its own.
    void SetWaitView(WaitView* wait) { wait_ = wait; }

    // Reads the registry values, opens the saved port and re-checks the
    // committed devices; the working list becomes a copy of the committed one.
    // True when a port is open afterwards.
    bool LoadDevices();
    // Asks every committed device whether it answers (switching it on) and
    // rereads its record; the working list becomes a copy of the committed one.
    void RefreshDevices();
    // Index of the entry with this ID in the working list, -1 when absent.
    int IndexOfID(int id) const { return list_.IndexOfID(id); }

    // Centres the dialog over `over` and runs it modally; returns the
    // QDialog result (Accepted for OK).
    int ShowCentred(QWidget* over);

    // DeviceSelection, from the device list.
    int CurrentDeviceID() const override { return list_.CurrentDeviceID(); }
    int DeviceCount() const override { return list_.DeviceCount(); }
    int TransferRate() const override { return list_.TransferRate(); }

    // The device list the dialog shows.
    const DeviceList& Devices() const { return list_; }
    // The committed list (as last confirmed or loaded), with answered flags.
    std::span<const DeviceEntry> CommittedEntries() const { return list_.Committed(); }
    // The working list the dialog shows.
    std::span<const DeviceEntry> WorkingEntries() const { return list_.Working(); }
    // Whether the serial port is open.
    bool PortOpen() const { return list_.PortOpen(); }
    // Why the port last chosen could not be opened: the errno of the attempt
    // and the device path it named; 0 when it opened or none was chosen.
    int PortError() const { return list_.PortError(); }
    const std::string& PortErrorPath() const { return list_.PortErrorPath(); }
    // Index and category of the current device as stored when the dialog
    // last closed (-1 and 0 when there was none).
    int CurrentIndex() const { return list_.CurrentIndex(); }
    int CurrentCategory() const { return list_.CurrentCategory(); }
    // True unless the dialog was last closed with OK.
    bool Cancelled() const { return cancelled_; }
    // True while the dialog talks to the line (scan, refresh, ID change).
    bool Busy() const { return busy_ > 0; }
    // True while an ID is being edited in the grid.
    bool EditingId() const { return editing_; }

    // The category name shown for a category code.
    QString CategoryName(int category) const;

    // The dialog's actions, as the buttons and the menu run them.
    void Scan();
    // Starts editing the ID of the focused row (only for device rows).
    bool BeginChangeId();
    // The grid row (see above) that has the focus.
    int FocusedRow() const { return focusedRow_; }
    // Focuses and, with a port chosen, selects grid row `row`.
    void ClickRow(int row);

    // Where the ports present are looked for (tests give a fake machine).
    void SetPortDiscovery(PortDiscovery discovery) { discovery_ = std::move(discovery); }
    // Names what each of COM 1..COM 4 stands for in the port list.
    void DescribePorts();
    // The "Ports..." button: the port dialog, then the port list again (and
    // the chosen port reopened when its path changed).
    void EditPorts();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void FormCreate();
    void FormShow();
    void FormClose();
    // Opens port 1..4; `resulting` receives the port open afterwards (0: none).
    bool OpenPort(int port, int* resulting);
    void FillGrid();
    void ClearGrid();
    void SelectRow(int row);
    void ShowNoDevice();
    void SetRowCount(int gridRows);
    void SetCell(int row, int column, const QString& text);
    QString Cell(int row, int column) const;
    void PopupAboutToShow();
    void ComChanged(int index);
    // ID editing.
    void IdTextEdited(const QString& text);
    void CommitIdEdit();
    void EndIdEdit(int selectRow);
    void RestoreRowSelection();
    int ReadRate() const;
    void SelectRateIndex(int rate);
    bool IsCloseKey(int key) const;

    const MLang& lang_;
    CSelkIO& io_;
    DeviceList list_;
    PortDiscovery discovery_;
    WaitView* wait_ = nullptr;
    WaitView* ownWait_ = nullptr;

    bool cancelled_ = true;
    bool editing_ = false;
    int editRow_ = 0;
    QString editText_;
    int focusedRow_ = 1;
    int busy_ = 0;
    bool closing_ = false;

    QLabel* Label1_ = nullptr;
    QLabel* lbSelDev_ = nullptr;
    QLabel* Label2_ = nullptr;
    QComboBox* cbCom_ = nullptr;
    QFrame* Panel1_ = nullptr;
    QLabel* lblSelP_ = nullptr;
    QTableWidget* SG1_ = nullptr;
    QPushButton* btnScan_ = nullptr;
    QPushButton* btnOk_ = nullptr;
    QPushButton* btnCancel_ = nullptr;
    QPushButton* btnPorts_ = nullptr;
    QComboBox* cbRate_ = nullptr;
    QMenu* PopupMenu1_ = nullptr;
    QAction* mnuScan_ = nullptr;
    QAction* mnuChID_ = nullptr;
    QLineEdit* idEditor_ = nullptr;
};

}  // namespace talvix::ui
