// The audio library on synthetic RDRAM: its functions and the OS shims in the lookup, the game
// data it reads, wave bytes read through the mirror doubles, and a synthesizer made by alInit.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "kravel_test/audio.h"
#include "kravel_test/calls.h"
#include "kravel_test/rdram.h"

namespace audio_test {

using kravel_test::Args;
using kravel_test::audio::Synth;

// The wave data's ROM offset, and where the mirror doubles find ROM bytes in RDRAM.
constexpr std::uint32_t wave_base = 0x1000;
constexpr std::uint32_t mirror = 0x80400000;
constexpr std::uint32_t bank_file = 0x80100000;

class AudioTest : public testing::Test {
protected:
    AudioTest() {
        table.add_os_shims();
        table.add_all(kravel::audio::audio_functions());
        kravel_test::audio::place_game_data(rdram);
        kravel_test::audio::install_mirror_wave_dma(table, mirror);
    }

    // The bank file converted by alBnkfNew at `bank_file` (with one instrument playing every wave
    // when it has none), its wave bytes at wave_base in the mirror (each wave's bytes given in
    // order); the address of wave table i.
    void load_bank(kravel_test::audio::BankFile bank, const std::vector<std::vector<std::uint8_t>>& waves) {
        if (bank.instruments.empty()) {
            bank.instruments.emplace_back();
            for (std::size_t i = 0; i < bank.waves.size(); i++) {
                bank.sounds.push_back({int(i)});
                bank.instruments[0].sounds.push_back(int(i));
            }
        }
        bank_ = bank;
        rdram.put(bank_file, bank.bytes());
        for (std::size_t i = 0; i < waves.size(); i++) rdram.put(mirror + wave_base + bank.waves[i].base, waves[i]);
        caller.call(alBnkfNew, Args().w(bank_file).w(wave_base));
    }
    std::uint32_t wave(int i) const { return bank_file + bank_.wave_offset(i); }

    // The state records of the physical voice bound to voice k.
    struct Records {
        std::uint32_t pvoice, loader_state, loop_state, resampler_state, envmixer_state;
    };
    Records records(int k) const {
        const std::uint32_t pv = rdram.w(Synth::voice(k) + 8);
        return {pv, rdram.w(pv + 0x10 + 0x14) & 0x1FFFFFFF, rdram.w(pv + 0x10 + 0x18) & 0x1FFFFFFF,
                rdram.w(pv + 0x58 + 0x14) & 0x1FFFFFFF, rdram.w(pv + 0x8C + 0x14) & 0x1FFFFFFF};
    }

    kravel_test::Rdram rdram;
    kravel_test::FunctionTable table;
    kravel_test::Caller caller{rdram};
    kravel_test::audio::BankFile bank_;
};

std::string hex(std::uint32_t v);
// Little helpers for 16-bit sample data as wave bytes (big-endian).
std::vector<std::uint8_t> wave_bytes(const std::vector<std::int16_t>& samples);
// The commands of one chunk of n samples without voices, stored at `output` (physical).
std::vector<std::string> empty_chunk(std::uint32_t n, std::uint32_t output);

} // namespace audio_test
