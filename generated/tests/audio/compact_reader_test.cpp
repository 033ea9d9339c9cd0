// The compact MIDI sequence reader on sequences written here from the compact format: events
// from the track due first, back-references, loops with counts written back, markers, and the
// reader staying inside RDRAM on data that points elsewhere.
#include <map>

#include "audio_fixture.h"

namespace audio_test {
namespace {

constexpr std::uint32_t reader = 0x80150000, marker = 0x80150200, event = 0x80150400, seq = 0x80160000;

std::vector<std::uint8_t> sequence(const std::map<int, std::vector<std::uint8_t>>& tracks, std::uint32_t division = 480) {
    return kravel_test::audio::compact_sequence(tracks, division);
}

struct Event {
    std::int16_t type;
    std::uint32_t ticks;
    std::uint8_t status = 0, b1 = 0, b2 = 0;
    std::uint32_t duration = 0;
    bool operator==(const Event&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Event& e) {
    return os << "{" << e.type << " " << e.ticks << " " << hex(e.status) << " " << hex(e.b1) << " " << hex(e.b2) << " "
              << e.duration << "}";
}

class CompactReader : public AudioTest {
protected:
    void open(const std::vector<std::uint8_t>& bytes) {
        rdram.fill(reader, 248, 0xEE);
        rdram.put(seq, bytes);
        caller.call(alCSeqNew, Args().w(reader).w(seq));
    }
    // The next event, as the game's player asks for it (the delta first, then the event); the
    // type is -2 when the reader reports no delta.
    Event next() {
        if (caller.call(__alCSeqNextDelta, Args().w(reader).w(event + 0x20)) == 0) return {-2, 0};
        rdram.fill(event, 16, 0);
        caller.call(alCSeqNextEvent, Args().w(reader).w(event));
        Event e{std::int16_t(rdram.h(event)), rdram.w(event + 4)};
        if (e.type == 1 || e.type == 3) {
            e.status = rdram.b(event + 8);
            e.b1 = rdram.b(event + 9);
            e.b2 = rdram.b(event + 10);
        }
        if (e.type == 1) e.duration = rdram.w(event + 12);
        return e;
    }
    std::vector<Event> all(std::size_t limit = 64) {
        std::vector<Event> out;
        while (out.size() < limit) {
            const Event e = next();
            if (e.type == -2) break;
            out.push_back(e);
        }
        return out;
    }
};

// Running status, a program change without a second byte, a note's duration, a tempo, equal
// deltas on two tracks (the lower first, the other at ticks 0), track and sequence ends.
TEST_F(CompactReader, EventsComeFromTheTrackDueFirst) {
    open(sequence({
        {3, {0x00, 0x90, 0x3C, 0x64, 0x10, 0x20, 0x3E, 0x50, 0x81, 0x00, 0x00, 0xFF, 0x2F}},
        {1, {0x20, 0xC5, 0x07, 0x00, 0xFF, 0x51, 0x07, 0xA1, 0x20, 0x05, 0xFF, 0x2F}},
    }));
    EXPECT_EQ(rdram.w(reader + 4), 0x0Au);
    EXPECT_EQ(rdram.f(reader + 8), float(1.0 / 480.0));
    const std::vector<Event> expected = {
        {1, 0x00, 0x90, 0x3C, 0x64, 0x10},
        {1, 0x20, 0xC5, 0x07, 0x00, 0},     // track 1 before track 3 at tick 0x20
        {3, 0x00, 0xFF, 0x51, 0x00, 0},     // and again at the same tick
        {1, 0x00, 0x90, 0x3E, 0x50, 0x80},
        {18, 0x00},
        {4, 0x05},
    };
    EXPECT_EQ(all(), expected);
    EXPECT_EQ(rdram.w(reader + 4), 0u);
    EXPECT_EQ(rdram.w(reader + 0xC), 0x25u);

    open(sequence({{0, {0x00, 0xFF, 0x2F}}}));
    EXPECT_EQ(all(), (std::vector<Event>{{4, 0}}));

    // The tempo bytes, and a meta type outside the format: nothing more read, no type written.
    open(sequence({{0, {0x00, 0xFF, 0x51, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x01, 0x07, 0xFF, 0x2F}}}));
    next();
    EXPECT_EQ(rdram.b(event + 0xB), 0x07u);
    EXPECT_EQ(rdram.b(event + 0xC), 0xA1u);
    EXPECT_EQ(rdram.b(event + 0xD), 0x20u);
    EXPECT_EQ(next(), (Event{0, 0}));
    EXPECT_EQ(next(), (Event{4, 7}));
}

// Back-references: a track that copies earlier stretches of itself (n = 3, the first byte taken
// at once) reads exactly like the track written out in full.
TEST_F(CompactReader, BackReferencesReadLikeTheBytesTheyStandFor) {
    // Delta 0x3F00 is the bytes 0xFE 0x00, written as the escape 0xFE 0xFE 0x00.
    const std::vector<std::uint8_t> full = {
        0x00, 0x90, 0x3C, 0x64, 0x10,   // note
        0xFE, 0xFE, 0x00, 0x3E, 0x50, 0x20,
        0x00, 0x3C, 0x64, 0x10,         // the first note's bytes again (running status)
        0xFE, 0xFE, 0x00, 0x3E, 0x50, 0x20,
        0x00, 0xFF, 0x2F};
    // Referenced bytes are taken as they are, so the references leave the escaped delta out: the
    // first copies "0x3C 0x64 0x10" from 10 bytes before its 0xFE, the second "0x3E 0x50 0x20"
    // from 11 bytes before its own.
    const std::vector<std::uint8_t> packed = {
        0x00, 0x90, 0x3C, 0x64, 0x10,
        0xFE, 0xFE, 0x00, 0x3E, 0x50, 0x20,
        0x00, 0xFE, 0x00, 0x0A, 0x03,
        0xFE, 0xFE, 0x00, 0xFE, 0x00, 0x0B, 0x03,
        0x00, 0xFF, 0x2F};
    open(sequence({{0, full}}));
    const std::vector<Event> expected = all();
    ASSERT_EQ(expected, (std::vector<Event>{{1, 0, 0x90, 0x3C, 0x64, 0x10},
                                             {1, 0x3F00, 0x90, 0x3E, 0x50, 0x20},
                                             {1, 0, 0x90, 0x3C, 0x64, 0x10},
                                             {1, 0x3F00, 0x90, 0x3E, 0x50, 0x20},
                                             {4, 0}}));
    open(sequence({{0, packed}}));
    EXPECT_EQ(all(), expected);
}

// A loop end with counts (2, 2) jumps back twice, writing 1 and then 0 into the data, and on the
// third pass puts 2 back and goes on; (0xFF, 0xFF) jumps back every time.
TEST_F(CompactReader, LoopsJumpBackByTheirCountsWrittenIntoTheData) {
    const auto looped = [](std::uint8_t count) {
        return std::vector<std::uint8_t>{
            0x00, 0xFF, 0x2E, 0x00, 0xFF,                       // loop start
            0x10, 0x90, 0x3C, 0x64, 0x08,                       // the body: one note
            0x00, 0xFF, 0x2D, count, count, 0x00, 0x00, 0x00, 0x0E,   // back 14 bytes: to the note's delta
            0x00, 0xFF, 0x2F};
    };
    open(sequence({{0, looped(2)}}));
    const std::uint32_t counts = seq + 0x44 + 13;
    std::vector<std::int16_t> types;
    std::vector<std::uint8_t> remaining;
    for (Event e = next(); e.type != -2 && types.size() < 20; e = next()) {
        types.push_back(e.type);
        if (e.type == 20) remaining.push_back(rdram.b(counts + 1));
    }
    EXPECT_EQ(types, (std::vector<std::int16_t>{19, 1, 20, 1, 20, 1, 20, 4}));
    EXPECT_EQ(remaining, (std::vector<std::uint8_t>{1, 0, 2}));

    open(sequence({{0, looped(0xFF)}}));
    const std::vector<Event> forever = all(40);
    ASSERT_EQ(forever.size(), 40u);
    for (std::size_t i = 1; i < forever.size(); i++) EXPECT_EQ(forever[i].type, i % 2 ? 1 : 20) << i;
    EXPECT_EQ(rdram.b(counts + 1), 0xFFu);
}

// Markers: a saved position read again gives the same events; a marker for a tick count holds
// the position before the first event reaching it.
TEST_F(CompactReader, MarkersRestoreAPosition) {
    open(sequence({{0, {0x00, 0x90, 0x3C, 0x64, 0x10, 0x20, 0x3E, 0x50, 0x10, 0x20, 0x40, 0x50, 0x10, 0x00, 0xFF, 0x2F}},
                   {2, {0x30, 0xB0, 0x07, 0x64, 0x00, 0xFF, 0x2F}}}));
    next();
    caller.call(alCSeqGetLoc, Args().w(reader).w(marker));
    const std::vector<Event> rest = all();
    ASSERT_EQ(rest.size(), 5u);
    caller.call(alCSeqSetLoc, Args().w(reader).w(marker));
    EXPECT_EQ(caller.call(alCSeqGetTicks, Args().w(reader)), 0);
    EXPECT_EQ(all(), rest);

    open(sequence({{0, {0x00, 0x90, 0x3C, 0x64, 0x10, 0x20, 0x3E, 0x50, 0x10, 0x20, 0x40, 0x50, 0x10, 0x00, 0xFF, 0x2F}},
                   {2, {0x30, 0xB0, 0x07, 0x64, 0x00, 0xFF, 0x2F}}}));
    caller.call(alCSeqNewMarker, Args().w(reader).w(marker).w(0x21));
    EXPECT_EQ(rdram.w(reader + 0xC), 0u);   // the reader itself is not moved
    caller.call(alCSeqSetLoc, Args().w(reader).w(marker));
    EXPECT_EQ(caller.call(alCSeqGetTicks, Args().w(reader)), 0x20);
    EXPECT_EQ(next(), (Event{1, 0x10, 0xB0, 0x07, 0x64, 0}));
}

// Asking for an event with no track left gives a sequence end and reads nothing; a track that
// points outside RDRAM reads zeros; a variable-length number ends after four bytes; the
// variable-length read of the private convention takes t2 and t3 and builds its result in t1.
TEST_F(CompactReader, TheReaderNeverReadsWhatItWasNotGiven) {
    open(sequence({{0, {0x00, 0xFF, 0x2F}}}));
    all();
    std::vector<std::uint8_t> before(248);
    for (std::uint32_t i = 0; i < 248; i++) before[i] = rdram.b(reader + i);
    rdram.fill(event, 16, 0x55);
    caller.call(alCSeqNextEvent, Args().w(reader).w(event));
    EXPECT_EQ(rdram.h(event), 4u);
    EXPECT_EQ(rdram.w(event + 4), 0u);
    for (std::uint32_t i = 0; i < 248; i++) EXPECT_EQ(rdram.b(reader + i), before[i]) << i;

    std::vector<std::uint8_t> outside = sequence({});
    outside[0] = 0x10;   // track 0 at seq + 0x10000000: past the end of RDRAM
    open(outside);
    EXPECT_EQ(rdram.w(reader + 0x18), seq + 0x10000001);   // its first delta read as 0
    EXPECT_EQ(next(), (Event{1, 0, 0x00, 0x00, 0x00, 0}));

    open(sequence({{0, {0x81, 0x80, 0x80, 0x80, 0x80, 0x01, 0xFF, 0x2F}}}));
    EXPECT_EQ(rdram.w(reader + 0xB8), 0x00200000u);   // 0x81 0x80 0x80 0x80: four bytes only
    EXPECT_EQ(rdram.w(reader + 0x18), seq + 0x44 + 4);
    kravel_context& ctx = caller.setup();
    ctx.r10 = kravel::sext32(reader);
    ctx.r11 = 0;
    caller.invoke(__alCSeqReadVarLen);
    EXPECT_EQ(caller.v0(), 1);   // the byte 0x80, then the 0x01 that ends it
    EXPECT_EQ(std::uint32_t(caller.ctx().r9), 1u);
}

TEST_F(CompactReader, TicksAndSecondsConvertThroughTheTempo) {
    open(sequence({{0, {0x00, 0xFF, 0x2F}}}, 480));
    EXPECT_EQ(caller.call(alCSeqSecToTicks, Args().w(reader).f(0.5f).w(500000)), 480);
    EXPECT_EQ(caller.call(alCSeqSecToTicks, Args().w(reader).f(-0.5f).w(500000)), -1);
    caller.call(alCSeqTicksToSec, Args().w(reader).w(720).w(500000));
    EXPECT_EQ(caller.f0(), 0.75f);
}

} // namespace
} // namespace audio_test
