// The game's own compact MIDI sequence player: a synthesizer client that reads a compact
// sequence, turns its notes into voices with the bank's sounds, envelopes and oscillators, and
// takes its commands as events. The output-mode byte (0x8019E4A0) centres every pan when it is 1,
// in note-on, in the pan controller and in the game's alSynSetPan.
//
// Guards the original lacks: an empty event queue ends the handler call (the API event is
// posted again and the call returns its interval) instead of looping for ever; a tempo change
// while the tick length is 0 leaves the waiting note-offs' times as they are instead of dividing
// by zero; a program change without a bank does nothing.
#include "system/sound.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
namespace a = kravel::system::sound::addr;
namespace data = kravel::system::sound::data;
namespace fn = kravel::system::sound::fn;

namespace {

namespace cp {
constexpr std::uint32_t next = 0x00, client_data = 0x04, handler = 0x08, driver = 0x14, reader = 0x18, time_us = 0x1C,
                        bank = 0x20, tick_us = 0x24, next_delta = 0x28, state = 0x2C, channel_mask = 0x30,
                        volume = 0x32, channel_count = 0x34, next_event = 0x38, queue = 0x48, frame_time = 0x5C,
                        channels = 0x60, voices_head = 0x64, voices_tail = 0x68, free_voices = 0x6C, osc_start = 0x70,
                        osc_update = 0x74, osc_stop = 0x78;
constexpr std::uint32_t handler_address = 0x80004DBC;
} // namespace cp
namespace cfg {
constexpr std::uint32_t voice_count = 0x00, event_count = 0x04, channel_count = 0x08, heap = 0x0C, osc_start = 0x10,
                        osc_update = 0x14, osc_stop = 0x18;
}
namespace ch {
constexpr std::uint32_t size = 16, instrument = 0x0, bend_range = 0x4, pan = 0x7, priority = 0x8, volume = 0x9,
                        fx_mix = 0xA, sustain = 0xB, pitch_bend = 0xC;
}
namespace vs {
// A state embeds its synthesizer voice at 0x04, and the word at voice + 0x10 leads back to the
// state. Envelope and note-end events carry the voice address, oscillator events the state
// address, so handlers must not mix the two.
constexpr std::uint32_t size = 56, next = 0x00, voice = 0x04, sound = 0x20, env_end = 0x24, pitch = 0x28,
                        vibrato = 0x2C, env_gain = 0x30, channel = 0x31, velocity = 0x33, env_phase = 0x34,
                        phase = 0x35, tremolo = 0x36, flags = 0x37;
}
namespace inst {
constexpr std::uint32_t tremolo = 0x4, vibrato = 0x8;
}
namespace snd {
constexpr std::uint32_t envelope = 0x0, key_map = 0x4, wave = 0x8, pan = 0xC;
}
namespace env {
constexpr std::uint32_t attack = 0x0, decay = 0x4, release = 0x8, attack_volume = 0xC, decay_volume = 0xD;
}
namespace item {
constexpr std::uint32_t next = 0x00, prev = 0x04, delta = 0x08, event = 0x0C;
}

enum : std::int16_t {
    ev_tick = 0, ev_read_midi = 1, ev_midi = 2, ev_read_tempo = 3, ev_read_end = 4, ev_note_end = 5, ev_envelope = 6,
    ev_meta = 7, ev_api = 9, ev_volume = 10, ev_priority = 12, ev_sequence = 13, ev_bank = 14, ev_play = 15,
    ev_stop = 16, ev_stopping = 17, ev_track_end = 18, ev_loop_start = 19, ev_loop_end = 20, ev_note_off = 21,
    ev_tremolo = 22, ev_vibrato = 23
};
constexpr std::uint32_t syn_set_pan = 0x80005FE0;   // alSynSetPan, through the lookup as the SDK's players reach it
constexpr std::int32_t stopped = 0, playing = 1, stopping = 2;
constexpr std::int32_t default_tick_us = 488;
constexpr std::int32_t stop_release = 50000;
// The largest signed delay. The queue places an event posted with it behind everything already
// waiting.
constexpr std::uint32_t at_end = 0x7FFFFFFF;

std::int32_t s32(std::uint8_t* rdram, std::uint32_t address) { return std::int32_t(mem_w(rdram, address)); }
std::int16_t s16(std::uint8_t* rdram, std::uint32_t address) { return std::int16_t(mem_h(rdram, address)); }

std::uint32_t chan(std::uint8_t* rdram, std::uint32_t p, std::uint32_t c) {
    return mem_w(rdram, p + cp::channels) + ch::size * c;
}
std::uint32_t envelope_of(std::uint8_t* rdram, std::uint32_t s) {
    return mem_w(rdram, mem_w(rdram, s + vs::sound) + snd::envelope);
}
bool centred(std::uint8_t* rdram) { return mem_b(rdram, a::output_mode) == 1; }

// 2^(cents / 1200) by square-and-multiply over the bits of |cents|.
float cents_ratio(std::uint8_t* rdram, std::int32_t cents) {
    // The loaded constant is the ratio of one cent up or down, and each round squares it. For
    // cents = 5, binary 101, the result is x times x to the fourth.
    float x = load_float(rdram, cents >= 0 ? data::cents_up : data::cents_down);
    std::uint32_t n = cents >= 0 ? std::uint32_t(cents) : 0u - std::uint32_t(cents);
    float result = 1.0f;
    while (n != 0) {
        if (n & 1) result *= x;
        x *= x;
        n >>= 1;
    }
    return result;
}

// The tick length of a tempo (microseconds a quarter note), or the default without a reader.
std::int32_t tick_length(std::uint8_t* rdram, std::uint32_t p, float tempo) {
    const std::uint32_t reader = mem_w(rdram, p + cp::reader);
    if (reader == 0) return default_tick_us;
    return kravel::trunc_w(double(tempo * load_float(rdram, reader + 8)));
}

// The time left in the current envelope segment, used as the ramp for a volume change so that it
// ends with the segment. End 52000 at time 50000 gives 2000; an end already past gives 1000
// microseconds.
std::int32_t voice_delta(std::uint8_t* rdram, std::uint32_t p, std::uint32_t s) {
    const std::int32_t d = s32(rdram, s + vs::env_end) - s32(rdram, p + cp::time_us);
    return d < 0 ? 1000 : d;
}

// Channel and sound pan are both centred on 64, so one centre is taken off: 100 + 90 - 64 = 126.
// Sums outside 0 to 127 are clamped, as 20 + 30 - 64 = -14 becomes 0.
std::int32_t voice_pan(std::uint8_t* rdram, std::uint32_t p, std::uint32_t s) {
    const std::int32_t v = std::int32_t(mem_b(rdram, chan(rdram, p, mem_b(rdram, s + vs::channel)) + ch::pan)) +
                           mem_b(rdram, mem_w(rdram, s + vs::sound) + snd::pan) - 64;
    return v < 0 ? 0 : v > 127 ? 127 : v;
}

std::uint8_t float_byte(float x) { return std::uint8_t(kravel::trunc_w(double(x))); }

void post(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t p, std::uint32_t e, std::uint32_t delay) {
    call_at(rdram, ctx, fn::alEvtqPostEvent, p + cp::queue, e, delay);
}

std::int32_t vs_vol(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t p, std::uint32_t s) {
    return std::int16_t(call_at(rdram, ctx, fn::vsVol, s, p));
}

void set_vol(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t p, std::uint32_t s, std::int32_t time) {
    const std::int32_t vol = vs_vol(rdram, ctx, p, s);
    call_at(rdram, ctx, fn::alSynSetVol, mem_w(rdram, p + cp::driver), s + vs::voice, std::uint32_t(vol),
            std::uint32_t(time));
}

void set_pitch(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t p, std::uint32_t s, float pitch) {
    call_at(rdram, ctx, fn::alSynSetPitch, mem_w(rdram, p + cp::driver), s + vs::voice, bits_of(pitch));
}

void release(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t p, std::uint32_t s, std::int32_t time) {
    call_at(rdram, ctx, fn::seqpReleaseVoice, p, s + vs::voice, std::uint32_t(time));
}

// Stops and frees the voice, stops its oscillators and returns its state to the free list.
void end_voice(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t p, std::uint32_t voice) {
    const std::uint32_t drvr = mem_w(rdram, p + cp::driver);
    call_at(rdram, ctx, fn::alSynStopVoice, drvr, voice);
    call_at(rdram, ctx, fn::alSynFreeVoice, drvr, voice);
    // The state is fetched before unmapVoice, which hands it back to the free list; its
    // oscillators are stopped while the state still belongs to the note. flags is nonzero when at
    // least one oscillator was started.
    const std::uint32_t s = mem_w(rdram, voice + 0x10);
    if (mem_b(rdram, s + vs::flags) != 0) call_at(rdram, ctx, fn::seqpStopOsc, p, s);
    call_at(rdram, ctx, fn::unmapVoice, p, voice);
}

template <typename Body>
void each_voice(std::uint8_t* rdram, std::uint32_t p, Body body) {
    for (std::uint32_t s = mem_w(rdram, p + cp::voices_head); s != 0;) {
        // The link is read before the body runs, because the body may end the voice and move its
        // state to the free list.
        const std::uint32_t next = mem_w(rdram, s + vs::next);
        body(s);
        s = next;
    }
}

} // namespace

KRAVEL_FUNC(func_80004C50) {
    const std::uint32_t p = arg(ctx, 0), c = arg(ctx, 1);
    Frame frame(ctx, 0x30);
    const std::uint32_t heap = mem_w(rdram, c + cfg::heap);
    const auto alloc = [&](std::uint32_t count, std::uint32_t size) {
        frame.set_stack_arg(rdram, 0x10, size);
        return std::uint32_t(call_at(rdram, ctx, fn::alHeapDBAlloc, 0, 0, heap, count));
    };
    const std::uint32_t drvr = mem_w(rdram, a::globals_ptr);
    mem_w(rdram, p + cp::bank) = 0;
    mem_w(rdram, p + cp::reader) = 0;
    mem_w(rdram, p + cp::driver) = drvr;
    mem_h(rdram, p + cp::channel_mask) = 0x00FF;
    mem_w(rdram, p + cp::tick_us) = default_tick_us;
    mem_w(rdram, p + cp::next_delta) = 0;
    mem_w(rdram, p + cp::state) = stopped;
    mem_h(rdram, p + cp::volume) = 32767;
    mem_w(rdram, p + cp::frame_time) = 16000;
    mem_w(rdram, p + cp::time_us) = 0;
    mem_w(rdram, p + cp::osc_start) = mem_w(rdram, c + cfg::osc_start);
    mem_w(rdram, p + cp::osc_update) = mem_w(rdram, c + cfg::osc_update);
    mem_w(rdram, p + cp::osc_stop) = mem_w(rdram, c + cfg::osc_stop);
    // The first handler call therefore sees an API event, whose handling posts the next one; this
    // keeps an entry waiting in the queue even with no sequence.
    mem_h(rdram, p + cp::next_event) = std::uint16_t(ev_api);
    const std::uint32_t channels = mem_b(rdram, c + cfg::channel_count);
    mem_b(rdram, p + cp::channel_count) = std::uint8_t(channels);
    mem_w(rdram, p + cp::channels) = alloc(channels, ch::size);
    call_at(rdram, ctx, fn::initChanState, p);
    const std::int32_t voices = s32(rdram, c + cfg::voice_count);
    const std::uint32_t states = alloc(std::uint32_t(voices), vs::size);
    mem_w(rdram, p + cp::free_voices) = 0;
    for (std::int32_t i = 0; i < voices; i++) {
        const std::uint32_t s = states + vs::size * std::uint32_t(i);
        mem_w(rdram, s + vs::next) = mem_w(rdram, p + cp::free_voices);
        mem_w(rdram, p + cp::free_voices) = s;
    }
    mem_w(rdram, p + cp::voices_head) = 0;
    mem_w(rdram, p + cp::voices_tail) = 0;
    const std::int32_t events = s32(rdram, c + cfg::event_count);
    const std::uint32_t items = alloc(std::uint32_t(events), 28);
    call_at(rdram, ctx, fn::alEvtqNew, p + cp::queue, items, std::uint32_t(events));
    mem_w(rdram, p + cp::next) = 0;
    mem_w(rdram, p + cp::handler) = cp::handler_address;
    mem_w(rdram, p + cp::client_data) = p;
    // From here on the synthesizer can call the handler, so the queue, the channels and the free
    // list have to be complete before this line.
    call_at(rdram, ctx, fn::alSynAddPlayer, drvr, p);
}

// Handles the event fetched by the previous call, then keeps fetching and handling until one is
// due later, and returns the microseconds until then. With events due at 0, 0 and 5000, the first
// two are handled and 5000 is returned, while the third waits in next_event for the next call.
KRAVEL_FUNC(func_80004DBC) {
    const std::uint32_t p = arg(ctx, 0);
    Frame frame(ctx, 0x40);
    const std::uint32_t e = frame.local(0x00);
    const std::uint32_t value = frame.local(0x10);
    const std::uint32_t ne = p + cp::next_event;
    const std::uint32_t drvr = mem_w(rdram, p + cp::driver);
    const auto post_type = [&](std::int16_t type, std::uint32_t delay) {
        mem_h(rdram, e) = std::uint16_t(type);
        post(rdram, ctx, p, e, delay);
    };
    std::int32_t delta = 0;
    do {
        switch (s16(rdram, ne)) {
        case ev_tick: call(rdram, ctx, func_8000536C, p); break;
        case ev_midi:
        case ev_note_off: call(rdram, ctx, func_80005434, p, ne); break;
        case ev_note_end: end_voice(rdram, ctx, p, mem_w(rdram, ne + 4)); break;
        case ev_envelope: {
            const std::uint32_t voice = mem_w(rdram, ne + 4);
            const std::uint32_t s = mem_w(rdram, voice + 0x10);
            const std::int32_t time = s32(rdram, ne + 8);
            // Only a voice still in its attack moves on to phase 1; later phases are kept. The new
            // end and gain are stored before set_vol works out the target volume from the state.
            if (mem_b(rdram, s + vs::env_phase) == 0) mem_b(rdram, s + vs::env_phase) = 1;
            mem_w(rdram, s + vs::env_end) = mem_w(rdram, p + cp::time_us) + std::uint32_t(time);
            mem_b(rdram, s + vs::env_gain) = mem_b(rdram, ne + 0xC);
            set_vol(rdram, ctx, p, s, time);
            break;
        }
        case ev_meta: call(rdram, ctx, func_80005D6C, p, ne); break;
        case ev_api: post_type(ev_api, mem_w(rdram, p + cp::frame_time)); break;
        case ev_volume:
            mem_h(rdram, p + cp::volume) = mem_h(rdram, ne + 4);
            each_voice(rdram, p, [&](std::uint32_t s) { set_vol(rdram, ctx, p, s, voice_delta(rdram, p, s)); });
            break;
        case ev_priority: mem_b(rdram, chan(rdram, p, mem_b(rdram, ne + 4)) + ch::priority) = mem_b(rdram, ne + 5); break;
        case ev_sequence: {
            const std::uint32_t reader = mem_w(rdram, ne + 4);
            mem_w(rdram, p + cp::reader) = reader;
            // Until a tempo event arrives the sequence plays at 500000 microseconds a quarter
            // note, the MIDI default of 120 beats a minute. The channels are then set from the
            // bank again, provided one was given before.
            mem_w(rdram, p + cp::tick_us) =
                reader == 0 ? std::uint32_t(default_tick_us)
                            : std::uint32_t(kravel::trunc_w(double(load_float(rdram, reader + 8) * 500000.0f)));
            if (mem_w(rdram, p + cp::bank) != 0) call_at(rdram, ctx, fn::initFromBank, p, mem_w(rdram, p + cp::bank));
            break;
        }
        case ev_bank:
            mem_w(rdram, p + cp::bank) = mem_w(rdram, ne + 4);
            call_at(rdram, ctx, fn::initFromBank, p, mem_w(rdram, p + cp::bank));
            break;
        case ev_play:
            // The state is set first because func_800052FC posts nothing unless it is playing. A
            // second play event is ignored; it would otherwise start a second chain of ticks.
            if (s32(rdram, p + cp::state) != playing) {
                mem_w(rdram, p + cp::state) = playing;
                call(rdram, ctx, func_800052FC, p);
            }
            break;
        case ev_stop:
            // Acts only if the player is still stopping, so a play event that came in between
            // cancels the stop. Any voice left is ended, and the stopped state is what
            // func_80000978 waits for before it loads new data.
            if (s32(rdram, p + cp::state) == stopping) {
                each_voice(rdram, p, [&](std::uint32_t s) { end_voice(rdram, ctx, p, s + vs::voice); });
                mem_w(rdram, p + cp::state) = stopped;
            }
            break;
        case ev_stopping:
            if (s32(rdram, p + cp::state) == playing) {
                // Ticks, note-offs and MIDI events are removed first so that the sequence stops
                // advancing and cannot disturb the fade. The voices then get 50000 microseconds to
                // die away, and the stop event goes behind whatever else is waiting.
                for (std::int16_t type : {ev_tick, ev_note_off, ev_midi}) {
                    call_at(rdram, ctx, fn::alEvtqFlushType, p + cp::queue, std::uint32_t(type));
                }
                each_voice(rdram, p, [&](std::uint32_t s) {
                    if (call_at(rdram, ctx, fn::voiceNeedsNoteKill, p, s + vs::voice, stop_release) != 0) {
                        release(rdram, ctx, p, s, stop_release);
                    }
                });
                mem_w(rdram, p + cp::state) = stopping;
                post_type(ev_stop, at_end);
            }
            break;
        case ev_tremolo:
        case ev_vibrato: {
            const bool tremolo = s16(rdram, ne) == ev_tremolo;
            const std::uint32_t s = mem_w(rdram, ne + 4), o = mem_w(rdram, ne + 8);
            const std::uint8_t c = mem_b(rdram, ne + 0xC);
            const std::int32_t next = call_at(rdram, ctx, mem_w(rdram, p + cp::osc_update), o, value);
            if (tremolo) {
                mem_b(rdram, s + vs::tremolo) = float_byte(load_float(rdram, value));
                set_vol(rdram, ctx, p, s, voice_delta(rdram, p, s));
            } else {
                mem_w(rdram, s + vs::vibrato) = mem_w(rdram, value);
                set_pitch(rdram, ctx, p, s,
                          load_float(rdram, s + vs::pitch) * load_float(rdram, s + vs::vibrato) *
                              load_float(rdram, chan(rdram, p, c) + ch::pitch_bend));
            }
            mem_h(rdram, e) = std::uint16_t(tremolo ? ev_tremolo : ev_vibrato);
            mem_w(rdram, e + 4) = s;
            mem_w(rdram, e + 8) = o;
            if (!tremolo) mem_b(rdram, e + 0xC) = c;
            post(rdram, ctx, p, e, std::uint32_t(next));
            break;
        }
        default: break;
        }
        delta = call_at(rdram, ctx, fn::alEvtqNextEvent, p + cp::queue, ne);
        if (delta == 0 && s16(rdram, ne) == -1) {
            post_type(ev_api, mem_w(rdram, p + cp::frame_time));
            delta = call_at(rdram, ctx, fn::alEvtqNextEvent, p + cp::queue, ne);
            if (delta == 0) delta = s32(rdram, p + cp::frame_time);
        }
        mem_w(rdram, p + cp::next_delta) = std::uint32_t(delta);
        if (delta == 0) loop_poll(rdram, ctx);
    } while (delta == 0);
    (void)drvr;
    // The clock is moved on to the time of the event now held in next_event, before that event is
    // handled; envelope ends computed in the next call are therefore relative to its due time.
    mem_w(rdram, p + cp::time_us) += std::uint32_t(delta);
    ret(ctx, delta);
}

// Schedules the next read of the sequence; a handled tick arms the following one through this
// function. A player that is not playing, has no reader or has no events left gets no tick. A
// delta of 96 ticks at 488 microseconds gives a delay of 46848.
KRAVEL_FUNC(func_800052FC) {
    const std::uint32_t p = arg(ctx, 0);
    const std::uint32_t reader = mem_w(rdram, p + cp::reader);
    if (s32(rdram, p + cp::state) != playing || reader == 0) return;
    Frame frame(ctx, 0x30);
    const std::uint32_t ticks = frame.local(0x10), e = frame.local(0x00);
    if (call_at(rdram, ctx, fn::alCSeqNextDelta, reader, ticks) == 0) return;
    mem_h(rdram, e) = std::uint16_t(ev_tick);
    post(rdram, ctx, p, e, mem_w(rdram, ticks) * mem_w(rdram, p + cp::tick_us));
}

KRAVEL_FUNC(func_8000536C) {
    const std::uint32_t p = arg(ctx, 0);
    const std::uint32_t reader = mem_w(rdram, p + cp::reader);
    if (reader == 0) return;
    Frame frame(ctx, 0x30);
    const std::uint32_t e = frame.local(0x00);
    for (std::uint32_t i = 0; i < 16; i += 4) mem_w(rdram, e + i) = 0;
    mem_h(rdram, e) = 0xFFFF;
    call_at(rdram, ctx, fn::alCSeqNextEvent, reader, e);
    switch (s16(rdram, e)) {
    case ev_read_midi:
        call(rdram, ctx, func_80005434, p, e);
        call(rdram, ctx, func_800052FC, p);
        break;
    case ev_read_tempo:
        // The new tick length is stored before the next tick is scheduled, so the coming delta
        // already runs at the new tempo.
        call(rdram, ctx, func_80005D6C, p, e);
        call(rdram, ctx, func_800052FC, p);
        break;
    case ev_read_end:
        // Nothing is flushed here, unlike a stopping request: pending note-offs and envelopes run
        // on, and the stop event waits behind them so that the last notes can finish.
        mem_w(rdram, p + cp::state) = stopping;
        mem_h(rdram, e) = std::uint16_t(ev_stop);
        post(rdram, ctx, p, e, at_end);
        break;
    case ev_track_end:
    case ev_loop_start:
    case ev_loop_end: call(rdram, ctx, func_800052FC, p); break;
    default: break;
    }
}

// Applies one MIDI event from the reader or the queue. Status is at e + 8, the data bytes at e + 9
// and e + 0xA, and a note's length in ticks at e + 0xC.
KRAVEL_FUNC(func_80005434) {
    const std::uint32_t p = arg(ctx, 0), e = arg(ctx, 1);
    Frame frame(ctx, 0x58);
    const std::uint32_t drvr = mem_w(rdram, p + cp::driver);
    const std::uint8_t byte = mem_b(rdram, e + 8);
    const std::uint32_t c = byte & 0x0F;
    const std::uint8_t b1 = mem_b(rdram, e + 9), b2 = mem_b(rdram, e + 0xA);
    const std::uint32_t cs = chan(rdram, p, c);
    const auto each_of_channel = [&](auto body) {
        each_voice(rdram, p, [&](std::uint32_t s) {
            if (mem_b(rdram, s + vs::channel) == c) body(s);
        });
    };
    std::uint32_t status = byte & 0xF0u;
    // MIDI counts a note-on with velocity 0 as a note-off.
    if (status == 0x90 && b2 == 0) status = 0x80;
    switch (status) {
    case 0x90: {
        // Notes start only while playing, whereas the note-off case below still works during a
        // stop.
        if (s32(rdram, p + cp::state) != playing) return;
        const std::uint32_t sound = std::uint32_t(call_at(rdram, ctx, fn::lookupSoundQuick, p, b1, b2, c));
        if (sound == 0) return;
        const std::uint32_t config = frame.local(0x30);
        mem_h(rdram, config) = mem_b(rdram, cs + ch::priority);
        mem_h(rdram, config + 2) = 0;
        mem_b(rdram, config + 4) = 0;
        // mapVoice supplies a voice state for this key and channel; a result of 0 means that none
        // could be had, and the note is dropped.
        const std::uint32_t s = std::uint32_t(call_at(rdram, ctx, fn::mapVoice, p, b1, b2, c));
        if (s == 0) return;
        call_at(rdram, ctx, fn::alSynAllocVoice, drvr, s + vs::voice, config);
        const std::uint32_t envelope = mem_w(rdram, sound + snd::envelope);
        const std::uint32_t keymap = mem_w(rdram, sound + snd::key_map);
        mem_w(rdram, s + vs::sound) = sound;
        mem_b(rdram, s + vs::env_phase) = 0;
        // Phase 2 marks a note begun with the sustain pedal down; its note-off will be held back.
        mem_b(rdram, s + vs::phase) = mem_b(rdram, cs + ch::sustain) > 63 ? 2 : 0;
        // Key 64 on a sound with base key 60 and detune -5 gives 4 * 100 - 5 = 395 cents, a ratio
        // of about 1.256. The detune byte is signed.
        const std::int32_t cents = (std::int32_t(b1) - mem_b(rdram, keymap + 4)) * 100 + std::int8_t(mem_b(rdram, keymap + 5));
        store_float(rdram, s + vs::pitch, cents_ratio(rdram, cents));
        mem_b(rdram, s + vs::env_gain) = mem_b(rdram, envelope + env::attack_volume);
        const std::int32_t attack = s32(rdram, envelope + env::attack);
        mem_w(rdram, s + vs::env_end) = mem_w(rdram, p + cp::time_us) + std::uint32_t(attack);
        mem_b(rdram, s + vs::flags) = 0;

        const std::uint32_t instrument = mem_w(rdram, cs + ch::instrument);
        const std::uint32_t slot = frame.local(0x20), value = frame.local(0x24), e2 = frame.local(0x10);
        const std::uint32_t start = mem_w(rdram, p + cp::osc_start);
        const auto oscillator = [&](std::uint32_t group, std::int16_t type, std::uint8_t flag) {
            // The four bytes of a group are the oscillator's type, rate, depth and delay; the last
            // two go on the stack. A type of 0 or a start result of 0 means no oscillator: no
            // event is posted and the flag stays clear, so end_voice has nothing to stop.
            if (mem_b(rdram, instrument + group) == 0 || start == 0) return;
            frame.set_stack_arg(rdram, 0x10, mem_b(rdram, instrument + group + 2));
            frame.set_stack_arg(rdram, 0x14, mem_b(rdram, instrument + group + 3));
            const std::int32_t time = call_at(rdram, ctx, start, slot, value, mem_b(rdram, instrument + group),
                                              mem_b(rdram, instrument + group + 1));
            if (time == 0) return;
            mem_h(rdram, e2) = std::uint16_t(type);
            mem_w(rdram, e2 + 4) = s;
            mem_w(rdram, e2 + 8) = mem_w(rdram, slot);
            if (type == ev_vibrato) mem_b(rdram, e2 + 0xC) = std::uint8_t(c);
            post(rdram, ctx, p, e2, std::uint32_t(time));
            mem_b(rdram, s + vs::flags) |= flag;
        };
        // value is set to the neutral result first, 127 for tremolo and 1.0 for vibrato, so a
        // sound without an oscillator keeps full volume and plain pitch.
        store_float(rdram, value, 127.0f);
        oscillator(inst::tremolo, ev_tremolo, 1);
        mem_b(rdram, s + vs::tremolo) = float_byte(load_float(rdram, value));
        store_float(rdram, value, 1.0f);
        oscillator(inst::vibrato, ev_vibrato, 2);
        mem_w(rdram, s + vs::vibrato) = mem_w(rdram, value);

        const float pitch = load_float(rdram, s + vs::pitch) * load_float(rdram, cs + ch::pitch_bend) *
                            load_float(rdram, s + vs::vibrato);
        const std::int32_t pan = centred(rdram) ? 64 : voice_pan(rdram, p, s);
        const std::int32_t vol = vs_vol(rdram, ctx, p, s);
        frame.set_stack_arg(rdram, 0x10, std::uint32_t(vol));
        frame.set_stack_arg(rdram, 0x14, std::uint32_t(pan));
        frame.set_stack_arg(rdram, 0x18, mem_b(rdram, cs + ch::fx_mix));
        frame.set_stack_arg(rdram, 0x1C, std::uint32_t(attack));
        call_at(rdram, ctx, fn::alSynStartVoiceParams, drvr, s + vs::voice, mem_w(rdram, sound + snd::wave), bits_of(pitch));
        // When the attack is over, this event starts the decay: it carries the voice, the decay
        // time and the volume to reach.
        mem_h(rdram, e2) = std::uint16_t(ev_envelope);
        mem_w(rdram, e2 + 4) = s + vs::voice;
        mem_w(rdram, e2 + 8) = mem_w(rdram, envelope + env::decay);
        mem_b(rdram, e2 + 0xC) = mem_b(rdram, envelope + env::decay_volume);
        post(rdram, ctx, p, e2, std::uint32_t(attack));
        // The sequence stores a length with the note, so its end is scheduled here, in
        // microseconds at the current tempo: 480 ticks of 1041 give 499680. func_80005D6C rescales
        // it if the tempo changes. A length of 0 schedules nothing.
        const std::uint32_t duration = mem_w(rdram, e + 0xC);
        if (duration != 0) {
            mem_h(rdram, e2) = std::uint16_t(ev_note_off);
            mem_b(rdram, e2 + 8) = std::uint8_t(0x80 | c);
            mem_b(rdram, e2 + 9) = b1;
            mem_b(rdram, e2 + 0xA) = 0;
            post(rdram, ctx, p, e2, mem_w(rdram, p + cp::tick_us) * duration);
        }
        break;
    }
    case 0x80: {
        const std::uint32_t s = std::uint32_t(call_at(rdram, ctx, fn::lookupVoice, p, b1, c));
        if (s == 0) return;
        // With the pedal down the note-off is only remembered as phase 4, and the controller 64
        // case releases it when the pedal comes up. Otherwise phase 3 marks the voice as released.
        if (mem_b(rdram, s + vs::phase) == 2) {
            mem_b(rdram, s + vs::phase) = 4;
        } else {
            mem_b(rdram, s + vs::phase) = 3;
            release(rdram, ctx, p, s, s32(rdram, envelope_of(rdram, s) + env::release));
        }
        break;
    }
    case 0xA0: {
        const std::uint32_t s = std::uint32_t(call_at(rdram, ctx, fn::lookupVoice, p, b1, c));
        if (s == 0) return;
        mem_b(rdram, s + vs::velocity) = b2;
        set_vol(rdram, ctx, p, s, voice_delta(rdram, p, s));
        break;
    }
    case 0xB0:
        switch (b1) {
        case 7:
            mem_b(rdram, cs + ch::volume) = b2;
            each_of_channel([&](std::uint32_t s) {
                if (mem_b(rdram, s + vs::env_phase) != 3) set_vol(rdram, ctx, p, s, voice_delta(rdram, p, s));
            });
            break;
        case 10:
            mem_b(rdram, cs + ch::pan) = b2;
            each_of_channel([&](std::uint32_t s) {
                const std::int32_t pan = centred(rdram) ? 64 : voice_pan(rdram, p, s);
                call_at(rdram, ctx, syn_set_pan, drvr, s + vs::voice, std::uint32_t(pan));
            });
            break;
        case 16: mem_b(rdram, cs + ch::priority) = b2; break;
        case 64:
            mem_b(rdram, cs + ch::sustain) = b2;
            // Pedal down turns sounding notes from 0 to 2. Pedal up turns those still held by
            // their key back to 0 and releases those in phase 4, whose note-off came meanwhile.
            // One note may go 0, pedal down 2, key up 4, pedal up 3.
            each_of_channel([&](std::uint32_t s) {
                const std::uint8_t phase = mem_b(rdram, s + vs::phase);
                if (phase == 3) return;
                if (b2 > 63) {
                    if (phase == 0) mem_b(rdram, s + vs::phase) = 2;
                } else if (phase == 2) {
                    mem_b(rdram, s + vs::phase) = 0;
                } else if (phase == 4) {
                    mem_b(rdram, s + vs::phase) = 3;
                    release(rdram, ctx, p, s, s32(rdram, envelope_of(rdram, s) + env::release));
                }
            });
            break;
        case 91:
            mem_b(rdram, cs + ch::fx_mix) = b2;
            each_of_channel([&](std::uint32_t s) { call_at(rdram, ctx, fn::alSynSetFXMix, drvr, s + vs::voice, b2); });
            break;
        default: break;
        }
        break;
    case 0xC0: {
        const std::uint32_t bank = mem_w(rdram, p + cp::bank);
        // The bank begins with its instrument count, and its pointers start at 0xC, so program 5
        // is read at 0x20; a number past the count leaves the channel as it is.
        if (bank != 0 && std::int32_t(b1) < s16(rdram, bank)) {
            call_at(rdram, ctx, fn::setInstChanState, p, mem_w(rdram, bank + 0xC + 4 * std::uint32_t(b1)), c);
        }
        break;
    }
    case 0xD0:
        each_of_channel([&](std::uint32_t s) {
            mem_b(rdram, s + vs::velocity) = b1;
            set_vol(rdram, ctx, p, s, voice_delta(rdram, p, s));
        });
        break;
    case 0xE0: {
        // The two 7-bit halves give 0 to 16383 with 8192 as the centre. For b1 = 0 and b2 = 96, v
        // = 96 * 128 - 8192 = 4096; with a range of 200 cents that is 100 cents, a ratio of about
        // 1.0595.
        const std::int32_t v = std::int32_t(b2) * 128 + b1 - 8192;
        const std::int32_t cents = std::int32_t(s16(rdram, cs + ch::bend_range)) * v / 8192;
        const float bend = cents_ratio(rdram, cents);
        store_float(rdram, cs + ch::pitch_bend, bend);
        each_of_channel([&](std::uint32_t s) {
            set_pitch(rdram, ctx, p, s, load_float(rdram, s + vs::pitch) * bend * load_float(rdram, s + vs::vibrato));
        });
        break;
    }
    default: break;
    }
}

// Handles the tempo event, FF 51, and moves the waiting note-offs to the new tempo. Their times
// were computed from the old tick length, while envelopes and oscillators are timed in
// microseconds and stay where they are.
KRAVEL_FUNC(func_80005D6C) {
    const std::uint32_t p = arg(ctx, 0), e = arg(ctx, 1);
    if (mem_b(rdram, e + 8) != 0xFF || mem_b(rdram, e + 9) != 0x51) return;
    Frame frame(ctx, 0x30);
    // Three bytes, highest first: 07 A1 20 is 500000 microseconds a quarter note.
    const std::uint32_t tempo = std::uint32_t(mem_b(rdram, e + 0xB)) << 16 | std::uint32_t(mem_b(rdram, e + 0xC)) << 8 |
                                mem_b(rdram, e + 0xD);
    const std::int32_t old = s32(rdram, p + cp::tick_us);
    const std::int32_t fresh = tick_length(rdram, p, float(std::int32_t(tempo)));
    mem_w(rdram, p + cp::tick_us) = std::uint32_t(fresh);
    const std::uint32_t q = p + cp::queue;
    std::uint32_t side = 0;
    std::int32_t sum = 0;
    for (std::uint32_t it = mem_w(rdram, q + 8); it != 0;) {
        const std::uint32_t next = mem_w(rdram, it + item::next);
        const std::int32_t d = s32(rdram, it + item::delta);
        sum += d;
        if (s16(rdram, it + item::event) == ev_note_off) {
            // The delta of a removed item is passed to its successor so that this one keeps its
            // time, and is taken off sum because the successor will add it again. For deltas 100,
            // 200, 50 with a note-off in the middle, the note-off gets 300, its time from now, and
            // the last becomes 250.
            if (next != 0) {
                mem_w(rdram, next + item::delta) += std::uint32_t(d);
                sum -= d;
            }
            const std::uint32_t prev = mem_w(rdram, it + item::prev);
            if (next != 0) mem_w(rdram, next + item::prev) = prev;
            if (prev != 0) mem_w(rdram, prev + item::next) = next;
            mem_w(rdram, it + item::delta) = std::uint32_t(sum + (next != 0 ? d : 0));
            if (side == 0) {
                side = it;
                mem_w(rdram, it + item::next) = 0;
            } else {
                mem_w(rdram, it + item::next) = mem_w(rdram, side + item::next);
                mem_w(rdram, side + item::next) = it;
            }
        }
        it = next;
    }
    for (std::uint32_t it = side; it != 0;) {
        // Read before the insertion, which overwrites the link.
        const std::uint32_t next = mem_w(rdram, it + item::next);
        if (old != 0) {
            const std::int32_t d = s32(rdram, it + item::delta);
            // The time is turned into whole ticks and back: 48800 at 488 is 100 ticks, which at
            // 1041 becomes 104100. A part of a tick is dropped.
            mem_w(rdram, it + item::delta) = std::uint32_t(d / old) * std::uint32_t(fresh);
        }
        call(rdram, ctx, func_80005EFC, q, it);
        it = next;
    }
}

// Puts an item back into the queue. On entry its delta counts from now; on the way along the list
// the delta of each item passed is subtracted. With 100 and 250 waiting, 300 becomes 200 after the
// first and goes before the second, whose delta drops to 50.
KRAVEL_FUNC(func_80005EFC) {
    const std::uint32_t q = arg(ctx, 0), it = arg(ctx, 1);
    Frame frame(ctx, 0x20);
    const std::uint32_t mask = std::uint32_t(call_at(rdram, ctx, 0x8006AB10, 1));
    // The list head at q + 8 serves as the first node, since its link is at offset 0 like an
    // item's; an empty queue needs no special case.
    std::uint32_t node = q + 8;
    for (;;) {
        const std::uint32_t next = mem_w(rdram, node + item::next);
        // An equal time is not less, so the item goes behind those already due at that moment.
        if (next == 0 || s32(rdram, it + item::delta) < s32(rdram, next + item::delta)) {
            if (next != 0) mem_w(rdram, next + item::delta) -= mem_w(rdram, it + item::delta);
            mem_w(rdram, it + item::next) = next;
            mem_w(rdram, it + item::prev) = node;
            if (next != 0) mem_w(rdram, next + item::prev) = it;
            mem_w(rdram, node + item::next) = it;
            break;
        }
        mem_w(rdram, it + item::delta) -= mem_w(rdram, next + item::delta);
        node = next;
    }
    call_at(rdram, ctx, 0x8006AB10, mask);
}

// Sets the tick length from a tempo in microseconds a quarter note. Unlike the tempo event, it
// leaves waiting note-offs at their times.
KRAVEL_FUNC(func_80005F9C) {
    const std::uint32_t p = arg(ctx, 0);
    mem_w(rdram, p + cp::tick_us) = std::uint32_t(tick_length(rdram, p, arg_f(ctx, 1)));
}

// Hands a pan change to the voice's filter as a timed record. A voice without a physical voice, or
// an empty list of update records, makes the call do nothing.
KRAVEL_FUNC(alSynSetPan) {
    const std::uint32_t synth = arg(ctx, 0), voice = arg(ctx, 1);
    const std::uint8_t pan = std::uint8_t(arg(ctx, 2));
    const std::uint32_t pv = mem_w(rdram, voice + 8);
    if (pv == 0) return;
    const std::uint32_t globals = mem_w(rdram, a::globals_ptr);
    const std::uint32_t record = mem_w(rdram, globals + 0x2C);
    if (record == 0) return;
    // Takes the first record off the free list; its link is cleared so that it does not carry the
    // rest of the list with it.
    mem_w(rdram, globals + 0x2C) = mem_w(rdram, record);
    mem_w(rdram, record) = 0;
    Frame frame(ctx, 0x20);
    mem_w(rdram, record + 4) = mem_w(rdram, synth + 0x1C) + mem_w(rdram, pv + 0xD8);
    mem_h(rdram, record + 8) = 12;
    mem_w(rdram, record + 0xC) = mem_b(rdram, a::output_mode) == 1 ? 64u : pan;
    mem_w(rdram, record) = 0;
    const std::uint32_t filter = mem_w(rdram, pv + 0x0C);
    call_at(rdram, ctx, mem_w(rdram, filter + 8), filter, 3, record);
}
