// The game booted from its entry on the manual VI tick and driven frame by frame, for tests of
// the screens that the game-mode draws run: pads 1 and 2 (present or not; held buttons and raw
// stick per frame) come from doubles of the controller shims, so the real read_controllers makes
// the held and newly pressed buttons and the dead zone. A frame is one game-mode step and one
// frame build; after it the script reads the mode words, the sub-mode request, music channel 0,
// sound-effect slot 4 and the frame's display list as the frame context holds it. The game starts
// its first controller read after the first frame build, so the first frame's pads are not read.
//
//   game_test::Game fixture;   // a table with every folder and the kit's doubles
//   kravel_test::FrameScript script(rdram, table);
//   script.boot();
//   const kravel_test::FrameState s = script.frame({.buttons = 0x1000});
//
// With Options::take_sound_requests, after each frame the script logs each request word set in
// music channel 0 and in the seven sound-effect slots (FrameState::sounds) and clears it, so that
// each frame shows the requests made on it; Options::data is placed with the front end's data
// before the boot.
//
// The sound set-ups stand as fakes that install bank records with the script's counts (and the
// records of channel 0's state and of the effect slots' players, silent); the
// sound-level ramp (0x800048B0) is a fake that records its arguments and answers 0 until the
// call set by ramp_completes_at(), which answers 1 (and the ramp is idle again after it). The
// EEPROM load of game mode 9 (0x80061D00) is a fake that reports a loaded save, so mode 9 hands
// back to mode 0 on its first frame.
#pragma once

#include <cstdint>
#include <vector>

#include "kravel_test/calls.h"
#include "kravel_test/game_runtime.h"
#include "kravel_test/gbi.h"
#include "kravel_test/rdram.h"
#include "kravel_test/rom_builder.h"

namespace kravel_test {

struct PadInput {
    std::uint16_t buttons = 0;
    std::int8_t x = 0, y = 0;   // raw stick
};

// A request found in the sound manager's records after a frame: music channel 0 (channel -1) or
// an effect slot (0..6), the number there and the request word.
struct SoundRequest {
    int channel = 0;
    std::uint8_t number = 0;
    std::int32_t request = 0;
    bool operator==(const SoundRequest&) const = default;
};

struct FrameState {
    std::int32_t mode = 0, requested_mode = 0, submode_request = 0;
    std::uint8_t song = 0;                 // music channel 0
    std::int32_t music_command = 0;
    std::uint16_t music_level = 0;
    std::uint8_t effect = 0;               // sound-effect slot 4
    std::int32_t effect_state = 0;
    std::int32_t sub_state = 0, module = 0, leave = 0;   // game mode 4's words
    std::vector<SoundRequest> sounds;      // with take_sound_requests
    std::vector<gbi::Command> list;        // the frame's display list (empty when no frame was built)
    // The commands of one opcode, in order.
    std::vector<gbi::Command> of(std::uint8_t opcode) const;
};

struct RampCall {
    float seconds;
    std::uint32_t direction, channel, level;
};

class FrameScript {
public:
    struct Options {
        bool pad_1 = true, pad_2 = false;   // present at boot
        std::int16_t songs = 0x30, effects = 0x30;   // the bank records' counts
        bool take_sound_requests = false;
        std::vector<RomDatum> data{};                // more game data
    };
    static constexpr std::uint32_t music_bank_record = 0x807C0000, effect_bank_record = 0x807C0040;
    // Music channel 0's state record (its word +44 non-zero while it sounds), and each effect
    // slot's player record (+60 current entry 0, +64 its one 48-byte entry, whose word +40 is
    // non-zero while it sounds), as the sound set-ups leave them: all silent.
    static constexpr std::uint32_t music_state_record = 0x807C0100;
    static constexpr std::uint32_t effect_player_record(std::uint32_t slot) { return 0x807C0200 + 0x50 * slot; }
    static constexpr std::uint32_t effect_entry_record(std::uint32_t slot) { return 0x807C0500 + 0x30 * slot; }

    FrameScript(Rdram& rdram, FunctionTable& table) : FrameScript(rdram, table, Options{}) {}
    FrameScript(Rdram& rdram, FunctionTable& table, Options options);
    ~FrameScript();
    FrameScript(const FrameScript&) = delete;
    FrameScript& operator=(const FrameScript&) = delete;

    // Places the boot data and the front end's game data, boots the game's entry and settles.
    void boot();
    // One frame with these pads; the state after it.
    FrameState frame(PadInput pad_1 = {}, PadInput pad_2 = {});
    // `n` frames with the same pads; the states.
    std::vector<FrameState> frames(int n, PadInput pad_1 = {}, PadInput pad_2 = {});

    // Ramp call n (1-based) answers 1; 0: never.
    void ramp_completes_at(int n) { ramp_done_at_ = n; }
    const std::vector<RampCall>& ramp_calls() const { return ramp_calls_; }

    void shutdown();
    GameRuntime& runtime() { return runtime_; }

private:
    Rdram& rdram_;
    FunctionTable& table_;
    Options options_;
    GameRuntime runtime_;
    PadInput pads_[2];
    bool booted_ = false, down_ = false;
    int ramp_done_at_ = 0;
    std::vector<RampCall> ramp_calls_;
};

} // namespace kravel_test
