#pragma once
#include <QDialog>
#include <string>

#include "talvix/serial/DeviceList.h"
#include "talvix/serial/PortDiscovery.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QPushButton;
class QFrame;

namespace talvix {
class MLang;
}  // namespace talvix

namespace talvix::ui {

class DeviceGrid;
class WaitView;

// The device selection dialog (frmSelkDev): serial port, scan of the SELK
// bus, the device to work with, ID change, transfer rate. It shows and edits
// a DeviceList its owner keeps (the main window's: the devices and the
// current device that the window checks before card work and the
// file-transfer layer reads).
//
// Grid rows are counted as the dialog's users know them (see DeviceGrid).
//
// Everything runs on the UI thread; serial waits run the event loop through
// the installed pump hook, and the dialog refuses input while it talks to
// the line.
class TfrmSelkDev : public QDialog {
    Q_OBJECT
public:
    // `devices` must outlive the dialog.
    TfrmSelkDev(const MLang& lang, DeviceList& devices, QWidget* parent = nullptr);
    ~TfrmSelkDev() override;

    // Where the scan shows its progress (the program's wait dialog). Without
    // one the dialog uses a small wait window of its own.
    void SetWaitView(WaitView* wait) { wait_ = wait; }

    // Reads the registry values, opens the saved port and re-checks the
    // committed devices; the working list becomes a copy of the committed one.
    // True when the saved port is open afterwards.
    bool LoadDevices();

    // Centres the dialog over `over` and runs it modally; returns the
    // QDialog result (Accepted for OK).
    int ShowCentred(QWidget* over);

    // The device list the dialog shows.
    const DeviceList& Devices() const { return list_; }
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
    // Asks every committed device whether it answers (switching it on) and
    // rereads its record; the working list becomes a copy of the committed one.
    void RefreshDevices();
    // Names what each of COM 1..COM 4 stands for in the port list.
    void DescribePorts();
    QString Text(const char* key) const;
    void FillGrid();
    void ClearGrid();
    void SelectRow(int row);
    void ShowNoDevice();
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
    DeviceList& list_;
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
    DeviceGrid* SG1_ = nullptr;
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
