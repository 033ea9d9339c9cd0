// The sound player: sound effects from an instrument bank, each with its own volume, pan, pitch
// and effect mix, shaped by its sound's envelope. A client of the synthesizer: the API only
// posts events; the handler turns them into voice operations on the audio thread.
//
// Two guards the original lacks: the posters post nothing while no sound state is selected (a
// target outside the array would name memory before or after it), and the handler on an empty
// event queue posts its API tick again instead of taking "no event, delay 0" for ever.
#include "audio/records.h"

using namespace kravel;
using namespace kravel::audio;

namespace {

namespace sndp {
// Offsets into the player record. next_event is a buffer of 16 bytes between the queue and drvr:
// it holds the event fetched last, which the handler carries out on its next pass or next call.
constexpr std::uint32_t node = 0x00, evtq = 0x14, next_event = 0x28, drvr = 0x38, target = 0x3C, states = 0x40,
                        max_sounds = 0x44, frame_time = 0x48, next_delta = 0x4C, cur_time = 0x50;
constexpr std::uint32_t handler = 0x80066F9C;
} // namespace sndp
namespace st {
// One state takes 48 bytes, with the synthesizer's voice record embedded at its start, so the
// address of a state is also that of its voice. The sound field doubles as the mark of use: 0
// means the state is free.
constexpr std::uint32_t size = 48, voice = 0x00, sound = 0x1C, priority = 0x20, pitch = 0x24, state = 0x28, vol = 0x2C,
                        pan = 0x2E, fx_mix = 0x2F;
}
namespace sound {
constexpr std::uint32_t envelope = 0x0, wavetable = 0x8, pan = 0xC, volume = 0xD;
}
namespace env {
constexpr std::uint32_t attack = 0x0, decay = 0x4, release = 0x8, decay_volume = 0xD;
}
namespace ev {
constexpr std::uint32_t type = 0x0, state = 0x4, data = 0x8;
// The handler accepts a type by the range play to fx_mix, so the numbers have to stay contiguous.
// The -1 it tests for after a fetch must stay outside that range.
constexpr std::int16_t play = 0, stop = 1, pan = 2, volume = 3, pitch = 4, tick = 5, decay = 6, end = 7, fx_mix = 8;
}
namespace data_at {
constexpr std::uint32_t longest_delay = 0x800989B0, min_pitch = 0x800989E0, min_pitch_value = 0x800989E8;
}
namespace fnat {
constexpr std::uint32_t syn_set_pan = 0x80005FE0;
}
// A state goes from stopped to playing to stopping and back to stopped, or from playing straight
// to stopped when the release takes no time. These changes are made by the handler; alSndpAllocate
// only sets the starting value.
constexpr std::int32_t stopped = 0, playing = 1, stopping = 2;

std::int32_t s32(std::uint8_t* rdram, std::uint32_t address) { return std::int32_t(mem_w(rdram, address)); }
std::int16_t s16(std::uint8_t* rdram, std::uint32_t address) { return std::int16_t(mem_h(rdram, address)); }

// Posts `type` for the selected sound state with delay 0, its data set by `fill`; nothing while
// no state of the array is selected.
template <typename Fill>
void post_for_target(std::uint8_t* rdram, kravel_context* ctx, std::int16_t type, Fill fill) {
    // The player is read from the first argument register, so a poster has to call this before
    // anything else changes that register. It takes its own second argument out beforehand.
    const std::uint32_t p = arg(ctx, 0);
    const std::int32_t target = s32(rdram, p + sndp::target);
    if (target < 0 || target >= s32(rdram, p + sndp::max_sounds)) return;
    Frame frame(ctx, 48);
    const std::uint32_t e = frame.at(0x20);
    mem_h(rdram, e + ev::type) = std::uint16_t(type);
    // The event names the state by address, not by index: target 3 gives states + 144. The handler
    // can therefore work without looking at the selection, which may have changed by then.
    mem_w(rdram, e + ev::state) = mem_w(rdram, p + sndp::states) + st::size * std::uint32_t(target);
    // The data word sits at offset 8 of the event, and its width depends on the type: a byte for
    // pan and effect mix, a halfword for volume, a word for pitch. Play and stop leave it unset,
    // and the handler does not read it for them.
    fill(e + ev::data);
    call(rdram, ctx, alEvtqPostEvent, p + sndp::evtq, e, 0);
}

void post(std::uint8_t* rdram, kravel_context* ctx, const Frame& frame, std::uint32_t p, std::int16_t type,
          std::uint32_t state, std::int32_t delay) {
    // The event is built in the caller's frame at 0x10. The handler keeps its voice configuration
    // at 0x20 of the same frame, so the event must not grow beyond 16 bytes.
    const std::uint32_t e = frame.local(0x10);
    mem_h(rdram, e + ev::type) = std::uint16_t(type);
    mem_w(rdram, e + ev::state) = state;
    call(rdram, ctx, alEvtqPostEvent, p + sndp::evtq, e, std::uint32_t(delay));
}

// An envelope time at the sound's pitch, as a delay in microseconds.
std::int32_t delay_of(std::uint8_t* rdram, std::uint32_t state, std::int32_t t) {
    // A higher pitch plays the wave faster, so the envelope shrinks with it: 100000 microseconds
    // at pitch 2.0 become 50000. The pitch must not be 0; it starts at 1.0, and the handler
    // replaces values below its minimum.
    const double q = double(float(t) / load_float(rdram, state + st::pitch));
    // A quotient above the limit becomes the largest positive delay, before the truncation could
    // meet a value that does not fit 32 bits.
    if (q > load_double(rdram, data_at::longest_delay)) return 0x7FFFFFFF;
    return trunc_w(q);
}

std::int32_t voice_pan(std::uint8_t* rdram, std::uint32_t state, std::uint32_t snd) {
    // Both pans are centred on 64, so one centre is subtracted: 64 and 30 give 30, while 100 and
    // 100 give 136, which is held at 127.
    const std::int32_t pan = std::int32_t(mem_b(rdram, state + st::pan)) + mem_b(rdram, snd + sound::pan) - 64;
    return pan <= 0 ? 0 : pan >= 127 ? 127 : pan;
}

std::int16_t scaled_volume(std::uint8_t* rdram, std::uint32_t state, std::uint32_t snd) {
    // The sound's volume is a fraction of 127 applied to the state's volume. The product is formed
    // in 32 bits, and the quotient fits 16 bits as long as the sound's volume is at most 127: 64
    // with 32767 gives 16512.
    return std::int16_t(std::int32_t(mem_b(rdram, snd + sound::volume)) * s16(rdram, state + st::vol) / 127);
}

void remove_events(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t queue, std::uint32_t state) {
    SavedRegisters saved(ctx);
    // __sndpRemoveEvents takes its arguments in s2 and s3 rather than in the argument registers,
    // so both are loaded here, with SavedRegisters set up before they change.
    set_s(ctx, 2, queue);
    set_s(ctx, 3, state);
    __sndpRemoveEvents(rdram, ctx);
}

} // namespace

KRAVEL_FUNC(alSndpNew) {
    const std::uint32_t p = arg(ctx, 0);
    const std::uint32_t c = arg(ctx, 1);
    Frame frame(ctx, 0x40);
    const std::int32_t max_sounds = s32(rdram, c + 0x0);
    const std::int32_t max_events = s32(rdram, c + 0x4);
    const std::uint32_t heap = mem_w(rdram, c + 0x8);
    // No sound is selected at first (-1), so the posting calls do nothing until alSndpSetSound has
    // named one.
    mem_w(rdram, p + sndp::target) = 0xFFFFFFFF;
    // The tick interval in microseconds, 16 milliseconds.
    mem_w(rdram, p + sndp::frame_time) = 16000;
    mem_w(rdram, p + sndp::max_sounds) = std::uint32_t(max_sounds);
    const std::uint32_t states = heap_alloc(rdram, ctx, frame, heap, 1, std::uint32_t(max_sounds) * st::size);
    mem_w(rdram, p + sndp::states) = states;
    // alSndpAllocate recognises a free state by a zero sound, so each state has to be marked
    // before the first allocation.
    for (std::int32_t i = 0; i < max_sounds; i++) mem_w(rdram, states + st::size * std::uint32_t(i) + st::sound) = 0;
    // A queue item takes 28 bytes: two links, the delay at 8 and the event of 16 bytes at 12.
    // __sndpRemoveEvents relies on this layout when it reads the state at 0x10.
    const std::uint32_t items = heap_alloc(rdram, ctx, frame, heap, 1, std::uint32_t(max_events) * 28);
    call(rdram, ctx, alEvtqNew, p + sndp::evtq, items, std::uint32_t(max_events));
    mem_w(rdram, p + sndp::node + player::next) = 0;
    mem_w(rdram, p + sndp::node + player::handler) = sndp::handler;
    mem_w(rdram, p + sndp::node + 0x04) = p;
    mem_w(rdram, p + sndp::drvr) = synthesizer(rdram);
    // The handler and the record's own address are filled in before this call, because from here
    // on alAudioFrame can find the player in the client list and call it.
    call(rdram, ctx, alSynAddPlayer, mem_w(rdram, p + sndp::drvr), p);
    // The handler carries out next_event before it fetches another, so the buffer needs a valid
    // event for the first call. A tick is posted and fetched straight back, and when handled it
    // posts its successor.
    post(rdram, ctx, frame, p, ev::tick, 0, s32(rdram, p + sndp::frame_time));
    mem_w(rdram, p + sndp::next_delta) =
        std::uint32_t(call(rdram, ctx, alEvtqNextEvent, p + sndp::evtq, p + sndp::next_event));
}

// Takes the first free state and returns its index, or -1 when all are in use. The sound must not
// be 0: its volume is read here, and a zero would leave the state marked free. Nothing is posted
// and the selection does not change.
KRAVEL_FUNC(alSndpAllocate) {
    const std::uint32_t p = arg(ctx, 0);
    const std::uint32_t snd = arg(ctx, 1);
    const std::int32_t max_sounds = s32(rdram, p + sndp::max_sounds);
    for (std::int32_t i = 0; i < max_sounds; i++) {
        const std::uint32_t s = mem_w(rdram, p + sndp::states) + st::size * std::uint32_t(i);
        if (mem_w(rdram, s + st::sound) != 0) continue;
        mem_w(rdram, s + st::sound) = snd;
        mem_h(rdram, s + st::priority) = 5;
        mem_w(rdram, s + st::state) = stopped;
        mem_b(rdram, s + st::pan) = 64;
        mem_b(rdram, s + st::fx_mix) = 0;
        store_float(rdram, s + st::pitch, 1.0f);
        // The starting volume maps 0 to 127 onto the 16-bit range: 127 gives 32767 and 100 gives
        // 25800.
        mem_h(rdram, s + st::vol) = std::uint16_t(std::int32_t(mem_b(rdram, snd + sound::volume)) * 32767 / 127);
        ret(ctx, i);
        return;
    }
    ret(ctx, -1);
}

KRAVEL_FUNC(alSndpDeallocate) {
    const std::uint32_t p = arg(ctx, 0);
    // Only the low 16 bits count, as a signed number, so the -1 of a failed allocation is turned
    // away by the range test.
    const std::int32_t i = std::int16_t(arg(ctx, 1));
    if (i < 0 || i >= s32(rdram, p + sndp::max_sounds)) return;
    const std::uint32_t s = mem_w(rdram, p + sndp::states) + st::size * std::uint32_t(i);
    // A playing or stopping state still owns a voice and may have events pending, so it is not
    // freed. The caller has to stop it and wait until alSndpGetState gives 0.
    if (s32(rdram, s + st::state) != stopped) return;
    mem_w(rdram, s + st::sound) = 0;
    // Freeing the selected state also clears the selection, so later calls cannot post for a state
    // that has no sound.
    if (s32(rdram, p + sndp::target) == i) mem_w(rdram, p + sndp::target) = 0xFFFFFFFF;
}

KRAVEL_FUNC(alSndpSetSound) {
    // The index is stored at once, without an event and without a range test; the calls that use
    // the selection test it.
    mem_w(rdram, arg(ctx, 0) + sndp::target) = std::uint32_t(std::int32_t(std::int16_t(arg(ctx, 1))));
}

// The selected state's state; 0 while none is selected.
KRAVEL_FUNC(alSndpGetState) {
    const std::uint32_t p = arg(ctx, 0);
    const std::int32_t target = s32(rdram, p + sndp::target);
    if (target < 0 || target >= s32(rdram, p + sndp::max_sounds)) {
        ret(ctx, 0);
        return;
    }
    ret(ctx, s32(rdram, mem_w(rdram, p + sndp::states) + st::size * std::uint32_t(target) + st::state));
}

KRAVEL_FUNC(alSndpPlay) {
    const std::uint32_t p = arg(ctx, 0);
    const std::int32_t target = s32(rdram, p + sndp::target);
    if (target < 0 || target >= s32(rdram, p + sndp::max_sounds)) return;
    // The state changes only when the handler runs, so two calls in quick succession can both
    // post. The second event then finds the state playing and is ignored.
    if (s32(rdram, mem_w(rdram, p + sndp::states) + st::size * std::uint32_t(target) + st::state) != stopped) return;
    post_for_target(rdram, ctx, ev::play, [](std::uint32_t) {});
}

KRAVEL_FUNC(alSndpStop) { post_for_target(rdram, ctx, ev::stop, [](std::uint32_t) {}); }

KRAVEL_FUNC(alSndpSetPan) {
    const std::uint8_t pan = std::uint8_t(arg(ctx, 1));
    post_for_target(rdram, ctx, ev::pan, [&](std::uint32_t d) { mem_b(rdram, d) = pan; });
}

KRAVEL_FUNC(alSndpSetVol) {
    const std::uint16_t vol = std::uint16_t(arg(ctx, 1));
    post_for_target(rdram, ctx, ev::volume, [&](std::uint32_t d) { mem_h(rdram, d) = vol; });
}

KRAVEL_FUNC(alSndpSetPitch) {
    // The argument holds the bits of a float and is passed on as a plain word; the handler loads
    // it as a float.
    const std::uint32_t pitch = arg(ctx, 1);
    post_for_target(rdram, ctx, ev::pitch, [&](std::uint32_t d) { mem_w(rdram, d) = pitch; });
}

KRAVEL_FUNC(alSndpSetFXMix) {
    const std::uint8_t mix = std::uint8_t(arg(ctx, 1));
    post_for_target(rdram, ctx, ev::fx_mix, [&](std::uint32_t d) { mem_b(rdram, d) = mix; });
}

// s2 the event queue, s3 the sound state: every pending event naming the state is removed, the
// due times of the others kept.
KRAVEL_FUNC(__sndpRemoveEvents) {
    const std::uint32_t q = s_reg(ctx, 2);
    const std::uint32_t state = s_reg(ctx, 3);
    Frame frame(ctx, 0x20);
    // Interrupts stay masked for the whole walk, since a post in between would change the links
    // and delays being read.
    const std::uint32_t mask = mask_interrupts(rdram, ctx);
    for (std::uint32_t it = mem_w(rdram, q + 8); it != 0;) {
        const std::uint32_t next = mem_w(rdram, it);
        if (mem_w(rdram, it + 0x10) == state) {
            // An item's delay counts from the item before it, so the delay of a removed one is
            // added to its successor. With delays 100, 50 and 30, removing the second leaves 100
            // and 80. The last item has no successor and needs no correction.
            if (next != 0) mem_w(rdram, next + 8) += mem_w(rdram, it + 8);
            list_unlink(rdram, it);
            // The item goes back to the free list at the start of the queue. Its successor was
            // read beforehand, because linking overwrites the item's own links.
            list_link(rdram, it, q);
        }
        it = next;
    }
    restore_interrupts(rdram, ctx, mask);
}

// Carries out the event in next_event, fetches the following one into the same buffer, and repeats
// while that one is due at once. The first nonzero delay is returned in microseconds, and
// alAudioFrame turns it into the sample at which the handler runs again.
KRAVEL_FUNC(__sndpHandler) {
    const std::uint32_t p = arg(ctx, 0);
    Frame frame(ctx, 0x48);
    const std::uint32_t config = frame.local(0x20);
    const std::uint32_t drvr = mem_w(rdram, p + sndp::drvr);
    const std::uint32_t e = p + sndp::next_event;
    for (;;) {
        const std::int16_t type = s16(rdram, e + ev::type);
        const std::uint32_t s = mem_w(rdram, e + ev::state);
        if (type == ev::tick) {
            // Each tick posts the next, which keeps the queue from running empty while no sound is
            // active.
            post(rdram, ctx, frame, p, ev::tick, 0, s32(rdram, p + sndp::frame_time));
        } else if (type >= ev::play && type <= ev::fx_mix) {
            // A state can be freed between the posting of an event and its handling. Its sound is
            // then 0, and the cases that need the sound test for that.
            const std::uint32_t snd = mem_w(rdram, s + st::sound);
            const std::uint32_t envelope = snd != 0 ? mem_w(rdram, snd + sound::envelope) : 0;
            const std::int32_t state = s32(rdram, s + st::state);
            const auto end_sound = [&] {
                call(rdram, ctx, alSynStopVoice, drvr, s + st::voice);
                call(rdram, ctx, alSynFreeVoice, drvr, s + st::voice);
                // Events still pending for the state, such as a decay or a delayed stop, must go
                // before it counts as stopped; otherwise they would act on the next sound played
                // in it.
                remove_events(rdram, ctx, p + sndp::evtq, s);
                mem_w(rdram, s + st::state) = stopped;
            };
            const auto set_vol = [&](std::int32_t vol, std::int32_t usec) {
                call(rdram, ctx, alSynSetVol, drvr, s + st::voice, std::uint32_t(std::int16_t(vol)), std::uint32_t(usec));
            };
            switch (type) {
            case ev::play:
                if (state == stopped && snd != 0) {
                    mem_h(rdram, config) = mem_h(rdram, s + st::priority);
                    mem_h(rdram, config + 2) = 0;
                    mem_b(rdram, config + 4) = 0;
                    call(rdram, ctx, alSynAllocVoice, drvr, s + st::voice, config);
                    const std::int16_t vol = scaled_volume(rdram, s, snd);
                    const std::int32_t pan = voice_pan(rdram, s, snd);
                    call(rdram, ctx, alSynStartVoice, drvr, s + st::voice, mem_w(rdram, snd + sound::wavetable));
                    mem_w(rdram, s + st::state) = playing;
                    call_at(rdram, ctx, fnat::syn_set_pan, drvr, s + st::voice, std::uint32_t(pan));
                    set_vol(vol, s32(rdram, envelope + env::attack));
                    call(rdram, ctx, alSynSetPitch, drvr, s + st::voice, mem_w(rdram, s + st::pitch));
                    call(rdram, ctx, alSynSetFXMix, drvr, s + st::voice, mem_b(rdram, s + st::fx_mix));
                    // The decay follows when the attack is over: an attack of 20000 microseconds
                    // at pitch 2.0 gives a delay of 10000.
                    post(rdram, ctx, frame, p, ev::decay, s, delay_of(rdram, s, s32(rdram, envelope + env::attack)));
                }
                break;
            case ev::stop:
                // Only a playing sound is stopped, so a second stop during the release neither
                // restarts the fade nor posts another end.
                if (state == playing && snd != 0) {
                    const std::int32_t r = delay_of(rdram, s, s32(rdram, envelope + env::release));
                    set_vol(0, r);
                    // With a release time the voice fades to 0 and is freed by the end event r
                    // microseconds later. With none it is freed at once.
                    if (r != 0) {
                        post(rdram, ctx, frame, p, ev::end, s, r);
                        mem_w(rdram, s + st::state) = stopping;
                    } else {
                        end_sound();
                    }
                }
                break;
            case ev::pan:
                // The value is stored whatever the state is, so a pan set before play is used when
                // the sound starts. Volume, pitch and effect mix work the same way.
                mem_b(rdram, s + st::pan) = mem_b(rdram, e + ev::data);
                if (state == playing && snd != 0) {
                    call_at(rdram, ctx, fnat::syn_set_pan, drvr, s + st::voice, std::uint32_t(voice_pan(rdram, s, snd)));
                }
                break;
            case ev::volume:
                mem_h(rdram, s + st::vol) = mem_h(rdram, e + ev::data);
                // The change is spread over 1000 microseconds rather than made in one step.
                if (state == playing && snd != 0) set_vol(scaled_volume(rdram, s, snd), 1000);
                break;
            case ev::pitch:
                mem_w(rdram, s + st::pitch) = mem_w(rdram, e + ev::data);
                // A pitch below the threshold is replaced before it reaches the voice or becomes
                // the divisor in delay_of.
                if (double(load_float(rdram, s + st::pitch)) < load_double(rdram, data_at::min_pitch)) {
                    mem_w(rdram, s + st::pitch) = mem_w(rdram, data_at::min_pitch_value);
                }
                if (state == playing) call(rdram, ctx, alSynSetPitch, drvr, s + st::voice, mem_w(rdram, s + st::pitch));
                break;
            case ev::decay:
                // A decay time of -1 means that the sound holds its level: no stop is posted, and
                // it lasts until alSndpStop.
                if (s32(rdram, envelope + env::decay) != -1) {
                    const std::int32_t d = delay_of(rdram, s, s32(rdram, envelope + env::decay));
                    // The level at the end of the decay is a share of the state's volume: 32767
                    // with a decay volume of 64 gives 16512. The stop posted for the same moment
                    // then starts the release.
                    set_vol(std::int32_t(s16(rdram, s + st::vol)) * mem_b(rdram, envelope + env::decay_volume) / 127, d);
                    post(rdram, ctx, frame, p, ev::stop, s, d);
                }
                break;
            case ev::end: end_sound(); break;
            case ev::fx_mix:
                mem_b(rdram, s + st::fx_mix) = mem_b(rdram, e + ev::data);
                if (state == playing) call(rdram, ctx, alSynSetFXMix, drvr, s + st::voice, mem_b(rdram, s + st::fx_mix));
                break;
            default: break;
            }
        }
        std::int32_t delay = call(rdram, ctx, alEvtqNextEvent, p + sndp::evtq, e);
        if (delay == 0 && s16(rdram, e + ev::type) == -1) {
            // Nothing pending: the API tick again, so that the player wakes every frame time.
            post(rdram, ctx, frame, p, ev::tick, 0, s32(rdram, p + sndp::frame_time));
            delay = call(rdram, ctx, alEvtqNextEvent, p + sndp::evtq, e);
            // Should the second fetch give 0 as well, the frame time is returned all the same.
            // Whatever was fetched stays in next_event and is carried out on the next call.
            if (delay == 0) delay = s32(rdram, p + sndp::frame_time);
        }
        // The result must not be 0, because alAudioFrame would find the player still due at the
        // same sample. An event due at once is therefore handled by another pass of this loop.
        if (delay != 0) {
            mem_w(rdram, p + sndp::next_delta) = std::uint32_t(delay);
            mem_w(rdram, p + sndp::cur_time) += std::uint32_t(delay);
            ret(ctx, delay);
            return;
        }
        mem_w(rdram, p + sndp::next_delta) = 0;
        loop_poll(rdram, ctx);
    }
}
