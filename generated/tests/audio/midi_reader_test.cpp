// The standard MIDI file reader on files written here from the published file format: the
// header checks, the stream reads, events with running status, meta events, markers and the
// time conversions.
#include <array>

#include "audio_fixture.h"

namespace audio_test {
namespace {

constexpr std::uint32_t reader = 0x80150000, file = 0x80151000, event = 0x80150100, marker = 0x80150200;

// A format-0 file of one track holding `track`, with `division` ticks per quarter note.
std::vector<std::uint8_t> midi_file(const std::vector<std::uint8_t>& track, std::uint16_t division = 480,
                                    std::uint16_t format = 0, std::uint16_t tracks = 1) {
    std::vector<std::uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
    for (std::uint16_t v : {format, tracks, division}) {
        out.push_back(std::uint8_t(v >> 8));
        out.push_back(std::uint8_t(v));
    }
    const std::uint32_t n = std::uint32_t(track.size());
    for (std::uint8_t b : {std::uint8_t('M'), std::uint8_t('T'), std::uint8_t('r'), std::uint8_t('k'), std::uint8_t(n >> 24),
                           std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)}) {
        out.push_back(b);
    }
    out.insert(out.end(), track.begin(), track.end());
    return out;
}

class MidiReader : public AudioTest {
protected:
    void open(const std::vector<std::uint8_t>& bytes) {
        rdram.fill(reader, 0x20, 0xEE);
        rdram.put(file, bytes);
        caller.call(alSeqNew, Args().w(reader).w(file).w(std::uint32_t(bytes.size())));
    }
    std::uint32_t pos() const { return rdram.w(reader + 8) - file; }
    void next() { caller.call(alSeqNextEvent, Args().w(reader).w(event)); }
};

TEST_F(MidiReader, TheHeaderSetsTheReaderUpOrStopsAtTheFieldThatFails) {
    open(midi_file({0x00, 0xFF, 0x2F, 0x00}, 96));
    EXPECT_EQ(rdram.w(reader + 0x0), file);
    EXPECT_EQ(rdram.w(reader + 0x10), 26u);
    EXPECT_EQ(rdram.w(reader + 0x4), file + 22);
    EXPECT_EQ(pos(), 22u);
    EXPECT_EQ(rdram.w(reader + 0xC), 0u);
    EXPECT_EQ(std::int16_t(rdram.h(reader + 0x18)), 96);
    EXPECT_EQ(rdram.h(reader + 0x1A), 0u);
    EXPECT_EQ(rdram.f(reader + 0x14), float(1.0 / 96.0));

    open(midi_file({0x00, 0xFF, 0x2F, 0x00}, 96, 1, 2));   // format 1
    EXPECT_EQ(pos(), 10u);
    EXPECT_EQ(rdram.w(reader + 0x4), 0xEEEEEEEEu);
    open(midi_file({0x00, 0xFF, 0x2F, 0x00}, 0xE728));      // SMPTE time
    EXPECT_EQ(std::int16_t(rdram.h(reader + 0x18)), -6360);
    EXPECT_EQ(rdram.w(reader + 0x14), 0xEEEEEEEEu);
    EXPECT_EQ(rdram.w(reader + 0x4), 0xEEEEEEEEu);
    open({'R', 'I', 'F', 'F', 0, 0, 0, 0});
    EXPECT_EQ(pos(), 4u);

    rdram.put(file, {0xFF, 0x38, 0x12, 0x34, 0x56, 0x78});
    rdram.w(reader + 8) = file;
    EXPECT_EQ(caller.call(__alSeqRead16, Args().w(reader)), -200);
    EXPECT_EQ(std::uint32_t(caller.call(__alSeqRead32, Args().w(reader))), 0x12345678u);
    EXPECT_EQ(pos(), 6u);
}

// Each event of a track in turn: the delta, the tick count, the fields written, where the reader
// stands after it.
TEST_F(MidiReader, EventsAreReadWithRunningStatusAndMetaEventsSteppedOver) {
    open(midi_file({
        0x81, 0x80, 0x00, 0x90, 0x3C, 0x64,         // 0x4000: note on
        0x10, 0x3E, 0x50,                           // running status
        0x00, 0xC5, 0x10,                           // program change: one data byte
        0x05, 0xFF, 0x03, 0x05, 'P', 'i', 'a', 'n', 'o',   // track name
        0x00, 0x3E, 0x00,                           // running status was cleared by the meta event
        0x60, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,   // tempo 500000
        0x00, 0xB0, 0x07, 0x64,                     // controller 7
        0x83, 0x60, 0xFF, 0x2F, 0x00,               // end of track after 480
    }));
    struct Expect {
        std::int16_t type;
        std::uint32_t delta;
        std::uint8_t status, b1, b2;
        std::uint32_t pos, ticks;
    };
    const Expect expected[] = {
        {1, 0x4000, 0x90, 0x3C, 0x64, 28, 0x4000},
        {1, 0x10, 0x90, 0x3E, 0x50, 31, 0x4010},
        {1, 0, 0xC5, 0x10, 0, 34, 0x4010},
        {-2, 0, 0, 0, 0, 43, 0x4015},   // not written: the buffer keeps what the test put there
        {1, 0, 0x00, 0x3E, 0x00, 46, 0x4015},
        {3, 0x60, 0xFF, 0x51, 0x03, 53, 0x4075},
        {1, 0, 0xB0, 0x07, 0x64, 57, 0x4075},
        {4, 480, 0xFF, 0x2F, 0x00, 62, 0x4255},
    };
    for (std::size_t i = 0; i < std::size(expected); i++) {
        SCOPED_TRACE(i);
        rdram.fill(event, 16, 0);
        rdram.h(event) = 0xFFFE;
        next();
        const Expect& x = expected[i];
        EXPECT_EQ(std::int16_t(rdram.h(event)), x.type);
        if (x.type != -2) {
            EXPECT_EQ(rdram.w(event + 4), x.delta);
            EXPECT_EQ(rdram.b(event + 8), x.status);
            EXPECT_EQ(rdram.b(event + 9), x.b1);
            EXPECT_EQ(rdram.b(event + 10), x.b2);
        } else {
            for (std::uint32_t k = 2; k < 16; k++) EXPECT_EQ(rdram.b(event + k), 0u) << k;
        }
        EXPECT_EQ(pos(), x.pos);
        EXPECT_EQ(rdram.w(reader + 0xC), x.ticks);
        if (x.type == 3) {
            EXPECT_EQ(rdram.b(event + 0xB), 0x07u);
            EXPECT_EQ(rdram.b(event + 0xC), 0xA1u);
            EXPECT_EQ(rdram.b(event + 0xD), 0x20u);
        }
    }
    EXPECT_EQ(rdram.h(reader + 0x1A), 0u);   // cleared by the end of track

    // The next delta without consuming it, twice; nothing at the end of the data.
    rdram.w(reader + 8) = file + 22;
    rdram.w(event) = 0x12345678;
    EXPECT_EQ(caller.call(__alSeqNextDelta, Args().w(reader).w(event)), 1);
    EXPECT_EQ(rdram.w(event), 0x4000u);
    EXPECT_EQ(caller.call(__alSeqNextDelta, Args().w(reader).w(event)), 1);
    EXPECT_EQ(pos(), 22u);
    rdram.w(reader + 8) = file + 62;
    rdram.w(event) = 0x12345678;
    EXPECT_EQ(caller.call(__alSeqNextDelta, Args().w(reader).w(event)), 0);
    EXPECT_EQ(rdram.w(event), 0x12345678u);
}

// A variable-length number ends after four bytes even when the fourth has bit 7 set, as the
// file format allows no longer one: the read does not run on through memory.
TEST_F(MidiReader, AVariableLengthNumberIsAtMostFourBytes) {
    rdram.put(file, {0x81, 0x80, 0x00, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01});
    rdram.w(reader + 0) = file;
    rdram.w(reader + 0x10) = 10;
    rdram.w(reader + 8) = file;
    EXPECT_EQ(caller.call(__alSeqReadVarLen, Args().w(reader)), 0x4000);
    EXPECT_EQ(pos(), 3u);
    EXPECT_EQ(caller.call(__alSeqReadVarLen, Args().w(reader)), 0x7F);
    EXPECT_EQ(caller.call(__alSeqReadVarLen, Args().w(reader)), 0x0FFFFFFF);
    EXPECT_EQ(pos(), 8u);
}

// Markers: the event at which the tick count is reached (the reader's state before it), the
// end-of-track event for a count beyond the track, the track start for 0; the reader is left as
// it was. Get and set location move the reader between marks.
TEST_F(MidiReader, MarkersFindTheEventAtATickCount) {
    open(midi_file({0x00, 0x90, 0x3C, 0x64, 0x60, 0x3C, 0x00, 0x60, 0x3E, 0x64, 0x00, 0xFF, 0x2F, 0x00}));
    next();
    const std::uint32_t at = pos();
    const auto mark = [&](std::uint32_t ticks) {
        caller.call(alSeqNewMarker, Args().w(reader).w(marker).w(ticks));
        EXPECT_EQ(pos(), at);
        EXPECT_EQ(rdram.w(reader + 0xC), 0u);
        EXPECT_EQ(rdram.h(reader + 0x1A), 0x90u);
        return std::array<std::uint32_t, 4>{rdram.w(marker) - file, rdram.w(marker + 4), rdram.w(marker + 8),
                                            rdram.h(marker + 0xC)};
    };
    EXPECT_EQ(mark(0), (std::array<std::uint32_t, 4>{22, 0, 0, 0}));
    EXPECT_EQ(mark(0x60), (std::array<std::uint32_t, 4>{26, 0, 0x60, 0x90}));
    EXPECT_EQ(mark(0x61), (std::array<std::uint32_t, 4>{29, 0x60, 0xC0, 0x90}));
    EXPECT_EQ(mark(5000), (std::array<std::uint32_t, 4>{36, 0xC0, 0xC0, 0}));

    caller.call(alSeqNewMarker, Args().w(reader).w(marker).w(0x61));
    caller.call(alSeqSetLoc, Args().w(reader).w(marker));
    EXPECT_EQ(pos(), 29u);
    EXPECT_EQ(caller.call(alSeqGetTicks, Args().w(reader)), 0x60);
    next();
    EXPECT_EQ(rdram.b(event + 8), 0x90u);
    EXPECT_EQ(rdram.b(event + 9), 0x3Eu);
    caller.call(alSeqGetLoc, Args().w(reader).w(marker));
    EXPECT_EQ(rdram.w(marker), file + 32);
    EXPECT_EQ(rdram.w(marker + 4), 0xC0u);
    EXPECT_EQ(rdram.h(marker + 0xC), 0x90u);
}

// The reader stays inside the file: a track without its end-of-track event stops a marker search
// at the file's end (memory after it holds zero deltas for ever); a file cut inside an event
// reads zeros past its end; a marker of a reader whose header failed (its track start never
// set) names a place outside the file and reads nothing.
TEST_F(MidiReader, ReadsStayInsideTheFile) {
    open(midi_file({0x00, 0x90, 0x3C, 0x64, 0x00, 0x3C, 0x00}));
    rdram.fill(file + 29, 64, 0);
    caller.call(alSeqNewMarker, Args().w(reader).w(marker).w(100));
    EXPECT_EQ(rdram.w(marker), file + 29);
    EXPECT_EQ(rdram.w(marker + 4), 0u);
    EXPECT_EQ(rdram.h(marker + 0xC), 0x90u);
    EXPECT_EQ(pos(), 22u);

    open(midi_file({0x00, 0x90, 0x3C}));
    rdram.fill(file + 25, 8, 0x77);
    next();
    EXPECT_EQ(rdram.b(event + 9), 0x3Cu);
    EXPECT_EQ(rdram.b(event + 10), 0u);
    EXPECT_EQ(pos(), 26u);

    open(midi_file({0x00, 0xFF, 0x2F, 0x00}, 96, 1, 2));
    rdram.w(reader + 4) = 0x80000000;
    caller.call(alSeqNewMarker, Args().w(reader).w(marker).w(100));
    EXPECT_EQ(rdram.w(marker), 0x80000000u);
    EXPECT_EQ(rdram.w(marker + 8), 0u);
}

TEST_F(MidiReader, TicksAndSecondsConvertThroughTheTempo) {
    open(midi_file({0x00, 0xFF, 0x2F, 0x00}, 480));
    const auto to_ticks = [&](float seconds, std::uint32_t tempo) {
        return caller.call(alSeqSecToTicks, Args().w(reader).f(seconds).w(tempo));
    };
    EXPECT_EQ(to_ticks(0.5f, 500000), 480);
    EXPECT_EQ(to_ticks(0.0015f, 500000), 1);   // 1.44 ticks, truncated
    EXPECT_EQ(to_ticks(-0.5f, 500000), -1);
    caller.call(alSeqTicksToSec, Args().w(reader).w(720).w(500000));
    EXPECT_EQ(caller.f0(), 0.75f);
}

} // namespace
} // namespace audio_test
