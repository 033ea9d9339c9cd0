// The standard MIDI sequence player: its constructor, the channel and voice-state routines that
// any player record of this layout shares, the handler that works through the due events, and
// the MIDI message handling that turns channel messages into voice operations.
//
// Guards the original lacks: on an empty event queue the handler posts its API tick again
// instead of taking "no event, delay 0" for ever; each sequence read starts from an empty event,
// and a read that gives no event schedules the next one; a program change or a set-bank of 0
// with no bank reads nothing at address 0; the search for a bank's first instrument stops at the
// bank's instrument count, and a channel without an instrument finds no sound.
#include "audio/records.h"

using namespace kravel;
using namespace kravel::audio;

namespace {

namespace sp {
// The sequence player's record (136 bytes).
constexpr std::uint32_t node = 0x00, drvr = 0x14, target = 0x18, cur_time = 0x1C, bank = 0x20,
                        uspt = 0x24, next_delta = 0x28, state = 0x2C, chan_mask = 0x30, vol = 0x32,
                        max_channels = 0x34, debug_flags = 0x35, next_event = 0x38, evtq = 0x48,
                        frame_time = 0x5C, chan_state = 0x60, alloc_head = 0x64, alloc_tail = 0x68,
                        free_list = 0x6C, init_osc = 0x70, update_osc = 0x74, stop_osc = 0x78,
                        loop_start = 0x7C, loop_end = 0x80, loop_count = 0x84;
// A guest address, not a host function pointer: alSeqpNew writes it into the handler field of the
// player's node.
constexpr std::uint32_t handler = 0x8006983C;
} // namespace sp
namespace cfg {
// The configuration record that alSeqpNew reads; its contents are taken over into the player
// record, or used as allocation counts.
constexpr std::uint32_t max_voices = 0x0, max_events = 0x4, max_channels = 0x8, debug_flags = 0x9, heap = 0xC,
                        init_osc = 0x10, update_osc = 0x14, stop_osc = 0x18;
}
namespace ch {
// One 16-byte record per channel, held in an array. An instrument of 0 means that the channel has
// none, and notes on it find no sound.
constexpr std::uint32_t size = 16, instrument = 0x0, bend_range = 0x4, fx_id = 0x6, pan = 0x7, priority = 0x8,
                        vol = 0x9, fxmix = 0xA, sustain = 0xB, pitch_bend = 0xC;
}
namespace vs {
// The synthesizer voice lies inside this record at 0x04, so code converts with s + voice one way
// and with the pointer at voice + 0x10 the other way. phase: 0 key held, 2 key held with the pedal
// down, 3 released, 4 key up but held by the pedal. env_phase: 0 attack, 1 after the attack, 3
// release. flags: bit 0 is set while a tremolo runs, bit 1 while a vibrato runs.
constexpr std::uint32_t size = 56, next = 0x00, voice = 0x04, sound = 0x20, env_end = 0x24, pitch = 0x28,
                        vibrato = 0x2C, env_gain = 0x30, channel = 0x31, key = 0x32, velocity = 0x33,
                        env_phase = 0x34, phase = 0x35, tremolo = 0x36, flags = 0x37;
}
namespace bank {
constexpr std::uint32_t inst_count = 0x0, percussion = 0x8, insts = 0xC;
}
namespace inst {
// tremolo and vibrato each begin a group of four bytes that note-on hands to the init_osc
// callback; a first byte of 0 means no such oscillator.
constexpr std::uint32_t volume = 0x0, pan = 0x1, priority = 0x2, tremolo = 0x4, vibrato = 0x8, bend_range = 0xC,
                        sound_count = 0xE, sounds = 0x10;
}
namespace sound {
constexpr std::uint32_t envelope = 0x0, key_map = 0x4, wavetable = 0x8, pan = 0xC, volume = 0xD;
}
namespace env {
// The three times are in microseconds, and the two volumes become the voice's env_gain when their
// segment starts.
constexpr std::uint32_t attack = 0x0, decay = 0x4, release = 0x8, attack_volume = 0xC, decay_volume = 0xD;
}
namespace km {
constexpr std::uint32_t vel_min = 0x0, vel_max = 0x1, key_min = 0x2, key_max = 0x3, key_base = 0x4, detune = 0x5;
}
namespace seq {
constexpr std::uint32_t cur_pos = 0x08, ticks = 0x0C, quarter_notes_per_tick = 0x14, running_status = 0x1A;
}
namespace marker {
// The loop code compares the end marker's cur_ticks with the playing position, but restores the
// start marker's position, ticks and running status.
constexpr std::uint32_t cur_pos = 0x0, ticks = 0x4, cur_ticks = 0x8, running_status = 0xC;
}
namespace item {
// The queue's list item: the links come first, then delta, then the 16-byte event. delta counts
// from the item before it, not from now, so whoever removes an item must add its delta to the next
// one.
constexpr std::uint32_t delta = 0x08, event = 0x0C;
}
namespace ev {
constexpr std::int16_t seq_event = 0, midi = 2, note_end = 5, envelope = 6, tempo = 7, tick = 9, set_vol = 10,
                       loop = 11, priority = 12, set_seq = 13, set_bank = 14, play = 15, stop = 16,
                       stop_request = 17, tremolo = 22, vibrato = 23;
// Types that alSeqNextEvent writes into a freshly read event. The handler tests them right after
// the read; they are not cases of its queue switch.
constexpr std::int16_t read_midi = 1, read_tempo = 3, read_end = 4;
}
namespace data_at {
constexpr std::uint32_t default_tempo = 0x80098C38;
}
namespace fnat {
constexpr std::uint32_t syn_set_pan = 0x80005FE0;
}
// stopping lasts from a stop request, or the end of the sequence, until the queued stop event has
// freed the remaining voices.
constexpr std::int32_t stopped = 0, playing = 1, stopping = 2;
// Microseconds per tick while no sequence is set.
constexpr std::int32_t default_uspt = 488;
// The fade given to sounding voices on a stop request, in microseconds: 50 ms.
constexpr std::int32_t stop_release = 50000;
// The largest signed delay, used for the stop event so that it comes after the note ends still
// pending.
constexpr std::int32_t at_end = 0x7FFFFFFF;

std::int32_t s32(std::uint8_t* rdram, std::uint32_t address) { return std::int32_t(mem_w(rdram, address)); }
// The sign matters: an event type of 0xFFFF has to read as -1 for the "no event" tests.
std::int16_t s16(std::uint8_t* rdram, std::uint32_t address) { return std::int16_t(mem_h(rdram, address)); }

// c must be below max_channels, the count the array was allocated for. Channel 3 lies 48 bytes
// into the array.
std::uint32_t chan(std::uint8_t* rdram, std::uint32_t p, std::uint32_t c) {
    return mem_w(rdram, p + sp::chan_state) + ch::size * c;
}
// Valid once __mapVoice has stored the back-pointer in the voice.
std::uint32_t voice_state(std::uint8_t* rdram, std::uint32_t voice) { return mem_w(rdram, voice + 0x10); }
// Needs the voice's sound, which note-on fills in after the record has been mapped.
std::uint32_t envelope_of(std::uint8_t* rdram, std::uint32_t s) { return mem_w(rdram, mem_w(rdram, s + vs::sound) + sound::envelope); }

// The guest function leaves its result in f0, so it is read at once, before another call can
// overwrite it.
float cents_ratio(std::uint8_t* rdram, kravel_context* ctx, std::int32_t cents) {
    call(rdram, ctx, alCents2Ratio, std::uint32_t(cents));
    return ctx->f0.fl;
}

// A float as a byte: truncated toward zero, a negative (or invalid) result taken as -1.
std::uint8_t float_byte(float x) {
    std::int32_t v = trunc_w(double(x));
    // -1 is stored as 255, and larger values keep their low eight bits: 100.9 gives 100, -3.0
    // gives 255.
    if (v < 0) v = -1;
    return std::uint8_t(v);
}

// Posts the event at `e` (type and data already written) with `delay`.
void post(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t p, std::uint32_t e, std::int32_t delay) {
    // Callers reuse one stack cell for several posts, so they rely on the queue keeping its own
    // copy of the event.
    call(rdram, ctx, alEvtqPostEvent, p + sp::evtq, e, std::uint32_t(delay));
}

// usec is the length of the ramp to the new volume. The volume is cut to 16 bits and
// sign-extended, as a signed halfword argument is passed.
void set_vol(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t p, std::uint32_t voice, std::int32_t vol,
             std::int32_t usec) {
    call(rdram, ctx, alSynSetVol, mem_w(rdram, p + sp::drvr), voice, std::uint32_t(std::int16_t(vol)),
         std::uint32_t(usec));
}

// The voice's volume moved to its current value over the rest of its envelope segment.
void refresh_vol(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t p, std::uint32_t s) {
    // The fields that __vsVol reads must be up to date before this call. Using the time left keeps
    // a change made in mid-segment from shortening or stretching the segment.
    const std::int32_t vol = call(rdram, ctx, __vsVol, s, p);
    const std::int32_t left = call(rdram, ctx, __vsEnvTimeLeft, s, mem_w(rdram, p + sp::cur_time));
    set_vol(rdram, ctx, p, s + vs::voice, vol, left);
}

// Ends a voice for good. Unmapping comes last, because it puts the record on the free list, while
// the oscillator clean-up still needs its flags. With no flag set there is no oscillator event to
// look for, so the queue is not searched.
void free_voice(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t p, std::uint32_t voice) {
    const std::uint32_t drvr = mem_w(rdram, p + sp::drvr);
    call(rdram, ctx, alSynStopVoice, drvr, voice);
    call(rdram, ctx, alSynFreeVoice, drvr, voice);
    const std::uint32_t s = voice_state(rdram, voice);
    if (mem_b(rdram, s + vs::flags) != 0) call(rdram, ctx, __seqpStopOsc, p, s);
    call(rdram, ctx, __unmapVoice, p, voice);
}

// The message handler takes the player in s1 instead of an argument register, so s1 is set just
// for this call and the caller's registers are kept.
void midi_event(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t p, std::uint32_t e) {
    SavedRegisters saved(ctx);
    set_s(ctx, 1, p);
    call(rdram, ctx, __seqpHandleMidiEvent, e);
}

} // namespace

// Puts a channel's controls at neutral: a bend range of 200 cents (two semitones), pan in the
// centre, full volume and a bend ratio of 1. The instrument pointer is left alone, so callers set
// it themselves.
KRAVEL_FUNC(__resetPerfChanState) {
    const std::uint32_t c = chan(rdram, arg(ctx, 0), arg(ctx, 1));
    mem_h(rdram, c + ch::bend_range) = 200;
    mem_b(rdram, c + ch::fx_id) = 0;
    mem_b(rdram, c + ch::pan) = 64;
    mem_b(rdram, c + ch::priority) = 5;
    mem_b(rdram, c + ch::vol) = 127;
    mem_b(rdram, c + ch::fxmix) = 0;
    mem_b(rdram, c + ch::sustain) = 0;
    store_float(rdram, c + ch::pitch_bend, 1.0f);
}

// Overrides just pan, volume, priority and bend range with the instrument's values. Effect mix,
// sustain and current bend survive a program change, and voices already sounding keep their sound.
KRAVEL_FUNC(__setInstChanState) {
    const std::uint32_t i = arg(ctx, 1);
    const std::uint32_t c = chan(rdram, arg(ctx, 0), arg(ctx, 2));
    mem_w(rdram, c + ch::instrument) = i;
    mem_b(rdram, c + ch::pan) = mem_b(rdram, i + inst::pan);
    mem_b(rdram, c + ch::vol) = mem_b(rdram, i + inst::volume);
    mem_b(rdram, c + ch::priority) = mem_b(rdram, i + inst::priority);
    mem_h(rdram, c + ch::bend_range) = mem_h(rdram, i + inst::bend_range);
}

// Needs chan_state and max_channels in the player record already, which is why alSeqpNew calls it
// after the allocation.
KRAVEL_FUNC(__initChanState) {
    const std::uint32_t p = arg(ctx, 0);
    Frame frame(ctx, 0x20);
    for (std::uint32_t i = 0; i < mem_b(rdram, p + sp::max_channels); i++) {
        mem_w(rdram, chan(rdram, p, i) + ch::instrument) = 0;
        call(rdram, ctx, __resetPerfChanState, p, i);
    }
}

// Every channel gets the bank's first instrument (searched within its count; without one the
// channels keep theirs), channel 9 the percussion.
KRAVEL_FUNC(__initFromBank) {
    const std::uint32_t p = arg(ctx, 0);
    const std::uint32_t b = arg(ctx, 1);
    Frame frame(ctx, 0x28);
    std::uint32_t first = 0;
    const std::int32_t count = s16(rdram, b + bank::inst_count);
    // Empty slots are skipped: with a count of 3 and slots 0, 0, X the loop ends with X. A count
    // of 0 leaves first at 0.
    for (std::int32_t i = 0; i < count && first == 0; i++) first = mem_w(rdram, b + bank::insts + 4 * std::uint32_t(i));
    if (first != 0) {
        for (std::uint32_t i = 0; i < mem_b(rdram, p + sp::max_channels); i++) {
            // The reset has to come before the instrument, or the defaults would overwrite the
            // instrument's pan, volume, priority and bend range.
            call(rdram, ctx, __resetPerfChanState, p, i);
            call(rdram, ctx, __setInstChanState, p, first, i);
        }
    }
    // This comes after the loop, so that percussion replaces the melodic instrument given to
    // channel 9, which counts from 0 and is MIDI channel 10. It is done even if no first
    // instrument was found.
    const std::uint32_t percussion = mem_w(rdram, b + bank::percussion);
    if (percussion != 0) {
        call(rdram, ctx, __resetPerfChanState, p, 9);
        call(rdram, ctx, __setInstChanState, p, percussion, 9);
    }
}

// Fills the player record from the configuration, takes the channel array, voice records and queue
// items from the configured heap, then registers the player. It starts stopped, with no bank and
// no sequence.
KRAVEL_FUNC(alSeqpNew) {
    const std::uint32_t p = arg(ctx, 0);
    const std::uint32_t c = arg(ctx, 1);
    Frame frame(ctx, 0x30);
    const std::uint32_t heap = mem_w(rdram, c + cfg::heap);
    const std::uint32_t drvr = synthesizer(rdram);
    mem_w(rdram, p + sp::bank) = 0;
    mem_w(rdram, p + sp::target) = 0;
    mem_w(rdram, p + sp::drvr) = drvr;
    mem_h(rdram, p + sp::chan_mask) = 255;
    mem_w(rdram, p + sp::uspt) = default_uspt;
    mem_w(rdram, p + sp::next_delta) = 0;
    mem_w(rdram, p + sp::state) = stopped;
    mem_h(rdram, p + sp::vol) = 0x7FFF;
    mem_w(rdram, p + sp::frame_time) = 16000;
    mem_w(rdram, p + sp::cur_time) = 0;
    mem_b(rdram, p + sp::max_channels) = mem_b(rdram, c + cfg::max_channels);
    mem_b(rdram, p + sp::debug_flags) = mem_b(rdram, c + cfg::debug_flags);
    mem_w(rdram, p + sp::init_osc) = mem_w(rdram, c + cfg::init_osc);
    mem_w(rdram, p + sp::update_osc) = mem_w(rdram, c + cfg::update_osc);
    mem_w(rdram, p + sp::stop_osc) = mem_w(rdram, c + cfg::stop_osc);
    mem_w(rdram, p + sp::loop_start) = 0;
    mem_w(rdram, p + sp::loop_end) = 0;
    mem_w(rdram, p + sp::loop_count) = 0;
    // The handler works on next_event before it takes anything from the queue. Starting with a
    // tick makes its first call post the next tick, which keeps the player waking up.
    mem_h(rdram, p + sp::next_event) = std::uint16_t(ev::tick);

    // max_channels must be stored by now: it gives the size here and the loop count in
    // __initChanState.
    mem_w(rdram, p + sp::chan_state) = heap_alloc(rdram, ctx, frame, heap, mem_b(rdram, p + sp::max_channels), ch::size);
    call(rdram, ctx, __initChanState, p);

    const std::int32_t max_voices = s32(rdram, c + cfg::max_voices);
    const std::uint32_t states = heap_alloc(rdram, ctx, frame, heap, std::uint32_t(max_voices), vs::size);
    mem_w(rdram, p + sp::free_list) = 0;
    // Each record is pushed at the head, so the list runs backwards: with three voices, __mapVoice
    // hands out 2, then 1, then 0.
    for (std::int32_t i = 0; i < max_voices; i++) {
        const std::uint32_t s = states + vs::size * std::uint32_t(i);
        mem_w(rdram, s + vs::next) = mem_w(rdram, p + sp::free_list);
        mem_w(rdram, p + sp::free_list) = s;
    }
    mem_w(rdram, p + sp::alloc_head) = 0;
    mem_w(rdram, p + sp::alloc_tail) = 0;

    const std::int32_t max_events = s32(rdram, c + cfg::max_events);
    // An item takes 28 bytes: 12 for its two links and delta, 16 for the event.
    const std::uint32_t items = heap_alloc(rdram, ctx, frame, heap, std::uint32_t(max_events), 28);
    call(rdram, ctx, alEvtqNew, p + sp::evtq, items, std::uint32_t(max_events));

    mem_w(rdram, p + sp::node + player::next) = 0;
    mem_w(rdram, p + sp::node + player::handler) = sp::handler;
    mem_w(rdram, p + sp::node + 0x04) = p;
    // The node is at offset 0, so p is also the node's address. This is the last step, since from
    // here on the synthesizer can call the handler and the whole record must be ready.
    call(rdram, ctx, alSynAddPlayer, drvr, p);
}

// A channel without an instrument, or an instrument without sounds, finds none.
KRAVEL_FUNC(__lookupSoundQuick) {
    const std::uint32_t p = arg(ctx, 0);
    const std::uint32_t key = arg(ctx, 1) & 0xFF;
    const std::uint32_t vel = arg(ctx, 2) & 0xFF;
    const std::uint32_t i = mem_w(rdram, chan(rdram, p, arg(ctx, 3) & 0xFF) + ch::instrument);
    if (i == 0) {
        ret(ctx, 0);
        return;
    }
    // A binary search that counts from 1, so sound m is at index m - 1. It relies on the
    // instrument's sounds being sorted by key range and, within one key range, by velocity range.
    // With five sounds the first one tried is m = 3. A sound_count of 0 skips the loop.
    std::int32_t l = 1;
    std::int32_t r = s16(rdram, i + inst::sound_count);
    while (r >= l) {
        const std::int32_t m = (l + r) / 2;
        const std::uint32_t s = mem_w(rdram, i + inst::sounds + 4 * std::uint32_t(m - 1));
        const std::uint32_t k = mem_w(rdram, s + sound::key_map);
        const std::uint32_t key_min = mem_b(rdram, k + km::key_min), key_max = mem_b(rdram, k + km::key_max);
        const std::uint32_t vel_min = mem_b(rdram, k + km::vel_min), vel_max = mem_b(rdram, k + km::vel_max);
        if (key >= key_min && key <= key_max && vel >= vel_min && vel <= vel_max) {
            ret_u(ctx, s);
            return;
        }
        // Velocity decides the direction only if the key is not above this range. For keys 60 to
        // 64 and velocities 64 to 127, key 60 at velocity 30 goes to the lower half, but key 70 at
        // velocity 30 goes to the upper half.
        if (key < key_min || (vel < vel_min && key <= key_max)) {
            r = m - 1;
        } else {
            l = m + 1;
        }
    }
    ret(ctx, 0);
}

// Moves a record from the free list to the end of the allocated list, so that list runs from the
// oldest note to the newest. Returns 0 if no record is free. It fills in channel, key, velocity
// and the back-pointer; note-on must set the rest.
KRAVEL_FUNC(__mapVoice) {
    const std::uint32_t p = arg(ctx, 0);
    const std::uint32_t s = mem_w(rdram, p + sp::free_list);
    if (s == 0) {
        ret(ctx, 0);
        return;
    }
    mem_w(rdram, p + sp::free_list) = mem_w(rdram, s + vs::next);
    // The record becomes the tail, so its old free-list link has to go, or walks of the allocated
    // list would run on into the free records.
    mem_w(rdram, s + vs::next) = 0;
    if (mem_w(rdram, p + sp::alloc_head) == 0) {
        mem_w(rdram, p + sp::alloc_head) = s;
    } else {
        mem_w(rdram, mem_w(rdram, p + sp::alloc_tail) + vs::next) = s;
    }
    mem_w(rdram, p + sp::alloc_tail) = s;
    mem_b(rdram, s + vs::channel) = std::uint8_t(arg(ctx, 3));
    mem_b(rdram, s + vs::key) = std::uint8_t(arg(ctx, 1));
    mem_b(rdram, s + vs::velocity) = std::uint8_t(arg(ctx, 2));
    // This is the pointer that voice_state follows from a voice back to its record.
    mem_w(rdram, s + vs::voice + 0x10) = s;
    ret_u(ctx, s);
}

// Finds the record by the address of the voice inside it and moves it to the free list. A voice
// that is not in the allocated list changes nothing.
KRAVEL_FUNC(__unmapVoice) {
    const std::uint32_t p = arg(ctx, 0);
    const std::uint32_t voice = arg(ctx, 1);
    std::uint32_t prev = 0;
    for (std::uint32_t s = mem_w(rdram, p + sp::alloc_head); s != 0; prev = s, s = mem_w(rdram, s + vs::next)) {
        if (s + vs::voice != voice) continue;
        const std::uint32_t next = mem_w(rdram, s + vs::next);
        if (prev != 0) {
            mem_w(rdram, prev + vs::next) = next;
        } else {
            mem_w(rdram, p + sp::alloc_head) = next;
        }
        // When the only record is removed, prev is 0, so head and tail both end up as 0.
        if (mem_w(rdram, p + sp::alloc_tail) == s) mem_w(rdram, p + sp::alloc_tail) = prev;
        // From here the record's next points into the free list, so a caller that walks the
        // allocated list must not go on from a record it has just unmapped.
        mem_w(rdram, s + vs::next) = mem_w(rdram, p + sp::free_list);
        mem_w(rdram, p + sp::free_list) = s;
        return;
    }
}

// Returns the oldest voice with this key and channel whose key has not yet been let go, or 0.
KRAVEL_FUNC(__lookupVoice) {
    const std::uint32_t p = arg(ctx, 0);
    const std::uint8_t key = std::uint8_t(arg(ctx, 1));
    const std::uint8_t c = std::uint8_t(arg(ctx, 2));
    for (std::uint32_t s = mem_w(rdram, p + sp::alloc_head); s != 0; s = mem_w(rdram, s + vs::next)) {
        const std::uint8_t phase = mem_b(rdram, s + vs::phase);
        // Phases 3 and 4 have had their note-off. Skipping them pairs repeated notes correctly: if
        // key 60 is struck twice, the first note-off ends the older voice and the second finds the
        // newer one.
        if (mem_b(rdram, s + vs::key) == key && mem_b(rdram, s + vs::channel) == c && phase != 3 && phase != 4) {
            ret_u(ctx, s);
            return;
        }
    }
    ret(ctx, 0);
}

KRAVEL_FUNC(__vsVol) {
    const std::uint32_t s = arg(ctx, 0);
    const std::uint32_t p = arg(ctx, 1);
    // Three factors of up to 127 each, shifted down to about 15 bits: 127 * 127 * 127 >> 6 is
    // 32005. A zero gain or velocity makes the whole volume 0, which the release relies on.
    const std::uint32_t t1 = (std::uint32_t(mem_b(rdram, s + vs::tremolo)) * mem_b(rdram, s + vs::velocity) *
                              mem_b(rdram, s + vs::env_gain)) >> 6;
    // Sound, player and channel volume, scaled to the same range: 127 * 32767 * 127 >> 14 is
    // 32257.
    const std::int32_t t2 = std::int32_t(std::uint32_t(mem_b(rdram, mem_w(rdram, s + vs::sound) + sound::volume)) *
                                         std::uint32_t(std::int32_t(s16(rdram, p + sp::vol))) *
                                         mem_b(rdram, chan(rdram, p, mem_b(rdram, s + vs::channel)) + ch::vol)) >> 14;
    // With both halves at full scale, 32005 * 32257 >> 15 gives 31505, which still fits a signed
    // halfword.
    const std::uint32_t t = t1 * std::uint32_t(t2);
    ret(ctx, std::int16_t(t >> 15));
}

KRAVEL_FUNC(__vsPan) {
    const std::uint32_t s = arg(ctx, 0);
    const std::uint32_t p = arg(ctx, 1);
    // Channel and sound pan are both centred on 64, so one centre is taken off the sum. 64 and 64
    // give 64, 100 and 100 give 136 and are held at 127, 20 and 30 give -14 and are held at 0.
    const std::int32_t v = std::int32_t(mem_b(rdram, chan(rdram, p, mem_b(rdram, s + vs::channel)) + ch::pan)) +
                           mem_b(rdram, mem_w(rdram, s + vs::sound) + sound::pan) - 64;
    ret(ctx, v <= 0 ? 0 : v >= 127 ? 127 : v);
}

KRAVEL_FUNC(__vsEnvTimeLeft) {
    // With the segment ending at 50000 and a current time of 30000, 20000 is left. Once the end
    // has passed, the answer is 1000, so a later volume change is still a ramp of 1 ms and not a
    // jump.
    const std::int32_t left = s32(rdram, arg(ctx, 0) + vs::env_end) - arg_s(ctx, 1);
    ret(ctx, left >= 0 ? left : 1000);
}

// Starts the release of a voice: fades it to 0 over t microseconds and posts the note end for that
// moment, when the handler frees it. The voice stays in the allocated list until then. The callers
// that follow key and pedal set the record's phase themselves.
KRAVEL_FUNC(__seqpReleaseVoice) {
    const std::uint32_t p = arg(ctx, 0);
    const std::uint32_t voice = arg(ctx, 1);
    const std::int32_t t = arg_s(ctx, 2);
    Frame frame(ctx, 0x40);
    const std::uint32_t s = voice_state(rdram, voice);
    const std::uint32_t q = p + sp::evtq;
    // Only during the attack is the envelope event from note-on still pending. Left in the queue,
    // it would set the gain to the decay volume and bring the fading voice up again.
    if (mem_b(rdram, s + vs::env_phase) == 0) {
        // Interrupts stay masked while the queue's links are rewritten, so nothing else sees the
        // list half changed.
        const std::uint32_t mask = mask_interrupts(rdram, ctx);
        for (std::uint32_t it = mem_w(rdram, q + 8); it != 0;) {
            // Taken before the item is unlinked, because linking it into the free list overwrites
            // its next.
            const std::uint32_t next = mem_w(rdram, it);
            if (s16(rdram, it + item::event) == ev::envelope && mem_w(rdram, it + item::event + 4) == voice) {
                // Keeps the later events at their times: with deltas 100, 50 and 30, removing the
                // second makes the third 80, so it is still due at 180.
                if (next != 0) mem_w(rdram, next + item::delta) += mem_w(rdram, it + item::delta);
                list_unlink(rdram, it);
                // The queue's free list is at q and its pending list at q + 8, so this gives the
                // item back for later posts.
                list_link(rdram, it, q);
            }
            it = next;
        }
        restore_interrupts(rdram, ctx, mask);
    }
    mem_b(rdram, s + vs::velocity) = 0;
    mem_b(rdram, s + vs::env_phase) = 3;
    // With the gain at 0, __vsVol gives 0 even if channel pressure writes a new velocity while the
    // voice fades, so a refresh cannot make it louder.
    mem_b(rdram, s + vs::env_gain) = 0;
    mem_w(rdram, s + vs::env_end) = mem_w(rdram, p + sp::cur_time) + std::uint32_t(t);
    // The lowest priority lets the synthesizer give up a fading voice first when a new note needs
    // one.
    mem_h(rdram, voice + voice::priority) = 0;
    set_vol(rdram, ctx, p, voice, 0, t);
    const std::uint32_t e = frame.local(0);
    mem_h(rdram, e) = std::uint16_t(ev::note_end);
    mem_w(rdram, e + 4) = voice;
    // The same t as the fade, so the voice is not freed before its volume has reached 0.
    post(rdram, ctx, p, e, t);
}

// Tells the caller whether it must release the voice itself. An end due within kill microseconds
// may stand, and the result is 0. A later one is removed and the result is 1, as it is when no end
// is pending, so the caller's release does not leave two note ends for one voice.
KRAVEL_FUNC(__voiceNeedsNoteKill) {
    const std::uint32_t p = arg(ctx, 0);
    const std::uint32_t voice = arg(ctx, 1);
    const std::int32_t kill = arg_s(ctx, 2);
    Frame frame(ctx, 0x20);
    const std::uint32_t q = p + sp::evtq;
    const std::uint32_t mask = mask_interrupts(rdram, ctx);
    std::int32_t result = 1;
    std::int32_t at = 0;
    for (std::uint32_t it = mem_w(rdram, q + 8); it != 0; it = mem_w(rdram, it)) {
        // Adds up the relative deltas to get each event's time from the head of the queue. With
        // kill at 50000, a note end at 30000 is kept and one at 200000 is removed.
        at += s32(rdram, it + item::delta);
        if (s16(rdram, it + item::event) != ev::note_end || mem_w(rdram, it + item::event + 4) != voice) continue;
        if (at > kill) {
            const std::uint32_t next = mem_w(rdram, it);
            if (next != 0) mem_w(rdram, next + item::delta) += mem_w(rdram, it + item::delta);
            list_unlink(rdram, it);
            list_link(rdram, it, q);
        } else {
            result = 0;
        }
        break;
    }
    restore_interrupts(rdram, ctx, mask);
    ret(ctx, result);
}

// Removes the pending oscillator events of one voice and hands each oscillator's state to the stop
// callback. These events carry the voice record s, not the voice inside it, so s is what is
// compared.
KRAVEL_FUNC(__seqpStopOsc) {
    const std::uint32_t p = arg(ctx, 0);
    const std::uint32_t s = arg(ctx, 1);
    Frame frame(ctx, 0x28);
    const std::uint32_t q = p + sp::evtq;
    for (std::uint32_t it = mem_w(rdram, q + 8); it != 0;) {
        const std::uint32_t next = mem_w(rdram, it);
        const std::int16_t type = s16(rdram, it + item::event);
        if ((type == ev::tremolo || type == ev::vibrato) && mem_w(rdram, it + item::event + 4) == s) {
            call_at(rdram, ctx, mem_w(rdram, p + sp::stop_osc), mem_w(rdram, it + item::event + 8));
            if (next != 0) mem_w(rdram, next + item::delta) += mem_w(rdram, it + item::delta);
            list_unlink(rdram, it);
            list_link(rdram, it, q);
            // Clears the flag of the oscillator just stopped. With flags at 3, the first match
            // leaves one bit and the search goes on; at 0 there is nothing left to find.
            mem_b(rdram, s + vs::flags) &= std::uint8_t(type == ev::tremolo ? ~1u : ~2u);
            if (mem_b(rdram, s + vs::flags) == 0) return;
        }
        it = next;
    }
}

// Schedules the next read of the sequence. The handler calls it after each event it reads, so the
// sequence runs as a chain with one link pending at a time. The chain ends when the player is not
// playing, has no sequence, or __alSeqNextDelta reports no further event.
KRAVEL_FUNC(__seqpPostNextSeqEvent) {
    const std::uint32_t p = arg(ctx, 0);
    Frame frame(ctx, 0x38);
    const std::uint32_t q = mem_w(rdram, p + sp::target);
    if (s32(rdram, p + sp::state) != playing || q == 0) return;
    const std::uint32_t ticks_cell = frame.local(0x10);
    if (call(rdram, ctx, __alSeqNextDelta, q, ticks_cell) == 0) return;
    const std::uint32_t ticks = mem_w(rdram, ticks_cell);
    const std::int32_t count = s32(rdram, p + sp::loop_count);
    if (count != 0) {
        const std::uint32_t end = mem_w(rdram, p + sp::loop_end);
        const std::uint32_t start = mem_w(rdram, p + sp::loop_start);
        // Tests the position the next event would have: at tick 900 with a delta of 120 and the
        // loop end at 1000, 1020 is past the end and the sequence goes back to the start marker.
        if (std::int32_t(mem_w(rdram, q + seq::ticks) + ticks) >= s32(rdram, end + marker::cur_ticks)) {
            mem_w(rdram, q + seq::cur_pos) = mem_w(rdram, start + marker::cur_pos);
            // Running status belongs to the position: without it, an event at the loop start that
            // omits its status byte would be read with the status from the loop end.
            mem_h(rdram, q + seq::running_status) = mem_h(rdram, start + marker::running_status);
            mem_w(rdram, q + seq::ticks) = mem_w(rdram, start + marker::ticks);
            // -1 loops without end. A count of 2 goes back twice, then reaches 0, which switches
            // the test off.
            if (count != -1) mem_w(rdram, p + sp::loop_count) = std::uint32_t(count - 1);
        }
    }
    const std::uint32_t e = frame.local(0);
    mem_h(rdram, e) = std::uint16_t(ev::seq_event);
    // Ticks become microseconds at the current tempo: 96 ticks at 488 give 46848.
    post(rdram, ctx, p, e, std::int32_t(ticks * mem_w(rdram, p + sp::uspt)));
}

KRAVEL_FUNC(__seqpSetTempo) {
    const std::uint32_t e = arg(ctx, 0);
    const std::uint32_t p = arg(ctx, 1);
    // FF 51 is the MIDI set-tempo event; other meta events leave the tempo unchanged.
    if (mem_b(rdram, e + 0x8) != 0xFF || mem_b(rdram, e + 0x9) != 0x51) return;
    // Three bytes, high byte first, give microseconds per quarter note: 07 A1 20 is 500000. With
    // 1/480 quarter note per tick that becomes 1041 microseconds per tick, the fraction dropped.
    const std::uint32_t tempo = std::uint32_t(mem_b(rdram, e + 0xB)) << 16 | std::uint32_t(mem_b(rdram, e + 0xC)) << 8 |
                                mem_b(rdram, e + 0xD);
    const std::uint32_t q = mem_w(rdram, p + sp::target);
    mem_w(rdram, p + sp::uspt) =
        q == 0 ? std::uint32_t(default_uspt)
               : std::uint32_t(trunc_w(double(float(tempo) * load_float(rdram, q + seq::quarter_notes_per_tick))));
}

// a0 the event; the player in s1.
KRAVEL_FUNC(__seqpHandleMidiEvent) {
    const std::uint32_t e = arg(ctx, 0);
    const std::uint32_t p = s_reg(ctx, 1);
    Frame frame(ctx, 0x58);
    const std::uint32_t drvr = mem_w(rdram, p + sp::drvr);
    const std::uint8_t status = mem_b(rdram, e + 0x8);
    const std::uint32_t c = status & 0x0F;
    const std::uint8_t b1 = mem_b(rdram, e + 0x9);
    const std::uint8_t b2 = mem_b(rdram, e + 0xA);
    const std::uint32_t cs = chan(rdram, p, c);
    // Reads next after the body has run, so a body must not unmap a voice. Releasing one is fine,
    // since that leaves the list as it is.
    const auto each_of_channel = [&](auto body) {
        for (std::uint32_t s = mem_w(rdram, p + sp::alloc_head); s != 0; s = mem_w(rdram, s + vs::next)) {
            if (mem_b(rdram, s + vs::channel) == c) body(s);
        }
    };
    const auto release = [&](std::uint32_t s) {
        call(rdram, ctx, __seqpReleaseVoice, p, s + vs::voice, mem_w(rdram, envelope_of(rdram, s) + env::release));
    };
    std::uint32_t kind = status & 0xF0;
    // Data bytes without a status and system messages (F0 and up) are not channel messages and are
    // ignored.
    if (status < 0x80 || status >= 0xF0) return;
    // By MIDI convention a note-on with velocity 0 is a note-off: 90 3C 00 ends key 60.
    if (kind == 0x90 && b2 == 0) kind = 0x80;
    switch (kind) {
    case 0x90: {
        if (s32(rdram, p + sp::state) != playing) return;
        // The sound is looked up before a record is mapped, so a key without a sound does not use
        // one up.
        const std::uint32_t snd = std::uint32_t(call(rdram, ctx, __lookupSoundQuick, p, b1, b2, c));
        if (snd == 0) return;
        const std::uint32_t config = frame.local(0x30);
        mem_h(rdram, config) = mem_b(rdram, cs + ch::priority);
        mem_h(rdram, config + 2) = 0;
        mem_b(rdram, config + 4) = 0;
        const std::uint32_t s = std::uint32_t(call(rdram, ctx, __mapVoice, p, b1, b2, c));
        if (s == 0) return;
        call(rdram, ctx, alSynAllocVoice, drvr, s + vs::voice, config);
        const std::uint32_t envelope = mem_w(rdram, snd + sound::envelope);
        const std::uint32_t keymap = mem_w(rdram, snd + sound::key_map);
        mem_w(rdram, s + vs::sound) = snd;
        mem_b(rdram, s + vs::env_phase) = 0;
        // With the pedal already down the note starts in phase 2, so its note-off defers the
        // release until the pedal comes up.
        mem_b(rdram, s + vs::phase) = mem_b(rdram, cs + ch::sustain) > 63 ? 2 : 0;
        // The distance from the sound's base key in cents, plus a signed detune: key 64 on base 60
        // with a detune of -10 gives 390.
        const std::int16_t cents = std::int16_t((std::int32_t(b1) - mem_b(rdram, keymap + km::key_base)) * 100 +
                                                std::int8_t(mem_b(rdram, keymap + km::detune)));
        store_float(rdram, s + vs::pitch, cents_ratio(rdram, ctx, cents));
        mem_b(rdram, s + vs::env_gain) = mem_b(rdram, envelope + env::attack_volume);
        mem_b(rdram, s + vs::flags) = 0;
        const std::int32_t attack = s32(rdram, envelope + env::attack);
        mem_w(rdram, s + vs::env_end) = mem_w(rdram, p + sp::cur_time) + std::uint32_t(attack);

        const std::uint32_t instrument = mem_w(rdram, cs + ch::instrument);
        const std::uint32_t osc = frame.local(0x20), value = frame.local(0x24), e2 = frame.local(0x10);
        const std::uint32_t init = mem_w(rdram, p + sp::init_osc);
        // Calls the guest's init_osc with the four bytes of the group, the last two on the stack
        // as the fifth and sixth arguments. The callback fills in the osc and value cells and
        // returns the time to the first update; 0 means that no oscillator runs.
        const auto start_osc = [&](std::uint32_t group) -> std::int32_t {
            frame.set_stack_arg(rdram, 0x10, mem_b(rdram, instrument + group + 2));
            frame.set_stack_arg(rdram, 0x14, mem_b(rdram, instrument + group + 3));
            return call_at(rdram, ctx, init, osc, value, mem_b(rdram, instrument + group),
                           mem_b(rdram, instrument + group + 1));
        };
        // The starting value is the full tremolo factor, which stays in place when the instrument
        // has no tremolo.
        store_float(rdram, value, 127.0f);
        if (mem_b(rdram, instrument + inst::tremolo) != 0 && init != 0) {
            const std::int32_t d = start_osc(inst::tremolo);
            if (d != 0) {
                mem_h(rdram, e2) = std::uint16_t(ev::tremolo);
                mem_w(rdram, e2 + 4) = s;
                mem_w(rdram, e2 + 8) = mem_w(rdram, osc);
                post(rdram, ctx, p, e2, d);
                mem_b(rdram, s + vs::flags) |= 1;
            }
        }
        mem_b(rdram, s + vs::tremolo) = float_byte(load_float(rdram, value));
        // A ratio of 1 leaves the pitch unchanged when there is no vibrato. The cell is shared
        // with the tremolo, so it has to be set again.
        store_float(rdram, value, 1.0f);
        if (mem_b(rdram, instrument + inst::vibrato) != 0 && init != 0) {
            const std::int32_t d = start_osc(inst::vibrato);
            if (d != 0) {
                mem_h(rdram, e2) = std::uint16_t(ev::vibrato);
                mem_w(rdram, e2 + 4) = s;
                mem_w(rdram, e2 + 8) = mem_w(rdram, osc);
                // The channel travels in the event so that the update can find the current pitch
                // bend.
                mem_b(rdram, e2 + 0xC) = std::uint8_t(c);
                post(rdram, ctx, p, e2, d);
                mem_b(rdram, s + vs::flags) |= 2;
            }
        }
        mem_w(rdram, s + vs::vibrato) = mem_w(rdram, value);

        const float pitch = load_float(rdram, s + vs::vibrato) *
                            (load_float(rdram, cs + ch::pitch_bend) * load_float(rdram, s + vs::pitch));
        const std::int32_t pan = call(rdram, ctx, __vsPan, s, p);
        // __vsVol reads the gain, tremolo, velocity and sound, so all of these have to be in the
        // record before this point.
        const std::int32_t vol = call(rdram, ctx, __vsVol, s, p);
        frame.set_stack_arg(rdram, 0x10, std::uint32_t(std::int16_t(vol)));
        frame.set_stack_arg(rdram, 0x14, std::uint32_t(pan));
        frame.set_stack_arg(rdram, 0x18, mem_b(rdram, cs + ch::fxmix));
        frame.set_stack_arg(rdram, 0x1C, std::uint32_t(attack));
        // Sound, pitch as raw float bits, and the stack arguments for volume, pan, effect mix and
        // attack time start the voice in one call.
        call(rdram, ctx, alSynStartVoiceParams, drvr, s + vs::voice, mem_w(rdram, snd + sound::wavetable),
             bits_of(pitch));
        mem_h(rdram, e2) = std::uint16_t(ev::envelope);
        mem_w(rdram, e2 + 4) = s + vs::voice;
        mem_w(rdram, e2 + 8) = mem_w(rdram, envelope + env::decay);
        mem_b(rdram, e2 + 0xC) = mem_b(rdram, envelope + env::decay_volume);
        // Due when the attack ends; it then moves the voice to the decay volume over the decay
        // time. It carries the voice's address, which __seqpReleaseVoice compares when it cancels
        // the event.
        post(rdram, ctx, p, e2, attack);
        break;
    }
    case 0x80: {
        const std::uint32_t s = std::uint32_t(call(rdram, ctx, __lookupVoice, p, b1, c));
        if (s == 0) return;
        // The pedal holds the note: phase 4 records that the key is up, and the release waits for
        // controller 64 to drop below 64.
        if (mem_b(rdram, s + vs::phase) == 2) {
            mem_b(rdram, s + vs::phase) = 4;
        } else {
            mem_b(rdram, s + vs::phase) = 3;
            release(s);
        }
        break;
    }
    case 0xA0: {
        const std::uint32_t s = std::uint32_t(call(rdram, ctx, __lookupVoice, p, b1, c));
        if (s == 0) return;
        // Key pressure replaces the stored velocity, so it changes the volume of the sounding
        // note.
        mem_b(rdram, s + vs::velocity) = b2;
        refresh_vol(rdram, ctx, p, s);
        break;
    }
    case 0xD0:
        each_of_channel([&](std::uint32_t s) {
            mem_b(rdram, s + vs::velocity) = b1;
            refresh_vol(rdram, ctx, p, s);
        });
        break;
    case 0xC0: {
        // Without a bank there is no instrument to take.
        const std::uint32_t b = mem_w(rdram, p + sp::bank);
        if (b != 0 && std::int32_t(b1) < s16(rdram, b + bank::inst_count)) {
            call(rdram, ctx, __setInstChanState, p, mem_w(rdram, b + bank::insts + 4 * std::uint32_t(b1)), c);
        }
        break;
    }
    case 0xE0: {
        // The two 7-bit halves, low byte first, make 0 to 16383 with the centre at 8192. b2 = 96
        // and b1 = 0 give 4096, half of the upward range, so a bend range of 200 yields 100 cents.
        const std::int32_t v = std::int32_t(b2) * 128 + b1 - 8192;
        const std::int32_t cents = std::int32_t(s16(rdram, cs + ch::bend_range)) * v / 8192;
        const float ratio = cents_ratio(rdram, ctx, cents);
        // Stored as well as applied below, so that notes started later and vibrato updates use the
        // same bend.
        store_float(rdram, cs + ch::pitch_bend, ratio);
        each_of_channel([&](std::uint32_t s) {
            const float pitch = load_float(rdram, s + vs::vibrato) * (load_float(rdram, s + vs::pitch) * ratio);
            call(rdram, ctx, alSynSetPitch, drvr, s + vs::voice, bits_of(pitch));
        });
        break;
    }
    case 0xB0:
        switch (b1) {
        case 7:
            mem_b(rdram, cs + ch::vol) = b2;
            each_of_channel([&](std::uint32_t s) {
                // A voice in release is already fading to 0 and is left to finish.
                if (mem_b(rdram, s + vs::env_phase) != 3) refresh_vol(rdram, ctx, p, s);
            });
            break;
        case 10:
            mem_b(rdram, cs + ch::pan) = b2;
            each_of_channel([&](std::uint32_t s) {
                call_at(rdram, ctx, fnat::syn_set_pan, drvr, s + vs::voice,
                        std::uint32_t(call(rdram, ctx, __vsPan, s, p)));
            });
            break;
        // Read at note-on, so it counts for later notes; voices already sounding keep their
        // priority.
        case 16: mem_b(rdram, cs + ch::priority) = b2; break;
        case 64:
            mem_b(rdram, cs + ch::sustain) = b2;
            each_of_channel([&](std::uint32_t s) {
                const std::uint8_t phase = mem_b(rdram, s + vs::phase);
                if (phase == 3) return;
                // From 64 up the pedal is down: held keys go to phase 2. When it comes up, phase 2
                // goes back to 0 because the key is still down, and phase 4 goes to 3 and starts
                // the release that the note-off put off.
                if (b2 >= 64) {
                    if (phase == 0) mem_b(rdram, s + vs::phase) = 2;
                } else if (phase == 2) {
                    mem_b(rdram, s + vs::phase) = 0;
                } else if (phase == 4) {
                    mem_b(rdram, s + vs::phase) = 3;
                    release(s);
                }
            });
            break;
        case 91:
            mem_b(rdram, cs + ch::fxmix) = b2;
            each_of_channel([&](std::uint32_t s) { call(rdram, ctx, alSynSetFXMix, drvr, s + vs::voice, b2); });
            break;
        default: break;
        }
        break;
    default: break;
    }
}

// Handles the event in next_event, which is due now, then takes the next one from the queue.
// Events due at the same moment are handled in the same call. At the first nonzero delay it
// returns that delay in microseconds, leaving the event in next_event for the next call.
KRAVEL_FUNC(__seqpHandler) {
    const std::uint32_t p = arg(ctx, 0);
    Frame frame(ctx, 0x60);
    const std::uint32_t read = frame.local(0x00);
    const std::uint32_t e2 = frame.local(0x10);
    const std::uint32_t x = frame.local(0x20);
    const std::uint32_t drvr = mem_w(rdram, p + sp::drvr);
    const std::uint32_t ne = p + sp::next_event;
    const auto post_type = [&](std::int16_t type, std::int32_t delay) {
        mem_h(rdram, e2) = std::uint16_t(type);
        post(rdram, ctx, p, e2, delay);
    };
    for (;;) {
        switch (mem_h(rdram, ne)) {
        case ev::seq_event: {
            // An empty event, so that a read that writes none is not taken for the one before.
            for (std::uint32_t i = 0; i < 16; i += 4) mem_w(rdram, read + i) = 0;
            // Reads back as -1, a type that none of the sequence's own events has, so a read that
            // writes nothing can be told apart.
            mem_h(rdram, read) = 0xFFFF;
            call(rdram, ctx, alSeqNextEvent, mem_w(rdram, p + sp::target), read);
            const std::int16_t type = s16(rdram, read);
            if (type == ev::read_midi) {
                midi_event(rdram, ctx, p, read);
                call(rdram, ctx, __seqpPostNextSeqEvent, p);
            } else if (type == ev::read_tempo) {
                // The tempo is set before the next event is scheduled, so the new tempo already
                // applies to the delay up to that event.
                call(rdram, ctx, __seqpSetTempo, read, p);
                call(rdram, ctx, __seqpPostNextSeqEvent, p);
            } else if (type == ev::read_end) {
                // Nothing more is scheduled, which ends the chain of reads. The stop event has an
                // effect only in this state, so the state has to change here.
                mem_w(rdram, p + sp::state) = stopping;
                post_type(ev::stop, at_end);
            } else if (type == -1) {
                call(rdram, ctx, __seqpPostNextSeqEvent, p);
            }
            break;
        }
        case ev::midi: midi_event(rdram, ctx, p, ne); break;
        case ev::note_end: free_voice(rdram, ctx, p, mem_w(rdram, ne + 4)); break;
        case ev::envelope: {
            const std::uint32_t voice = mem_w(rdram, ne + 4);
            const std::uint32_t s = voice_state(rdram, voice);
            const std::int32_t d = s32(rdram, ne + 8);
            // Moves on only from the attack, so a voice in release keeps phase 3.
            if (mem_b(rdram, s + vs::env_phase) == 0) mem_b(rdram, s + vs::env_phase) = 1;
            // The new gain goes in first, because __vsVol then gives the volume to reach at the
            // end of the segment.
            mem_b(rdram, s + vs::env_gain) = mem_b(rdram, ne + 0xC);
            mem_w(rdram, s + vs::env_end) = mem_w(rdram, p + sp::cur_time) + std::uint32_t(d);
            set_vol(rdram, ctx, p, voice, call(rdram, ctx, __vsVol, s, p), d);
            break;
        }
        case ev::tempo: call(rdram, ctx, __seqpSetTempo, ne, p); break;
        // The tick posts itself again, one frame time ahead; alSeqpNew sets that to 16000, which
        // is 16 ms.
        case ev::tick: post_type(ev::tick, s32(rdram, p + sp::frame_time)); break;
        case ev::set_vol:
            mem_h(rdram, p + sp::vol) = mem_h(rdram, ne + 4);
            for (std::uint32_t s = mem_w(rdram, p + sp::alloc_head); s != 0; s = mem_w(rdram, s + vs::next)) {
                refresh_vol(rdram, ctx, p, s);
            }
            break;
        // The two markers are kept by address and read again at each pass, so they must stay in
        // place while the loop is active.
        case ev::loop:
            mem_w(rdram, p + sp::loop_start) = mem_w(rdram, ne + 4);
            mem_w(rdram, p + sp::loop_end) = mem_w(rdram, ne + 8);
            mem_w(rdram, p + sp::loop_count) = mem_w(rdram, ne + 0xC);
            break;
        case ev::priority: mem_b(rdram, chan(rdram, p, mem_b(rdram, ne + 4)) + ch::priority) = mem_b(rdram, ne + 5); break;
        case ev::set_seq: {
            const std::uint32_t q = mem_w(rdram, ne + 4);
            mem_w(rdram, p + sp::target) = q;
            mem_w(rdram, p + sp::uspt) =
                q == 0 ? std::uint32_t(default_uspt)
                       : std::uint32_t(trunc_w(double(load_float(rdram, data_at::default_tempo) *
                                                      load_float(rdram, q + seq::quarter_notes_per_tick))));
            // A new sequence starts with fresh channels: this drops the controller values and
            // program changes left by the one before.
            if (mem_w(rdram, p + sp::bank) != 0) call(rdram, ctx, __initFromBank, p, mem_w(rdram, p + sp::bank));
            break;
        }
        case ev::set_bank: {
            // A bank of 0 clears the bank; there is nothing to take instruments from.
            const std::uint32_t b = mem_w(rdram, ne + 4);
            mem_w(rdram, p + sp::bank) = b;
            if (b != 0) call(rdram, ctx, __initFromBank, p, b);
            break;
        }
        case ev::play:
            // A second play while playing is ignored, or two chains of sequence reads would run at
            // once. Without a sequence the state changes but nothing is scheduled, so the sequence
            // has to be set first.
            if (s32(rdram, p + sp::state) != playing) {
                mem_w(rdram, p + sp::state) = playing;
                call(rdram, ctx, __seqpPostNextSeqEvent, p);
            }
            break;
        case ev::stop:
            // If a play has come in since the stop was posted, the state is playing again and this
            // stop has no effect.
            if (s32(rdram, p + sp::state) == stopping) {
                // Reads the head again each time, because free_voice moves the record to the free
                // list and changes its next.
                while (mem_w(rdram, p + sp::alloc_head) != 0) {
                    free_voice(rdram, ctx, p, mem_w(rdram, p + sp::alloc_head) + vs::voice);
                }
                mem_w(rdram, p + sp::cur_time) = 0;
                mem_w(rdram, p + sp::state) = stopped;
            }
            break;
        case ev::stop_request:
            if (s32(rdram, p + sp::state) == playing) {
                // Drops the pending sequence read and queued MIDI messages, so that no new note
                // starts during the fade. Voices whose note end comes within 50 ms are left to it;
                // the others get a release of that length.
                call(rdram, ctx, alEvtqFlushType, p + sp::evtq, std::uint32_t(ev::seq_event));
                call(rdram, ctx, alEvtqFlushType, p + sp::evtq, std::uint32_t(ev::midi));
                for (std::uint32_t s = mem_w(rdram, p + sp::alloc_head); s != 0; s = mem_w(rdram, s + vs::next)) {
                    if (call(rdram, ctx, __voiceNeedsNoteKill, p, s + vs::voice, stop_release) != 0) {
                        call(rdram, ctx, __seqpReleaseVoice, p, s + vs::voice, stop_release);
                    }
                }
                mem_w(rdram, p + sp::state) = stopping;
                post_type(ev::stop, at_end);
            }
            break;
        case ev::tremolo: {
            const std::uint32_t s = mem_w(rdram, ne + 4);
            const std::uint32_t o = mem_w(rdram, ne + 8);
            // The callback writes the new value to x and returns the time to the next update.
            const std::int32_t d = call_at(rdram, ctx, mem_w(rdram, p + sp::update_osc), o, x);
            mem_b(rdram, s + vs::tremolo) = float_byte(load_float(rdram, x));
            refresh_vol(rdram, ctx, p, s);
            mem_h(rdram, e2) = std::uint16_t(ev::tremolo);
            mem_w(rdram, e2 + 4) = s;
            mem_w(rdram, e2 + 8) = o;
            // Each update posts the next one, so an oscillator runs on until __seqpStopOsc takes
            // its pending event out of the queue.
            post(rdram, ctx, p, e2, d);
            break;
        }
        case ev::vibrato: {
            const std::uint32_t s = mem_w(rdram, ne + 4);
            const std::uint32_t o = mem_w(rdram, ne + 8);
            const std::uint8_t c = mem_b(rdram, ne + 0xC);
            const std::int32_t d = call_at(rdram, ctx, mem_w(rdram, p + sp::update_osc), o, x);
            mem_w(rdram, s + vs::vibrato) = mem_w(rdram, x);
            // The same three factors as at note-on: channel bend, vibrato and the note's own
            // ratio.
            const float pitch = load_float(rdram, chan(rdram, p, c) + ch::pitch_bend) *
                                (load_float(rdram, s + vs::vibrato) * load_float(rdram, s + vs::pitch));
            call(rdram, ctx, alSynSetPitch, drvr, s + vs::voice, bits_of(pitch));
            mem_h(rdram, e2) = std::uint16_t(ev::vibrato);
            mem_w(rdram, e2 + 4) = s;
            mem_w(rdram, e2 + 8) = o;
            mem_b(rdram, e2 + 0xC) = c;
            post(rdram, ctx, p, e2, d);
            break;
        }
        default: break;
        }
        std::int32_t delta = call(rdram, ctx, alEvtqNextEvent, p + sp::evtq, ne);
        // A delay of 0 alone can also mean an event due right now, so the type has to be checked
        // too.
        if (delta == 0 && s16(rdram, ne) == -1) {
            // Nothing pending: the API tick again, so that the player wakes every frame time.
            post_type(ev::tick, s32(rdram, p + sp::frame_time));
            delta = call(rdram, ctx, alEvtqNextEvent, p + sp::evtq, ne);
            if (delta == 0) delta = s32(rdram, p + sp::frame_time);
        }
        if (delta != 0) {
            mem_w(rdram, p + sp::next_delta) = std::uint32_t(delta);
            // Time moves ahead to the moment the waiting event is due, so the next call sees the
            // right time: 32000 and a delay of 4000 give 36000.
            mem_w(rdram, p + sp::cur_time) += std::uint32_t(delta);
            ret(ctx, delta);
            return;
        }
        mem_w(rdram, p + sp::next_delta) = 0;
        loop_poll(rdram, ctx);
    }
}
