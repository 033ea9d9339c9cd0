// The music channel and the seven sound-effect channels: their set-up, the per-frame services
// that turn each channel record into events for the sequence player and the sound player, the
// sequence data loader and the small start and stop requests.
//
// Guards the original lacks: a sequence copy never writes past the 20000-byte data buffer (a
// longer sequence is cut to it), and a channel whose sound id is outside the player's seven
// sound states posts no sound-state events (-1 named the record before the state array).
#include "system/sound.h"
#include "system/system.h"

#include "common/os_routines.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
namespace os = kravel::os_routine;
namespace a = kravel::system::sound::addr;
namespace rom = kravel::system::sound::rom;
namespace fn = kravel::system::sound::fn;
namespace music = kravel::system::sound::music;
namespace sfx = kravel::system::sound::sfx;

namespace {

constexpr std::uint32_t osc_start = 0x80000B4C, osc_update = 0x80000E24, osc_stop = 0x800013A0;
constexpr std::int16_t cue_level = 28180;
// Serves as the state count given to the sound player and as the limit for valid ids in
// func_800015C4; the two uses must agree or an id could address memory past the states.
constexpr std::uint32_t sound_states = 7;

// Sequence-player and sound-player events.
enum : std::int16_t {
    ev_stop_sound = 1, ev_pitch = 4, ev_volume = 10, ev_sequence = 13, ev_bank = 14, ev_play = 15, ev_stopping = 17
};

std::uint32_t heap_alloc(std::uint8_t* rdram, kravel_context* ctx, const Frame& frame, std::uint32_t size) {
    frame.set_stack_arg(rdram, 0x10, size);
    return std::uint32_t(call_at(rdram, ctx, fn::alHeapDBAlloc, 0, 0, a::audio_heap, 1));
}

std::int16_t s16(std::uint8_t* rdram, std::uint32_t address) { return std::int16_t(mem_h(rdram, address)); }
std::int32_t s32(std::uint8_t* rdram, std::uint32_t address) { return std::int32_t(mem_w(rdram, address)); }

void post(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t queue, std::uint32_t event) {
    call_at(rdram, ctx, fn::alEvtqPostEvent, queue, event, 0);
}

// The sequence player's event queue.
std::uint32_t player_queue(std::uint8_t* rdram) { return mem_w(rdram, a::music_channel + music::player) + 0x48; }

// Fills in the type alone. A payload such as a level, bank or reader must already stand at event +
// 4 when this is called.
void post_music(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t event, std::int16_t type) {
    mem_h(rdram, event) = std::uint16_t(type);
    post(rdram, ctx, player_queue(rdram), event);
}

} // namespace

KRAVEL_FUNC(func_80000638) {
    Frame frame(ctx, 0x38);
    const std::uint32_t event = frame.local(0x00);
    const std::uint32_t r = a::music_channel;
    const std::uint32_t config = heap_alloc(rdram, ctx, frame, 28);
    mem_w(rdram, config + 0x00) = 30;
    mem_w(rdram, config + 0x04) = 256;
    mem_b(rdram, config + 0x08) = 17;
    mem_b(rdram, config + 0x09) = 7;
    mem_w(rdram, config + 0x0C) = a::audio_heap;
    mem_w(rdram, config + 0x10) = osc_start;
    mem_w(rdram, config + 0x14) = osc_update;
    mem_w(rdram, config + 0x18) = osc_stop;
    const std::uint32_t player = heap_alloc(rdram, ctx, frame, 124);
    const std::uint32_t reader = heap_alloc(rdram, ctx, frame, 248);
    const std::uint32_t data = heap_alloc(rdram, ctx, frame, music::data_size);
    const std::uint32_t iomsg = heap_alloc(rdram, ctx, frame, 24);
    mem_h(rdram, r + music::level) = std::uint16_t(cue_level);
    mem_h(rdram, a::music_volume) = std::uint16_t(cue_level);
    mem_b(rdram, r + music::sequence) = 0;
    mem_w(rdram, r + music::command) = 0;
    mem_w(rdram, r + music::player) = player;
    mem_w(rdram, r + music::reader) = reader;
    mem_w(rdram, r + music::data) = data;
    mem_b(rdram, r + 0x16) = 64;
    mem_b(rdram, r + 0x17) = 0;
    mem_b(rdram, r + 0x18) = 5;
    mem_w(rdram, r + music::iomsg) = iomsg;
    mem_h(rdram, a::music_volume) = mem_h(rdram, r + music::level);
    // This call creates the event queue at player + 0x48, so the bank event below can be posted
    // only after it, and only once the player's address is in the channel record.
    call(rdram, ctx, func_80004C50, player, config);
    mem_w(rdram, event + 4) = mem_w(rdram, mem_w(rdram, a::bank_file_1) + 4);
    post_music(rdram, ctx, event, ev_bank);

    // The table is read in two passes: the first 4 bytes give the number of entries, then the
    // header and its 8-byte entries are read into a block of the right size. With 10 entries that
    // is 10 * 8 + 4 = 84 bytes.
    mem_w(rdram, a::seq_bank) = heap_alloc(rdram, ctx, frame, 4);
    call(rdram, ctx, dma_read_rom, rom::seq_bank, mem_w(rdram, a::seq_bank), 4);
    const std::int32_t n = s16(rdram, mem_w(rdram, a::seq_bank) + 2);
    const std::uint32_t bytes = std::uint32_t(n) * 8 + 4;
    mem_w(rdram, a::seq_bank) = heap_alloc(rdram, ctx, frame, bytes);
    call(rdram, ctx, dma_read_rom, rom::seq_bank, mem_w(rdram, a::seq_bank), bytes);
    const std::uint32_t bank = mem_w(rdram, a::seq_bank);
    // Entries hold offsets from the start of the table in ROM. Adding the ROM base turns them into
    // device addresses for the DMA in func_800008D0; it must happen once for each load of the
    // table.
    for (std::int32_t i = 0; i < s16(rdram, bank + 2); i++) mem_w(rdram, bank + 4 + 8 * std::uint32_t(i)) += rom::seq_bank;
    call_at(rdram, ctx, os::osCreateMesgQueue, a::music_dma_queue, heap_alloc(rdram, ctx, frame, 4), 1);
}

// Starts copying the chosen sequence from ROM and returns before the data has arrived;
// func_80000978 waits for the completion message. Entry s has its address at 4 + 8 * s and its
// length at 8 + 8 * s, so sequence 3 uses offsets 28 and 32.
KRAVEL_FUNC(func_800008D0) {
    const std::uint32_t channel = arg(ctx, 0) & 0xFF;
    Frame frame(ctx, 0x28);
    const std::uint32_t r = a::music_channel + 32 * channel;
    const std::uint32_t s = mem_b(rdram, r + music::sequence);
    const std::uint32_t offset = mem_w(rdram, mem_w(rdram, a::seq_bank) + 4 + 8 * s);
    std::uint32_t length = mem_w(rdram, mem_w(rdram, a::seq_bank) + 8 + 8 * s);
    if (length & 1) length += 1;
    if (length > music::data_size) length = music::data_size;
    // The DMA writes memory behind the processor's cache, so cached lines of the buffer are
    // dropped first; otherwise the sequence reader could see the previous sequence's bytes.
    call_at(rdram, ctx, os::osInvalDCache, mem_w(rdram, r + music::data), length);
    frame.set_stack_arg(rdram, 0x10, mem_w(rdram, r + music::data));
    frame.set_stack_arg(rdram, 0x14, length);
    frame.set_stack_arg(rdram, 0x18, a::music_dma_queue);
    call_at(rdram, ctx, os::osPiStartDma, mem_w(rdram, r + music::iomsg), 0, 0, offset);
}

// Runs the music command as a state machine, one step a call: 0 idle, 1 stop, 2 new sequence
// wanted, 3 waiting for the player to stop, 4 waiting for the ROM copy. A request during playback
// goes 2, 3, 4, 0; with the player already stopped it skips 3. The level is posted on each call,
// whatever the command.
KRAVEL_FUNC(func_80000978) {
    Frame frame(ctx, 0x30);
    const std::uint32_t event = frame.local(0x00);
    const std::uint32_t received = frame.local(0x10);
    const std::uint32_t r = a::music_channel;
    const std::uint32_t player = mem_w(rdram, r + music::player);
    mem_h(rdram, event + 4) = mem_h(rdram, r + music::level);
    post_music(rdram, ctx, event, ev_volume);
    const std::uint32_t command = mem_w(rdram, r + music::command);
    if (command > 4) return;
    switch (command) {
    case 1:
        post_music(rdram, ctx, event, ev_stopping);
        mem_w(rdram, r + music::command) = 0;
        break;
    case 2:
        // player + 0x2C is the player's state, 0 when stopped. While it is anything else the
        // player may still read the data buffer, so the copy waits until the state is 0.
        if (s32(rdram, player + 0x2C) != 0) {
            post_music(rdram, ctx, event, ev_stopping);
            mem_w(rdram, r + music::command) = 3;
        } else {
            call(rdram, ctx, func_800008D0, 0);
            mem_w(rdram, r + music::command) = 4;
        }
        break;
    case 3:
        if (s32(rdram, player + 0x2C) == 0) {
            call(rdram, ctx, func_800008D0, 0);
            mem_w(rdram, r + music::command) = 4;
        }
        break;
    case 4:
        // The receive does not block: with no message yet the command stays 4 and the next call
        // tries again. The comparison with the channel's own I/O message block ties the message to
        // this copy.
        if (call_at(rdram, ctx, os::osRecvMesg, a::music_dma_queue, received, os::no_block) == 0 &&
            mem_w(rdram, received) == mem_w(rdram, r + music::iomsg)) {
            call_at(rdram, ctx, fn::alCSeqNew, mem_w(rdram, r + music::reader), mem_w(rdram, r + music::data));
            mem_w(rdram, event + 4) = mem_w(rdram, r + music::reader);
            // The reader has to reach the player before the play event, because the play handler
            // schedules the first tick from the reader and schedules none without one.
            post_music(rdram, ctx, event, ev_sequence);
            post_music(rdram, ctx, event, ev_play);
            mem_w(rdram, r + music::command) = 0;
        }
        break;
    default: break;
    }
}

KRAVEL_FUNC(func_8000144C) {
    Frame frame(ctx, 0x30);
    const std::uint32_t config = frame.local(0x00);
    mem_w(rdram, a::sfx_bank) = mem_w(rdram, mem_w(rdram, a::bank_file_2) + 4);
    mem_w(rdram, a::sfx_instrument) = mem_w(rdram, mem_w(rdram, a::sfx_bank) + 0x0C);
    mem_w(rdram, a::sfx_sound) = mem_w(rdram, mem_w(rdram, a::sfx_instrument) + 0x10);
    const std::uint32_t player = heap_alloc(rdram, ctx, frame, 84);
    mem_w(rdram, config + 0) = sound_states;
    mem_w(rdram, config + 4) = 256;
    mem_w(rdram, config + 8) = a::audio_heap;
    call_at(rdram, ctx, fn::alSndpNew, player, config);
    for (std::uint32_t c = 0; c < 7; c++) {
        const std::uint32_t r = sfx::channel(c);
        mem_w(rdram, r + sfx::sndp) = player;
        mem_b(rdram, r + sfx::sound) = 0;
        mem_h(rdram, r + sfx::sound_id) =
            std::uint16_t(call_at(rdram, ctx, fn::alSndpAllocate, player, mem_w(rdram, a::sfx_sound)));
        mem_w(rdram, r + sfx::command) = 0;
        // Channels 0 and 1 start at nine tenths of the level of the rest: 28180 * 0.9 = 25362.
        const std::uint16_t volume = c < 2 ? 25362 : 28180;
        mem_h(rdram, a::sfx_volumes + 2 * c) = volume;
        store_float(rdram, r + sfx::pitch, 1.0f);
        mem_h(rdram, r + sfx::volume) = volume;
        mem_b(rdram, r + sfx::pan) = 64;
        mem_b(rdram, r + sfx::fx_mix) = 0;
        mem_b(rdram, r + 0x10) = 5;
        loop_poll(rdram, ctx);
    }
}

// Sends each channel's volume, pan, effect mix and pitch to its sound on every call, then advances
// its command: 1 stops, 2 stops what is playing and moves to 3, and 3 waits for silence, then
// allocates and starts the new sound.
KRAVEL_FUNC(func_800015C4) {
    Frame frame(ctx, 0x30);
    const std::uint32_t event = frame.local(0x00);
    for (std::uint32_t c = 0; c < 7; c++) {
        const std::uint32_t r = sfx::channel(c);
        const std::uint32_t player = mem_w(rdram, r + sfx::sndp);
        const std::int16_t id = s16(rdram, r + sfx::sound_id);
        const bool valid = id >= 0 && std::uint32_t(id) < sound_states;
        const std::uint32_t state = mem_w(rdram, player + 0x40) + 48 * std::uint32_t(std::int32_t(id));
        // player + 0x3C selects the sound that the alSndpSet calls and alSndpPlay act on, so it is
        // written before them for each channel.
        mem_w(rdram, player + 0x3C) = std::uint32_t(std::int32_t(id));
        call_at(rdram, ctx, fn::alSndpSetVol, player, std::uint32_t(std::int32_t(s16(rdram, r + sfx::volume))));
        call_at(rdram, ctx, fn::alSndpSetPan, player, mem_b(rdram, r + sfx::pan));
        call_at(rdram, ctx, fn::alSndpSetFXMix, player, mem_b(rdram, r + sfx::fx_mix));
        const auto post_state = [&](std::int16_t type) {
            if (!valid) return;
            mem_h(rdram, event) = std::uint16_t(type);
            mem_w(rdram, event + 4) = state;
            post(rdram, ctx, player + 0x14, event);
        };
        mem_w(rdram, event + 8) = mem_w(rdram, r + sfx::pitch);
        post_state(ev_pitch);
        switch (mem_w(rdram, r + sfx::command)) {
        case 1:
            post_state(ev_stop_sound);
            mem_w(rdram, r + sfx::command) = 0;
            break;
        case 2:
            if (valid && s32(rdram, state + 0x28) == 1) post_state(ev_stop_sound);
            mem_w(rdram, r + sfx::command) = 3;
            break;
        case 3:
            // A channel without a valid id has no state to wait for and goes straight to a new
            // allocation. state + 0x28 is the sound's play state, 0 when it has stopped.
            if (!valid || s32(rdram, state + 0x28) == 0) {
                if (valid) {
                    // Clearing this word gives the stopped sound's state back to the player for
                    // the allocation below; without it, repeated starts would use up the seven
                    // states.
                    mem_w(rdram, state + 0x1C) = 0;
                    if (s32(rdram, player + 0x3C) == id) mem_w(rdram, player + 0x3C) = 0xFFFFFFFFu;
                }
                const std::uint32_t sound = mem_b(rdram, r + sfx::sound);
                mem_w(rdram, a::sfx_sound) = mem_w(rdram, mem_w(rdram, a::sfx_instrument) + 0x10 + 4 * sound);
                const std::int32_t fresh = call_at(rdram, ctx, fn::alSndpAllocate, player, mem_w(rdram, a::sfx_sound));
                // The id is kept in 16 bits and read back signed, so a failed allocation's -1
                // stays -1 and counts as invalid on the next call. The command is cleared in that
                // case too, which drops the request.
                mem_h(rdram, r + sfx::sound_id) = std::uint16_t(fresh);
                mem_w(rdram, player + 0x3C) = std::uint32_t(std::int32_t(std::int16_t(fresh)));
                call_at(rdram, ctx, fn::alSndpPlay, player);
                mem_w(rdram, r + sfx::command) = 0;
            }
            break;
        default: break;
        }
        loop_poll(rdram, ctx);
    }
}

// Stores the number and command 2; func_80000978 does the work on its next call. Arguments are cut
// to 8 bits, and a number at or above the table's count, or a channel other than 0, changes
// nothing.
KRAVEL_FUNC(func_800005C0) {
    (void)ctx;
    const std::uint8_t sequence = std::uint8_t(arg(ctx, 0)), channel = std::uint8_t(arg(ctx, 1));
    if (std::int32_t(sequence) < s16(rdram, mem_w(rdram, a::seq_bank) + 2) && channel == 0) {
        mem_b(rdram, a::music_channel + music::sequence) = sequence;
        mem_w(rdram, a::music_channel + music::command) = 2;
    }
}

KRAVEL_FUNC(func_80000610) {
    (void)ctx;
    if ((arg(ctx, 0) & 0xFF) == 0) mem_w(rdram, a::music_channel + music::command) = 1;
}

// The count at instrument + 0x0E limits the sound number. A valid request overwrites a command
// still pending on the channel, so of two requests between services the later one wins.
KRAVEL_FUNC(func_800013C0) {
    (void)ctx;
    const std::uint8_t sound = std::uint8_t(arg(ctx, 0)), channel = std::uint8_t(arg(ctx, 1));
    if (std::int32_t(sound) < s16(rdram, mem_w(rdram, a::sfx_instrument) + 0x0E) && channel <= 6) {
        mem_b(rdram, sfx::channel(channel) + sfx::sound) = sound;
        mem_w(rdram, sfx::channel(channel) + sfx::command) = 2;
    }
}

KRAVEL_FUNC(func_80001418) {
    (void)ctx;
    const std::uint8_t channel = std::uint8_t(arg(ctx, 0));
    if (channel <= 6) mem_w(rdram, sfx::channel(channel) + sfx::command) = 1;
}

KRAVEL_FUNC(func_80001444) {
    (void)rdram;
    (void)ctx;
}
