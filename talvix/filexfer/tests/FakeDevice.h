/*
 * Plays a device on a pseudo-terminal for tests. A background thread collects the bytes the PC
 * sends and cuts them into request frames by their length field. It records each frame for
 * Requests() and writes back whatever the test's answer function returns. Frame builds replies in
 * the same layout. The thread starts in the constructor and is joined in the destructor; Hangup
 * makes the thread hang up the terminal and leave its loop.
 */
#pragma once
// A device played by hand on a bare pseudo-terminal: for every request frame
// the PC sends, the test's answer function gives the exact bytes to return.
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "talvix/filexfer/CFileIO.h"
#include "tools/selksim/testing/RawPty.h"

namespace testing_fx {

// Layout: 0x16, code, payload length low byte then high byte, payload, 0x03, then a checksum over
// all the bytes before it. An empty payload gives a 6-byte frame.
inline std::vector<uint8_t> Frame(uint8_t code, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> f = {0x16, code, static_cast<uint8_t>(payload.size()),
                              static_cast<uint8_t>(payload.size() >> 8)};
    f.insert(f.end(), payload.begin(), payload.end());
    f.push_back(0x03);
    f.push_back(talvix::CFileIO::Checksum(f.data(), f.size()));
    return f;
}

class FakeDevice {
public:
    using Answer = std::function<std::vector<uint8_t>(const std::vector<uint8_t>& request)>;

    explicit FakeDevice(Answer answer) : answer_(std::move(answer))
    {
        // Starting the thread in the constructor body means every member is constructed before
        // Loop runs, including the atomics and the mutex declared after thread_.
        thread_ = std::thread([this] { Loop(); });
    }
    ~FakeDevice()
    {
        stop_ = true;
        thread_.join();
    }
    const std::string& path() const { return pty_.path(); }
    std::vector<std::vector<uint8_t>> Requests()
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    void Hangup() { hangup_ = true; }

private:
    void Loop()
    {
        std::vector<uint8_t> in;
        while (!stop_) {
            // Checked before each read; after hanging up the loop ends and sends no more replies.
            if (hangup_) {
                pty_.Hangup();
                return;
            }
            auto got = pty_.Read(20, 1);  // back as soon as bytes come
            in.insert(in.end(), got.begin(), got.end());
            while (in.size() >= 4) {
                // A frame is cut by its length field alone (4 header bytes, payload, 0x03 and the
                // checksum make len + 6). The start byte and checksum are not checked.
                const size_t len = in[2] | in[3] << 8;
                if (in.size() < len + 6)
                    break;
                std::vector<uint8_t> req(in.begin(), in.begin() + static_cast<long>(len + 6));
                in.erase(in.begin(), in.begin() + static_cast<long>(len + 6));
                {
                    std::lock_guard lock(mutex_);
                    requests_.push_back(req);
                }
                auto reply = answer_(req);
                // An empty answer writes nothing, which lets a test play a silent device.
                if (!reply.empty())
                    pty_.Write(reply);
            }
        }
    }

    selksim::RawPty pty_;
    Answer answer_;
    std::thread thread_;
    std::atomic<bool> stop_{false}, hangup_{false};
    std::mutex mutex_;
    std::vector<std::vector<uint8_t>> requests_;
};

}  // namespace testing_fx
