/*
 * Checks the sound bytes that WaveSynth makes and that FocusSounds plays. Each focus sound must be
 * a 44-byte-header RIFF/WAVE file holding 16-bit mono PCM at kSampleRate, with both length fields
 * matching the file size and a play time between 0.1 and 0.5 s. Render mixes timed notes into
 * 16-bit samples that must be loud, faded at both ends and unclipped. The FOCUS1 and FOCUS2
 * resources must equal freshly made sounds byte for byte, and playing many sounds must return and
 * record only the known names.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <cmath>
#include <cstdlib>

#include "tests/support/TestApp.h"
#include "orvane/sound/WaveSynth.h"
#include "orvane/ui/FocusSounds.h"

using namespace orvane;
using suite_test::App;

namespace {

// Little-endian read. The top byte is widened to uint32_t before the 24-bit shift, so a byte of
// 0x80 or more does not land in the sign bit of an int.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

TEST(WaveSynth, FocusSoundsAreShortMonoPcmWaves)
{
    for (int which : {1, 2}) {
        const std::vector<uint8_t> wav = WaveSynth::FocusSound(which);
        ASSERT_GT(wav.size(), 44u);
        EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
        // The RIFF size counts every byte after its own 8-byte "RIFF" and size field.
        EXPECT_EQ(Le32(wav, 4), wav.size() - 8);
        EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(wav[20] | (wav[21] << 8), 1);  // PCM
        EXPECT_EQ(wav[22] | (wav[23] << 8), 1);  // mono
        EXPECT_EQ(Le32(wav, 24), uint32_t(WaveSynth::kSampleRate));
        // Bits per sample, at offset 34 of the format chunk.
        EXPECT_EQ(wav[34] | (wav[35] << 8), 16);
        EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
        const uint32_t dataBytes = Le32(wav, 40);
        EXPECT_EQ(dataBytes, wav.size() - 44);
        // Each mono 16-bit sample takes 2 bytes. For example, 17640 data bytes at a rate of 44100
        // would be 0.2 s.
        const double seconds = dataBytes / 2.0 / WaveSynth::kSampleRate;
        EXPECT_GT(seconds, 0.1) << which;
        EXPECT_LT(seconds, 0.5) << which;
    }
    EXPECT_NE(WaveSynth::FocusSound(1), WaveSynth::FocusSound(2));
}

TEST(WaveSynth, RenderedNotesAreAudibleStartQuietAndNeverClip)
{
    // The buffer runs to the end of the last note: the second note starts at 50 ms and lasts 200
    // ms, so 250 ms of samples.
    const std::vector<int16_t> s = WaveSynth::Render({{440.0, 0, 200, 1.0}, {660.0, 50, 200, 1.0}});
    ASSERT_EQ(s.size(), size_t(250 * WaveSynth::kSampleRate / 1000));
    int peak = 0;
    for (int16_t v : s)
        peak = std::max(peak, std::abs(int(v)));
    EXPECT_GT(peak, 8000);
    // The absolute value of -32768 is 32768, so this also fails if any sample reaches the lowest
    // int16 value.
    EXPECT_LE(peak, 32767);
    EXPECT_LT(std::abs(int(s[0])), 100);      // faded in: no click at the start
    EXPECT_LT(std::abs(int(s.back())), 500);  // and out at the end
}

TEST(FocusSounds, ResourcesHoldBothSoundsAndPlayingWithoutAudioNeverBlocks)
{
    App();
    for (const char* name : {"FOCUS1", "FOCUS2"}) {
        QFile f(FocusSounds::ResourceOf(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        const QByteArray bytes = f.readAll();
        // name[5] is the digit after "FOCUS", so "FOCUS1" compares with FocusSound(1).
        const std::vector<uint8_t> expected = WaveSynth::FocusSound(name[5] - '0');
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), expected) << name;
    }
    FocusSounds sounds;
    // Twenty alternating plays are counted, while "OTHER" names no sound and must not add a
    // request.
    for (int i = 0; i < 20; ++i)
        sounds.Play(i % 2 ? QStringLiteral("FOCUS2") : QStringLiteral("FOCUS1"));
    sounds.Play(QStringLiteral("OTHER"));
    EXPECT_EQ(sounds.requests().size(), 20);
    // Pending events are run so that queued playback work is done before the test ends.
    QCoreApplication::processEvents();
}

}  // namespace
