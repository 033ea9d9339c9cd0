// The EEPROM save against a fake EEPROM at the game's EEPROM routines: load, check and format,
// the whole rewrite and the partial write, compared byte for byte with the content that
// eeprom_image.py builds from the same ROM data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "kravel_test/temp_folder.h"
#include "kravel_test_paths.h"
#include "support/game_fixture.h"
#include "system/system.h"

namespace eeprom_save_test {

namespace addr = kravel::system::addr;
namespace eep = kravel::system::addr::eeprom;
using kravel_test::Args;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t probe = 0x8006DE40, read_block = 0x8006DEE0, long_write = 0x8006E200, long_read = 0x8006E2F0;
constexpr std::uint32_t remove_client = 0x80064B8C, add_client = 0x80064B3C, error_screen = 0x80055B80;
constexpr std::uint32_t create_queue = 0x80065E30, set_event = 0x8006AE00, recv = 0x80066090, send = 0x800686D0;
constexpr std::uint32_t signature_at = 0x80098900;
constexpr std::uint32_t tables_start = 0x800987BC, tables_end = 0x80098840;
constexpr std::uint32_t option_a = (0x3Fu << 22) | (6u << 18) | 0x12345, option_b = (0x1Fu << 26) | (5u << 23) | 0x6789;

class EepromSave : public game_test::Game {
protected:
    EepromSave() {
        place_rom_data();
        table.record(probe, [this](std::uint8_t*, kravel_context* ctx) { ctx->r2 = present ? 2 : 0; });
        table.record(read_block, [this](std::uint8_t* ram, kravel_context* ctx) { transfer(ram, ctx, 8, false); });
        table.record(long_read, [this](std::uint8_t* ram, kravel_context* ctx) {
            transfer(ram, ctx, std::uint32_t(ctx->r7), false);
        });
        table.record(long_write, [this](std::uint8_t* ram, kravel_context* ctx) {
            transfer(ram, ctx, std::uint32_t(ctx->r7), true);
        });
        for (std::uint32_t a : {remove_client, add_client, create_queue, set_event, send}) table.record(a);
        table.record(recv, [](std::uint8_t*, kravel_context* ctx) { ctx->r2 = kravel::sext32(0xFFFFFFFF); });
        // The save-error screen: for status 34 it writes a default save, then the screen is done.
        table.record(error_screen, [](std::uint8_t* ram, kravel_context* ctx) {
            if (std::uint32_t(ctx->r5) == 34) {
                ctx->r4 = 0;
                get_function(0x800623E8)(ram, ctx);
            }
            ctx->r2 = 0;
        });
    }

    // The ROM's data this code reads, as the boot's copy leaves it in RDRAM.
    void place_rom_data() {
        rdram.w(eep::signature_ptr) = signature_at;
        rdram.put_string(signature_at, "BRNDSAVE");
        rdram.w(eep::default_option_a) = option_a;
        rdram.w(eep::default_option_b) = option_b;
        for (std::uint32_t t = 0; t < 6; t++) {
            rdram.w(eep::base_a + 4 * t) = 1000000 * (t + 1) + t;
            rdram.w(eep::base_b + 4 * t) = 0xFFF00000u + t;   // ranks past 0 wrap in 32 bits
            for (std::uint32_t k = 0; k < 5; k++) rdram.b(eep::default_ids + 5 * t + k) = std::uint8_t(1 + (t + k) % 5);
            rdram.b(eep::list_a_blocks + t) = std::uint8_t(3 + 10 * t);
            rdram.b(eep::list_b_blocks + t) = std::uint8_t(8 + 10 * t);
            rdram.b(eep::list_a_words + t) = std::uint8_t(20 * t);
            rdram.b(eep::list_b_words + t) = std::uint8_t(20 * t + 10);
        }
        const char* names[] = {"ZED", "KAI", "MOE", "ROX", "VIC"};
        for (std::uint32_t i = 0; i < 5; i++) rdram.put_string(eep::default_names + 4 * i, names[i]);
    }

    // The EEPROM calls: a0 queue, a1 block, a2 RDRAM buffer, a3 bytes.
    void transfer(std::uint8_t* ram, kravel_context* ctx, std::uint32_t size, bool write) {
        EXPECT_EQ(std::uint32_t(ctx->r4), addr::pak_si_queue);
        const std::uint32_t block = std::uint32_t(ctx->r5), buffer = std::uint32_t(ctx->r6);
        ASSERT_LE(block * 8 + size, 512u);
        if (write && failing) {
            ctx->r2 = kravel::sext32(0xFFFFFFFF);
            return;
        }
        for (std::uint32_t i = 0; i < size; i++) {
            if (write) {
                eeprom[block * 8 + i] = kravel::mem_b(ram, buffer + i);
                written_blocks.insert((block * 8 + i) / 8);
            } else {
                kravel::mem_b(ram, buffer + i) = eeprom[block * 8 + i];
            }
        }
        ctx->r2 = 0;
    }

    // The content eeprom_image.py builds from the ROM data in RDRAM, with its overrides.
    Bytes expected(const std::string& overrides = "") {
        kravel_test::TempFolder folder("eeprom_image");
        Bytes data = rdram.bytes(signature_at, 8);
        for (std::uint32_t w : {option_a, option_b}) {
            for (int s = 24; s >= 0; s -= 8) data.push_back(std::uint8_t(w >> s));
        }
        const Bytes rom = rdram.bytes(tables_start, tables_end - tables_start);
        data.insert(data.end(), rom.begin(), rom.end());
        const auto in = folder.path() / "data.bin", out = folder.path() / "eeprom.bin";
        std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        const std::string command = "/usr/bin/python3 '" KRAVEL_TEST_SOURCE_DIR "/system/eeprom_image.py' '" +
                                    in.string() + "' '" + out.string() + "' " + overrides;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream file(out, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(file), {});
    }

    std::int32_t load() { return caller.call(save_load_eeprom, Args().w(0x8016C508)); }

    // The live records hold the content: each entry's value, id, name and terminator.
    void expect_live(const Bytes& content) {
        for (std::uint32_t t = 0; t < 6; t++) {
            for (std::uint32_t l = 0; l < 2; l++) {
                for (std::uint32_t k = 0; k < 5; k++) {
                    const std::size_t e = 24 + 80 * t + 40 * l + 8 * k;
                    const std::uint32_t r = eep::record_tables + 96 * t + 48 * l;
                    SCOPED_TRACE("table " + std::to_string(t) + " list " + std::to_string(l) + " rank " + std::to_string(k));
                    EXPECT_EQ(rdram.w(r + 4 * k), std::uint32_t(content[e] << 24 | content[e + 1] << 16 |
                                                                 content[e + 2] << 8 | content[e + 3]));
                    EXPECT_EQ(rdram.b(r + 20 + k), content[e + 4]);
                    EXPECT_EQ(rdram.bytes(r + 25 + 4 * k, 4), (Bytes{content[e + 5], content[e + 6], content[e + 7], 0}));
                }
            }
        }
    }

    void set_entry(std::uint32_t t, std::uint32_t k, std::uint32_t value, std::uint8_t id, const char* name) {
        const std::uint32_t r = eep::record_tables + 96 * t;
        rdram.w(r + 4 * k) = value;
        rdram.b(r + 20 + k) = id;
        rdram.put_string(r + 25 + 4 * k, name);
    }

    Bytes eeprom = Bytes(512, 0);
    std::set<std::uint32_t> written_blocks;
    bool present = true, failing = false;
};

TEST_F(EepromSave, BlankEepromIsFormattedWithTheDefaultSave) {
    EXPECT_EQ(load(), 0);
    const Bytes content = expected();
    ASSERT_EQ(content.size(), 512u);
    EXPECT_EQ(eeprom, content);
    EXPECT_EQ(rdram.b(eep::status), 0u);
    expect_live(content);
    EXPECT_EQ(rdram.w(eep::option_word_a) >> 18, option_a >> 18);
    EXPECT_EQ(rdram.w(eep::option_word_b) >> 23, option_b >> 23);
    // SI is routed to the pak queue around the EEPROM calls, back to the main queue after them,
    // and the main client is back on the scheduler.
    std::vector<std::uint32_t> order;
    for (const auto& c : table.calls()) {
        if (c.vram == set_event) order.push_back(c.a[1]);
        if (c.vram == long_write || c.vram == long_read || c.vram == read_block || c.vram == probe) {
            if (order.empty() || order.back() != 1) order.push_back(1);
        }
    }
    EXPECT_EQ(order, (std::vector<std::uint32_t>{addr::pak_si_queue, 1, addr::main_queue}));
    EXPECT_EQ(rdram.w(addr::sched + addr::sc::client_list), addr::main_client);
    EXPECT_EQ(table.calls(probe)[0].a[0], addr::pak_si_queue);

    // Loading it again reads it back without a write.
    written_blocks.clear();
    rdram.fill(eep::record_tables, 6 * 96, 0);
    EXPECT_EQ(load(), 0);
    EXPECT_TRUE(written_blocks.empty());
    expect_live(content);
}

TEST_F(EepromSave, DamagedSaveGives34AndTheErrorScreenWritesTheDefaults) {
    struct Case {
        const char* what;
        std::size_t byte;
    };
    for (const Case c : {Case{"an image byte", 24 + 100}, Case{"the second checksum copy", 23}}) {
        SCOPED_TRACE(c.what);
        eeprom = expected("entry 1 A 0 777 2 QQQ");
        eeprom[c.byte] ^= 0x01;
        const Bytes damaged = eeprom;
        rdram.b(eep::status) = 0;
        rdram.fill(eep::record_tables, 6 * 96, 0xAB);
        written_blocks.clear();
        EXPECT_EQ(load(), 34);
        EXPECT_EQ(rdram.b(eep::status), 34u);
        EXPECT_EQ(rdram.bytes(eep::record_tables, 6 * 96), Bytes(6 * 96, 0xAB));   // live data untouched
        EXPECT_EQ(eeprom, damaged);

        // The next frame shows the error; the screen rewrites the defaults, block 0 untouched.
        eeprom[0] ^= 0xFF;
        table.forget_calls();
        EXPECT_EQ(load(), 0);
        EXPECT_EQ(table.count(error_screen), 1u);
        EXPECT_EQ(table.calls(error_screen)[0].a[0], 0x8016C508u);
        EXPECT_EQ(rdram.b(eep::status), 0u);
        EXPECT_EQ(written_blocks.count(0), 0u);
        Bytes defaults = expected();
        defaults[0] ^= 0xFF;
        EXPECT_EQ(eeprom, defaults);
    }
}

TEST_F(EepromSave, OptionWordsBreakingTheirRulesAreRepaired) {
    struct Case {
        const char* overrides;
        std::uint32_t mask_a, count_a, mask_b, count_b;
        std::int32_t status;
    };
    const Case cases[] = {
        {"opt 0x3E 4 0x1F 5", 0x3E, 5, 0x1F, 5, 0},    // A's count is not its mask's bit count
        {"opt 0x3F 6 0x1F 4", 0x3F, 6, 0x0F, 4, 34},   // B's likewise
        {"opt 0x3C 4 0x0F 4", 0x3E, 5, 0x0F, 4, 0},    // A lacks bit 1
        {"opt 0x3FF 10 0x3F 6", 0x3FF, 10, 0x3F, 6, 0},
        {"opt 0x7F 7 0x2F 4", 0x7F, 7, 0x0F, 4, 34},   // B's mask has 5 bits, its count 4
        {"opt 0x3E 5 0x07 3", 0x3E, 5, 0x0F, 4, 34},   // B lacks bit 3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.overrides);
        eeprom = expected(c.overrides);
        rdram.b(eep::status) = 0;
        rdram.w(eep::option_word_a) = 0x0002A5A5;
        rdram.w(eep::option_word_b) = 0x00555555;
        EXPECT_EQ(load(), c.status);
        EXPECT_EQ(rdram.w(eep::option_word_a), c.mask_a << 22 | c.count_a << 18 | 0x0002A5A5u);
        EXPECT_EQ(rdram.w(eep::option_word_b), c.mask_b << 26 | c.count_b << 23 | 0x00555555u);
    }
}

TEST_F(EepromSave, MissingOrFailingEepromGivesItsStatusAndLeavesTheLiveDataAlone) {
    struct Case {
        const char* what;
        bool present, failing;
        std::int32_t status;
    };
    for (const Case c : {Case{"no EEPROM", false, false, 33}, Case{"writes fail", true, true, 32}}) {
        SCOPED_TRACE(c.what);
        present = c.present;
        failing = c.failing;
        rdram.b(eep::status) = 0;
        rdram.fill(eep::record_tables, 6 * 96, 0x5C);
        EXPECT_EQ(load(), c.status);
        EXPECT_EQ(rdram.b(eep::status), std::uint32_t(c.status));
        EXPECT_EQ(rdram.bytes(eep::record_tables, 6 * 96), Bytes(6 * 96, 0x5C));
        EXPECT_EQ(eeprom, Bytes(512, 0));
    }
}

TEST_F(EepromSave, PartialWriteStoresTheDirtyPiecesOfTheLiveData) {
    ASSERT_EQ(load(), 0);
    ASSERT_EQ(rdram.b(eep::refresh_image), 0u);   // the ROM's value: the first partial write

    // Option words alone: block 63 and the checksum, packed from the live words (the image as
    // loaded would still hold the old ones).
    rdram.w(eep::option_word_a) = (0x7Fu << 22) | (7u << 18);
    rdram.b(eep::options_dirty) = 1;
    written_blocks.clear();
    EXPECT_EQ(caller.call(func_80062210), 0);
    EXPECT_EQ(written_blocks, (std::set<std::uint32_t>{1, 2, 63}));
    EXPECT_EQ(eeprom, expected("opt 0x7F 7 0x1F 5"));
    EXPECT_EQ(rdram.b(eep::options_dirty), 0u);
    EXPECT_EQ(rdram.b(eep::refresh_image), 1u);
}

TEST_F(EepromSave, ListLandsWhereTheFullWriteKeepsIt) {
    ASSERT_EQ(load(), 0);
    set_entry(2, 0, 1234567, 3, "ABC");
    set_entry(2, 4, 42, 1, "XY");   // a name of two characters
    rdram.b(eep::record_table_index) = 2;
    rdram.b(eep::list_a_dirty) = 1;
    written_blocks.clear();
    EXPECT_EQ(caller.call(func_80062210), 0);
    EXPECT_EQ(written_blocks, (std::set<std::uint32_t>{1, 2, 23, 24, 25, 26, 27}));
    const Bytes content = expected("entry 2 A 0 1234567 3 ABC entry 2 A 4 42 1 XY");
    EXPECT_EQ(eeprom, content);
    EXPECT_EQ(rdram.b(eep::list_a_dirty), 0u);

    // The full write of the same live data gives the same content.
    eeprom.assign(512, 0);
    EXPECT_EQ(caller.call(save_write_eeprom, Args().w(1)), 0);
    for (std::size_t i = 0; i < 8; i++) eeprom[i] = content[i];   // block 0 is not written by it
    EXPECT_EQ(eeprom, content);
}

TEST_F(EepromSave, ModeNineSaveTakesTwoFramesAndRewritesAllAfterAFailure) {
    ASSERT_EQ(load(), 0);
    rdram.w(eep::save_return_mode) = 3;
    rdram.w(addr::requested_game_mode) = 9;
    set_entry(5, 2, 5555, 4, "NEW");
    set_entry(0, 0, 1, 2, "OLD");   // not marked, but the whole rewrite carries it
    rdram.b(eep::record_table_index) = 5;
    rdram.b(eep::list_a_dirty) = 1;
    failing = true;
    caller.call(func_80062154);
    EXPECT_EQ(rdram.b(eep::partial_result), 32u);
    EXPECT_EQ(rdram.b(eep::save_phase), 1u);
    EXPECT_EQ(rdram.w(addr::requested_game_mode), 9u);
    EXPECT_EQ(eeprom, expected());

    failing = false;
    caller.call(func_80062154);
    EXPECT_EQ(eeprom, expected("entry 5 A 2 5555 4 NEW entry 0 A 0 1 2 OLD"));
    EXPECT_EQ(rdram.b(eep::partial_result), 0u);
    EXPECT_EQ(rdram.b(eep::save_phase), 0u);
    EXPECT_EQ(rdram.w(addr::requested_game_mode), 3u);

    // A save that succeeds needs no rewrite in its second frame.
    rdram.w(addr::requested_game_mode) = 9;
    rdram.b(eep::list_a_dirty) = 1;
    caller.call(func_80062154);
    EXPECT_EQ(rdram.b(eep::partial_result), 0u);
    table.forget_calls();
    caller.call(func_80062154);
    EXPECT_EQ(table.count(long_write), 0u);
    EXPECT_EQ(rdram.w(addr::requested_game_mode), 3u);
}

} // namespace eeprom_save_test
