/*
 * Dialog that chooses which device path each of COM 1 to COM 4 stands for, working on its own copy
 * of the port map and discovery object. The constructor builds four editable combo rows, OK and
 * Cancel, and a two-second rescan timer that stops when the dialog finishes. The caller runs Load,
 * which scans, fills each row from the stored mapping and starts the timer; Rescan offers the
 * ports again only when the scan differs, keeping each row's choice. Item data carries the port's
 * preferred path, which ChosenPath returns instead of the shown text, and OK accepts only if Save
 * stored every changed row.
 */
#include "talvix/ui/device/TfrmPorts.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/Registry.h"
#include "talvix/settings/MLang.h"
#include "talvix/ui/CaptionForm.h"

namespace talvix::ui {

namespace {

QString Text(const MLang& lang, const char* key)
{
    return QString::fromStdString(lang.GetText(key));
}

bool SamePorts(const std::vector<DiscoveredPort>& a, const std::vector<DiscoveredPort>& b)
{
    // The comparison depends on order and looks only at node, stable path and product: the same
    // ports found in another order count as a change and are offered again.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].node != b[i].node || a[i].stablePath != b[i].stablePath || a[i].product != b[i].product)
            return false;
    return true;
}

}  // namespace

TfrmPorts::TfrmPorts(const MLang& lang, SerialPortMap map, PortDiscovery discovery, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      lang_(lang), map_(std::move(map)), discovery_(std::move(discovery))
{
    setObjectName(QStringLiteral("frmPorts"));
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    hintLabel_ = new QLabel(this);
    hintLabel_->setObjectName(QStringLiteral("lblHint"));
    hintLabel_->setWordWrap(true);
    layout->addWidget(hintLabel_);

    auto* grid = new QGridLayout;
    for (int com = 1; com <= 4; ++com) {
        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("lblCom%1").arg(com));
        auto* box = new QComboBox(this);
        box->setObjectName(QStringLiteral("cbPort%1").arg(com));
        box->setEditable(true);
        // Editable, but a typed path is never added as an item; it stays as the edit text, which
        // ChosenPath reads.
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setMinimumContentsLength(48);
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        label->setBuddy(box);
        grid->addWidget(label, com - 1, 0);
        grid->addWidget(box, com - 1, 1);
        portBoxes_[static_cast<size_t>(com - 1)] = box;
    }
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    okButton_ = new QPushButton(this);
    okButton_->setObjectName(QStringLiteral("btnOk"));
    okButton_->setDefault(true);
    cancelButton_ = new QPushButton(this);
    cancelButton_->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton_);
    layout->addLayout(buttons);

    connect(okButton_, &QPushButton::clicked, this, [this] {
        if (Save())
            accept();
    });
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);

    rescanTimer_ = new QTimer(this);
    rescanTimer_->setInterval(2000);
    connect(rescanTimer_, &QTimer::timeout, this, &TfrmPorts::Rescan);
    // Ends the rescans once the dialog closes, whether by OK or Cancel.
    connect(this, &QDialog::finished, rescanTimer_, &QTimer::stop);

    CaptionForm(lang_, this);
    setWindowTitle(Text(lang_, "TI_PORTS"));
}

QString TfrmPorts::PortText(const MLang& lang, const DiscoveredPort& port)
{
    return QString::fromStdString(DescribePort(port, lang.GetText(PortKindKey(port.kind)))) + QStringLiteral(" (") +
           QString::fromStdString(port.node) + QLatin1Char(')');
}

void TfrmPorts::Offer(QComboBox* box, const std::string& path)
{
    // Signals are blocked so clearing and refilling the box emits nothing while the row is
    // rebuilt.
    box->blockSignals(true);
    box->clear();
    for (const DiscoveredPort& port : present_)
        box->addItem(PortText(lang_, port), QString::fromStdString(port.PreferredPath()));
    // A path standing for a port present shows that port; any other path
    // (an unplugged adapter, a link of the user's own) is shown as typed.
    const int index = discovery_.Find(present_, path);
    // Index -1 (no port present matches) clears the selection, and the path is then shown as edit
    // text, e.g. a stored path for an unplugged adapter.
    box->setCurrentIndex(index);
    if (index < 0)
        box->setEditText(QString::fromStdString(path));
    box->blockSignals(false);
}

void TfrmPorts::Load()
{
    present_ = discovery_.Scan();
    for (int com = 1; com <= 4; ++com)
        Offer(PortBox(com), map_.DevicePath(com));
    // The timer starts only after the first fill, so Rescan always compares against a filled
    // present_.
    rescanTimer_->start();
}

void TfrmPorts::Rescan()
{
    std::vector<DiscoveredPort> now = discovery_.Scan();
    if (SamePorts(now, present_))
        return;
    // Each row's choice is read before present_ is replaced and the boxes refilled, because Offer
    // clears the box and would lose typed text.
    std::array<std::string, 4> chosen;
    for (int com = 1; com <= 4; ++com)
        chosen[static_cast<size_t>(com - 1)] = ChosenPath(com);
    present_ = std::move(now);
    for (int com = 1; com <= 4; ++com)
        Offer(PortBox(com), chosen[static_cast<size_t>(com - 1)]);
}

std::string TfrmPorts::ChosenPath(int com) const
{
    const QComboBox* box = PortBox(com);
    const int index = box->currentIndex();
    // If the edit text still equals the current item's text, the user picked that entry, and its
    // preferred path is returned instead of the description shown; otherwise the text was typed or
    // edited and is returned trimmed.
    if (index >= 0 && box->itemText(index) == box->currentText())
        return box->itemData(index).toString().toStdString();
    return box->currentText().trimmed().toStdString();
}

bool TfrmPorts::Save()
{
    for (int com = 1; com <= 4; ++com) {
        const std::string path = ChosenPath(com);
        // Blank rows and unchanged rows are skipped, so clearing a row never removes a stored
        // mapping.
        if (path.empty() || path == map_.DevicePath(com))
            continue;
        // Stops at the first row that fails; rows before it are already stored, and the dialog
        // stays open.
        if (!map_.SetDevicePath(com, path)) {
            QMessageBox::warning(this, windowTitle(),
                                 Text(lang_, "MSG_REGWRITE") + QLatin1Char('\n') +
                                     QString::fromStdString(platform::Registry(map_.registryPath()).path()));
            return false;
        }
    }
    return true;
}

}  // namespace talvix::ui
