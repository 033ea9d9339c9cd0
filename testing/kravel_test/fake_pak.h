// A Controller Pak for game-code tests, standing at the OS library's Controller Pak routines: a
// 123-page pak with 16 directory entries whose files are whole pages. Each routine acts as the
// library documents it (error codes 1 no pak, 2 new pak, 5 no such file or bad access, 7 pak
// full, 8 directory full, 9 file exists), and any routine can be made to answer any code
// instead, once or for several calls.
//
//   kravel_test::FakePak pak;
//   pak.install(table);
//   kravel::system::set_pak_num_files_routine(kravel_test::FakePak::num_files);
//   pak.answer(kravel_test::FakePak::read_write_file, 22);   // the next read or write fails
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kravel/game.h"
#include "kravel/kravel.h"
#include "kravel_test/calls.h"

namespace kravel_test {

class FakePak {
public:
    static constexpr std::uint32_t pages = 123, entries = 16, page_size = 256;

    // The routines' N64 addresses (osPfsNumFiles has none: num_files stands for it).
    static constexpr std::uint32_t init_pak = 0x8006B440, free_blocks = 0x8006D0F0, allocate_file = 0x8006F040,
                                   delete_file = 0x8006D820, file_state = 0x8006D2D0, find_file = 0x8006CDE0,
                                   read_write_file = 0x8006EC1C;
    static constexpr std::uint32_t num_files_key = 0;   // answer() key of num_files

    struct File {
        std::uint16_t company = 0;
        std::uint32_t game_code = 0;
        std::array<std::uint8_t, 16> name{};
        std::array<std::uint8_t, 4> extension{};
        std::vector<std::uint8_t> data;   // a whole number of pages

        std::uint32_t pages() const { return std::uint32_t(data.size()) / page_size; }
    };

    FakePak();
    ~FakePak();
    FakePak(const FakePak&) = delete;
    FakePak& operator=(const FakePak&) = delete;

    // Records every routine's calls in the table and acts there.
    void install(FunctionTable& table);
    // The routines at their addresses, acting on the latest pak (for a program's code table).
    static std::span<const kravel::TranslatedFunction> routines();
    // Stands for osPfsNumFiles (a0 OSPfs, a1 &directory size, a2 &used entries) of the latest pak.
    static void num_files(std::uint8_t* rdram, kravel_context* ctx);

    // The next `times` calls of the routine at `vram` answer `code` and do nothing else; an
    // answer `acts` lets that call act as the pak does.
    static constexpr std::int32_t acts = INT32_MIN;
    void answer(std::uint32_t vram, std::int32_t code, int times = 1);

    // A file in the first free entry (or entry `at`); its index.
    int add_file(const File& file, int at = -1);
    int free_pages() const;
    int used_entries() const;

    bool inserted = true;
    int other_pages = 0;   // pages taken by content outside the directory
    std::array<std::optional<File>, entries> files;
    std::uint32_t num_files_calls = 0;

    void act_init_pak(std::uint8_t* rdram, kravel_context* ctx);
    void act_free_blocks(std::uint8_t* rdram, kravel_context* ctx);
    void act_file_state(std::uint8_t* rdram, kravel_context* ctx);
    void act_find_file(std::uint8_t* rdram, kravel_context* ctx);
    void act_allocate_file(std::uint8_t* rdram, kravel_context* ctx);
    void act_delete_file(std::uint8_t* rdram, kravel_context* ctx);
    void act_read_write_file(std::uint8_t* rdram, kravel_context* ctx);

private:
    bool answered(std::uint32_t vram, kravel_context* ctx);
    int find(std::uint8_t* rdram, std::uint16_t company, std::uint32_t game_code, std::uint32_t name,
             std::uint32_t extension) const;

    std::map<std::uint32_t, std::deque<std::int32_t>> answers_;
};

} // namespace kravel_test
