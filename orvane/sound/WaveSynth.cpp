/*
 * Builds short chimes entirely in memory. Render mixes a list of Notes into one 16-bit mono sample
 * buffer at kSampleRate. WavFile wraps any sample buffer in a 44-byte RIFF/WAVE header with one
 * "fmt " and one "data" chunk. Every multi-byte field goes through Put in little-endian order.
 * FocusSound chains the two to return the complete file bytes of one of two fixed two-note chimes.
 */
#include "orvane/sound/WaveSynth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvane {
namespace WaveSynth {

namespace {

// Writes the low `bytes` bytes of v, least significant first; for example v = 0x1234 with bytes =
// 2 gives 0x34 then 0x12.
void Put(std::vector<uint8_t>& out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Copies exactly four characters, so the tag must be at least four characters long; no terminator
// is written.
void PutTag(std::vector<uint8_t>& out, const char* tag)
{
    out.insert(out.end(), tag, tag + 4);
}

}  // namespace

std::vector<int16_t> Render(const std::vector<Note>& notes)
{
    // The buffer ends at the latest note end, so the notes need not be in order; an empty list
    // gives zero samples.
    int endMs = 0;
    for (const Note& n : notes)
        endMs = std::max(endMs, n.startMs + n.lengthMs);
    // For FocusSound(1), endMs is max(110, 45 + 190) = 235, and 235 * 22050 / 1000 = 5181 samples
    // (5181.75 truncated).
    const size_t count = static_cast<size_t>(endMs) * kSampleRate / 1000;
    std::vector<double> mix(count, 0.0);
    for (const Note& n : notes) {
        const size_t start = static_cast<size_t>(n.startMs) * kSampleRate / 1000;
        const size_t length = static_cast<size_t>(n.lengthMs) * kSampleRate / 1000;
        // At 22050 Hz this is 88.2 samples, used for both the fade-in and the fade-out ramps.
        const double attack = 0.004 * kSampleRate;
        // Start and length are rounded separately from count, so a note can reach past the buffer;
        // the second test stops it there.
        for (size_t i = 0; i < length && start + i < count; ++i) {
            const double t = static_cast<double>(i) / kSampleRate;
            const double w = 2.0 * std::numbers::pi * n.frequency * t;
            // The three amplitudes add up to 1 + 0.35 + 0.12 = 1.47, the divisor below, so one
            // note at level 1 stays within ±1.
            const double tone = std::sin(w) + 0.35 * std::sin(2.0 * w) + 0.12 * std::sin(3.0 * w);
            // The envelope falls from 1 at the note start to e^-6 (about 0.0025) at its end,
            // whatever the note length.
            const double decay = std::exp(-6.0 * static_cast<double>(i) / static_cast<double>(length));
            const double fadeIn = std::min(1.0, static_cast<double>(i) / attack);
            const double fadeOut = std::min(1.0, static_cast<double>(length - i) / attack);
            mix[start + i] += n.level * tone * decay * fadeIn * fadeOut / 1.47;
        }
    }
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i) {
        // Overlapping notes can sum past ±1, so the mix is clamped before scaling to keep the
        // int16 conversion in range.
        const double v = std::clamp(mix[i], -1.0, 1.0);
        samples[i] = static_cast<int16_t>(std::lround(v * 32767.0));
    }
    return samples;
}

std::vector<uint8_t> WavFile(const std::vector<int16_t>& samples, int sampleRate)
{
    // Each mono 16-bit sample takes two bytes.
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::vector<uint8_t> out;
    out.reserve(44 + dataBytes);
    PutTag(out, "RIFF");
    // The RIFF size counts everything after its own 8 bytes: the 36 remaining header bytes plus
    // the sample data.
    Put(out, 36 + dataBytes, 4);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    Put(out, 16, 4);  // chunk size
    Put(out, 1, 2);   // PCM
    Put(out, 1, 2);   // mono
    Put(out, static_cast<uint32_t>(sampleRate), 4);
    // This is the sample rate times the 2-byte block, so 22050 Hz gives 44100.
    Put(out, static_cast<uint32_t>(sampleRate) * 2, 4);  // bytes per second
    Put(out, 2, 2);                                      // block align
    Put(out, 16, 2);                                     // bits per sample
    PutTag(out, "data");
    Put(out, dataBytes, 4);
    for (int16_t s : samples)
        Put(out, static_cast<uint16_t>(s), 2);
    return out;
}

std::vector<uint8_t> FocusSound(int which)
{
    // Only 2 selects the lower chime; any other value, not only 1, gives the bright one.
    if (which == 2)
        return WavFile(Render({{659.25, 0, 140, 0.45}, {523.25, 60, 220, 0.40}}));
    return WavFile(Render({{1046.5, 0, 110, 0.40}, {1567.98, 45, 190, 0.35}}));
}

}  // namespace WaveSynth
}  // namespace orvane
