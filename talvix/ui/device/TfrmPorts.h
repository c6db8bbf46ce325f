#pragma once
#include <QDialog>

#include <array>
#include <string>
#include <vector>

#include "talvix/serial/PortDiscovery.h"
#include "talvix/serial/SerialPortMap.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

namespace talvix {
class MLang;
}

namespace talvix::ui {

// The port dialog ("frmPorts"): which device path each of COM 1..COM 4
// stands for. Each row offers the serial ports present (USB adapters by
// their stable name) and takes a typed path as well. The list follows
// adapters being plugged in and out while the dialog is open (a rescan of
// sysfs every two seconds, which costs a few directory reads). OK stores the
// changed rows in the port mapping.
class TfrmPorts : public QDialog {
    Q_OBJECT
public:
    TfrmPorts(const MLang& lang, SerialPortMap map, PortDiscovery discovery, QWidget* parent = nullptr);

    // Fills the rows from the stored mapping and the ports present.
    void Load();
    // Reads the ports present again and offers them; what each row shows
    // (chosen or typed) stays.
    void Rescan();
    // Stores each row whose path differs from the stored one. False when
    // the mapping could not be written (the dialog says so).
    bool Save();

    // The path row `com` (1..4) stands for now.
    std::string ChosenPath(int com) const;
    QComboBox* PortBox(int com) const { return portBoxes_.at(static_cast<size_t>(com - 1)); }

    // What a list shows for `port`: its description and its device node.
    static QString PortText(const MLang& lang, const DiscoveredPort& port);

private:
    void Offer(QComboBox* box, const std::string& path);

    const MLang& lang_;
    SerialPortMap map_;
    PortDiscovery discovery_;
    std::vector<DiscoveredPort> present_;
    QLabel* hintLabel_;
    std::array<QComboBox*, 4> portBoxes_{};
    QPushButton* okButton_;
    QPushButton* cancelButton_;
    QTimer* rescanTimer_;
};

}  // namespace talvix::ui
