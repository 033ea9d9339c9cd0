// Voices and parameter updates: binding a client's voice to a physical voice (taking one over
// from a voice of lower priority when none is idle), releasing it, and queuing every change as an
// update that the voice's envelope mixer applies at its sample time.
#include "audio/records.h"

using namespace kravel;
using namespace kravel::audio;

namespace {

// A takeover delays the new owner's sound by 512 samples. The old sound fades over the first 448
// (512 - 64) and is stopped at 512, so 64 samples lie between the end of the ramp and the stop.
constexpr std::uint32_t takeover_offset = 512;
constexpr std::uint32_t takeover_fade = takeover_offset - 64;

// The address of the word that holds the pool's first record, not of a record, so callers can both
// test that word for 0 and replace it.
std::uint32_t param_pool(std::uint8_t* rdram) { return synthesizer(rdram) + synth::param_list; }

std::uint32_t alloc_param(std::uint8_t* rdram, kravel_context* ctx) { return std::uint32_t(call(rdram, ctx, __allocParam)); }

void hand_over(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t pv, std::uint32_t update) {
    set_param(rdram, ctx, mem_w(rdram, pv + pvoice::knob), code::add_update, update);
}

// The common part of the setters: a record with its time and type for the voice's physical voice,
// or 0 when the voice has none or the pool is empty (the update is then lost).
std::uint32_t new_update(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t s, std::uint32_t v,
                         std::int16_t type) {
    const std::uint32_t pv = mem_w(rdram, v + voice::pvoice);
    if (pv == 0) return 0;
    const std::uint32_t r = alloc_param(rdram, ctx);
    if (r == 0) return 0;
    // The offset is 0 for a voice bound from an idle one and 512 after a takeover. With
    // param_samples at 1000 the update is due at 1000 or at 1512, so a new owner's updates do not
    // land inside the old sound's fade-out.
    mem_w(rdram, r + param::delta) = mem_w(rdram, s + synth::param_samples) + mem_w(rdram, pv + pvoice::offset);
    mem_h(rdram, r + param::type) = std::uint16_t(type);
    mem_w(rdram, r + param::next) = 0;
    return r;
}

std::uint32_t time_to_samples(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t s, std::uint32_t usec) {
    return std::uint32_t(call(rdram, ctx, __timeToSamples, s, usec));
}

} // namespace

// Pops the head of the singly linked pool, or returns 0 when it is empty. Only the link is
// cleared; the other fields keep their old contents, so the caller must set those its update type
// uses.
KRAVEL_FUNC(__allocParam) {
    const std::uint32_t pool = param_pool(rdram);
    const std::uint32_t r = mem_w(rdram, pool);
    if (r != 0) {
        mem_w(rdram, pool) = mem_w(rdram, r + param::next);
        mem_w(rdram, r + param::next) = 0;
    }
    ret_u(ctx, r);
}

// Pushes the record at the front of the pool, so the next __allocParam returns it first. Its link
// is overwritten, so it must already be out of any queue.
KRAVEL_FUNC(__freeParam) {
    const std::uint32_t pool = param_pool(rdram);
    const std::uint32_t r = arg(ctx, 0);
    mem_w(rdram, r + param::next) = mem_w(rdram, pool);
    mem_w(rdram, pool) = r;
}

KRAVEL_FUNC(__timeToSamples) {
    const std::uint32_t s = arg(ctx, 0);
    const std::int32_t usec = arg_s(ctx, 1);
    // The product is single precision, the division double, and the quotient is narrowed to float
    // before truncation. Changing any of these widths can change the sample count.
    const float p = float(std::int32_t(mem_w(rdram, s + synth::rate))) * float(usec);
    const double q = double(p) / load_double(rdram, data::usec_per_second_v) + 0.5;
    // Clearing the low four bits rounds down to a multiple of 16. With a divisor of 1000000, a
    // rate of 22050 and 10000 usec give 220.5 + 0.5 = 221, which becomes 208; a time shorter than
    // 16 samples becomes 0.
    ret(ctx, trunc_w(float(q)) & ~15);
}

// Result 1 means that the voice stored at out still belongs to another client and must be taken
// over. Result 0 covers both an idle voice and no voice at all; in the second case out is not
// written, so the caller must zero it beforehand to tell the two apart.
KRAVEL_FUNC(__allocPVoice) {
    const std::uint32_t s = arg(ctx, 0);
    const std::uint32_t out = arg(ctx, 1);
    std::int32_t priority = std::int16_t(arg(ctx, 2));
    for (std::uint32_t list : {synth::lame_list, synth::free_list}) {
        const std::uint32_t pv = mem_w(rdram, s + list);
        if (pv != 0) {
            list_unlink(rdram, pv);
            list_link(rdram, pv, s + synth::alloc_list);
            mem_w(rdram, out) = pv;
            ret(ctx, 0);
            return;
        }
    }
    std::uint32_t candidate = 0;
    for (std::uint32_t pv = mem_w(rdram, s + synth::alloc_list); pv != 0; pv = mem_w(rdram, pv)) {
        const std::int32_t owner = std::int16_t(mem_h(rdram, mem_w(rdram, pv + pvoice::vvoice) + voice::priority));
        // Lowering the limit to each accepted owner leaves the lowest priority found, and on a tie
        // the later one in the list. For a request of 5 against owners 7, 3 and 3, the second 3 is
        // chosen. A voice with a nonzero offset has already been taken over once and is passed
        // over.
        if (owner <= priority && mem_w(rdram, pv + pvoice::offset) == 0) {
            candidate = pv;
            priority = owner;
        }
    }
    if (candidate == 0) {
        ret(ctx, 0);
        return;
    }
    mem_w(rdram, out) = candidate;
    ret(ctx, 1);
}

// The voice goes to lame_list, which __allocPVoice searches before free_list.
KRAVEL_FUNC(__freePVoice) {
    const std::uint32_t s = arg(ctx, 0);
    const std::uint32_t pv = arg(ctx, 1);
    list_unlink(rdram, pv);
    list_link(rdram, pv, s + synth::lame_list);
}

// A takeover needs an update record for the old sound's fade-out; with the pool empty the voice
// is not taken over (result 0), so no fade-out is written through address 0.
KRAVEL_FUNC(alSynAllocVoice) {
    const std::uint32_t s = arg(ctx, 0);
    const std::uint32_t v = arg(ctx, 1);
    const std::uint32_t config = arg(ctx, 2);
    Frame frame(ctx, 0x30);
    mem_h(rdram, v + voice::priority) = mem_h(rdram, config + 0);
    mem_h(rdram, v + voice::fx_bus) = mem_h(rdram, config + 2);
    mem_h(rdram, v + voice::unity) = mem_b(rdram, config + 4);
    mem_w(rdram, v + voice::table) = 0;
    mem_h(rdram, v + voice::state) = 0;
    // Unbinding first means that a failed allocation leaves a voice whose setters do nothing,
    // because new_update returns 0 for it.
    mem_w(rdram, v + voice::pvoice) = 0;
    const std::uint32_t cell = frame.local(0);
    mem_w(rdram, cell) = 0;
    const bool stolen = call(rdram, ctx, __allocPVoice, s, cell, std::int16_t(mem_h(rdram, v + voice::priority))) != 0;
    const std::uint32_t pv = mem_w(rdram, cell);
    if (pv == 0) {
        ret(ctx, 0);
        return;
    }
    if (stolen) {
        // This test comes before any change to the physical voice, so on failure the old owner
        // keeps its binding and its sound.
        if (mem_w(rdram, param_pool(rdram)) == 0) {
            ret(ctx, 0);
            return;
        }
        mem_w(rdram, pv + pvoice::offset) = takeover_offset;
        // The old owner loses its binding, so its later updates are dropped instead of reaching
        // the new owner's sound.
        mem_w(rdram, mem_w(rdram, pv + pvoice::vvoice) + voice::pvoice) = 0;
        const std::uint32_t param_samples = mem_w(rdram, s + synth::param_samples);
        // No check for 0 is needed: the pool was found non-empty above and nothing has taken a
        // record since.
        const std::uint32_t fade = alloc_param(rdram, ctx);
        mem_w(rdram, fade + param::delta) = param_samples;
        mem_h(rdram, fade + param::type) = std::uint16_t(update::volume);
        mem_w(rdram, fade + param::data) = 0;
        mem_w(rdram, fade + param::moredata) = takeover_fade;
        mem_w(rdram, fade + param::next) = 0;
        hand_over(rdram, ctx, pv, fade);
        // Only one record was assured, so this second one may be missing; the fade is then queued
        // without a stop.
        const std::uint32_t stop = alloc_param(rdram, ctx);
        if (stop != 0) {
            mem_w(rdram, stop + param::delta) = param_samples + takeover_offset;
            mem_h(rdram, stop + param::type) = std::uint16_t(update::stop);
            mem_w(rdram, stop + param::next) = 0;
            hand_over(rdram, ctx, pv, stop);
        }
    } else {
        // Clears an offset left from an earlier takeover, so that updates are due without the
        // 512-sample delay.
        mem_w(rdram, pv + pvoice::offset) = 0;
    }
    mem_w(rdram, pv + pvoice::vvoice) = v;
    mem_w(rdram, v + voice::pvoice) = pv;
    ret(ctx, 1);
}

KRAVEL_FUNC(alSynFreeVoice) {
    const std::uint32_t s = arg(ctx, 0);
    const std::uint32_t v = arg(ctx, 1);
    const std::uint32_t pv = mem_w(rdram, v + voice::pvoice);
    if (pv == 0) return;
    Frame frame(ctx, 0x20);
    // After a takeover the release is queued with the same delay as the voice's other updates, and
    // the record carries the physical voice because the client's link is cleared below. Without an
    // offset the voice is released at once. If no record is available, the client stays bound.
    if (mem_w(rdram, pv + pvoice::offset) != 0) {
        const std::uint32_t r = alloc_param(rdram, ctx);
        if (r == 0) return;
        mem_h(rdram, r + param::type) = std::uint16_t(update::free_voice);
        mem_w(rdram, r + param::delta) = mem_w(rdram, s + synth::param_samples) + mem_w(rdram, pv + pvoice::offset);
        mem_w(rdram, r + param::data) = pv;
        mem_w(rdram, r + param::next) = 0;
        hand_over(rdram, ctx, pv, r);
    } else {
        call(rdram, ctx, __freePVoice, s, pv);
    }
    mem_w(rdram, v + voice::pvoice) = 0;
}

KRAVEL_FUNC(alSynStartVoiceParams) {
    const std::uint32_t s = arg(ctx, 0);
    const std::uint32_t v = arg(ctx, 1);
    const std::uint32_t table = arg(ctx, 2);
    const std::uint32_t pitch = arg(ctx, 3);
    // The stack arguments must be read before the Frame is opened: it lowers sp, and these offsets
    // count from the caller's sp.
    const std::uint32_t volume = stack_arg(rdram, ctx, 0x10);
    const std::uint32_t pan = stack_arg(rdram, ctx, 0x14);
    const std::uint32_t fx_mix = stack_arg(rdram, ctx, 0x18);
    const std::uint32_t attack = stack_arg(rdram, ctx, 0x1C);
    Frame frame(ctx, 0x28);
    const std::uint32_t r = new_update(rdram, ctx, s, v, update::start);
    if (r == 0) return;
    mem_h(rdram, r + param::unity) = mem_h(rdram, v + voice::unity);
    mem_w(rdram, r + param::data) = pitch;
    mem_h(rdram, r + param::volume) = std::uint16_t(volume);
    mem_b(rdram, r + param::pan) = std::uint8_t(pan);
    mem_b(rdram, r + param::fx_mix) = std::uint8_t(fx_mix);
    // This call overwrites a0 to a3, which is why the arguments were copied to locals at the
    // start. The attack time is stored in samples, not microseconds.
    mem_w(rdram, r + param::samples) = time_to_samples(rdram, ctx, s, attack);
    mem_w(rdram, r + param::table) = table;
    hand_over(rdram, ctx, mem_w(rdram, v + voice::pvoice), r);
}

KRAVEL_FUNC(alSynStartVoice) {
    const std::uint32_t s = arg(ctx, 0);
    const std::uint32_t v = arg(ctx, 1);
    const std::uint32_t table = arg(ctx, 2);
    Frame frame(ctx, 0x20);
    const std::uint32_t r = new_update(rdram, ctx, s, v, update::start_table);
    if (r == 0) return;
    // This update type carries the wave table in data, whereas alSynStartVoiceParams uses data for
    // the pitch and has a separate table field.
    mem_w(rdram, r + param::data) = table;
    mem_h(rdram, r + param::unity) = mem_h(rdram, v + voice::unity);
    hand_over(rdram, ctx, mem_w(rdram, v + voice::pvoice), r);
}

KRAVEL_FUNC(alSynSetVol) {
    const std::uint32_t s = arg(ctx, 0);
    const std::uint32_t v = arg(ctx, 1);
    const std::int16_t volume = std::int16_t(arg(ctx, 2));
    const std::uint32_t usec = arg(ctx, 3);
    Frame frame(ctx, 0x28);
    const std::uint32_t r = new_update(rdram, ctx, s, v, update::volume);
    if (r == 0) return;
    // The 16-bit volume is sign-extended to fill the word; moredata takes the ramp length in
    // samples, as it does in the takeover's fade.
    mem_w(rdram, r + param::data) = std::uint32_t(std::int32_t(volume));
    mem_w(rdram, r + param::moredata) = time_to_samples(rdram, ctx, s, usec);
    hand_over(rdram, ctx, mem_w(rdram, v + voice::pvoice), r);
}

KRAVEL_FUNC(alSynSetPitch) {
    const std::uint32_t s = arg(ctx, 0);
    const std::uint32_t v = arg(ctx, 1);
    const std::uint32_t pitch = arg(ctx, 2);
    Frame frame(ctx, 0x28);
    const std::uint32_t r = new_update(rdram, ctx, s, v, update::pitch);
    if (r == 0) return;
    // The pitch is passed on as a raw 32-bit pattern, with no numeric conversion.
    mem_w(rdram, r + param::data) = pitch;
    hand_over(rdram, ctx, mem_w(rdram, v + voice::pvoice), r);
}

KRAVEL_FUNC(alSynSetFXMix) {
    const std::uint32_t s = arg(ctx, 0);
    const std::uint32_t v = arg(ctx, 1);
    const std::uint32_t mix = arg(ctx, 2) & 0xFF;
    Frame frame(ctx, 0x28);
    const std::uint32_t r = new_update(rdram, ctx, s, v, update::fx_mix);
    if (r == 0) return;
    mem_w(rdram, r + param::data) = mix;
    hand_over(rdram, ctx, mem_w(rdram, v + voice::pvoice), r);
}

// Time and type are all this update needs. The client keeps its physical voice, which only
// alSynFreeVoice or a takeover by another client detaches.
KRAVEL_FUNC(alSynStopVoice) {
    const std::uint32_t s = arg(ctx, 0);
    const std::uint32_t v = arg(ctx, 1);
    Frame frame(ctx, 0x28);
    const std::uint32_t r = new_update(rdram, ctx, s, v, update::stop);
    if (r == 0) return;
    hand_over(rdram, ctx, mem_w(rdram, v + voice::pvoice), r);
}
