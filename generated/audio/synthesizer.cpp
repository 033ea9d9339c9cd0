// The synthesizer: its creation (the filter tree of physical voices, buses and save filter, the
// pools of voices and updates) and the audio frame, which runs the clients due within the frame
// and then has the filter tree write the frame's command list, 160 samples a chunk.
#include <cstdio>

#include "audio/records.h"
#include "osemu/error_handling.h"

using namespace kravel;
using namespace kravel::audio;

namespace {

constexpr std::uint32_t segment_command = 0x07000000;
constexpr std::uint32_t ai_length_register = 0xA4500004;

// An allocation of the synthesizer; a heap too small for it ends the program with a message
// instead of writing the synthesizer's records through address 0.
std::uint32_t synth_alloc(std::uint8_t* rdram, kravel_context* ctx, const Frame& frame, std::uint32_t heap,
                          std::uint32_t count, std::uint32_t size, const char* what) {
    const std::uint32_t block = heap_alloc(rdram, ctx, frame, heap, count, size);
    if (block == 0) {
        char text[256];
        // The space left is the heap's base plus its length minus its current position: base
        // 0x80200000, length 0x1000 and position 0x80200F00 leave 256 bytes.
        std::snprintf(text, sizeof text,
                      "The audio heap at 0x%08X is too small for the synthesizer: %u x %u bytes for %s do not fit "
                      "(%u of its %u bytes are left).",
                      heap, count, size, what, mem_w(rdram, heap) + mem_w(rdram, heap + 8) - mem_w(rdram, heap + 4),
                      mem_w(rdram, heap + 8));
        osemu::report_error(text);
        osemu::fatal_exit("generated/audio", __LINE__, "alSynNew", 1);
    }
    return block;
}

// Appends without testing the capacity, so the source array must have room. alSynNew gives both
// buses one slot per voice, which the auxiliary bus fills exactly.
void add_input(std::uint8_t* rdram, std::uint32_t bus_record, std::uint32_t input) {
    const std::uint32_t count = mem_w(rdram, bus_record + bus::count);
    mem_w(rdram, mem_w(rdram, bus_record + bus::sources) + 4 * count) = input;
    mem_w(rdram, bus_record + bus::count) = count + 1;
}

// The client due first (the smallest time to its due sample; the one nearer the head on a tie).
std::uint32_t next_client(std::uint8_t* rdram, std::uint32_t drvr) {
    const std::uint32_t now = mem_w(rdram, drvr + synth::cur_samples);
    std::uint32_t chosen = mem_w(rdram, drvr + synth::head);
    std::int32_t best = 0x7FFFFFFF;
    for (std::uint32_t c = chosen; c != 0; c = mem_w(rdram, c + player::next)) {
        // The signed difference stays right when the sample counter wraps: now 0xFFFFFFF0 and due
        // 0x10 give 32. Comparing the two counts directly would put that client far in the past.
        const std::int32_t due = std::int32_t(mem_w(rdram, c + player::samples_left) - now);
        // The strict comparison keeps the earlier client on a tie. An empty list gives 0, so
        // alAudioFrame tests the head first.
        if (due < best) {
            best = due;
            chosen = c;
        }
    }
    return chosen;
}

} // namespace

KRAVEL_FUNC(alInit) {
    const std::uint32_t globals = arg(ctx, 0);
    const std::uint32_t config = arg(ctx, 1);
    // A nonzero pointer means that the synthesizer exists, and a second call changes nothing. The
    // globals record is itself the synthesizer record handed to alSynNew.
    if (mem_w(rdram, data::globals) != 0) return;
    Frame frame(ctx, 0x20);
    mem_w(rdram, data::globals) = globals;
    call(rdram, ctx, alSynNew, globals, config);
}

// Builds the tree from the output inwards: the save filter draws on the main bus, that on the
// auxiliary bus (directly or through an effect), and that on one envelope mixer per voice, each
// fed by a resampler and a loader. Everything comes from the configured heap.
KRAVEL_FUNC(alSynNew) {
    const std::uint32_t drvr = arg(ctx, 0);
    const std::uint32_t c = arg(ctx, 1);
    Frame frame(ctx, 0x30);
    const std::uint32_t voices = mem_w(rdram, c + config::voices);
    const std::uint32_t heap = mem_w(rdram, c + config::heap);
    mem_w(rdram, drvr + synth::head) = 0;
    mem_w(rdram, drvr + synth::cur_samples) = 0;
    mem_w(rdram, drvr + synth::param_samples) = 0;
    mem_w(rdram, drvr + synth::voice_count) = voices;
    // The largest chunk, in samples, that alAudioFrame asks of the tree in one pull.
    mem_w(rdram, drvr + synth::max_out) = 160;
    mem_w(rdram, drvr + synth::rate) = mem_w(rdram, c + config::rate);
    mem_w(rdram, drvr + synth::dma_setup) = mem_w(rdram, c + config::dma_setup);

    const std::uint32_t out = synth_alloc(rdram, ctx, frame, heap, 1, 28, "the save filter");
    mem_w(rdram, out + filter::source) = 0;
    mem_w(rdram, out + filter::handler) = fn::save_pull;
    mem_w(rdram, out + filter::set_param) = fn::save_param;
    mem_h(rdram, out + filter::inp) = 0;
    mem_h(rdram, out + filter::outp) = 0;
    mem_w(rdram, out + filter::type) = 3;
    mem_w(rdram, out + save::dramout) = 0;
    mem_w(rdram, out + save::first) = 1;
    mem_w(rdram, drvr + synth::output) = out;

    const std::uint32_t aux = synth_alloc(rdram, ctx, frame, heap, 1, 76, "the auxiliary bus");
    mem_w(rdram, drvr + synth::aux_bus) = aux;
    mem_w(rdram, drvr + synth::aux_count) = 1;
    const std::uint32_t aux_inputs = synth_alloc(rdram, ctx, frame, heap, voices, 4, "the auxiliary bus inputs");
    call(rdram, ctx, alAuxBusNew, aux, aux_inputs, voices);

    const std::uint32_t main = synth_alloc(rdram, ctx, frame, heap, 1, 32, "the main bus");
    mem_w(rdram, drvr + synth::main_bus) = main;
    const std::uint32_t main_inputs = synth_alloc(rdram, ctx, frame, heap, voices, 4, "the main bus inputs");
    call(rdram, ctx, alMainBusNew, main, main_inputs, voices);

    // With an effect type set, connecting the auxiliary bus is left to the effect's allocation.
    // Otherwise the bus becomes a direct input of the main bus.
    if (mem_b(rdram, c + config::fx_type) != 0) {
        call_at(rdram, ctx, fn::syn_alloc_fx, drvr, 0, c, heap);
    } else {
        add_input(rdram, main, aux);
    }

    // Each list head is a pair of links. They have to be cleared before the loop below links the
    // voices into the free list.
    for (std::uint32_t list : {synth::free_list, synth::alloc_list, synth::lame_list}) {
        mem_w(rdram, drvr + list) = 0;
        mem_w(rdram, drvr + list + 4) = 0;
    }

    const std::uint32_t pvoices = synth_alloc(rdram, ctx, frame, heap, voices, pvoice::size, "the physical voices");
    const std::uint32_t dma_setup = mem_w(rdram, drvr + synth::dma_setup);
    for (std::uint32_t i = 0; i < voices; i++) {
        const std::uint32_t pv = pvoices + pvoice::size * i;
        // The links lie at the very start of the voice record, so the record's address serves as
        // its list node, here and in __collectLameVoices.
        list_link(rdram, pv, drvr + synth::free_list);
        mem_w(rdram, pv + pvoice::vvoice) = 0;
        const std::uint32_t loader = pv + pvoice::loader;
        const std::uint32_t res = pv + pvoice::resampler;
        const std::uint32_t env = pv + pvoice::envmixer;
        call(rdram, ctx, alLoadNew, loader, dma_setup, heap);
        call(rdram, ctx, alLoadParam, loader, code::set_source, 0);
        call(rdram, ctx, alResampleNew, res, heap);
        // Each filter is given the one before it as its source, so a pull on the envelope mixer
        // reaches the loader by way of the resampler.
        call(rdram, ctx, alResampleParam, res, code::set_source, loader);
        call(rdram, ctx, alEnvmixerNew, env, heap);
        call(rdram, ctx, alEnvmixerParam, env, code::set_source, res);
        add_input(rdram, aux, env);
        mem_w(rdram, pv + pvoice::knob) = env;
    }
    mem_w(rdram, out + filter::source) = main;

    const std::uint32_t updates = mem_w(rdram, c + config::updates);
    const std::uint32_t params = synth_alloc(rdram, ctx, frame, heap, updates, param::size, "the parameter updates");
    mem_w(rdram, drvr + synth::param_list) = 0;
    for (std::uint32_t i = 0; i < updates; i++) {
        const std::uint32_t r = params + param::size * i;
        // Each record is pushed on the front, so the list runs from the last record to the first:
        // three updates are linked as 2, 1, 0.
        mem_w(rdram, r + param::next) = mem_w(rdram, drvr + synth::param_list);
        mem_w(rdram, drvr + synth::param_list) = r;
    }
    mem_w(rdram, drvr + synth::heap) = heap;
}

KRAVEL_FUNC(alSynAddPlayer) {
    const std::uint32_t drvr = arg(ctx, 0);
    const std::uint32_t client = arg(ctx, 1);
    Frame frame(ctx, 0x20);
    const std::uint32_t mask = mask_interrupts(rdram, ctx);
    // The new client is due at the current sample, so its handler runs in the next audio frame
    // whatever its first delay would be.
    mem_w(rdram, client + player::samples_left) = mem_w(rdram, drvr + synth::cur_samples);
    // The link to the old head is set before the head changes, with interrupts masked, so that the
    // list is complete whenever other code sees it.
    mem_w(rdram, client + player::next) = mem_w(rdram, drvr + synth::head);
    mem_w(rdram, drvr + synth::head) = client;
    restore_interrupts(rdram, ctx, mask);
}

KRAVEL_FUNC(alSynRemovePlayer) {
    const std::uint32_t drvr = arg(ctx, 0);
    const std::uint32_t client = arg(ctx, 1);
    if (mem_w(rdram, drvr + synth::head) == 0) return;
    Frame frame(ctx, 0x20);
    const std::uint32_t mask = mask_interrupts(rdram, ctx);
    for (std::uint32_t prev = 0, c = mem_w(rdram, drvr + synth::head); c != 0; prev = c, c = mem_w(rdram, c + player::next)) {
        if (c == client) {
            // The first client has no predecessor, so the head itself is changed for it. A client
            // that is not in the list leaves the list as it was.
            mem_w(rdram, (prev != 0 ? prev + player::next : drvr + synth::head)) = mem_w(rdram, c + player::next);
            mem_w(rdram, c + player::next) = 0;
            break;
        }
        loop_poll(rdram, ctx);
    }
    restore_interrupts(rdram, ctx, mask);
}

// Only empties the client list; no memory is given back. alAudioFrame then returns an empty
// command list.
KRAVEL_FUNC(alSynDelete) { mem_w(rdram, arg(ctx, 0) + synth::head) = 0; }

KRAVEL_FUNC(alAudioFrame) {
    std::uint32_t cmd = arg(ctx, 0);
    const std::uint32_t cmd_len = arg(ctx, 1);
    std::uint32_t out_buf = arg(ctx, 2);
    std::int32_t out_len = arg_s(ctx, 3);
    Frame frame(ctx, 0x38);
    const std::uint32_t drvr = synthesizer(rdram);
    // Without clients the frame is empty: the length is 0, the command pointer comes back
    // unchanged, and neither the output buffer nor the sample counter is touched.
    if (mem_w(rdram, drvr + synth::head) == 0) {
        mem_w(rdram, cmd_len) = 0;
        ret_u(ctx, cmd);
        return;
    }
    const std::uint32_t start = cmd;
    std::uint32_t client = next_client(rdram, drvr);
    // All clients due within the frame run before any audio is produced, in order of their due
    // samples. One client may run several times, as its next due sample can still lie inside the
    // frame.
    while (std::int32_t(mem_w(rdram, client + player::samples_left) - mem_w(rdram, drvr + synth::cur_samples)) <
           out_len) {
        // The time given to the handler's changes is rounded down to a multiple of 16 samples:
        // 1000 becomes 992.
        mem_w(rdram, drvr + synth::param_samples) = mem_w(rdram, client + player::samples_left) & ~15u;
        const std::int32_t delta = call_at(rdram, ctx, mem_w(rdram, client + player::handler), client);
        const float p = float(delta) * float(std::int32_t(mem_w(rdram, drvr + synth::rate)));
        // Converts the handler's delay from microseconds to samples, rounded to the nearest: 16000
        // at a rate of 22050 is 352.8, and adding 0.5 before the truncation gives 353.
        const double q = double(p) / load_double(rdram, data::usec_per_second_f) + 0.5;
        const std::int32_t samples = trunc_w(float(q));
        // The delay is added to the sample the client was due at, not to the current one, so a
        // call made early in the frame does not shift its later ones.
        mem_w(rdram, client + player::samples_left) += std::uint32_t(samples);
        client = next_client(rdram, drvr);
        mem_w(rdram, drvr + synth::param_samples) = mem_w(rdram, client + player::samples_left);
        loop_poll(rdram, ctx);
    }
    mem_w(rdram, drvr + synth::param_samples) &= ~15u;

    const std::uint32_t slot = frame.local(0);
    while (out_len > 0) {
        const std::int32_t max_out = std::int32_t(mem_w(rdram, drvr + synth::max_out));
        // The last chunk takes what is left: 400 samples are written as 160, 160 and 80.
        const std::int32_t n = out_len < max_out ? out_len : max_out;
        cmd = emit(rdram, cmd, segment_command, 0);
        const std::uint32_t output = mem_w(rdram, drvr + synth::output);
        // The save filter needs the address of each chunk before the pull, because out_buf moves
        // on with every pass.
        set_param(rdram, ctx, output, code::set_output, out_buf);
        mem_h(rdram, slot) = 0;
        cmd = pull(rdram, ctx, frame, output, slot, n, std::int32_t(mem_w(rdram, drvr + synth::cur_samples)), cmd);
        out_len -= n;
        // A sample takes four bytes in the output, so a full chunk of 160 moves the address by
        // 640.
        out_buf += 4 * std::uint32_t(n);
        // Advanced only after the pull, which is given the sample at which its chunk starts.
        mem_w(rdram, drvr + synth::cur_samples) += std::uint32_t(n);
        loop_poll(rdram, ctx);
    }
    // A command is eight bytes long, so the byte distance shifted by 3 is the number of commands.
    mem_w(rdram, cmd_len) = (cmd - start) >> 3;
    // Voices on the lame list become free only now, when the commands of the whole frame are
    // written.
    call(rdram, ctx, __collectLameVoices, drvr);
    ret_u(ctx, cmd);
}

KRAVEL_FUNC(__collectLameVoices) {
    const std::uint32_t drvr = arg(ctx, 0);
    // The head is read again on every pass, because unlinking a voice changes it and linking it
    // elsewhere overwrites its links.
    for (std::uint32_t pv = mem_w(rdram, drvr + synth::lame_list); pv != 0; pv = mem_w(rdram, drvr + synth::lame_list)) {
        list_unlink(rdram, pv);
        list_link(rdram, pv, drvr + synth::free_list);
    }
}

KRAVEL_FUNC(alSeqpDelete) {
    const std::uint32_t seqp = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    // The sequence player keeps its synthesizer at 0x14. Removal only ends the calls to its
    // handler; its memory stays allocated.
    call_at(rdram, ctx, fn::syn_remove_player, mem_w(rdram, seqp + 0x14), seqp);
}

KRAVEL_FUNC(alSndpDelete) {
    const std::uint32_t sndp = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    // The sound player has its event queue at 0x14, so the synthesizer is taken from the global
    // pointer instead.
    call_at(rdram, ctx, fn::syn_remove_player, synthesizer(rdram), sndp);
}

KRAVEL_FUNC(osAiGetLengthReg) {
    ret_u(ctx, mem_w(rdram, ai_length_register));
}
