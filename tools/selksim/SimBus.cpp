/*
 * Runs the simulated bus. It reads what the PC writes to the pseudo-terminal and splits it into
 * 11-byte SELK frames, or into file-transfer frames while a device is in transfer mode. Each frame
 * goes to the addressed SimDevice or its SimCard, and the reply goes back through PtyLine with
 * configured and random faults applied. Init builds the devices and fault rules and must run
 * before Run, which loops until the stop flag is set or the line closes. State shared across
 * steps: input_ with its timestamp inputSinceMs_, transfer_ (null in SELK mode) with
 * transferRate_, and pick_. For each request pick_ is drawn first, request noise is applied, the
 * device handles it, and SendReply applies the rest of pick_ and the rules.
 */
#include "SimBus.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "FrameLog.h"
#include "platform/ByteOrder.h"
#include "PtyLine.h"
#include "SimCard.h"
#include "SimDevice.h"
#include "SimCommands.h"

namespace selksim {

namespace {

// Uses the steady clock, so changes to the wall clock do not disturb the time limits.
long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A frame that stops arriving for this long is thrown away.
constexpr int kSelkPartialMs = 50;
constexpr int kTransferPartialMs = 500;
constexpr int kProtoSelk = 1;
constexpr int kProtoTransfer = 2;
// Used when a trickle rule's arg is 0 or less.
constexpr int kTrickleDefaultMs = 100;

// Line noise that an 8-bit (or 7-bit) sum cannot see: +1 on one byte and -1
// on another of `region` (`count` bytes). A region over 9 bytes is hit after
// its first 8, so a READ reply or a WRITE DATA request loses data bytes, not
// its head; `arg` picks the two bytes, always two different ones.
bool AddNoise(uint8_t* region, size_t count, int arg)
{
    // Example: count 7 and arg 10 give start 0 and span 7, so first = 3 and second = (3 + 1 + 1 %
    // 6) % 7 = 5; byte 3 gains 1 and byte 5 loses 1. The added offset is always between 1 and span
    // - 1, so the two bytes never coincide.
    if (count < 2)
        return false;
    const size_t start = count > 9 ? 8 : 0;
    const size_t span = count - start;
    const size_t a = static_cast<size_t>(arg);
    const size_t first = a % span;
    const size_t second = (first + 1 + (a / span) % (span - 1)) % span;
    region[start + first] = static_cast<uint8_t>(region[start + first] + 1);
    region[start + second] = static_cast<uint8_t>(region[start + second] - 1);
    return true;
}

}  // namespace

SimBus::SimBus(const Options& options, PtyLine& line, FrameLog& log)
    : options_(options), line_(line), log_(log), random_(options.randomFaults)
{}

SimBus::~SimBus() = default;

// A device gets a card only when a card folder is set, and a card that fails to load stops Init
// with its error. Each rule starts with matched 0, and the report file is opened last.
bool SimBus::Init(std::string& error)
{
    for (const DeviceSetup& setup : options_.devices) {
        auto device = std::make_unique<SimDevice>(setup, log_);
        if (!setup.cardFolder.empty()) {
            auto card = std::make_unique<SimCard>(setup, log_);
            if (!card->Load(error))
                return false;
            device->SetCard(std::move(card));
        }
        devices_.push_back(std::move(device));
    }
    for (const FaultSetup& f : options_.faults)
        rules_.push_back({f, 0});
    return random_.Open(error);
}

// SELK mode always runs at 9600; only transfer mode can change the rate.
int SimBus::LineRate() const
{
    return transfer_ ? transferRate_ : 9600;
}

// Waits in slices that the wake descriptor can cut short, so a stop request is noticed without
// waiting out the full time. Returns false only when stopped.
bool SimBus::Sleep(int ms)
{
    const long long end = NowMs() + ms;
    for (;;) {
        if (*stop_)
            return false;
        const long long left = end - NowMs();
        if (left <= 0)
            return true;
        pollfd p{wakeFd_, POLLIN, 0};
        poll(&p, 1, static_cast<int>(left));
    }
}

// ms <= 0 waits with no limit. Returns true when the time runs out, the PC sends something or poll
// fails, and false only on stop. The bytes are not read here; Run's loop takes them afterwards.
bool SimBus::WaitForPc(int ms)
{
    const long long end = NowMs() + ms;
    for (;;) {
        if (*stop_)
            return false;
        const long long left = end - NowMs();
        if (ms > 0 && left <= 0)
            return true;
        // Readable (or hung up): the PC sent something. Left for the main loop.
        pollfd fds[2] = {{line_.masterFd(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int n = poll(fds, 2, ms > 0 ? static_cast<int>(left) : -1);
        if (n > 0 && fds[0].revents != 0)
            return true;
        if (n < 0 && errno != EINTR)
            return true;
    }
}

// stop_ and wakeFd_ are kept for Sleep, WaitForPc and Trickle. Run always returns 0 and logs
// whether the line closed or a stop ended it.
int SimBus::Run(const volatile sig_atomic_t& stop, int wakeFd)
{
    stop_ = &stop;
    wakeFd_ = wakeFd;
    log_.Event("ready");
    while (!*stop_ && !closed_) {
        pollfd fds[2] = {{line_.masterFd(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        // With no partial frame buffered, poll waits without limit. Otherwise it wakes when the
        // frame's time runs out: SELK bytes that arrived 20 ms ago give a 30 ms timeout.
        int timeout = -1;
        if (!input_.empty()) {
            const int limit = transfer_ ? kTransferPartialMs : kSelkPartialMs;
            timeout = static_cast<int>(std::max<long long>(0, inputSinceMs_ + limit - NowMs()));
        }
        const int n = poll(fds, 2, timeout);
        if (n < 0 && errno != EINTR)
            break;
        if (n > 0 && (fds[0].revents & POLLIN))
            TakeInput();
        if (!input_.empty()) {
            if (transfer_)
                ProcessTransfer();
            else
                ProcessSelk();
        }
        // Bytes that are still left over after processing and older than the limit are thrown
        // away.
        if (!input_.empty()) {
            const int limit = transfer_ ? kTransferPartialMs : kSelkPartialMs;
            if (NowMs() - inputSinceMs_ >= limit)
                Discard(input_.size(), "partial frame timed out");
        }
    }
    log_.Event(closed_ ? "line closed" : "stopped");
    return 0;
}

// Reads until read returns 0 or -1; on the non-blocking master, -1 with EAGAIN means nothing is
// left.
void SimBus::TakeInput()
{
    uint8_t buffer[4096];
    for (;;) {
        const ssize_t n = ::read(line_.masterFd(), buffer, sizeof buffer);
        if (n <= 0)
            break;
        // On a rate mismatch the whole chunk just read is logged as noise and never buffered, as a
        // device at another speed would hear it.
        if (options_.rateCheck) {
            const int pc = line_.PcRate();
            if (pc != 0 && pc != LineRate()) {
                // Different speeds on the two ends: the device hears noise.
                log_.Frame("pc", "noise", buffer, static_cast<size_t>(n));
                log_.Event("rate mismatch: pc " + std::to_string(pc) + ", device " + std::to_string(LineRate()));
                continue;
            }
        }
        // The time is set only when the buffer was empty, so it marks the oldest byte still
        // waiting.
        if (input_.empty())
            inputSinceMs_ = NowMs();
        input_.insert(input_.end(), buffer, buffer + n);
    }
}

// count is clamped to what is buffered. The timer restarts so the bytes that remain get a fresh
// limit.
void SimBus::Discard(size_t count, const char* why)
{
    count = std::min(count, input_.size());
    if (count == 0)
        return;
    log_.Frame("pc", "garbage", input_.data(), count);
    log_.Event(why);
    input_.erase(input_.begin(), input_.begin() + static_cast<long>(count));
    inputSinceMs_ = NowMs();
}

void SimBus::WaitArrival(size_t frameBytes)
{
    // The frame could not have arrived faster than the line carries it.
    if (!options_.pacing)
        return;
    // Example: an 11-byte SELK frame at 9600 is due 11 * 11 * 1000 / 9600 = 12 ms after its first
    // byte arrived.
    const long long due = inputSinceMs_ + static_cast<long long>(frameBytes) * 11 * 1000 / LineRate();
    const long long left = due - NowMs();
    if (left > 0)
        Sleep(static_cast<int>(left));
}

void SimBus::ProcessSelk()
{
    // The loop stops as soon as a device enters transfer mode, so the bytes after that point are
    // parsed by ProcessTransfer on Run's next pass.
    while (!input_.empty() && !transfer_ && !closed_ && !*stop_) {
        // A frame starts with FF FF; skip anything else (a lone FF at the
        // end may still be the start of one).
        size_t start = 0;
        // Example: "00 FF FF ..." gives start 1. "12 FF" at the end of the buffer also gives start
        // 1, keeping the lone FF in case the second FF is still on its way.
        while (start < input_.size() &&
               !(input_[start] == 0xFF && (start + 1 == input_.size() || input_[start + 1] == 0xFF)))
            ++start;
        if (start > 0) {
            Discard(start, "bytes outside a frame");
            continue;
        }
        if (input_.size() < 11)
            return;
        uint8_t frame[11];
        std::memcpy(frame, input_.data(), 11);
        // Only the first byte is dropped, so a real frame start further on can still be found.
        if (frame[10] != SimDevice::Checksum(frame)) {
            Discard(1, "bad checksum");
            continue;
        }
        WaitArrival(11);
        input_.erase(input_.begin(), input_.begin() + 11);
        inputSinceMs_ = NowMs();
        log_.Frame("pc", "selk", frame, 11);
        HandleSelk(frame);
    }
}

void SimBus::HandleSelk(const uint8_t* frame)
{
    // Id 0 is ignored, and 100 and above is a broadcast to every device with no reply. Ids 1 to 99
    // go to the first device with that id; an id no device has gets no reply and uses no draw.
    const int id = frame[2];
    if (id == 0)
        return;
    if (id >= 100) {
        for (auto& d : devices_)
            d->HandleBroadcast(frame);
        return;
    }
    for (auto& d : devices_) {
        if (d->id() != id)
            continue;
        uint8_t reply[11];
        bool enter = false;
        // The draw comes before the request is heard, so a random noisein fault lands on the
        // request and other kinds on the reply. The command is bytes 3 and 4, high byte first:
        // 0x12, 0x34 give 0x1234.
        pick_ = random_.Next(kProtoSelk, frame[3] << 8 | frame[4]);
        uint8_t heard[11];
        std::memcpy(heard, frame, 11);
        // Noise touches bytes 3 to 9 of a copy only; the frame logged above is the one the PC
        // sent.
        NoiseOnRequest(heard + 3, 7, kProtoSelk, id, frame[3] << 8 | frame[4]);
        d->HandleCommand(heard, reply, enter);
        SendReply(std::vector<uint8_t>(reply, reply + 11), kProtoSelk, id, frame[3] << 8 | frame[4]);
        // The switch happens after the reply is sent, so the reply to the entering command still
        // goes out as a SELK frame at 9600.
        if (enter) {
            transfer_ = d.get();
            transferRate_ = 9600;
            log_.Event("file-transfer mode", d->id());
        }
        return;
    }
}

void SimBus::ProcessTransfer()
{
    while (!input_.empty() && transfer_ && !closed_ && !*stop_) {
        // Transfer frames start with 0x16; everything before the next 0x16 is dropped.
        if (input_[0] != 0x16) {
            size_t skip = 1;
            while (skip < input_.size() && input_[skip] != 0x16)
                ++skip;
            Discard(skip, "bytes outside a frame");
            continue;
        }
        if (input_.size() < 4)
            return;
        // A frame is 16, code, 2-byte length, payload, 03, then the low 8 bits of the sum of every
        // byte before it, length + 6 bytes in all. Example: length 2 gives 8 bytes, with 03 at
        // index 6 and the sum of indexes 0 to 6 at index 7.
        const size_t length = platform::GetU16(input_.data() + 2);
        if (input_.size() < length + 6)
            return;
        unsigned sum = 0;
        for (size_t i = 0; i < length + 5; ++i)
            sum += input_[i];
        if (input_[length + 4] != 0x03 || static_cast<uint8_t>(sum) != input_[length + 5]) {
            // Only the 0x16 is dropped, so a real frame start further on can still be found.
            Discard(1, "bad frame");
            continue;
        }
        std::vector<uint8_t> frame(input_.begin(), input_.begin() + static_cast<long>(length + 6));
        WaitArrival(frame.size());
        input_.erase(input_.begin(), input_.begin() + static_cast<long>(length + 6));
        inputSinceMs_ = NowMs();
        log_.Frame("pc", "xfer", frame.data(), frame.size());
        HandleTransfer(frame[1], frame.data() + 4, length);
    }
}

// Builds replies in the same layout as ProcessTransfer reads. The length field has 16 bits, so
// callers keep the payload at 65535 bytes or fewer.
static std::vector<uint8_t> TransferFrame(uint8_t code, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> f;
    f.reserve(payload.size() + 6);
    f.push_back(0x16);
    f.push_back(code);
    platform::AppendU16(f, static_cast<uint16_t>(payload.size()));
    f.insert(f.end(), payload.begin(), payload.end());
    f.push_back(0x03);
    unsigned sum = 0;
    for (uint8_t b : f)
        sum += b;
    f.push_back(static_cast<uint8_t>(sum));
    return f;
}

void SimBus::HandleTransfer(uint8_t command, const uint8_t* sent, size_t length)
{
    uint8_t code = kXferAccepted;
    std::vector<uint8_t> reply;
    bool leave = false;
    int newRate = 0;
    pick_ = random_.Next(kProtoTransfer, command);
    // What the device heard: the request, perhaps with noise on the way.
    std::vector<uint8_t> heard(sent, sent + length);
    NoiseOnRequest(heard.data(), heard.size(), kProtoTransfer, transfer_->id(), command);
    const uint8_t* payload = heard.data();
    // The refusal's one payload byte is pick_.arg, 1 or 2. pick_ is cleared so SendReply does not
    // apply the refusal a second time.
    if (pick_.hit && pick_.kind == FaultKind::Refuse) {
        // Refused before it is carried out, as a device that cannot take it now.
        log_.Event("random fault: refuse", transfer_->id());
        code = kXferRefused;
        reply = {static_cast<uint8_t>(pick_.arg)};
        pick_ = {};
    } else if (command == kXferNop) {
        // NOP
    } else if (command == kXferSetRate) {
        uint32_t rate = 0;
        platform::ReadU32(payload, length, 0, rate);
        // Only these five rates are accepted; any other rate is refused with byte 5.
        if (rate == 9600 || rate == 19200 || rate == 38400 || rate == 57600 || rate == 115200)
            newRate = static_cast<int>(rate);
        else {
            code = kXferRefused;
            reply = {5};
        }
    } else if (command == kXferEnd) {
        leave = true;
    } else {
        transfer_->card()->Handle(command, payload, length, code, reply);
    }
    // Trimmed so the length fits in the frame's 16-bit field.
    if (reply.size() > 65535)
        reply.resize(65535);
    SendReply(TransferFrame(code, reply), kProtoTransfer, transfer_->id(), command);
    // The new rate applies only after the accepted reply, which still goes out at the old rate.
    if (newRate) {
        transferRate_ = newRate;
        log_.Event("rate " + std::to_string(newRate), transfer_->id());
    }
    // Leaving also happens after the reply is sent, and SELK mode resumes at 9600.
    if (leave && transfer_) {
        transfer_->LeaveTransfer();
        log_.Event("SELK mode", transfer_->id());
        transfer_ = nullptr;
        transferRate_ = 9600;
    }
}

// Noise from matching noisein rules and a random noisein pick are combined; when both apply,
// AddFault lets the random value overwrite the rule's.
void SimBus::NoiseOnRequest(uint8_t* bytes, size_t count, int proto, int id, int command)
{
    Verdict v = Judge(proto, id, command, true);
    if (pick_.hit && pick_.kind == FaultKind::NoiseIn) {
        log_.Event("random fault: noisein", id);
        AddFault(v, FaultKind::Noise, pick_.arg);
        pick_ = {};
    }
    if (v.noise >= 0 && AddNoise(bytes, count, v.noise))
        log_.Event("fault: noise on the request", id);
}

// With request true only noisein rules are looked at; with false, all the others. A rule whose
// filters match counts the request even outside its window. The window runs from the nth match for
// count matches, and count 0 has no end: nth 3 with count 2 fires on matches 3 and 4. proto 0, id
// -1 and command -1 match anything.
SimBus::Verdict SimBus::Judge(int proto, int id, int command, bool request)
{
    Verdict v;
    for (Rule& r : rules_) {
        const FaultSetup& f = r.setup;
        if ((f.kind == FaultKind::NoiseIn) != request)
            continue;
        if ((f.proto && f.proto != proto) || (f.id >= 0 && f.id != id) || (f.command >= 0 && f.command != command))
            continue;
        ++r.matched;
        if (r.matched < f.nth || (f.count > 0 && r.matched >= f.nth + f.count))
            continue;
        AddFault(v, f.kind, f.arg);
    }
    return v;
}

// Most kinds overwrite the earlier value, but delays add up. Noise and NoiseIn set the same field;
// the caller decides whether it lands on the request or the reply.
void SimBus::AddFault(Verdict& v, FaultKind kind, int arg)
{
    switch (kind) {
    case FaultKind::BadChecksum:
        v.badSum = true;
        break;
    case FaultKind::BadHeader:
        v.badHeader = true;
        break;
    case FaultKind::Cut:
        v.cut = arg;
        break;
    case FaultKind::Drop:
        v.drop = true;
        break;
    case FaultKind::Delay:
        v.delayMs += arg;
        break;
    case FaultKind::Refuse:
        v.refuse = arg;
        break;
    case FaultKind::Close:
        v.close = true;
        break;
    case FaultKind::Long:
        v.extra = arg;
        break;
    case FaultKind::Noise:
    case FaultKind::NoiseIn:
        v.noise = arg;
        break;
    case FaultKind::Trickle:
        v.trickleMs = arg > 0 ? arg : kTrickleDefaultMs;
        break;
    case FaultKind::Dup:
        v.dup = true;
        break;
    case FaultKind::Hold:
        v.holdMs = arg;
        break;
    }
}

void SimBus::SendReply(std::vector<uint8_t> bytes, int proto, int id, int command)
{
    Verdict v = Judge(proto, id, command);
    // A cut argument is reduced modulo the reply size: arg 25 on an 11-byte reply cuts it to 3
    // bytes.
    if (pick_.hit && !bytes.empty()) {
        log_.Event(std::string("random fault: ") + RandomFaults::KindName(pick_.kind), id);
        AddFault(v, pick_.kind,
                 pick_.kind == FaultKind::Cut ? static_cast<int>(static_cast<size_t>(pick_.arg) % bytes.size())
                                              : pick_.arg);
        pick_ = {};
    }
    // Close and drop are checked before any byte is changed. Then come refusal, noise, checksum,
    // header, cut and extra bytes in that order, so a cut can remove the checksum that was just
    // altered.
    if (v.close) {
        log_.Event("fault: closing the line", id);
        line_.Close();
        closed_ = true;
        return;
    }
    if (v.drop) {
        log_.Event("fault: reply dropped", id);
        return;
    }
    // A refusal replaces the whole reply, but only for file transfer; SELK replies ignore it.
    if (v.refuse >= 0 && proto == kProtoTransfer)
        bytes = TransferFrame(kXferRefused, {static_cast<uint8_t>(v.refuse)});
    if (v.noise >= 0 && !bytes.empty()) {
        // The payload of a file-transfer frame, bytes 3..9 of a SELK one.
        const bool hit = proto == kProtoSelk
                             ? bytes.size() == 11 && AddNoise(bytes.data() + 3, 7, v.noise)
                             : bytes.size() >= 6 && AddNoise(bytes.data() + 4, bytes.size() - 6, v.noise);
        if (hit)
            log_.Event("fault: noise on the reply", id);
    }
    // A SELK checksum stays within 7 bits, so 0x7F becomes 0x00.
    if (v.badSum && !bytes.empty())
        bytes.back() = proto == kProtoSelk ? static_cast<uint8_t>((bytes.back() + 1) & 0x7F)
                                           : static_cast<uint8_t>(bytes.back() + 1);
    if (v.badHeader && !bytes.empty())
        bytes[0] = proto == kProtoSelk ? 0xFD : 0x17;
    if (v.cut >= 0 && static_cast<size_t>(v.cut) < bytes.size())
        bytes.resize(static_cast<size_t>(v.cut));
    // Long adds arg bytes 0x55, 0x56, 0x57 and so on.
    for (int i = 0; i < v.extra; ++i)
        bytes.push_back(static_cast<uint8_t>(0x55 + i));
    // If a stop arrives during the delay, nothing is sent.
    if (v.delayMs > 0 && !Sleep(v.delayMs))
        return;
    if (v.holdMs >= 0) {
        log_.Event("fault: reply held until the PC sends more", id);
        if (!WaitForPc(v.holdMs))
            return;
    }
    // Trickling applies only to transfer frames of 6 bytes or more; a SELK reply under a trickle
    // rule is sent the normal way.
    if (v.trickleMs >= 0 && proto == kProtoTransfer && bytes.size() >= 6) {
        Trickle(std::move(bytes), v.trickleMs);
        return;
    }
    log_.Frame("dev", proto == kProtoSelk ? "selk" : "xfer", bytes.data(), bytes.size());
    // Both copies are logged, then both go out in one Send call.
    if (v.dup && !bytes.empty()) {
        // The copy follows in the same stream of bytes, without a gap.
        log_.Event("fault: reply sent twice", id);
        log_.Frame("dev", proto == kProtoSelk ? "selk" : "xfer", bytes.data(), bytes.size());
        const size_t once = bytes.size();
        bytes.resize(2 * once);
        std::copy_n(bytes.begin(), once, bytes.begin() + static_cast<long>(once));
    }
    // A failed send marks the line closed, which ends Run's loop.
    if (!bytes.empty() && !line_.Send(bytes.data(), bytes.size(), LineRate(), options_.pacing)) {
        log_.Event("line gone");
        closed_ = true;
    }
}

// The reply is rebuilt with the same code and its payload padded with zeros. The 4-byte head goes
// out at once, then one byte after each quiet interval of ms. Any byte from the PC ends the
// trickle and leaves the frame unfinished for the PC; a stop request also ends it.
void SimBus::Trickle(std::vector<uint8_t> bytes, int ms)
{
    // The frame's own payload, then zeros, to the announced 65535 bytes, and
    // a correct end: a device whose reply takes minutes to arrive.
    constexpr size_t kAnnounced = 65535;
    std::vector<uint8_t> payload(bytes.begin() + 4, bytes.end() - 2);
    payload.resize(kAnnounced, 0);
    bytes = TransferFrame(bytes[1], payload);
    log_.Event("fault: trickling a reply of 65535 bytes, one every " + std::to_string(ms) + " ms", transfer_->id());
    if (!line_.Send(bytes.data(), 4, LineRate(), options_.pacing)) {
        closed_ = true;
        return;
    }
    size_t sent = 4;
    while (sent < bytes.size()) {
        pollfd fds[2] = {{line_.masterFd(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int n = poll(fds, 2, ms);
        if (*stop_)
            break;
        if (n > 0 && (fds[0].revents & POLLIN)) {
            log_.Event("trickle ended by the PC after " + std::to_string(sent) + " bytes", transfer_->id());
            return;
        }
        if (n < 0 && errno != EINTR)
            break;
        // When the wake descriptor woke poll, or a signal interrupted it, no byte is sent, so each
        // byte follows a full quiet interval.
        if (n != 0)
            continue;
        // The byte is sent without pacing, because the interval between bytes already sets the
        // pace.
        if (!line_.Send(bytes.data() + sent, 1, LineRate(), false)) {
            closed_ = true;
            return;
        }
        ++sent;
    }
    log_.Event("trickle ended after " + std::to_string(sent) + " bytes", transfer_->id());
}

}  // namespace selksim
