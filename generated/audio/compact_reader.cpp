// The compact MIDI sequence reader: up to sixteen tracks with back-references and loop markers,
// one event at a time from the track due first.
//
// Sequence data is outside input (it comes from the ROM) and carries no length: the reader
// reads and writes its bytes only inside RDRAM (a byte outside reads as 0, a write outside is
// dropped), a variable-length number is at most four bytes, as MIDI defines it, and asking for
// an event with no track left gives a sequence end without reading anything.
#include "audio/records.h"

using namespace kravel;
using namespace kravel::audio;

namespace {

namespace cseq {
// Reads a sequence as one stream of events merged from its tracks. alCSeqNew finds the tracks and
// reads each one's first delta; alCSeqNextEvent then picks the track with the smallest delta,
// decodes one event and reads the delta that follows it. All track bytes but the loop-end fields
// pass through track_byte, which expands back-references. Deltas are brought up to date lazily:
// last_delta and delta_pending record what the next call still has to take off. Markers copy the
// position fields out and back.
constexpr std::uint32_t data = 0x00, track_mask = 0x04, quarter_notes_per_tick = 0x08, ticks = 0x0C,
                        last_delta = 0x10, delta_pending = 0x14, track_pos = 0x18, repeat_pos = 0x58,
                        repeat_left = 0x98, running_status = 0xA8, track_delta = 0xB8;
}
namespace mark {
// The same position fields as in the reader, but without the data pointer, the tick length and the
// pending flag, so the offsets differ from track_mask onward to the end.
constexpr std::uint32_t track_mask = 0x00, ticks = 0x04, last_delta = 0x08, track_pos = 0x0C, repeat_pos = 0x4C,
                        repeat_left = 0x8C, running_status = 0x9C, track_delta = 0xAC;
}
namespace event {
// The fields overlap by event type: the three tempo bytes fill 0xB to 0xD and so reach into
// duration. Read only the fields that belong to the type.
constexpr std::uint32_t type = 0x0, ticks = 0x4, status = 0x8, byte1 = 0x9, byte2 = 0xA, tempo = 0xB,
                        duration = 0xC;
constexpr std::int16_t midi = 1, tempo_type = 3, seq_end = 4, track_end = 18, loop_start = 19, loop_end = 20;
}
constexpr std::uint32_t sec_to_ticks_k = 0x80098940, ticks_to_sec_k = 0x80098948;
constexpr int tracks = 16;
constexpr int varlen_bytes = 4;

// One unsigned comparison checks both ends, since an address below 0x80000000 wraps to a large
// number. The range is 8 MB.
bool in_rdram(std::uint32_t address) { return address - 0x80000000u < 0x800000u; }
std::uint8_t data_byte(std::uint8_t* rdram, std::uint32_t address) {
    return in_rdram(address) ? mem_b(rdram, address) : 0;
}
void set_data_byte(std::uint8_t* rdram, std::uint32_t address, std::uint8_t v) {
    if (in_rdram(address)) mem_b(rdram, address) = v;
}
// Built high byte first from single bytes, so the word may have any alignment and each byte gets
// its own range check.
std::uint32_t data_word(std::uint8_t* rdram, std::uint32_t address) {
    std::uint32_t v = 0;
    for (std::uint32_t i = 0; i < 4; i++) v = v << 8 | data_byte(rdram, address + i);
    return v;
}

std::uint32_t& word(std::uint8_t* rdram, std::uint32_t r, std::uint32_t field, int t) {
    return mem_w(rdram, r + field + 4 * std::uint32_t(t));
}
std::uint8_t& byte(std::uint8_t* rdram, std::uint32_t r, std::uint32_t field, int t) {
    return mem_b(rdram, r + field + std::uint32_t(t));
}

// Returns a track's next byte with back-references expanded. While repeat_left is not 0 the byte
// comes from the earlier run; track_pos already points past the reference.
std::uint8_t track_byte(std::uint8_t* rdram, std::uint32_t r, int t) {
    if (byte(rdram, r, cseq::repeat_left, t) == 0) {
        const std::uint32_t at = word(rdram, r, cseq::track_pos, t);
        const std::uint8_t b = data_byte(rdram, at);
        word(rdram, r, cseq::track_pos, t) = at + 1;
        if (b != 0xFE) return b;
        const std::uint8_t hi = data_byte(rdram, at + 1);
        // A doubled 0xFE stands for one plain 0xFE data byte.
        if (hi == 0xFE) {
            word(rdram, r, cseq::track_pos, t) = at + 2;
            return 0xFE;
        }
        const std::uint8_t lo = data_byte(rdram, at + 2);
        const std::uint8_t n = data_byte(rdram, at + 3);
        word(rdram, r, cseq::track_pos, t) = at + 4;
        // The distance counts back from the 0xFE itself. With FE 00 10 05 at 0x80201000, the run
        // is 5 bytes from 0x80200FF0 and the track goes on at 0x80201004. The code below then
        // delivers the first of the five in this same call.
        word(rdram, r, cseq::repeat_pos, t) = at - (std::uint32_t(hi) << 8 | lo);
        byte(rdram, r, cseq::repeat_left, t) = n;
    }
    const std::uint32_t from = word(rdram, r, cseq::repeat_pos, t);
    word(rdram, r, cseq::repeat_pos, t) = from + 1;
    byte(rdram, r, cseq::repeat_left, t) = std::uint8_t(byte(rdram, r, cseq::repeat_left, t) - 1);
    // Bytes of a run are returned as they are; a 0xFE among them does not start another reference.
    return data_byte(rdram, from);
}

std::uint32_t read_varlen(std::uint8_t* rdram, std::uint32_t r, int t) {
    std::uint32_t v = 0;
    for (int i = 0; i < varlen_bytes; i++) {
        const std::uint8_t b = track_byte(rdram, r, t);
        // Seven bits per byte, high part first: 0x81 0x48 gives 1 * 128 + 72 = 200. Four bytes
        // fill at most 28 bits.
        v = v << 7 | (b & 0x7F);
        if ((b & 0x80) == 0) break;
    }
    return v;
}

// The track due first (the lower number on equal deltas), after taking the last event's delta
// off every track when it is still pending; -1 when no track has an event.
int next_track(std::uint8_t* rdram, std::uint32_t r, std::uint32_t& delta) {
    const std::uint32_t mask = mem_w(rdram, r + cseq::track_mask);
    const bool pending = mem_w(rdram, r + cseq::delta_pending) != 0;
    const std::uint32_t last = mem_w(rdram, r + cseq::last_delta);
    int chosen = -1;
    std::uint32_t smallest = 0xFFFFFFFF;
    for (int t = 0; t < tracks; t++) {
        if ((mask >> t & 1) == 0) continue;
        std::uint32_t& d = word(rdram, r, cseq::track_delta, t);
        // The track that gave the last event is reduced too, because its new delta was added on
        // top of the old one.
        if (pending) d -= last;
        if (d < smallest) {
            smallest = d;
            chosen = t;
        }
    }
    delta = smallest;
    return chosen;
}

// Copies field by field because the two layouts differ; to_marker selects which offsets serve as
// the source.
void copy_position(std::uint8_t* rdram, std::uint32_t from, std::uint32_t to, bool to_marker) {
    struct Field {
        std::uint32_t reader, marker, bytes;
    };
    const Field fields[] = {
        {cseq::track_mask, mark::track_mask, 4},         {cseq::ticks, mark::ticks, 4},
        {cseq::last_delta, mark::last_delta, 4},         {cseq::track_pos, mark::track_pos, 64},
        {cseq::repeat_pos, mark::repeat_pos, 64},        {cseq::repeat_left, mark::repeat_left, 16},
        {cseq::running_status, mark::running_status, 16}, {cseq::track_delta, mark::track_delta, 64},
    };
    for (const Field& f : fields) {
        const std::uint32_t src = from + (to_marker ? f.reader : f.marker);
        const std::uint32_t dst = to + (to_marker ? f.marker : f.reader);
        copy_bytes(rdram, dst, src, f.bytes);
    }
}

} // namespace

KRAVEL_FUNC(__alCSeqGetTrackByte) { ret(ctx, track_byte(rdram, arg(ctx, 0), arg_s(ctx, 1))); }

// t2 reader, t3 track; the number built in t1 and returned in v0.
KRAVEL_FUNC(__alCSeqReadVarLen) {
    const std::uint32_t v = read_varlen(rdram, std::uint32_t(ctx->r10), std::int32_t(std::uint32_t(ctx->r11)));
    set_gpr(ctx, 9, v);
    ret_u(ctx, v);
}

KRAVEL_FUNC(alCSeqNew) {
    const std::uint32_t r = arg(ctx, 0);
    const std::uint32_t d = arg(ctx, 1);
    mem_w(rdram, r + cseq::data) = d;
    mem_w(rdram, r + cseq::track_mask) = 0;
    mem_w(rdram, r + cseq::last_delta) = 0;
    mem_w(rdram, r + cseq::ticks) = 0;
    // With last_delta at 0 the first subtraction takes nothing off, so the first event needs no
    // special case.
    mem_w(rdram, r + cseq::delta_pending) = 1;
    for (int t = 0; t < tracks; t++) {
        byte(rdram, r, cseq::repeat_left, t) = 0;
        word(rdram, r, cseq::repeat_pos, t) = 0;
        byte(rdram, r, cseq::running_status, t) = 0;
        const std::uint32_t offset = data_word(rdram, d + 4 * std::uint32_t(t));
        // Offset 0 marks an unused track. Its mask bit stays clear, so its unset delta is never
        // looked at.
        if (offset == 0) {
            word(rdram, r, cseq::track_pos, t) = 0;
            continue;
        }
        mem_w(rdram, r + cseq::track_mask) |= 1u << t;
        word(rdram, r, cseq::track_pos, t) = d + offset;
        // The position and the cleared repeat count must be in place first, since this already
        // reads track bytes.
        word(rdram, r, cseq::track_delta, t) = read_varlen(rdram, r, t);
    }
    // The division follows the sixteen track offsets, at 16 * 4 = 0x40.
    const float division = float(data_word(rdram, d + 0x40));
    store_float(rdram, r + cseq::quarter_notes_per_tick, float(1.0 / double(division)));
}

KRAVEL_FUNC(alCSeqNextEvent) {
    const std::uint32_t r = arg(ctx, 0);
    const std::uint32_t e = arg(ctx, 1);
    std::uint32_t m = 0;
    const int t = next_track(rdram, r, m);
    if (t < 0) {
        mem_h(rdram, e + event::type) = std::uint16_t(event::seq_end);
        mem_w(rdram, e + event::ticks) = 0;
        return;
    }
    const std::uint8_t s = track_byte(rdram, r, t);
    if (s == 0xFF) {
        const std::uint8_t k = track_byte(rdram, r, t);
        if (k == 0x51) {
            mem_h(rdram, e + event::type) = std::uint16_t(event::tempo_type);
            mem_b(rdram, e + event::status) = 0xFF;
            mem_b(rdram, e + event::byte1) = 0x51;
            // The three tempo bytes follow directly, with no length byte between.
            for (std::uint32_t i = 0; i < 3; i++) mem_b(rdram, e + event::tempo + i) = track_byte(rdram, r, t);
            byte(rdram, r, cseq::running_status, t) = 0;
        } else if (k == 0x2F) {
            // The track was chosen from the mask, so its bit is set and the exclusive-or clears
            // it. Only the last track to finish ends the sequence.
            mem_w(rdram, r + cseq::track_mask) ^= 1u << t;
            mem_h(rdram, e + event::type) =
                std::uint16_t(mem_w(rdram, r + cseq::track_mask) != 0 ? event::track_end : event::seq_end);
        } else if (k == 0x2E) {
            // The two bytes after a loop start are read only to step over them.
            track_byte(rdram, r, t);
            track_byte(rdram, r, t);
            byte(rdram, r, cseq::running_status, t) = 0;
            mem_h(rdram, e + event::type) = std::uint16_t(event::loop_start);
        } else if (k == 0x2D) {
            // Six bytes follow: the loop count, the passes left, and a four-byte distance back.
            // They are read straight from track_pos, so a 0xFE here is not a back-reference.
            const std::uint32_t p = word(rdram, r, cseq::track_pos, t);
            const std::uint8_t remaining = data_byte(rdram, p + 1);
            if (remaining == 0) {
                // The count is restored for the next time the loop is reached. It lives in the
                // sequence data, so readers of the same data share it and a marker does not hold
                // it. A count of 2 jumps back twice, then falls through here.
                set_data_byte(rdram, p + 1, data_byte(rdram, p));
                word(rdram, r, cseq::track_pos, t) = p + 6;
            } else {
                // 0xFF is never counted down and so loops forever. The distance is measured from
                // the end of the six bytes.
                if (remaining != 0xFF) set_data_byte(rdram, p + 1, std::uint8_t(remaining - 1));
                word(rdram, r, cseq::track_pos, t) = p + 6 - data_word(rdram, p + 2);
            }
            byte(rdram, r, cseq::running_status, t) = 0;
            mem_h(rdram, e + event::type) = std::uint16_t(event::loop_end);
        }
    } else {
        mem_h(rdram, e + event::type) = std::uint16_t(event::midi);
        if (s & 0x80) {
            mem_b(rdram, e + event::status) = s;
            byte(rdram, r, cseq::running_status, t) = s;
            mem_b(rdram, e + event::byte1) = track_byte(rdram, r, t);
        } else {
            // A byte below 0x80 is already the first data byte, under the track's last status:
            // after 90 3C 64 and its duration, an event starting with 40 is again a 0x90.
            mem_b(rdram, e + event::status) = byte(rdram, r, cseq::running_status, t);
            mem_b(rdram, e + event::byte1) = s;
        }
        const std::uint8_t group = mem_b(rdram, e + event::status) & 0xF0;
        // Program change and channel pressure have one data byte; reading a second would eat into
        // the delta.
        if (group == 0xC0 || group == 0xD0) {
            mem_b(rdram, e + event::byte2) = 0;
        } else {
            mem_b(rdram, e + event::byte2) = track_byte(rdram, r, t);
            // A note-on carries its duration here, after the velocity.
            if (group == 0x90) mem_w(rdram, e + event::duration) = read_varlen(rdram, r, t);
        }
    }
    mem_w(rdram, e + event::ticks) = m;
    mem_w(rdram, r + cseq::last_delta) = m;
    mem_w(rdram, r + cseq::ticks) += m;
    if (std::int16_t(mem_h(rdram, e + event::type)) != event::track_end) {
        // Added, not assigned, because the old value is taken off by the next call. With deltas 10
        // and 30, the first track plays and reads 15, giving 25; the next call subtracts 10 and
        // compares 15 with 20. A track that ends while others go on has no delta to read.
        word(rdram, r, cseq::track_delta, t) += read_varlen(rdram, r, t);
    }
    mem_w(rdram, r + cseq::delta_pending) = 1;
}

// Looks ahead without reading an event. Returns 0 and leaves the output alone when no track is
// left.
KRAVEL_FUNC(__alCSeqNextDelta) {
    const std::uint32_t r = arg(ctx, 0);
    const std::uint32_t out = arg(ctx, 1);
    if (mem_w(rdram, r + cseq::track_mask) == 0) {
        ret(ctx, 0);
        return;
    }
    std::uint32_t delta = 0;
    next_track(rdram, r, delta);
    // next_track has just taken the last delta off, so the flag is cleared to keep a repeated call
    // or the next alCSeqNextEvent from doing it again.
    mem_w(rdram, r + cseq::delta_pending) = 0;
    mem_w(rdram, out) = delta;
    ret(ctx, 1);
}

KRAVEL_FUNC(alCSeqGetLoc) { copy_position(rdram, arg(ctx, 0), arg(ctx, 1), true); }

// The reader must already be set up on the same data, since its data pointer and tick length are
// not in the marker.
KRAVEL_FUNC(alCSeqSetLoc) { copy_position(rdram, arg(ctx, 1), arg(ctx, 0), false); }

KRAVEL_FUNC(alCSeqGetTicks) { ret_u(ctx, mem_w(rdram, arg(ctx, 0) + cseq::ticks)); }

// A second reader over the same data, in this function's frame, read until the tick count is
// reached or the sequence ends; the marker holds the position before that event.
KRAVEL_FUNC(alCSeqNewMarker) {
    const std::uint32_t r = arg(ctx, 0);
    const std::uint32_t k = arg(ctx, 1);
    const std::uint32_t target = arg(ctx, 2);
    Frame frame(ctx, 336);
    // The reader takes 0xF8 bytes, which keeps it clear of the event at 0x100.
    const std::uint32_t scan = frame.local(0);
    const std::uint32_t e = frame.local(0x100);
    call(rdram, ctx, alCSeqNew, scan, mem_w(rdram, r + cseq::data));
    for (;;) {
        // Saved before each read: with events at ticks 0, 48 and 96 and a target of 50, the marker
        // ends up just before the event at 96.
        copy_position(rdram, scan, k, true);
        call(rdram, ctx, alCSeqNextEvent, scan, e);
        if (std::int16_t(mem_h(rdram, e + event::type)) == event::seq_end) break;
        if (mem_w(rdram, scan + cseq::ticks) >= target) break;
        loop_poll(rdram, ctx);
    }
}

KRAVEL_FUNC(alCSeqSecToTicks) {
    const std::uint32_t r = arg(ctx, 0);
    const float seconds = arg_f(ctx, 1);
    const std::uint32_t tempo = arg(ctx, 2);
    const std::uint32_t division = data_word(rdram, mem_w(rdram, r + cseq::data) + 0x40);
    const double x = (load_double(rdram, sec_to_ticks_k) * double(seconds)) * double(division) / double(tempo);
    const std::int32_t ticks = trunc_w(x);
    // Fractions are cut off, and any negative result becomes -1.
    ret(ctx, ticks < 0 ? -1 : ticks);
}

KRAVEL_FUNC(alCSeqTicksToSec) {
    const std::uint32_t r = arg(ctx, 0);
    // The product is formed in single precision and the division in double; changing either can
    // change the last bits of the result.
    const float p = float(arg_s(ctx, 1)) * float(arg(ctx, 2));
    const float division = float(data_word(rdram, mem_w(rdram, r + cseq::data) + 0x40));
    ret_f(ctx, float(double(p) / (load_double(rdram, ticks_to_sec_k) * double(division))));
}
