#pragma once
#include <array>
#include <functional>
#include <span>
#include <string>

#include "DeviceEntry.h"
#include "DeviceSelection.h"
#include "SerialPortMap.h"

namespace talvix {

class CSelkIO;
class CSelkReg;
class SelkSys;

// The devices on the SELK line and the one to work with, as the main window
// and tvcard keep them (the device dialog shows and edits the window's
// list): the committed list (what the registry holds and the file-transfer
// layer counts), the working list (what was last checked or scanned,
// waiting for OK or Cancel), the current device, the transfer rate and the
// serial port.
//
// The registry section INIT holds "COM" (port 0..4), "CurID", "DEVICES",
// "ID0".."ID<n-1>", "BAUDRATE" and "Category". Commit and Cancel store what
// the dialog's OK and Cancel store; ChangeID stores the new ID at once.
//
// Every call talks to the line on the calling thread; the waits go through
// the pump hook (platform/Pump.h).
class DeviceList : public DeviceSelection {
public:
    static constexpr int kMaxDevices = 100;
    static constexpr int kLastId = 99;

    DeviceList(CSelkIO& io, SelkSys& sys, CSelkReg& reg);

    // Reads the stored set-up into the committed list, the current device
    // and the rate, and returns the stored port (0 when none or out of
    // range). Notes the open port and the current device as the point that
    // Cancel returns to. An entry whose ID is unchanged keeps what was known
    // of it. Neither the port nor the working list is touched.
    int Load();
    // A port or current device that was unknown when Load ran becomes the
    // one open or loaded now, so Cancel keeps the stored set-up.
    void FillCancelPoint();

    // Closes the port and opens port `port` (1..4). When it cannot be opened,
    // PortError tells why and the port open before is opened again. Returns
    // the port open afterwards, 0 for none (also for `port` outside 1..4).
    int OpenPort(int port);
    bool PortOpen() const;
    // The port open (1..4), 0 when none.
    int OpenPortNumber() const;
    // What COM 1..4 stand for.
    const SerialPortMap& portMap() const;
    // The errno and device path of the last port that failed to open; 0 and
    // empty after an opening that worked or chose no port.
    int PortError() const { return portError_; }
    const std::string& PortErrorPath() const { return portErrorPath_; }

    // Asks every committed device whether it answers (switching it on), and
    // rereads its record; the working list becomes a copy of the committed
    // one. `bringBack`, when given, is called at the first device that does
    // not answer (once); when it returns true that device is asked again.
    void Refresh(const std::function<bool()>& bringBack = {});
    // Asks IDs 1..99 and makes the working list the ones that answered, with
    // their records. `progress` gets the number of IDs asked every ten. When
    // none answered, `bringBack` (when given) is called and, when it returns
    // true, the IDs are asked once more. The current device stays when it
    // answered; else the only device found becomes current, or none.
    void Scan(const std::function<void(int)>& progress = {}, const std::function<bool()>& bringBack = {});
    // The working list becomes a copy of the committed one.
    void RevertWorking();

    // The check before card work: the stored set-up loaded (Load), its port
    // opened and every committed device asked (Refresh). When the current
    // device then does not answer on an open port, `bringBack` (the
    // recovery of a device left in file-transfer mode) is called once and,
    // when it returns true, the devices are asked again. True when the
    // current device answered (CurrentAnswers).
    bool CheckStored(const std::function<bool()>& bringBack = {});
    // Whether the port is open and the current device is a committed device
    // that answered when last asked.
    bool CurrentAnswers() const;

    // Whether `oldId` is in the working list and `newId` (1..99) is not.
    bool CanChangeID(int oldId, int newId) const;
    // Gives the device `oldId` the ID `newId`. When the device took it, the
    // working and committed lists, the current device and the Cancel point
    // follow, and "CurID" and the committed entry's "ID<n>" are stored at
    // once (the device keeps its new ID whatever comes next). True when the
    // device took the new ID.
    bool ChangeID(int oldId, int newId);

    // OK: the working list becomes the committed one, with `rate`; stores the
    // list, the current device, the open port, the rate and its category.
    // True when every value was stored.
    bool Commit(int rate);
    // Cancel: reopens the port that was open at Load, goes back to the
    // current device of then and to the committed list; stores the current
    // device, the port (the one of then when none is open), the rate and the
    // category. True when every value was stored.
    bool Cancel();

    // Index of the entry with this ID in the working list, -1 when absent.
    int IndexOfID(int id) const;
    void SetCurrentID(int id) { currentId_ = id; }
    // Index and category of the current device as Commit or Cancel stored
    // them (-1 and 0 when there was none).
    int CurrentIndex() const { return currentIndex_; }
    int CurrentCategory() const { return currentCategory_; }

    std::span<const DeviceEntry> Committed() const
    {
        return std::span<const DeviceEntry>(committed_.data(), static_cast<size_t>(committedCount_));
    }
    std::span<const DeviceEntry> Working() const
    {
        return std::span<const DeviceEntry>(working_.data(), static_cast<size_t>(workingCount_));
    }

    // DeviceSelection.
    int CurrentDeviceID() const override { return currentId_; }
    int DeviceCount() const override { return committedCount_; }
    int TransferRate() const override { return rate_; }

private:
    uint32_t Read(const std::string& name, uint32_t fallback) const;
    // Fills the working list with the IDs that answer, without records.
    void AskAllIds(const std::function<void(int)>& progress);
    // Stores the current device with its index and category, the port and
    // the rate; `port` is the port value to store.
    bool StoreChoice(int port);

    CSelkIO& io_;
    SelkSys& sys_;
    CSelkReg& reg_;

    std::array<DeviceEntry, kMaxDevices> committed_{};
    std::array<DeviceEntry, kMaxDevices> working_{};
    int committedCount_ = 0;
    int workingCount_ = 0;
    int currentId_ = 0;
    int currentIndex_ = -1;
    int currentCategory_ = 0;
    int rate_ = kTransferRates[0];
    int cancelPort_ = 0;
    int cancelId_ = 0;
    int portError_ = 0;
    std::string portErrorPath_;
};

}  // namespace talvix
