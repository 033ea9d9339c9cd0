/*
 * Builds N64 sound data and drives the game's translated synthesizer with it. BankFile and
 * compact_sequence turn descriptions into big-endian bytes, which game_sound::place writes into a
 * ROM image beside the constants from game_data. Host functions in a FunctionTable answer the
 * synthesizer's sample reads, through a small cache of DMA buffers or from a mirror in RDRAM.
 * Synth's constructor sets up the library; after that clients are added, frame builds a command
 * list, run_task executes it, and left and right read the output. Calls made inside a client
 * handler go through call_nested, which applies the MIPS argument rules.
 */
#include "kravel_test/audio.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "kravel/rsp.h"

namespace kravel_test::audio {

// Game data -----------------------------------------------------------------------------------

std::int16_t gain(int index) {
    // A quarter cosine over 0 to 127: index 0 gives 32767 and index 127 gives cos(pi/2), which
    // rounds to 0. Values in that range are never negative, so game_data can store them as
    // unsigned halfwords.
    return std::int16_t(std::lround(32767.0 * std::cos(double(index) * M_PI / 254.0)));
}

namespace {

// Appends the low `bytes` bytes of v, highest first, whatever the host's byte order: v = 0x1234
// with bytes = 2 appends 0x12, then 0x34.
void put_be(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; i--) out.push_back(std::uint8_t(v >> (8 * i)));
}
// The two overloads return the IEEE bit pattern, and the argument's type picks the width. A value
// stored in 4 bytes must therefore be passed as a float: the low 4 bytes of a double's pattern are
// not that number as a float.
std::uint64_t bits(double v) {
    std::uint64_t u;
    std::memcpy(&u, &v, 8);
    return u;
}
std::uint32_t bits(float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    return u;
}

// The game data as {N64 address, big-endian bytes}.
std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> game_data() {
    // Both place_game_data overloads read this one list, so RDRAM and the ROM image receive the
    // same constants.
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> out;
    const auto add = [&](std::uint32_t address, std::uint64_t v, int bytes) {
        std::vector<std::uint8_t> b;
        put_be(b, v, bytes);
        out.emplace_back(address, std::move(b));
    };
    for (int x = 0; x < 128; x++) add(0x80094A40 + 2 * std::uint32_t(x), std::uint16_t(gain(x)), 2);
    // Logarithms of the midpoints of eight equal steps over [0.5, 1): k = 0 gives log2(8.5/16),
    // about -0.91, and k = 7 gives log2(15.5/16), about -0.05.
    for (int k = 0; k < 8; k++) add(0x80094B40 + 8 * std::uint32_t(k), bits(std::log2((8 + k + 0.5) / 16.0)), 8);
    add(0x80098E00, bits(std::log(2.0)), 8);
    add(0x80098E08, bits(65536.0), 8);
    add(0x800989F0, bits(1000000.0), 8);
    add(0x800989F8, bits(1000000.0), 8);
    add(0x80098DE8, bits(max_ratio), 8);
    add(0x80098DF0, bits(float(max_ratio)), 4);
    // The frequency ratios of one cent up and one cent down, a cent being 1/1200 of an octave.
    add(0x80098950, bits(float(std::pow(2.0, 1.0 / 1200.0))), 4);
    add(0x80098954, bits(float(std::pow(2.0, -1.0 / 1200.0))), 4);
    add(0x80098940, bits(1000000.0), 8);   // the MIDI readers' microseconds a second
    add(0x80098948, bits(1000000.0), 8);
    add(0x80098E60, bits(1000000.0), 8);
    add(0x80098E68, bits(1000000.0), 8);
    add(0x800989B0, bits(2147483647.0), 8);   // the sound player's longest delay, smallest pitch
    add(0x800989E0, bits(0.0001), 8);
    // The same number as the entry above but in single precision, so it takes 4 bytes and the
    // float overload of bits.
    add(0x800989E8, bits(0.0001f), 4);
    add(0x80098DB8, bits(1000.0), 8);   // the effect unit's chorus depth scale
    add(0x80098FB0, bits(1000.0), 8);
    add(0x80098C38, bits(500000.0f), 4);   // the sequence player's tempo for a new sequence
    // The word that holds the synthesizer pointer: syn_set_pan_double reads it and the Synth
    // constructor clears it before init.
    add(0x80092E40, 0, 4);
    add(0x80094E00, bits(1.0), 8);   // the vehicle sounds' speed multiplier, divisor and pitch decay
    add(0x80094E08, bits(100.0), 8);
    add(0x80094E10, bits(0.01), 8);
    return out;
}

} // namespace

void place_game_data(const Rdram& rdram) {
    for (const auto& [address, bytes] : game_data()) rdram.put(address, bytes);
}

void place_game_data(std::vector<std::uint8_t>& rom) {
    for (const auto& [address, bytes] : game_data()) {
        // The data is loaded at 0x80000400 from ROM offset 0x1000, so 0x80094A40 lands at ROM
        // offset 0x95640. Addresses below 0x80000400 would wrap around in this unsigned
        // arithmetic.
        const std::size_t at = address - 0x80000400u + 0x1000u;
        // Growing only when needed keeps whatever the image already holds, and the gap up to the
        // new entry reads as zero.
        if (rom.size() < at + bytes.size()) rom.resize(at + bytes.size(), 0);
        std::copy(bytes.begin(), bytes.end(), rom.begin() + std::ptrdiff_t(at));
    }
}

// Bank files -----------------------------------------------------------------------------------

struct BankFile::Layout {
    std::uint32_t bank = 0;
    std::vector<std::uint32_t> instruments, sounds, envelopes, keymaps, waves, loops, books;
    std::uint32_t size = 0;
};

namespace {
// Rounds v up to a multiple of a, which must be a power of two for the mask to work: align(20, 8)
// is 24 and align(24, 8) stays 24.
std::uint32_t align(std::uint32_t v, std::uint32_t a) { return (v + a - 1) & ~(a - 1); }

// Big-endian stores at absolute offsets in a buffer it does not own, so the vector must outlive
// it. Wider stores are split down to u8, which keeps only the low byte and whose at() throws when
// a write falls outside the laid-out size.
struct Writer {
    std::vector<std::uint8_t>& out;
    void u8(std::uint32_t at, std::uint32_t v) { out.at(at) = std::uint8_t(v); }
    void u16(std::uint32_t at, std::uint32_t v) {
        u8(at, v >> 8);
        u8(at + 1, v);
    }
    void u32(std::uint32_t at, std::uint32_t v) {
        u16(at, v >> 16);
        u16(at + 2, v);
    }
};
} // namespace

// Walks the records in file order and assigns each an 8-byte aligned offset. One instrument with
// one sound on a looped wave of nonzero type gives bank 8, instrument 24, sound 48, envelope 64,
// keymap 80, wave 96, loop 120 and size 136. bytes() fills exactly these places, so a record's
// size here must change together with the fields written there.
BankFile::Layout BankFile::layout() const {
    Layout l;
    std::uint32_t at = align(4 + 4, 8);
    l.bank = at;
    at = align(at + 0xC + 4 * std::uint32_t(instruments.size()), 8);
    for (const Instrument& inst : instruments) {
        l.instruments.push_back(at);
        at = align(at + 0x10 + 4 * std::uint32_t(inst.sounds.size()), 8);
    }
    for (std::size_t i = 0; i < sounds.size(); i++) {
        // A sound, its envelope and its keymap take 16 bytes each. The 48-byte total is a multiple
        // of 8, so no further rounding is needed.
        l.sounds.push_back(at);
        l.envelopes.push_back(at + 16);
        l.keymaps.push_back(at + 32);
        at += 48;
    }
    for (const Wave& w : waves) {
        l.waves.push_back(at);
        at = align(at + 20, 8);
        l.loops.push_back(w.looped ? at : 0);
        // A loop holds start, end and count in 12 bytes. Waves of type 0 add 16 halfwords of
        // decoder state, 12 + 32 = 0x2C.
        if (w.looped) at = align(at + (w.type == 0 ? 0x2C : 0xC), 8);
        l.books.push_back(w.type == 0 ? at : 0);
        if (w.type == 0) at = align(at + 8 + 2 * std::uint32_t(w.book.size()), 8);
    }
    l.size = at;
    return l;
}

// The accessors recompute the layout on each call, so they follow any change made to the lists. An
// index outside the list makes at() throw, and a negative one becomes a huge size_t and throws
// too.
std::uint32_t BankFile::bank_offset() const { return layout().bank; }
std::uint32_t BankFile::instrument_offset(int i) const { return layout().instruments.at(std::size_t(i)); }
std::uint32_t BankFile::sound_offset(int i) const { return layout().sounds.at(std::size_t(i)); }
std::uint32_t BankFile::wave_offset(int i) const { return layout().waves.at(std::size_t(i)); }
std::uint32_t BankFile::loop_offset(int i) const { return layout().loops.at(std::size_t(i)); }
std::uint32_t BankFile::book_offset(int i) const { return layout().books.at(std::size_t(i)); }

std::vector<std::uint8_t> BankFile::bytes() const {
    const Layout l = layout();
    // Starts zeroed, so padding and the fields not written below read as 0.
    std::vector<std::uint8_t> out(l.size, 0);
    Writer w{out};
    w.u16(0, std::uint16_t(revision));
    w.u16(2, 1);
    w.u32(4, l.bank);
    w.u16(l.bank, std::uint32_t(instruments.size()));
    w.u32(l.bank + 4, 22050);
    // A negative percussion index means no percussion instrument and is stored as a null offset.
    w.u32(l.bank + 8, percussion >= 0 ? l.instruments.at(std::size_t(percussion)) : 0);
    for (std::size_t i = 0; i < instruments.size(); i++) {
        w.u32(l.bank + 0xC + 4 * std::uint32_t(i), l.instruments[i]);
        const Instrument& inst = instruments[i];
        const std::uint32_t at = l.instruments[i];
        w.u8(at, inst.volume);
        w.u8(at + 1, inst.pan);
        w.u8(at + 2, inst.priority);
        w.u16(at + 0xC, 200);
        w.u16(at + 0xE, std::uint32_t(inst.sounds.size()));
        for (std::size_t k = 0; k < inst.sounds.size(); k++) {
            // References between records are indices in the BankFile and become file offsets here.
            // A sound index with no matching sound throws instead of writing a stray offset.
            w.u32(at + 0x10 + 4 * std::uint32_t(k), l.sounds.at(std::size_t(inst.sounds[k])));
        }
    }
    for (std::size_t i = 0; i < sounds.size(); i++) {
        const Sound& s = sounds[i];
        const std::uint32_t at = l.sounds[i];
        w.u32(at, l.envelopes[i]);
        w.u32(at + 4, l.keymaps[i]);
        w.u32(at + 8, l.waves.at(std::size_t(s.wave)));
        w.u8(at + 0xC, s.pan);
        w.u8(at + 0xD, s.volume);
        w.u32(l.envelopes[i], std::uint32_t(s.attack));
        w.u32(l.envelopes[i] + 4, std::uint32_t(s.decay));
        w.u32(l.envelopes[i] + 8, std::uint32_t(s.release));
        w.u8(l.envelopes[i] + 0xC, 127);
        w.u8(l.envelopes[i] + 0xD, 100);
        // The lower bounds at bytes 0 and 2 stay zero, so with 127 as the upper bounds the keymap
        // accepts every velocity and key. Byte 4 is the key base, 60, the same key that
        // game_sound::sequence plays.
        w.u8(l.keymaps[i] + 1, 127);
        w.u8(l.keymaps[i] + 3, 127);
        w.u8(l.keymaps[i] + 4, 60);
    }
    for (std::size_t i = 0; i < waves.size(); i++) {
        const Wave& wave = waves[i];
        const std::uint32_t at = l.waves[i];
        // Not a place in this file but the position of the samples within the separate sample
        // data, as sines() sets it.
        w.u32(at, wave.base);
        w.u32(at + 4, std::uint32_t(wave.len));
        w.u8(at + 8, wave.type);
        w.u32(at + 0xC, l.loops[i]);
        w.u32(at + 0x10, l.books[i]);
        if (wave.looped) {
            w.u32(l.loops[i], wave.loop_start);
            w.u32(l.loops[i] + 4, wave.loop_end);
            w.u32(l.loops[i] + 8, wave.loop_count);
            if (wave.type == 0) {
                // Only type 0 loops have room for this state. For other types the layout reserves
                // 12 bytes, and these writes would run into the next record.
                for (int k = 0; k < 16; k++) w.u16(l.loops[i] + 0xC + 2 * std::uint32_t(k), std::uint16_t(wave.loop_state[std::size_t(k)]));
            }
        }
        if (wave.type == 0) {
            w.u32(l.books[i], std::uint32_t(wave.order));
            w.u32(l.books[i] + 4, std::uint32_t(wave.predictors));
            for (std::size_t k = 0; k < wave.book.size(); k++) w.u16(l.books[i] + 8 + 2 * std::uint32_t(k), std::uint16_t(wave.book[k]));
        }
    }
    return out;
}

// Compact sequences ----------------------------------------------------------------------------

std::vector<std::uint8_t> compact_sequence(const std::map<int, std::vector<std::uint8_t>>& tracks,
                                           std::uint32_t division) {
    // The header has 16 track offsets in 0x40 bytes, then the division. Track numbers must be 0 to
    // 15, since slot 16 is the division word itself. Tracks missing from the map keep offset 0.
    std::vector<std::uint8_t> out(0x44, 0);
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; i++) out[at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
    };
    put32(0x40, division);
    for (const auto& [t, bytes] : tracks) {
        // The current size is where this track's bytes are about to go, so the offset has to be
        // written before the insert. The first track always starts at 0x44.
        put32(4 * std::size_t(t), std::uint32_t(out.size()));
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

// The game's sound data ------------------------------------------------------------------------

namespace game_sound {
namespace {

constexpr std::uint32_t bank_1 = 0x49FAD0, samples_1 = 0x4A30F0, bank_2 = 0x5A0490, samples_2 = 0x5A2840;
constexpr std::uint32_t seq_bank = 0x57B330;

// Grows the image if needed but never shrinks it, so the pieces may be placed in any order as long
// as their ranges do not overlap.
void put(std::vector<std::uint8_t>& rom, std::uint32_t at, const std::vector<std::uint8_t>& bytes) {
    if (rom.size() < at + bytes.size()) rom.resize(at + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), rom.begin() + std::ptrdiff_t(at));
}

// One looped sine per entry of `cycles`, its samples (big-endian) appended to `samples`.
BankFile sines(const std::vector<int>& cycles, std::vector<std::uint8_t>& samples, bool one_instrument) {
    BankFile file;
    for (std::size_t i = 0; i < cycles.size(); i++) {
        Wave w = looped_raw_wave(std::int32_t(2 * loop_samples), loop_samples);
        // Taken before this wave's samples are appended, so it is the byte offset at which they
        // begin.
        w.base = std::uint32_t(samples.size());
        for (std::uint32_t k = 0; k < loop_samples; k++) {
            // Each wave fits a whole number of cycles into the loop, so sample loop_samples would
            // equal sample 0 and the loop repeats without a jump.
            const double x = 2.0 * 3.14159265358979323846 * cycles[i] * double(k) / loop_samples;
            const auto v = std::int16_t(std::lround(12000.0 * std::sin(x)));
            samples.push_back(std::uint8_t(std::uint16_t(v) >> 8));
            samples.push_back(std::uint8_t(v));
        }
        file.waves.push_back(w);
        Sound s;
        s.wave = int(i);
        s.attack = 1000;
        s.decay = 60000000;
        s.release = release_usec;
        file.sounds.push_back(s);
        // With one_instrument, all sounds go under a single instrument and are picked by their
        // index in it. Otherwise each wave gets its own instrument, so a program change to q
        // selects cycles[q].
        if (!one_instrument || i == 0) file.instruments.emplace_back();
        file.instruments.back().sounds.push_back(int(i));
    }
    return file;
}

} // namespace

std::vector<std::uint8_t> sequence(int q) {
    // Division 96; a program change to q, the note at the key base for 0x7FFF ticks, then the
    // end 0x4000 ticks later.
    return compact_sequence({{0, {0x00, 0xC0, std::uint8_t(q), 0x00, 0x90, 60, 100, 0x81, 0xFF, 0x7F, 0x81, 0x80, 0x00,
                                  0xFF, 0x2F}}},
                            96);
}

void place(std::vector<std::uint8_t>& rom, int effect_count) {
    place_game_data(rom);
    std::vector<int> effects, tunes;
    for (int s = 0; s < effect_count; s++) effects.push_back(effect_cycles(s));
    for (int q = 0; q < sequences; q++) tunes.push_back(sequence_cycles(q));
    std::vector<std::uint8_t> music_samples, effect_samples;
    put(rom, bank_1, sines(tunes, music_samples, false).bytes());
    put(rom, samples_1, music_samples);
    const std::vector<std::uint8_t> effect_bank = sines(effects, effect_samples, true).bytes();
    // The effect bank grows with effect_count but has only the 0x23B0 bytes between bank_2 and
    // samples_2. The samples are written after it and would overwrite its tail, hence the check
    // before either is placed.
    if (bank_2 + effect_bank.size() > samples_2) throw std::length_error("game_sound: the effect bank overlaps its samples");
    put(rom, bank_2, effect_bank);
    put(rom, samples_2, effect_samples);
    std::vector<std::uint8_t> table(4 + 8 * sequences, 0), data;
    table[2] = 0;
    table[3] = std::uint8_t(sequences);
    for (int q = 0; q < sequences; q++) {
        const std::vector<std::uint8_t> bytes = sequence(q);
        // Offsets count from the start of the table. Sequence bytes collect in `data` while
        // table.size() stays fixed at 4 + 8 * sequences, so the sum is the final position;
        // appending to the table inside the loop would count them twice.
        const std::uint32_t offset = std::uint32_t(table.size() + data.size());
        for (int i = 0; i < 4; i++) {
            table[4 + 8 * std::size_t(q) + std::size_t(i)] = std::uint8_t(offset >> (24 - 8 * i));
            table[8 + 8 * std::size_t(q) + std::size_t(i)] = std::uint8_t(std::uint32_t(bytes.size()) >> (24 - 8 * i));
        }
        data.insert(data.end(), bytes.begin(), bytes.end());
    }
    table.insert(table.end(), data.begin(), data.end());
    put(rom, seq_bank, table);
}

} // namespace game_sound

// Wave DMA -------------------------------------------------------------------------------------

namespace {

// The state record: the set-up flag (byte 0), then per buffer {ROM start, last use, RDRAM
// address}; the DMA's message queue and its message and I/O records after the list.
constexpr std::uint32_t buffer_list = wave_dma_state + 8;
constexpr std::uint32_t buffer_record = 12;
constexpr std::uint32_t dma_queue = wave_dma_state + 8 + buffer_record * wave_dma_buffer_count;
// The queue structure takes 0x18 bytes. Its 8 message slots of 4 bytes each take 0x20, which puts
// the I/O record right after them.
constexpr std::uint32_t dma_messages = dma_queue + 0x18;
constexpr std::uint32_t dma_io = dma_messages + 0x20;
constexpr std::uint32_t buffer_bytes = 2048;
constexpr std::uint32_t unused_buffer = 0xFFFFFFFF;
// Buffer loads since the last read, shared by the whole file. It is host state, so clearing RDRAM
// does not reset it.
int fills = 0;

// Relies on r4 to r7 lying next to each other in the context, so n must be 0 to 3. Values are
// sign-extended, as a 32-bit load does on this CPU.
void set_arg(kravel_context* ctx, int n, std::uint32_t v) { (&ctx->r4)[n] = kravel::sext32(v); }
std::uint32_t arg(const kravel_context* ctx, int n) { return std::uint32_t((&ctx->r4)[n]); }

} // namespace

// Reading the count also clears it, so each call reports only the loads since the previous call or
// install_wave_dma.
int wave_dma_fills() {
    const int n = fills;
    fills = 0;
    return n;
}

// Gives the caller the shared state through its first argument and returns the address of the read
// function in r2. The buffers and queue are set up only while the flag byte is zero, so later
// calls keep what is cached.
void wave_dma_setup_double(std::uint8_t* rdram, kravel_context* ctx) {
    const std::uint32_t state_word = arg(ctx, 0);
    if (kravel::mem_b(rdram, wave_dma_state) == 0) {
        for (std::uint32_t i = 0; i < wave_dma_buffer_count; i++) {
            const std::uint32_t b = buffer_list + buffer_record * i;
            kravel::mem_w(rdram, b) = unused_buffer;
            kravel::mem_w(rdram, b + 4) = 0;
            kravel::mem_w(rdram, b + 8) = wave_dma_buffers + buffer_bytes * i;
        }
        call_nested(rdram, ctx, 0x80065E30, Args().w(dma_queue).w(dma_messages).w(8));   // osCreateMesgQueue
        kravel::mem_b(rdram, wave_dma_state) = 1;
    }
    kravel::mem_w(rdram, state_word) = wave_dma_state;
    ctx->r2 = kravel::sext32(wave_dma);
}

// Returns in r2 where the sample bytes at a ROM address can be read, loading them if no buffer
// holds the whole range. The arguments are read first because the nested calls overwrite r4 to r7.
void wave_dma_double(std::uint8_t* rdram, kravel_context* ctx) {
    const std::uint32_t address = arg(ctx, 0);
    const std::uint32_t length = arg(ctx, 1);
    const std::uint32_t now = kravel::mem_w(rdram, wave_dma_counter);
    for (std::uint32_t i = 0; i < wave_dma_buffer_count; i++) {
        const std::uint32_t b = buffer_list + buffer_record * i;
        const std::uint32_t start = kravel::mem_w(rdram, b);
        // The range must lie wholly inside one buffer. With a start of 0x1000, a read of 0x100
        // bytes at 0x1010 hits and returns buffer address + 0x10, while one at 0x1780 ends at
        // 0x1880, past 0x1800, and misses.
        if (start != unused_buffer && start <= address && address + length <= start + buffer_bytes) {
            kravel::mem_w(rdram, b + 4) = now;
            const std::uint32_t copy = kravel::mem_w(rdram, b + 8) + (address - start);
            ctx->r2 = kravel::sext32(std::uint32_t(call_nested(rdram, ctx, 0x80067EB0, Args().w(copy))));
            return;
        }
    }
    // The least recently used buffer (an unused one first).
    std::uint32_t oldest = buffer_list;
    for (std::uint32_t i = 0; i < wave_dma_buffer_count; i++) {
        const std::uint32_t b = buffer_list + buffer_record * i;
        if (kravel::mem_w(rdram, b) == unused_buffer) {
            oldest = b;
            break;
        }
        // Comparing the signed difference keeps the order right when the counter wraps: 2 -
        // 0xFFFFFFFE is 4, so the stamp 0xFFFFFFFE counts as older. On a tie the earlier buffer
        // stays chosen.
        if (std::int32_t(kravel::mem_w(rdram, b + 4) - kravel::mem_w(rdram, oldest + 4)) < 0) oldest = b;
    }
    // The transfer has to start at an even ROM address. The dropped low bit is added back to the
    // RDRAM address in the result, so the caller still gets the exact byte it asked for.
    const std::uint32_t start = address & ~1u;
    const std::uint32_t ram = kravel::mem_w(rdram, oldest + 8);
    // osPiStartDma(io, priority 0, read, ROM address, RDRAM, 2048 bytes, queue), then wait.
    call_nested(rdram, ctx, 0x80065F10, Args().w(dma_io).w(0).w(0).w(start).w(ram).w(buffer_bytes).w(dma_queue));
    call_nested(rdram, ctx, 0x80066090, Args().w(dma_queue).w(0).w(1));   // osRecvMesg, blocking
    fills++;
    // Records the rounded start, not the requested address, because later hits compute their
    // position in the buffer from it.
    kravel::mem_w(rdram, oldest) = start;
    kravel::mem_w(rdram, oldest + 4) = now;
    ctx->r2 = kravel::sext32(std::uint32_t(call_nested(rdram, ctx, 0x80067EB0, Args().w(ram + (address & 1)))));
}

void install_wave_dma(FunctionTable& table) {
    fills = 0;
    table.add(wave_dma_setup, wave_dma_setup_double);
    table.add(wave_dma, wave_dma_double);
}

// Queues a pan change for a voice by taking an update record from the synthesizer's free list,
// filling it in and handing it to the function of the voice's pan and volume node.
void syn_set_pan_double(std::uint8_t* rdram, kravel_context* ctx) {
    const std::uint32_t voice = arg(ctx, 1);
    const std::uint32_t pan = arg(ctx, 2) & 0xFF;
    const std::uint32_t pv = kravel::mem_w(rdram, voice + 8);
    const std::uint32_t synth = kravel::mem_w(rdram, 0x80092E40);
    const std::uint32_t u = kravel::mem_w(rdram, synth + 0x2C);
    // With no physical voice or no free update the change is dropped, and the free list is left as
    // it was.
    if (pv == 0 || u == 0) return;
    // Unlinks the record: the list head moves to its successor, then its own link is cleared so
    // that it does not drag the rest of the free list along.
    kravel::mem_w(rdram, synth + 0x2C) = kravel::mem_w(rdram, u);
    kravel::mem_w(rdram, u) = 0;
    // The time stamp adds the voice's own offset to the synthesizer's current time.
    kravel::mem_w(rdram, u + 4) = kravel::mem_w(rdram, kravel::mem_w(rdram, 0x80092E40) + 0x1C) + kravel::mem_w(rdram, pv + 0xD8);
    kravel::mem_h(rdram, u + 8) = 12;
    const std::uint8_t mode = kravel::mem_b(rdram, 0x8019E4A0);
    // Mode 0 passes on the requested pan; mode 1 puts every voice at 64, the middle of the range.
    if (mode == 0) kravel::mem_w(rdram, u + 0xC) = pan;
    if (mode == 1) kravel::mem_w(rdram, u + 0xC) = 64;
    const std::uint32_t knob = kravel::mem_w(rdram, pv + 0xC);
    call_nested(rdram, ctx, kravel::mem_w(rdram, knob + 8), Args().w(knob).w(3).w(u));
}

// Answers sample reads from a copy of the ROM already in RDRAM, with no buffers and no transfers,
// so wave_dma_fills does not count them. The mirror must keep the ROM's offsets: with it at
// 0x80400000, a read at 0x1000 returns physical address 0x401000.
void install_mirror_wave_dma(FunctionTable& table, std::uint32_t mirror) {
    table.fake(wave_dma_setup, [](std::uint8_t* rdram, kravel_context* ctx) {
        kravel::mem_w(rdram, arg(ctx, 0)) = wave_dma_state;
        ctx->r2 = kravel::sext32(wave_dma);
    });
    table.fake(wave_dma, [mirror](std::uint8_t*, kravel_context* ctx) {
        ctx->r2 = kravel::sext32((mirror + arg(ctx, 0)) & 0x1FFFFFFF);
    });
}

// The synthesizer ------------------------------------------------------------------------------

namespace fn {
constexpr std::uint32_t heap_init = 0x80065B00, init = 0x80067B7C, add_player = 0x8006A4A0, audio_frame = 0x80068138,
                        alloc_voice = 0x8006A838, start_voice_params = 0x8006A980, set_vol = 0x8006A620,
                        set_pitch = 0x8006A6C0, stop_voice = 0x8006A4F0, free_voice = 0x8006A570;
} // namespace fn

Synth::Synth(Rdram& rdram, FunctionTable& table, const Options& options)
    : rdram_(rdram), table_(table), caller_(rdram) {
    // The heap has to exist before init runs, because the configuration passes it on for the
    // synthesizer's own allocations.
    caller_.call(get_function(fn::heap_init), Args().w(heap).w(heap_memory).w(options.heap_size));
    rdram.fill(config, 0x24, 0);
    rdram.w(config + 0x00) = std::uint32_t(options.physical_voices);
    rdram.w(config + 0x04) = std::uint32_t(options.physical_voices);
    rdram.w(config + 0x08) = std::uint32_t(options.updates);
    rdram.w(config + 0x10) = wave_dma_setup;
    rdram.w(config + 0x14) = heap;
    rdram.w(config + 0x18) = std::uint32_t(options.rate);
    rdram.b(config + 0x1C) = options.fx_type;
    rdram.w(config + 0x20) = options.fx_params;
    // Cleared so that init does not start out with the pointer of an earlier Synth in the same
    // memory.
    rdram.w(0x80092E40) = 0;
    caller_.call(get_function(fn::init), Args().w(globals).w(config));
}

// Registers a host function as a synthesizer client. Each client takes a 0x20-byte player record
// and an N64 address of its own for the handler, both derived from clients_, so the two never
// collide between clients. The value the body returns goes back in r2 as the delay until its next
// call.
std::uint32_t Synth::add_client(Handler body) {
    const std::uint32_t player = players + 0x20 * std::uint32_t(clients_);
    const std::uint32_t handler = handlers + 0x10 * std::uint32_t(clients_);
    clients_++;
    table_.fake(handler, [body](std::uint8_t* rdram, kravel_context* ctx) {
        const std::int32_t delay = body(rdram, ctx);
        ctx->r2 = kravel::sext32(std::uint32_t(delay));
    });
    rdram_.fill(player, 0x20, 0);
    // The player is its own client data, so the handler receives the player's address as its
    // argument.
    rdram_.w(player + 4) = player;
    rdram_.w(player + 8) = handler;
    caller_.call(get_function(fn::add_player), Args().w(globals).w(player));
    return player;
}

std::uint32_t Synth::frame(std::int32_t samples) {
    caller_.call(get_function(fn::audio_frame),
                 Args().w(command_list).w(count_cell).w(output & 0x1FFFFFFF).w(std::uint32_t(samples)));
    // commands() and run_task() both work from this count, so they describe the latest frame. It
    // counts commands of 8 bytes, not bytes.
    last_count_ = rdram_.w(count_cell);
    return last_count_;
}

std::vector<Command> Synth::commands() const { return read_commands(rdram_, command_list, last_count_); }

// Fills an OSTask for the latest command list and runs it on the RSP implementation, so frame must
// come first. Fields not set here stay zero from the fill.
bool Synth::run_task() {
    rdram_.fill(task, 64, 0);
    rdram_.w(task + 0) = 2;                  // audio
    rdram_.w(task + 16) = 0x8007E730;        // the audio microcode
    rdram_.w(task + 20) = 0x1000;
    rdram_.w(task + 24) = task + 0x1000;     // its data segment
    rdram_.w(task + 28) = 0x800;
    rdram_.w(task + 48) = command_list;
    rdram_.w(task + 52) = 8 * last_count_;
    // The record is passed in place, by the host address of its first word.
    return kravel::rsp::run_task(rdram_.base(), reinterpret_cast<const osemu::OSTask*>(&rdram_.w(task)));
}

std::vector<std::int16_t> Synth::left(std::int32_t samples) const {
    std::vector<std::int16_t> out;
    // Each output word is one stereo frame with left in the high half: 0x1234FFFE gives 0x1234
    // here and -2 in right(). Reading whole words avoids depending on how halfwords are ordered in
    // host memory.
    for (std::int32_t i = 0; i < samples; i++) out.push_back(std::int16_t(rdram_.w(output + 4 * std::uint32_t(i)) >> 16));
    return out;
}

std::vector<std::int16_t> Synth::right(std::int32_t samples) const {
    std::vector<std::int16_t> out;
    for (std::int32_t i = 0; i < samples; i++) out.push_back(std::int16_t(rdram_.w(output + 4 * std::uint32_t(i))));
    return out;
}

// This and the voice calls below take the running context because they are meant for use inside a
// client handler. Each k has its own 8-byte configuration and voice record, and the result is
// false when the library finds no voice to give.
bool Synth::alloc_voice(std::uint8_t* rdram, kravel_context* ctx, int k, std::int16_t priority, bool unity) {
    const std::uint32_t cfg = voice_configs + 8 * std::uint32_t(k);
    kravel::mem_h(rdram, cfg) = std::uint16_t(priority);
    kravel::mem_h(rdram, cfg + 2) = 0;
    kravel::mem_b(rdram, cfg + 4) = unity ? 1 : 0;
    return call_nested(rdram, ctx, fn::alloc_voice, Args().w(globals).w(voice(k)).w(cfg)) != 0;
}

void Synth::start_voice(std::uint8_t* rdram, kravel_context* ctx, int k, std::uint32_t wave, float pitch,
                        std::int16_t volume, std::uint8_t pan, std::int32_t attack_usec, std::uint8_t fx_mix) {
    // Eight arguments: the first four, pitch included, travel in r4 to r7 and the rest on the
    // stack. The float goes in an integer register because integer arguments come before it.
    call_nested(rdram, ctx, fn::start_voice_params,
                Args().w(globals).w(voice(k)).w(wave).f(pitch).w(std::uint32_t(volume)).w(pan).w(fx_mix).w(
                    std::uint32_t(attack_usec)));
}

void Synth::set_volume(std::uint8_t* rdram, kravel_context* ctx, int k, std::int16_t volume, std::int32_t usec) {
    call_nested(rdram, ctx, fn::set_vol, Args().w(globals).w(voice(k)).w(std::uint32_t(volume)).w(std::uint32_t(usec)));
}

void Synth::set_pitch(std::uint8_t* rdram, kravel_context* ctx, int k, float pitch) {
    call_nested(rdram, ctx, fn::set_pitch, Args().w(globals).w(voice(k)).f(pitch));
}

void Synth::stop_voice(std::uint8_t* rdram, kravel_context* ctx, int k) {
    call_nested(rdram, ctx, fn::stop_voice, Args().w(globals).w(voice(k)));
}

void Synth::free_voice(std::uint8_t* rdram, kravel_context* ctx, int k) {
    call_nested(rdram, ctx, fn::free_voice, Args().w(globals).w(voice(k)));
}

// Calls from translated code -----------------------------------------------------------------

std::int32_t call_nested(std::uint8_t* rdram, kravel_context* ctx, kravel_func f, const Args& args) {
    const std::vector<std::uint32_t>& slots = args.slots();
    // Reserves at least the 16 bytes a callee may use to save r4 to r7, plus some room, rounded to
    // 8 as the ABI requires. Up to four arguments give 0x20 bytes and eight give 0x30.
    const std::uint32_t frame = (std::max<std::uint32_t>(0x10, 4 * std::uint32_t(slots.size())) + 0x17) & ~7u;
    const std::uint64_t saved_sp = ctx->r29;
    const std::uint32_t sp = std::uint32_t(saved_sp) - frame;
    ctx->r29 = kravel::sext32(sp);
    for (std::size_t i = 0; i < slots.size(); i++) {
        if (i < 4) {
            set_arg(ctx, int(i), slots[i]);
        } else {
            // Argument i sits at sp + 4 * i, so the fifth is at sp + 0x10, just above the area
            // kept for the register arguments.
            kravel::mem_w(rdram, sp + 4 * std::uint32_t(i)) = slots[i];
        }
    }
    f(rdram, ctx);
    ctx->r29 = saved_sp;
    return std::int32_t(std::uint32_t(ctx->r2));
}

std::int32_t call_nested(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t vram, const Args& args) {
    return call_nested(rdram, ctx, get_function(vram), args);
}

// Command lists -------------------------------------------------------------------------------

namespace {
// Indexed by opcode, so the order is part of the meaning; name() looks up 0 to 15 here and prints
// anything higher as OP plus its number in hex.
const char* const command_names[16] = {"SPNOOP",   "ADPCM",  "CLEARBUFF", "ENVMIXER", "LOADBUFF", "RESAMPLE",
                                       "SAVEBUFF", "SEGMENT", "SETBUFF",  "SETVOL",   "DMEMMOVE", "LOADADPCM",
                                       "MIXER",    "INTERLEAVE", "POLEF", "SETLOOP"};

std::string hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}
} // namespace

std::string Command::name() const { return op() < 16 ? command_names[op()] : "OP" + hex(op()); }

// Renders the operands each opcode uses, so that command lists can be compared as readable
// strings. Flags with a label appear only when set.
std::string Command::text() const {
    const std::uint32_t lo0 = w0 & 0xFFFF;
    const std::uint32_t hi1 = w1 >> 16, lo1 = w1 & 0xFFFF;
    const std::string n = name();
    const auto flag_text = [&](std::uint32_t bit, const char* label) {
        return (flags() & bit) ? std::string(" ") + label : std::string();
    };
    switch (op()) {
    case 1: return n + flag_text(1, "INIT") + flag_text(2, "LOOP") + " state=" + hex(w1);
    case 2: return n + " " + hex(w0 & 0xFFFFFF) + " count=" + hex(w1);
    case 3: return n + flag_text(1, "INIT") + flag_text(8, "AUX") + " state=" + hex(w1);
    case 4: return n + " " + hex(w1);
    case 5: return n + flag_text(1, "INIT") + " pitch=" + hex(lo0) + " state=" + hex(w1);
    case 6: return n + " " + hex(w1);
    // The top byte of w1 is the segment number and the rest its address: 0x02001000 prints as
    // 0x2=0x1000.
    case 7: return n + " " + hex(w1 >> 24) + "=" + hex(w1 & 0xFFFFFF);
    case 8:
        if (flags() & 8) return n + " AUX dryR=" + hex(lo0) + " wetL=" + hex(hi1) + " wetR=" + hex(lo1);
        return n + " in=" + hex(lo0) + " out=" + hex(hi1) + " count=" + hex(lo1);
    case 9:
        // The order of the tests matters: bit 8 selects the dry and wet amounts before the others
        // are looked at, then bit 4 tells a starting volume from a target with its rate, and bit 2
        // picks the left side. Flags of 6 with 0x7FFF print as volL=0x7FFF.
        if (flags() & 8) return n + " mix dry=" + hex(lo0) + " wet=" + hex(lo1);
        if (flags() & 4) return n + ((flags() & 2) ? " volL=" : " volR=") + hex(lo0);
        return n + ((flags() & 2) ? " tgtL=" : " tgtR=") + hex(lo0) + " rate=" + hex(w1);
    case 10: return n + " " + hex(w0 & 0xFFFFFF) + "->" + hex(hi1) + " count=" + hex(lo1);
    case 11: return n + " count=" + hex(w0 & 0xFFFFFF) + " " + hex(w1);
    case 12: return n + " gain=" + hex(lo0) + " " + hex(hi1) + "->" + hex(lo1);
    case 13: return n + " " + hex(hi1) + "," + hex(lo1);
    case 14: return n + flag_text(1, "INIT") + " gain=" + hex(lo0) + " state=" + hex(w1);
    case 15: return n + " " + hex(w1);
    default: return n + " " + hex(w0) + " " + hex(w1);
    }
}

std::vector<Command> read_commands(const Rdram& rdram, std::uint32_t address, std::uint32_t count) {
    std::vector<Command> out;
    // Each command is two consecutive words, so command i starts at address + 8 * i. A count of
    // zero gives an empty list.
    for (std::uint32_t i = 0; i < count; i++) out.push_back({rdram.w(address + 8 * i), rdram.w(address + 8 * i + 4)});
    return out;
}

std::vector<std::string> texts(const std::vector<Command>& commands) {
    std::vector<std::string> out;
    for (const Command& c : commands) out.push_back(c.text());
    return out;
}

std::vector<std::string> names(const std::vector<Command>& commands) {
    std::vector<std::string> out;
    for (const Command& c : commands) out.push_back(c.name());
    return out;
}

} // namespace kravel_test::audio
