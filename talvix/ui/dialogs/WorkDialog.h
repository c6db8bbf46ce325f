#pragma once
#include <QDialog>
#include <QPointer>

#include <atomic>

class QPushButton;

namespace talvix::ui {

// A modeless dialog in front of work that runs elsewhere (a card thread, the
// device scan): the listing, progress and wait dialogs. While it is shown the
// windows behind it are disabled; hiding it gives them back the enabled states
// they had. The stop button sets the stop flag that the work polls and is
// then disabled; Escape and a close asked for by the window system count as
// that button, and the dialog stays until its caller closes it.
class WorkDialog : public QDialog {
    Q_OBJECT
public:
    // The stop flag; by default the dialog's own, BindStopFlag points it at
    // another (the card session's), which must outlive the dialog.
    std::atomic<bool>& StopFlag() const { return *stop_; }
    void BindStopFlag(std::atomic<bool>& flag) { stop_ = &flag; }

    // A second window disabled with the main window while this is shown.
    void BlockAlso(QWidget* window) { other_ = window; }

protected:
    WorkDialog(QWidget* mainWindow, Qt::WindowFlags extraFlags);

    // The button that stops the work; a hidden one offers no way to stop.
    void SetStopButton(QPushButton* button);
    QPushButton* stopButton() const { return stopButton_; }

    // Steps of a showing and a hiding the window system did not cause:
    // before the flag is reset and the windows behind are disabled, after
    // that, before the windows behind are given back, and after that.
    virtual void Showing() {}
    virtual void Shown() {}
    virtual void Hiding() {}
    virtual void Hidden() {}

    void showEvent(QShowEvent* event) override;
    // A new title widens the dialog until the title is shown whole.
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void PressStop();

    QWidget* mainWindow_;
    QPointer<QWidget> other_;
    std::atomic<bool> ownStop_{false};
    std::atomic<bool>* stop_ = &ownStop_;
    QPushButton* stopButton_ = nullptr;
    bool savedMainEnabled_ = true;
    bool savedOtherEnabled_ = true;
    bool saved_ = false;
};

}  // namespace talvix::ui
