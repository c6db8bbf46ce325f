#pragma once
#include <QDialog>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/FindData.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace talvix {
class CProfile;
class FileOpe;
}  // namespace talvix

namespace talvix::ui {

// The file-transfer monitor (frmFileMon): shows the last file-transfer
// request and reply and offers a button for every card command, plus a
// packet-by-packet write of a PC file. Its labels are fixed. It watches the
// link only while it is shown, and keeps its place in the settings file.
class TfrmFileMon : public QDialog {
    Q_OBJECT
public:
    TfrmFileMon(FileOpe& ope, CProfile& profile, QWidget* parent = nullptr);
    ~TfrmFileMon() override;

    // WM_SELK_NOTIFY from the file-transfer link.
    void OnNotify(uint32_t wParam, int32_t lParam);

    // "Button13": sends the frame typed into the request field.
    void SendTyped();
    // Loads a PC file as the image to write; false for an empty or too large
    // file or one that cannot be read (the previous image stays then).
    bool LoadImage(const QString& path);
    // One WRITE DATA packet, as the button sends it.
    bool WriteDataPacket();
    // "全て書き込み": WRITE, then packets until stopped, refused or done.
    bool WriteAll();
    // "中止".
    void StopWriteAll() { stopRequested_ = true; }
    size_t imageSize() const { return image_.size(); }
    uint8_t attributeByte() const { return attributes_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void BuildControls();
    QWidget* BuildOtherTab();
    QWidget* BuildRateTab();
    QWidget* BuildFindTab();
    QWidget* BuildReadTab();
    QWidget* BuildVolumeTab();
    QWidget* BuildDirTab();
    QWidget* BuildFileTab();
    QWidget* BuildWriteTab();
    void Register(bool on);
    void PickPcFile();
    void TotalChanged(int total);
    void PacketSizeChanged(const QString& text);
    void DropImage();
    void Guarded(const std::function<void()>& work);
    std::string CardPath(const QLineEdit* edit) const;

    FileOpe& ope_;
    CProfile& profile_;
    std::vector<uint8_t> image_;
    uint8_t attributes_ = 0;
    platform::FindData findRecord_{};
    std::atomic<bool> stopRequested_{false};
    bool writingAll_ = false;
    bool exchanging_ = false;

    // The widgets, with their form names as object names.
    QCheckBox* pauseDisplay_ = nullptr;  // CheckBox2: stops showing the frames
    QCheckBox* retry_ = nullptr;         // CheckBox3
    QTabWidget* tabs_ = nullptr;
    QComboBox* rateBox_ = nullptr;             // ComboBox1
    QPushButton* sendRateButton_ = nullptr;    // Button5
    QLineEdit* findPath_ = nullptr;            // Edit1
    QSpinBox* findHandle_ = nullptr;           // CSpinEdit1
    QLineEdit* readPath_ = nullptr;            // Edit2
    QSpinBox* readHandle_ = nullptr;           // CSpinEdit4
    QSpinBox* readStart_ = nullptr;            // CSpinEdit2
    QSpinBox* readCount_ = nullptr;            // CSpinEdit3
    QLineEdit* volumeLabel_ = nullptr;         // Edit3
    QLineEdit* dirPath_ = nullptr;             // Edit4
    QLineEdit* dirNewName_ = nullptr;          // Edit6
    QLineEdit* filePath_ = nullptr;            // Edit5
    QLineEdit* fileNewName_ = nullptr;         // Edit7
    QLineEdit* writePath_ = nullptr;           // Edit8
    QSpinBox* writeHandle_ = nullptr;          // CSpinEdit7
    QSpinBox* writeTotal_ = nullptr;           // CSpinEdit9
    QComboBox* packetSize_ = nullptr;          // ComboBox2
    QSpinBox* writeStart_ = nullptr;           // CSpinEdit5
    QSpinBox* writeCount_ = nullptr;           // CSpinEdit6
    QPushButton* writeDataButton_ = nullptr;   // Button25: WRITE DATA
    QPushButton* writeAllButton_ = nullptr;    // Button28: write all
    QPushButton* writeBeginButton_ = nullptr;  // Button29: WRITE
    QPlainTextEdit* requestText_ = nullptr;    // Memo1
    QPlainTextEdit* replyText_ = nullptr;      // Memo2
};

}  // namespace talvix::ui
