// Audio-library tests: the game data the library reads (the fixture's pan table and constants),
// instrument bank files written from the bank format, the game's wave-DMA set-up and DMA routine
// as doubles at their N64 addresses, a reader of the RSP audio command list written from its
// format, and calls of translated functions from inside translated code (a client's handler).
//
//   kravel_test::audio::place_game_data(rdram);
//   kravel_test::audio::install_wave_dma(table);   // needs the OS shims in the table too
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kravel/kravel.h"
#include "kravel_test/calls.h"
#include "kravel_test/rdram.h"

namespace kravel_test::audio {

// Game data -----------------------------------------------------------------------------------

// The fixture's pan and mix gains: round(32767 cos(x pi / 254)), so entry 0 is 32767 and entry
// 127 is 0 (pan 0 is full left: left gain entry 0, right gain entry 127).
std::int16_t gain(int index);

// Places the gains, the ramp-rate logarithms (log2 of (8 + k + 0.5) / 16) and constants (ln 2,
// 65536, a million microseconds a second (also for the MIDI readers), the largest ratio 1.99996,
// one cent up and down), and
// the audio globals pointer at 0 (the library closed).
void place_game_data(const Rdram& rdram);
// The same data in a ROM image, where the boot's copy of the game code (ROM 0x1000 onward to
// 0x80000400) puts it into RDRAM; the image grows when it is too short.
void place_game_data(std::vector<std::uint8_t>& rom);
constexpr double max_ratio = 1.99996;

// Bank files -----------------------------------------------------------------------------------

struct Wave {
    std::uint8_t type = 1;            // 0 ADPCM, 1 raw 16-bit
    std::uint32_t base = 0;           // offset of the samples from the wave-data base
    std::int32_t len = 0;             // bytes
    bool looped = false;
    std::uint32_t loop_start = 0, loop_end = 0, loop_count = 0;
    std::array<std::int16_t, 16> loop_state{};   // ADPCM only
    std::int32_t order = 2, predictors = 0;      // ADPCM only
    std::vector<std::int16_t> book;              // order x predictors x 8 coefficients
};

// A raw 16-bit wave of `len` bytes that loops from 0 to sample `loop_end` for ever.
inline Wave looped_raw_wave(std::int32_t len, std::uint32_t loop_end) {
    Wave w;
    w.type = 1;
    w.len = len;
    w.looped = true;
    w.loop_start = 0;
    w.loop_end = loop_end;
    w.loop_count = 0xFFFFFFFF;
    return w;
}

struct Sound {
    int wave = 0;                     // index into the file's waves
    std::uint8_t pan = 64, volume = 127;
    std::int32_t attack = 0, decay = 0, release = 0;
};

struct Instrument {
    std::vector<int> sounds;          // indices into the file's sounds; shared sounds appear twice
    std::uint8_t volume = 127, pan = 64, priority = 5;
};

struct BankFile {
    std::vector<Wave> waves;
    std::vector<Sound> sounds;
    std::vector<Instrument> instruments;
    int percussion = -1;              // instrument index, or none
    std::int16_t revision = 0x4231;

    // The file as it sits in the ROM (big-endian), and where each record lies in it.
    std::vector<std::uint8_t> bytes() const;
    std::uint32_t bank_offset() const;
    std::uint32_t instrument_offset(int i) const;
    std::uint32_t sound_offset(int i) const;
    std::uint32_t wave_offset(int i) const;
    std::uint32_t loop_offset(int i) const;   // 0 without a loop
    std::uint32_t book_offset(int i) const;   // 0 for raw waves

private:
    struct Layout;
    Layout layout() const;
};

// Compact sequences ----------------------------------------------------------------------------

// A compact MIDI sequence: the 16 track offsets, the division, then each track's bytes as given.
std::vector<std::uint8_t> compact_sequence(const std::map<int, std::vector<std::uint8_t>>& tracks,
                                           std::uint32_t division = 480);

// The game's sound data in a ROM image ---------------------------------------------------------

// Both instrument bank files (at 0x49FAD0 and 0x5A0490, their raw 16-bit samples at 0x4A30F0 and
// 0x5A2840), the sequence bank at 0x57B330 and the library's game data (place_game_data).
// Every sound is a looped sine of loop_samples samples holding a whole number of cycles, so it
// plays at cycles x rate / loop_samples Hz at pitch 1.0. Bank 2's first instrument holds
// effect_sounds sounds, sound s with effect_cycles(s); bank 1 has one instrument per sequence,
// and sequence q is a program change to instrument q and one long note at the key base on
// channel 0, whose sound has sequence_cycles(q). The image grows as needed.
namespace game_sound {
constexpr int effect_sounds = 31;
constexpr int sequences = 26;
constexpr std::uint32_t loop_samples = 2048;
constexpr int effect_cycles(int s) { return 12 + 3 * s; }
constexpr int sequence_cycles(int q) { return 110 + 3 * q; }
constexpr double frequency(int cycles, double rate = 22050.0) { return cycles * rate / loop_samples; }
constexpr std::int32_t release_usec = 200000;
// `effects` sounds in bank 2 instead of effect_sounds (the effect bank's count), for screens
// whose effect numbers lie beyond it.
void place(std::vector<std::uint8_t>& rom, int effects = effect_sounds);
// The sequence bank's image and sequence q's bytes, as place() writes them.
std::vector<std::uint8_t> sequence(int q);
} // namespace game_sound

// Wave DMA -------------------------------------------------------------------------------------

// The game's wave-DMA set-up (a0 = the loader's state word; stores the state record's address
// there, v0 = the DMA routine) and DMA routine (a0 ROM address, a1 bytes, a2 state; v0 = the
// physical address of a copy in one of 64 2048-byte RDRAM buffers, filled from the ROM with
// osPiStartDma and reused by age, the age being the counter word at 0x8007F554). Tests only.
constexpr std::uint32_t wave_dma_setup = 0x80002028;
constexpr std::uint32_t wave_dma = 0x80001E90;
constexpr std::uint32_t wave_dma_state = 0x8010C428;
constexpr std::uint32_t wave_dma_counter = 0x8007F554;
constexpr std::uint32_t wave_dma_buffers = 0x80600000;
constexpr std::uint32_t wave_dma_buffer_count = 64;
void install_wave_dma(FunctionTable& table);
// The two doubles as functions, for a program's own code table.
void wave_dma_setup_double(std::uint8_t* rdram, kravel_context* ctx);
void wave_dma_double(std::uint8_t* rdram, kravel_context* ctx);
// ROM copies the DMA routine made since the last call.
int wave_dma_fills();
// Simpler doubles at the same addresses for tests off the N64 threads: the ROM's wave bytes are
// read where the test copied them, at `mirror` + the ROM address (v0 is its physical address).
void install_mirror_wave_dma(FunctionTable& table, std::uint32_t mirror);

// The game's alSynSetPan (a0 synthesizer, a1 voice, a2 pan), a double at its address 0x80005FE0:
// a pan update (type 12) for the voice's physical voice from the pool of the audio globals'
// synthesizer, its data the pan while the output-mode byte at 0x8019E4A0 is 0, 64 while it is 1.
constexpr std::uint32_t syn_set_pan = 0x80005FE0;
void syn_set_pan_double(std::uint8_t* rdram, kravel_context* ctx);

// Calls from translated code -----------------------------------------------------------------

// Calls `f` from inside a translated function running on `ctx`: a frame below its sp holds the
// stack arguments. v0.
std::int32_t call_nested(std::uint8_t* rdram, kravel_context* ctx, kravel_func f, const Args& args);
// The function registered at `vram`.
std::int32_t call_nested(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t vram, const Args& args);

// Command lists -------------------------------------------------------------------------------

struct Command {
    std::uint32_t w0 = 0, w1 = 0;
    std::uint32_t op() const { return (w0 >> 24) & 0x7F; }
    std::uint32_t flags() const { return (w0 >> 16) & 0xFF; }
    std::string name() const;
    // The name and fields, e.g. "SETBUFF in=0x140 out=0x0 count=0x140".
    std::string text() const;
};

std::vector<Command> read_commands(const Rdram& rdram, std::uint32_t address, std::uint32_t count);
// One text per command.
std::vector<std::string> texts(const std::vector<Command>& commands);
std::vector<std::string> names(const std::vector<Command>& commands);

// The synthesizer ------------------------------------------------------------------------------

// A synthesizer made by alInit on a heap of its own, with clients whose handlers are host bodies,
// frames written by alAudioFrame and run as audio tasks. The audio functions, the OS shims and a
// wave DMA must be in the function table; top-level calls go through a Caller (contract checks).
class Synth {
public:
    static constexpr std::uint32_t globals = 0x80180000;
    static constexpr std::uint32_t config = 0x80180100;
    static constexpr std::uint32_t heap = 0x80180140;
    static constexpr std::uint32_t count_cell = 0x80180180;
    static constexpr std::uint32_t players = 0x80180200;     // 0x20 each
    static constexpr std::uint32_t voices = 0x80181000;      // ALVoice records, 0x20 each
    static constexpr std::uint32_t voice_configs = 0x80181800;
    static constexpr std::uint32_t heap_memory = 0x80200000;
    static constexpr std::uint32_t command_list = 0x80300000;
    static constexpr std::uint32_t output = 0x80320000;
    static constexpr std::uint32_t task = 0x80330000;
    static constexpr std::uint32_t handlers = 0x80004000;    // fake handler addresses, 0x10 apart

    struct Options {
        std::int32_t physical_voices = 4;
        std::int32_t updates = 64;
        std::int32_t rate = 32000;
        std::uint32_t heap_size = 0x80000;
        std::uint8_t fx_type = 0;          // the effect type; 6 takes the list at fx_params
        std::uint32_t fx_params = 0;
    };

    Synth(Rdram& rdram, FunctionTable& table, const Options& options);
    Synth(Rdram& rdram, FunctionTable& table) : Synth(rdram, table, Options{}) {}

    // A client whose handler runs `body` (with the library's context) and returns its delay.
    using Handler = std::function<std::int32_t(std::uint8_t* rdram, kravel_context* ctx)>;
    std::uint32_t add_client(Handler body);

    // alAudioFrame for `samples` samples into the output buffer; the command count.
    std::uint32_t frame(std::int32_t samples);
    std::vector<Command> commands() const;
    // The frame's audio task through kravel::rsp::run_task (whose microcode choice the test set).
    bool run_task();
    // The stereo frames of the output buffer, left and right.
    std::vector<std::int16_t> left(std::int32_t samples) const;
    std::vector<std::int16_t> right(std::int32_t samples) const;

    // From a handler: voice k's record, its binding and updates.
    static std::uint32_t voice(int k) { return voices + 0x20 * std::uint32_t(k); }
    static bool alloc_voice(std::uint8_t* rdram, kravel_context* ctx, int k, std::int16_t priority,
                            bool unity = false);
    static void start_voice(std::uint8_t* rdram, kravel_context* ctx, int k, std::uint32_t wave, float pitch,
                            std::int16_t volume, std::uint8_t pan, std::int32_t attack_usec = 0,
                            std::uint8_t fx_mix = 0);
    static void set_volume(std::uint8_t* rdram, kravel_context* ctx, int k, std::int16_t volume, std::int32_t usec);
    static void set_pitch(std::uint8_t* rdram, kravel_context* ctx, int k, float pitch);
    static void stop_voice(std::uint8_t* rdram, kravel_context* ctx, int k);
    static void free_voice(std::uint8_t* rdram, kravel_context* ctx, int k);

    Caller& caller() { return caller_; }

private:
    Rdram& rdram_;
    FunctionTable& table_;
    Caller caller_;
    int clients_ = 0;
    std::uint32_t last_count_ = 0;
};

} // namespace kravel_test::audio
