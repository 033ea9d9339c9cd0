// The standard MIDI file reader (format 0, one track): its set-up from the file header, the
// stream reads, event decoding, markers and time conversions.
//
// The file is outside input, so the reader never reads outside it: a byte outside the file's
// length reads as 0 (the position still advances), a variable-length number is at most four
// bytes, as the file format defines it, and a marker search ends when the position leaves the
// file, as at an end of track. A meta event other than tempo and end of track is stepped over
// by its length, so the next read starts at the next event.
#include "audio/records.h"

using namespace kravel;
using namespace kravel::audio;

namespace {

namespace seq {
// Offsets into the reader's record. cur_pos and track_start are absolute addresses, not offsets
// into the file; division and running_status are half-words.
constexpr std::uint32_t data = 0x00, track_start = 0x04, cur_pos = 0x08, ticks = 0x0C, len = 0x10,
                        quarter_notes_per_tick = 0x14, division = 0x18, running_status = 0x1A;
}
namespace marker {
constexpr std::uint32_t cur_pos = 0x0, ticks = 0x4, cur_ticks = 0x8, running_status = 0xC;
}
namespace event {
// Offsets into the event record that alSeqNextEvent fills. tempo is the first of three single
// bytes, highest first.
constexpr std::uint32_t type = 0x0, ticks = 0x4, status = 0x8, byte1 = 0x9, byte2 = 0xA, tempo = 0xB;
constexpr std::int16_t midi = 1, tempo_type = 3, end = 4;
}
// The chunk names MThd and MTrk as big-endian words, the way read_be returns them.
constexpr std::uint32_t header_id = 0x4D546864, track_id = 0x4D54726B;
constexpr std::uint32_t sec_to_ticks_k = 0x80098E60, ticks_to_sec_k = 0x80098E68;
constexpr int varlen_bytes = 4;

bool in_file(std::uint8_t* rdram, std::uint32_t q, std::uint32_t at) {
    // One unsigned comparison covers both ends: an address below the start wraps to a huge offset
    // and fails like one past the end.
    return at - mem_w(rdram, q + seq::data) < mem_w(rdram, q + seq::len);
}

std::uint8_t next_byte(std::uint8_t* rdram, std::uint32_t q) {
    const std::uint32_t at = mem_w(rdram, q + seq::cur_pos);
    mem_w(rdram, q + seq::cur_pos) = at + 1;
    return in_file(rdram, q, at) ? mem_b(rdram, at) : 0;
}

// Seven bits a byte, highest first, with the top bit set on all but the last: 0x81 0x48 gives 1 *
// 128 + 72 = 200. Four bytes hold at most 0x0FFFFFFF, so the shift loses nothing. Outside the file
// the 0 read ends the number.
std::uint32_t read_varlen(std::uint8_t* rdram, std::uint32_t q) {
    std::uint32_t v = 0;
    for (int i = 0; i < varlen_bytes; i++) {
        const std::uint8_t b = next_byte(rdram, q);
        v = v << 7 | (b & 0x7F);
        if ((b & 0x80) == 0) break;
    }
    return v;
}

std::uint32_t read_be(std::uint8_t* rdram, std::uint32_t q, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; i++) v = v << 8 | next_byte(rdram, q);
    return v;
}

} // namespace

KRAVEL_FUNC(__alSeqRead32) { ret_u(ctx, read_be(rdram, arg(ctx, 0), 4)); }

// The result is sign-extended, so the bytes FF FF come back as -1.
KRAVEL_FUNC(__alSeqRead16) { ret(ctx, std::int16_t(read_be(rdram, arg(ctx, 0), 2))); }

KRAVEL_FUNC(__alSeqReadVarLen) { ret_u(ctx, read_varlen(rdram, arg(ctx, 0))); }

KRAVEL_FUNC(alSeqNew) {
    const std::uint32_t q = arg(ctx, 0);
    const std::uint32_t file = arg(ctx, 1);
    // File address and length must be in place before the first read, since next_byte checks each
    // position against them.
    mem_w(rdram, q + seq::data) = file;
    mem_w(rdram, q + seq::len) = arg(ctx, 2);
    mem_h(rdram, q + seq::running_status) = 0;
    mem_w(rdram, q + seq::ticks) = 0;
    mem_w(rdram, q + seq::cur_pos) = file;
    // Each failed check returns with no error value and leaves the later fields, track_start among
    // them, as they were before the call.
    if (read_be(rdram, q, 4) != header_id) return;
    // The header length is read past and not used. The fields take 14 bytes and the track's name
    // and length 8 more, so track_start ends up at file + 22.
    read_be(rdram, q, 4);
    if (std::int16_t(read_be(rdram, q, 2)) != 0) return;
    if (std::int16_t(read_be(rdram, q, 2)) != 1) return;
    const std::int16_t division = std::int16_t(read_be(rdram, q, 2));
    mem_h(rdram, q + seq::division) = std::uint16_t(division);
    // In a MIDI file a negative division means time-code based timing, not ticks per quarter note;
    // it has been stored by now, but set-up stops here.
    if (division < 0) return;
    store_float(rdram, q + seq::quarter_notes_per_tick, float(1.0 / double(float(division))));
    if (read_be(rdram, q, 4) != track_id) return;
    read_be(rdram, q, 4);
    mem_w(rdram, q + seq::track_start) = mem_w(rdram, q + seq::cur_pos);
}

KRAVEL_FUNC(__alSeqNextDelta) {
    const std::uint32_t q = arg(ctx, 0);
    const std::uint32_t out = arg(ctx, 1);
    const std::uint32_t at = mem_w(rdram, q + seq::cur_pos);
    if (at >= mem_w(rdram, q + seq::data) + mem_w(rdram, q + seq::len)) {
        ret(ctx, 0);
        return;
    }
    // A look ahead: the delta is read through the normal path and the position put back, so the
    // next alSeqNextEvent reads it again. At the end of the file 0 is returned and the output word
    // is not written.
    mem_w(rdram, out) = read_varlen(rdram, q);
    mem_w(rdram, q + seq::cur_pos) = at;
    ret(ctx, 1);
}

KRAVEL_FUNC(alSeqNextEvent) {
    const std::uint32_t q = arg(ctx, 0);
    const std::uint32_t e = arg(ctx, 1);
    const std::uint32_t delta = read_varlen(rdram, q);
    // Ticks are added up before the event kind is known, so the time of a skipped meta event still
    // counts.
    mem_w(rdram, q + seq::ticks) += delta;
    const std::uint8_t status = next_byte(rdram, q);
    if (status == 0xFF) {
        const std::uint8_t type = next_byte(rdram, q);
        if (type == 0x51) {
            mem_h(rdram, e + event::type) = std::uint16_t(event::tempo_type);
            mem_w(rdram, e + event::ticks) = delta;
            mem_b(rdram, e + event::status) = 0xFF;
            mem_b(rdram, e + event::byte1) = 0x51;
            // byte2 takes the length byte, which the file format fixes at 3 for a tempo. The bytes
            // that follow are microseconds per quarter note: 07 A1 20 is 500000.
            mem_b(rdram, e + event::byte2) = next_byte(rdram, q);
            for (std::uint32_t i = 0; i < 3; i++) mem_b(rdram, e + event::tempo + i) = next_byte(rdram, q);
        } else if (type == 0x2F) {
            mem_h(rdram, e + event::type) = std::uint16_t(event::end);
            mem_w(rdram, e + event::ticks) = delta;
            mem_b(rdram, e + event::status) = 0xFF;
            mem_b(rdram, e + event::byte1) = 0x2F;
            mem_b(rdram, e + event::byte2) = next_byte(rdram, q);
        } else {
            // The event record is not written in this case, so its type keeps the value the caller
            // left there.
            const std::uint32_t length = read_varlen(rdram, q);
            mem_w(rdram, q + seq::cur_pos) += length;
        }
        // A meta event ends running status, so the next channel event has to bring its own status
        // byte.
        mem_h(rdram, q + seq::running_status) = 0;
        return;
    }
    mem_h(rdram, e + event::type) = std::uint16_t(event::midi);
    mem_w(rdram, e + event::ticks) = delta;
    if (status & 0x80) {
        mem_b(rdram, e + event::status) = status;
        mem_b(rdram, e + event::byte1) = next_byte(rdram, q);
        mem_h(rdram, q + seq::running_status) = status;
    } else {
        // Running status: a byte below 0x80 is already the first data byte, and the status is the
        // one last stored. After 90 3C 40, the bytes 3E 40 are another event with status 90.
        mem_b(rdram, e + event::byte1) = status;
        mem_b(rdram, e + event::status) = std::uint8_t(mem_h(rdram, q + seq::running_status));
    }
    const std::uint8_t kind = mem_b(rdram, e + event::status) & 0xF0;
    // Program change and channel pressure have one data byte. Reading a second would swallow the
    // delta of the next event.
    mem_b(rdram, e + event::byte2) = (kind == 0xC0 || kind == 0xD0) ? 0 : next_byte(rdram, q);
}

// The reader position of the first event at or after tick `target` (the end-of-track event, or
// the end of the file, when the track ends first); the reader itself is left where it was.
KRAVEL_FUNC(alSeqNewMarker) {
    const std::uint32_t q = arg(ctx, 0);
    const std::uint32_t m = arg(ctx, 1);
    const std::uint32_t target = arg(ctx, 2);
    if (target == 0) {
        mem_w(rdram, m + marker::cur_pos) = mem_w(rdram, q + seq::track_start);
        mem_h(rdram, m + marker::running_status) = 0;
        mem_w(rdram, m + marker::ticks) = 0;
        mem_w(rdram, m + marker::cur_ticks) = 0;
        return;
    }
    Frame frame(ctx, 0x40);
    const std::uint32_t buffer = frame.local(0);
    // The search runs on the reader itself, so its position, status and ticks are kept here and
    // put back at the end.
    const std::uint32_t saved_pos = mem_w(rdram, q + seq::cur_pos);
    const std::uint16_t saved_status = mem_h(rdram, q + seq::running_status);
    const std::uint32_t saved_ticks = mem_w(rdram, q + seq::ticks);
    mem_h(rdram, q + seq::running_status) = 0;
    mem_w(rdram, q + seq::ticks) = 0;
    mem_w(rdram, q + seq::cur_pos) = mem_w(rdram, q + seq::track_start);
    std::uint32_t pos, ticks;
    std::uint16_t status;
    for (;;) {
        // Noted before each event, so that the marker can point at an event which the search has
        // already read.
        pos = mem_w(rdram, q + seq::cur_pos);
        status = mem_h(rdram, q + seq::running_status);
        ticks = mem_w(rdram, q + seq::ticks);
        if (!in_file(rdram, q, pos)) break;
        // A skipped meta event leaves the record alone; without this reset an old or random type
        // could pass for the end of the track.
        mem_h(rdram, buffer + event::type) = 0;
        call(rdram, ctx, alSeqNextEvent, q, buffer);
        if (std::int16_t(mem_h(rdram, buffer + event::type)) == event::end) {
            // At the end of the track the marker takes the state after that event, not the one
            // before it.
            pos = mem_w(rdram, q + seq::cur_pos);
            status = mem_h(rdram, q + seq::running_status);
            ticks = mem_w(rdram, q + seq::ticks);
            break;
        }
        if (mem_w(rdram, q + seq::ticks) >= target) break;
        loop_poll(rdram, ctx);
    }
    mem_w(rdram, m + marker::cur_pos) = pos;
    mem_h(rdram, m + marker::running_status) = status;
    mem_w(rdram, m + marker::ticks) = ticks;
    // ticks is the time before the marked event, cur_ticks the time after its delta. With events
    // at 0, 480 and 960 and target 500, the marker gets ticks 480 and cur_ticks 960; reading on
    // from it adds the delta of 480 again and arrives at 960.
    mem_w(rdram, m + marker::cur_ticks) = mem_w(rdram, q + seq::ticks);
    mem_w(rdram, q + seq::cur_pos) = saved_pos;
    mem_h(rdram, q + seq::running_status) = saved_status;
    mem_w(rdram, q + seq::ticks) = saved_ticks;
}

// a1 seconds (f32 bits), a2 tempo (us per quarter note); v0 ticks, -1 when negative.
KRAVEL_FUNC(alSeqSecToTicks) {
    const std::uint32_t q = arg(ctx, 0);
    const float seconds = arg_f(ctx, 1);
    const std::uint32_t tempo = arg(ctx, 2);
    const double x = ((load_double(rdram, sec_to_ticks_k) * double(seconds)) *
                      double(std::int16_t(mem_h(rdram, q + seq::division)))) /
                     double(tempo);
    // Cut off toward zero, so a result between -1 and 0 gives 0 and not -1.
    const std::int32_t ticks = trunc_w(x);
    ret(ctx, ticks < 0 ? -1 : ticks);
}

// a1 ticks, a2 tempo; f0 seconds.
KRAVEL_FUNC(alSeqTicksToSec) {
    const std::uint32_t q = arg(ctx, 0);
    // The product is held in single precision, so large values can be rounded before the division,
    // which is done in double.
    const float product = float(arg_s(ctx, 1)) * float(arg(ctx, 2));
    ret_f(ctx, float(double(product) /
                     (load_double(rdram, ticks_to_sec_k) * double(std::int16_t(mem_h(rdram, q + seq::division))))));
}

KRAVEL_FUNC(alSeqGetLoc) {
    const std::uint32_t q = arg(ctx, 0);
    const std::uint32_t m = arg(ctx, 1);
    // The position is an absolute address, so a marker fits the file it was taken from, at the
    // place where it was then loaded. marker::cur_ticks is not written here, and alSeqSetLoc does
    // not read it.
    mem_w(rdram, m + marker::cur_pos) = mem_w(rdram, q + seq::cur_pos);
    mem_h(rdram, m + marker::running_status) = mem_h(rdram, q + seq::running_status);
    mem_w(rdram, m + marker::ticks) = mem_w(rdram, q + seq::ticks);
}

KRAVEL_FUNC(alSeqSetLoc) {
    const std::uint32_t q = arg(ctx, 0);
    const std::uint32_t m = arg(ctx, 1);
    mem_w(rdram, q + seq::cur_pos) = mem_w(rdram, m + marker::cur_pos);
    // Restored along with the position, because the next event may lean on running status and
    // carry no status byte of its own.
    mem_h(rdram, q + seq::running_status) = mem_h(rdram, m + marker::running_status);
    mem_w(rdram, q + seq::ticks) = mem_w(rdram, m + marker::ticks);
}

// The running sum of deltas up to the last event read, in ticks from the start of the track.
KRAVEL_FUNC(alSeqGetTicks) { ret_u(ctx, mem_w(rdram, arg(ctx, 0) + seq::ticks)); }
