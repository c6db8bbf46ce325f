/*
 * Finds a status word's message entry by searching one constant table for the status's low byte.
 * The last row is the fallback for any kind not listed, and All hands out the whole table,
 * fallback included.
 */
#include "talvix/cardops/StatusTexts.h"

#include "talvix/cardops/CardStatus.h"

#include <iterator>

namespace talvix {

namespace {

using Detail = StatusTexts::Detail;
using Weight = StatusTexts::Weight;

// Each kind is compared with a status's low byte, so rows hold low-byte values (hence ST_CARDFULL
// & 0xFF). The first row with a matching kind wins. The fallback must stay the last row, since
// kEntries and kFailed are cut by position.
constexpr StatusTexts::Entry kTable[] = {
    {ST_COMERR, "MSG_COMERR", Detail::Command, Weight::Warning},
    {ST_NODEVICE, "MSG_NODEV1", Detail::NoDevice, Weight::Warning},
    {ST_CARDFULL & 0xFF, "MSG_NOSPACE", Detail::None, Weight::Warning},
    {ST_SAVEOVER, "MSG_SAVEOW1", Detail::SaveOver, Weight::Information},
    {ST_NOSUPPORT, "MSG_NOSUPORT", Detail::None, Weight::Critical},
    {ST_NOCARD, "MSG_NOCARD", Detail::None, Weight::Critical},
    {ST_NOFORMAT, "MSG_NOFORMAT", Detail::None, Weight::Critical},
    {ST_NOBLOCK, "MSG_NOBLOCK", Detail::None, Weight::Critical},
    {ST_PCFILE, "MSG_PCFILE", Detail::PcPath, Weight::Warning},
    {ST_PCFOLDER, "MSG_PCFOLDER", Detail::PcPath, Weight::Warning},
    {ST_TOOMANY, "MSG_TOOMANY", Detail::None, Weight::Warning},
    {ST_NOTHREAD, "MSG_NOTHREAD", Detail::None, Weight::Critical},
    {ST_LOCKED, "MSG_LOCKED", Detail::None, Weight::Warning},
    {ST_FOLDERLIMIT, "MSG_FOLDERLIMIT", Detail::CardPath, Weight::Warning},
    {ST_VERIFY, "MSG_VERIFY", Detail::CardPath, Weight::Critical},
    {ST_PORTGONE, "MSG_PORTGONE", Detail::None, Weight::Warning},
    {ST_LINENOISE, "MSG_LINENOISE", Detail::None, Weight::Warning},
    {ST_REFUSED, "MSG_REFUSED", Detail::Refusal, Weight::Warning},
    {ST_ABORT, "MSG_ABORT", Detail::None, Weight::Information},
    {0, "MSG_FAILED", Detail::Code, Weight::Critical},
};

// The search leaves out the fallback row, so its kind 0 never matches. A status whose low byte is
// 0 still reaches kFailed through the final return.
constexpr std::span<const StatusTexts::Entry> kEntries(kTable, std::size(kTable) - 1);
constexpr const StatusTexts::Entry& kFailed = kTable[std::size(kTable) - 1];

}  // namespace

const StatusTexts::Entry& StatusTexts::For(uint32_t status)
{
    // Example: 0x00001234 has kind 0x34; the higher bytes play no part in the choice.
    const uint32_t kind = status & 0xFF;
    for (const Entry& e : kEntries)
        if (e.kind == kind)
            return e;
    return kFailed;
}

std::span<const StatusTexts::Entry> StatusTexts::All()
{
    return kTable;
}

}  // namespace talvix
