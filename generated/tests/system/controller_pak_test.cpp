// The Controller Pak layer, on the runtime's no-pak shims (as the program runs it) and on the
// kit's fake pak: the request machine, the find and create of the game's file, slot saves and
// loads with their header tags, the pak check, and the refusals of kinds and buffers that name
// no slot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "kravel_test/fake_pak.h"
#include "osemu/shims.h"
#include "support/game_fixture.h"
#include "system/system.h"

namespace controller_pak_test {

namespace addr = kravel::system::addr;
namespace pak = kravel::system::addr::pak;
using kravel_test::Args;
using kravel_test::FakePak;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t remove_client = 0x80064B8C, add_client = 0x80064B3C;
constexpr std::uint32_t create_queue = 0x80065E30, set_event = 0x8006AE00, recv = 0x80066090, send = 0x800686D0;
constexpr std::uint32_t cont_start_read = 0x8006B220, get_id = 0x8006D5C0;
constexpr std::uint32_t flag = 0x80300000;
// The 93 pages are one for the header and 46 for each of two slots. A slot's 11744 bytes fill
// 45.875 pages, so slot 0 takes pages 1 to 46 from byte 256, and slot 1 starts at page 47, byte
// 12032.
constexpr std::uint32_t file_pages = 93, file_length = file_pages * 256;
constexpr std::uint16_t company = 0x3334;
constexpr std::uint32_t game_code = 0x4E42524E;

// The ROM's pak data as the boot's copy leaves it: the file descriptor and the header template
// (a signature with bytes after its terminator, tags, the stamp fields and the closing string).
void place_pak_data(const kravel_test::Rdram& rdram) {
    const std::uint32_t d = pak::file_desc;
    rdram.w(d + pak::desc_length) = file_length;
    rdram.w(d + pak::desc_game_code) = game_code;
    rdram.h(d + pak::desc_company) = company;
    rdram.put(d + pak::desc_extension, {0x1A, 0, 0, 0});
    rdram.put(d + pak::desc_name, {0x1B, 0x2B, 0x1A, 0x27, 0x1D, 0x28, 0x2F, 0x22, 0x25, 0, 0, 0, 0, 0, 0, 0});
    // The template has 32 signature bytes at 0, two eight-byte slot tags at 0x20, the stamp fields
    // from 0x30 to 0x43 and the closing string at 0x44. Tags and fields count upwards, so a byte
    // copied to the wrong place shows.
    Bytes t(96, 0);
    const char signature[] = "BRANDOVIL RECORDS";
    for (std::size_t i = 0; i < sizeof signature; i++) t[i] = std::uint8_t(signature[i]);
    t[24] = 0x5A;   // after the terminator, still compared
    for (std::size_t i = 0; i < 16; i++) t[0x20 + i] = std::uint8_t(0x90 + i);
    for (std::size_t i = 0x30; i < 0x44; i++) t[i] = std::uint8_t(i);
    const char trailer[] = "ZORVA SLOTS";
    for (std::size_t i = 0; i < sizeof trailer; i++) t[0x44 + i] = std::uint8_t(trailer[i]);
    rdram.put(pak::header_template, t);
}

class ControllerPak : public game_test::Game {
protected:
    ControllerPak() {
        place_pak_data(rdram);
        // Recorded with the real routine behind it, so the SI event still moves between the queues
        // while the order of the moves can be checked.
        table.record(set_event, osSetEventMesg_kravel);
    }

    // Runs the request machine once: it handles the request byte at pak::request, leaves the next
    // request there and returns 0 or an error code.
    std::int32_t step() { return caller.call(func_80063990, Args().w(0).w(flag)); }
};

// The runtime's shims answer "no pak" everywhere: every road ends at the first initialisation.
TEST_F(ControllerPak, OnTheRuntimesShimsEveryOperationReportsNoPak) {
    on_game_thread([&](std::uint8_t*, kravel_context*) {
        rdram.b(pak::request) = 1;
        rdram.b(flag) = 0;
        rdram.h(pak::last_error) = 0x77;
        EXPECT_EQ(step(), 1);
        EXPECT_EQ(rdram.h(pak::last_error), 1u);
        EXPECT_EQ(rdram.b(pak::request), 0u);
        EXPECT_EQ(rdram.b(flag), 1u);

        rdram.b(pak::file_ok) = 1;
        EXPECT_EQ(caller.call(func_800643E4, Args().w(0).w(3).w(0x80300100)), 1);
        EXPECT_EQ(rdram.b(pak::file_ok), 0u);
        EXPECT_EQ(caller.call(func_8006410C, Args().w(0).w(2)), 1);
        rdram.b(pak::request) = 5;
        EXPECT_EQ(caller.call(func_80063C54, Args().w(0)), 1);
        EXPECT_EQ(rdram.b(pak::request), 0u);
        EXPECT_EQ(caller.call(func_80063CFC, Args().w(0)), 1);
        // The pak check answers 0 for a failure, unlike the calls above, and leaves the error code
        // in the record's status.
        EXPECT_EQ(caller.call(func_80060F20, Args().w(addr::pak_record).w(0)), 0);
        EXPECT_EQ(rdram.h(addr::pak_record + pak::status), 1u);
        EXPECT_EQ(rdram.h(pak::ready), 0u);

    });
    // Each access gave SI back to the main queue and the main client back to the scheduler.
    const auto events = table.calls(set_event);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().a[1], addr::main_queue);
    EXPECT_EQ(events.back().a[2], addr::si_message);
    EXPECT_EQ(rdram.w(addr::sched + addr::sc::client_list), addr::main_client);
}

TEST_F(ControllerPak, IdReadHandsOnTheSdksResult) {
    // 0 is success and the others are library errors. Each one comes back unchanged after a single
    // read, so this routine neither retries nor translates.
    for (std::int32_t answer : {0, 1, 10, 11}) {
        SCOPED_TRACE(answer);
        table.record(get_id, [answer](std::uint8_t*, kravel_context* ctx) { ctx->r2 = answer; });
        table.forget_calls();
        on_game_thread([&](std::uint8_t*, kravel_context*) { EXPECT_EQ(caller.call(pak_read_id), answer); });
        ASSERT_EQ(table.count(get_id), 1u);
        EXPECT_EQ(table.calls(get_id)[0].a[0], addr::pak_record);
        // SI goes to the pak queue around it, and back to the main queue.
        const auto events = table.calls(set_event);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].a[1], addr::pak_si_queue);
        // The sequence numbers order calls across different functions. SI has to point at the pak
        // queue before the read starts, or the completion message would go to the main queue
        // instead.
        EXPECT_LT(events[0].sequence, table.calls(get_id)[0].sequence);
        EXPECT_GT(events[1].sequence, table.calls(get_id)[0].sequence);
        EXPECT_EQ(events[1].a[1], addr::main_queue);
        EXPECT_EQ(rdram.w(addr::sched + addr::sc::client_list), addr::main_client);
    }
}

// Replaces the shims with a pak held in memory whose answers can be scripted. The queue, event and
// scheduler calls become plain recorders, including the SI event call that the base class passes
// on to the real routine.
class OnFakePak : public ControllerPak {
protected:
    OnFakePak() {
        fake.install(table);
        kravel::system::set_pak_num_files_routine(FakePak::num_files);
        for (std::uint32_t a : {remove_client, add_client, create_queue, set_event, send, cont_start_read}) table.record(a);
        // -1 is osRecvMesg's result for an empty queue, so code that drains a queue finds nothing
        // to take.
        table.record(recv, [](std::uint8_t*, kravel_context* ctx) { ctx->r2 = kravel::sext32(0xFFFFFFFF); });
    }
    // The routine is set outside the function table and so outlives the fixture. It has to be
    // taken back, or later tests would still count files through the fake.
    ~OnFakePak() override { kravel::system::set_pak_num_files_routine(nullptr); }

    // The game's file with the template header, and its slots holding `fill`.
    FakePak::File game_file(std::uint8_t fill = 0) {
        // Codes, name and extension match the descriptor, so the find recognises the file. The
        // fill goes in first and the 96 header bytes over it, which leaves `fill` in both slots.
        FakePak::File f;
        f.company = company;
        f.game_code = game_code;
        const Bytes name = rdram.bytes(pak::file_desc + pak::desc_name, 16);
        std::copy(name.begin(), name.end(), f.name.begin());
        f.extension = {0x1A, 0, 0, 0};
        f.data.assign(file_length, fill);
        const Bytes header = rdram.bytes(pak::header_template, 96);
        std::copy(header.begin(), header.end(), f.data.begin());
        return f;
    }
    // Company and game code differ from the descriptor's, so the find passes this file by. It
    // serves to take up directory entries and pages.
    FakePak::File other_file(std::uint32_t pages) {
        FakePak::File f;
        f.company = 0x0101;
        f.game_code = 0x11111111;
        f.data.assign(pages * 256, 0);
        return f;
    }
    std::uint32_t buffer(std::uint32_t i) const { return pak::slot_buffers + 11744 * i; }
    void fill_payload(std::uint32_t at, std::uint16_t h) {
        for (std::uint32_t i = 0; i < 5872; i++) rdram.h(at + 2 * i) = h;
    }
    // Reads a slot's tag from the file's header as a big-endian number, so that it can be compared
    // with the live tag read by rdram.dw.
    static std::uint64_t tag_in(const Bytes& data, std::uint32_t slot) {
        std::uint64_t v = 0;
        for (std::uint32_t i = 0; i < 8; i++) v = v << 8 | data[0x20 + 8 * slot + i];
        return v;
    }

    FakePak fake;
};

TEST_F(OnFakePak, RequestMachineFindsNoFileCreatesItAndFinishes) {
    fake.add_file(other_file(10));
    rdram.b(pak::request) = 1;
    rdram.b(flag) = 0x55;
    std::vector<std::uint32_t> requests;
    // One step for each request: 1 initialises, 2 finds no file, 3 creates it and 8 finishes. A
    // missing file is the normal way to request 3 and no error, so the result and the last error
    // stay 0.
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(step(), 0) << i;
        EXPECT_EQ(rdram.b(flag), 0u) << i;
        EXPECT_EQ(rdram.h(pak::last_error), 0u) << i;
        requests.push_back(rdram.b(pak::request));
    }
    EXPECT_EQ(requests, (std::vector<std::uint32_t>{2, 3, 8, 0}));
    EXPECT_EQ(rdram.h(pak::ready), 1u);
    EXPECT_EQ(rdram.b(pak::file_ok), 1u);

    // The file: the descriptor's names and codes, 93 pages, the template header at 0.
    ASSERT_TRUE(fake.files[1].has_value());
    const FakePak::File& f = *fake.files[1];
    EXPECT_EQ(f.company, company);
    EXPECT_EQ(f.game_code, game_code);
    EXPECT_EQ(Bytes(f.name.begin(), f.name.end()), rdram.bytes(pak::file_desc + pak::desc_name, 16));
    EXPECT_EQ(f.pages(), file_pages);
    EXPECT_EQ(Bytes(f.data.begin(), f.data.begin() + 96), rdram.bytes(pak::header_template, 96));
    EXPECT_EQ(rdram.w(addr::pak_record + pak::file_no), 1u);
    EXPECT_EQ(rdram.w(addr::pak_record + pak::max_files), 16u);
    // These figures are from before the creation: one file, and 123 - 10 = 113 free pages. The new
    // file's 93 pages are not taken off, although the directory copy checked below lists the file.
    EXPECT_EQ(rdram.w(addr::pak_record + pak::files_used), 1u);
    EXPECT_EQ(rdram.w(addr::pak_record + pak::free_bytes), 113u * 256);
    // The directory copy, and the header image from the template.
    EXPECT_EQ(rdram.w(addr::pak_record + pak::file_state + 32), file_length);
    // The results hold one word for each directory entry: 0 for the new file at entry 1, and 5 for
    // entry 2, which has no file.
    EXPECT_EQ(rdram.w(addr::pak_record + pak::file_result + 4), 0u);
    EXPECT_EQ(rdram.w(addr::pak_record + pak::file_result + 8), 5u);
    EXPECT_EQ(rdram.bytes(pak::header_image, 96).size(), 96u);
    Bytes defaults = rdram.bytes(pak::header_template, 96);
    // Only the strings and the slots' fields are copied, not the bytes after each string nor
    // the two unused ones.
    for (std::size_t i = 18; i < 32; i++) defaults[i] = 0;
    defaults[0x36] = defaults[0x37] = 0;
    for (std::size_t i = 0x44 + 12; i < 96; i++) defaults[i] = 0;
    EXPECT_EQ(rdram.bytes(pak::header_image, 96), defaults);
}

TEST_F(OnFakePak, FindReadsTheHeaderAndCopiesTheTagsAndAnyDifferenceGives24) {
    fake.add_file(other_file(3));
    fake.add_file(game_file());
    rdram.b(pak::request) = 2;
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(rdram.b(pak::request), 0u);
    EXPECT_EQ(rdram.h(pak::ready), 1u);
    EXPECT_EQ(rdram.w(addr::pak_record + pak::file_no), 1u);
    EXPECT_EQ(rdram.bytes(pak::slot_tags, 16), rdram.bytes(pak::header_template + 0x20, 16));
    EXPECT_EQ(rdram.w(addr::pak_record + pak::file_state), 3u * 256);

    struct Case {
        const char* what;
        std::size_t byte;
    };
    for (const Case c : {Case{"a signature byte after the terminator", 24}, Case{"the last signature byte", 31},
                         Case{"the first", 0}}) {
        SCOPED_TRACE(c.what);
        // Each case starts from good data and flips one bit. The signature's text ends at byte 17,
        // so a string compare would accept the changes at 24 and 31; all 32 bytes have to match.
        fake.files[1]->data = game_file().data;
        fake.files[1]->data[c.byte] ^= 0x40;
        EXPECT_EQ(caller.call(func_80063DCC), 24);
        rdram.b(pak::request) = 2;
        rdram.b(flag) = 0x55;
        EXPECT_EQ(step(), 1);
        EXPECT_EQ(rdram.h(pak::last_error), 24u);
        EXPECT_EQ(rdram.b(flag), 0x55u);   // this failure leaves the flag alone
    }
    // A header that cannot be read gives 22.
    fake.answer(FakePak::read_write_file, 5);
    EXPECT_EQ(caller.call(func_80063DCC), 22);
}

TEST_F(OnFakePak, CreateRefusesAFullPakAndTakesAnExistingFile) {
    struct Case {
        const char* what;
        int other_files, free_pages;
        std::uint32_t answer_at;
        std::int32_t answer, result;
        bool allocates, header_written;
    };
    // The directory and the free space are checked before the library is asked: a full directory
    // gives 27 and fewer than 93 free pages gives 21, both without an allocation. The library's
    // own 8 and 7 turn into the same two codes. Its 9 counts as success but leaves the existing
    // file's header unwritten, and the other codes tried pass through.
    const Case cases[] = {
        {"directory full", 16, 50, 0, 0, 27, false, false},
        {"92 free pages", 1, 92, 0, 0, 21, false, false},
        {"93 free pages", 1, 93, 0, 0, 0, true, true},
        {"the file exists", 1, 100, FakePak::allocate_file, 9, 0, true, false},
        {"the library's pak full", 1, 100, FakePak::allocate_file, 7, 21, true, false},
        {"the library's directory full", 1, 100, FakePak::allocate_file, 8, 27, true, false},
        {"another library code", 1, 100, FakePak::allocate_file, 11, 11, true, false},
        {"the directory cannot be counted", 1, 100, FakePak::num_files_key, 4, 4, false, false},
        {"the free space cannot be read", 1, 100, FakePak::free_blocks, 6, 6, false, false},
        {"the header write fails", 1, 100, FakePak::read_write_file, 3, 3, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.files = {};
        for (int i = 0; i < c.other_files; i++) fake.add_file(other_file(1));
        // Fills the rest of the pak so that exactly `free_pages` stay free. With one file of one
        // page and 92 pages to stay free, that is 123 - 1 - 92 = 30.
        fake.other_pages = int(FakePak::pages) - c.other_files - c.free_pages;
        if (c.answer_at != 0 || c.answer != 0) fake.answer(c.answer_at, c.answer);
        table.forget_calls();
        EXPECT_EQ(caller.call(func_80063F50), c.result);
        EXPECT_EQ(table.count(FakePak::allocate_file), c.allocates ? 1u : 0u);
        EXPECT_EQ(table.count(FakePak::read_write_file), c.header_written ? 1u : 0u);
    }
}

TEST_F(OnFakePak, SlotSaveWritesThePayloadAndTheTaggedHeader) {
    struct Case {
        std::uint16_t halfword;
        std::uint64_t tag;   // 5872 halfwords, counted by hand
    };
    const int file = fake.add_file(game_file());
    rdram.w(pak::slot_buffer_index) = 2;
    // Live values that the save copies into the header's stamp. Each is different, so the checks
    // on bytes 0x30 to 0x42 show which one went where.
    rdram.b(0x8013FF95) = 0x11;
    rdram.b(0x8013FF97) = 0x22;
    rdram.b(0x8013FF9B) = 0x33;
    rdram.b(0x8013FF94) = 0x44;
    rdram.w(0x8016C2EC) = 0xCAFEF00D;
    // A halfword of 0xFFFF adds 763360 / 5872 = 130 to the tag, 0x8000 adds 1 and 0 adds nothing.
    // So the tag is neither the plain sum nor a count of set bits, which would give 16 for 0xFFFF.
    for (const Case c : {Case{0xFFFF, 763360}, Case{0x8000, 5872}, Case{0x0000, 0}}) {
        SCOPED_TRACE(c.halfword);
        fill_payload(buffer(2), c.halfword);
        // The first argument makes no difference to the result, hence 0xDEAD. Kind 2 saves slot 0
        // and kind 3 saves slot 1, each from the buffer that slot_buffer_index picks.
        EXPECT_EQ(caller.call(func_8006410C, Args().w(0xDEAD).w(2)), 0);
        const Bytes& data = fake.files[std::size_t(file)]->data;
        EXPECT_EQ(Bytes(data.begin() + 256, data.begin() + 256 + 11744), rdram.bytes(buffer(2), 11744));
        EXPECT_EQ(data[256 + 11744], 0u);   // slot 1 untouched
        EXPECT_EQ(tag_in(data, 0), c.tag);
        // The file came with the template's tag for slot 1, but no find has read it here, so the
        // zero in the header image replaces it. A save writes both tags, and the other slot's is
        // whatever the image holds.
        EXPECT_EQ(tag_in(data, 1), 0u);   // slot 1 as the header image held it
        EXPECT_EQ(rdram.dw(pak::slot_tags), c.tag);
        // The stamp: the live bytes and word of slot 0, its "holds data" byte, the strings.
        EXPECT_EQ(data[0x30], 0x11u);
        EXPECT_EQ(data[0x32], 0x22u);
        EXPECT_EQ(data[0x34], 0x33u);
        EXPECT_EQ(Bytes(data.begin() + 0x38, data.begin() + 0x3C), (Bytes{0xCA, 0xFE, 0xF0, 0x0D}));
        EXPECT_EQ(data[0x40], 1u);
        EXPECT_EQ(data[0x42], 0x44u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&data[0x44])), "ZORVA SLOTS");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&data[0])), "BRANDOVIL RECORDS");
    }
    // Slot 1 lands at 0x2F00.
    fill_payload(buffer(2), 0x1234);
    EXPECT_EQ(caller.call(func_8006410C, Args().w(0).w(3)), 0);
    const Bytes& data = fake.files[std::size_t(file)]->data;
    EXPECT_EQ(Bytes(data.begin() + 0x2F00, data.begin() + 0x2F00 + 11744), rdram.bytes(buffer(2), 11744));
    EXPECT_EQ(data[0x31], 0x11u);
    EXPECT_EQ(data[0x41], 1u);
}

TEST_F(OnFakePak, SlotSaveWithoutAFileCreatesItAndFailuresAreReported) {
    fill_payload(buffer(0), 0x8000);
    EXPECT_EQ(caller.call(func_8006410C, Args().w(0).w(2)), 0);
    ASSERT_TRUE(fake.files[0].has_value());
    EXPECT_EQ(tag_in(fake.files[0]->data, 0), 5872u);

    struct Case {
        const char* what;
        std::uint32_t at;
        std::int32_t answer, result;
        std::size_t writes;
    };
    const Case cases[] = {
        {"no pak", FakePak::find_file, 1, 1, 0},
        {"the payload write fails: nothing is stamped", FakePak::read_write_file, 5, 23, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes before = fake.files[0]->data;
        fake.answer(c.at, c.answer);
        table.forget_calls();
        fill_payload(buffer(0), 0xFFFF);
        EXPECT_EQ(caller.call(func_8006410C, Args().w(0).w(2)), c.result);
        EXPECT_EQ(table.count(FakePak::read_write_file), c.writes);
        EXPECT_EQ(fake.files[0]->data, before);
        // The live tag is still that of the first save, not the 763360 of the new payload: it
        // changes only once the payload has been written.
        EXPECT_EQ(rdram.dw(pak::slot_tags), 5872u);
    }
    // The header write fails after the payload went.
    fake.answer(FakePak::read_write_file, FakePak::acts);
    // Scripted answers are used up in order: the payload write is carried out, then the header
    // write gets 3. A failure of either write is reported as 23.
    fake.answer(FakePak::read_write_file, 3);
    EXPECT_EQ(caller.call(func_8006410C, Args().w(0).w(2)), 23);

    // Without the file and without room for it: the library's codes become 27 and 21.
    fake.files = {};
    for (int i = 0; i < 16; i++) fake.add_file(other_file(1));
    EXPECT_EQ(caller.call(func_8006410C, Args().w(0).w(2)), 27);
    fake.files = {};
    // This leaves 123 - 40 = 83 pages, fewer than the 93 the file needs.
    fake.other_pages = 40;
    EXPECT_EQ(caller.call(func_8006410C, Args().w(0).w(3)), 21);
    EXPECT_EQ(fake.used_entries(), 0);
}

TEST_F(OnFakePak, SlotLoadChecksTheHeaderAgainstTheLiveTags) {
    const int file = fake.add_file(game_file(0x66));
    rdram.b(pak::request) = 2;
    ASSERT_EQ(step(), 0);   // the find reads the header: the live tags are the file's
    // Slot 0 is stamped and written; slot 1's live tag still holds what was read.
    fill_payload(buffer(0), 0xFFFF);
    ASSERT_EQ(caller.call(func_8006410C, Args().w(0).w(2)), 0);
    EXPECT_EQ(rdram.dw(pak::slot_tags + 8), tag_in(rdram.bytes(pak::header_template, 96), 1));

    constexpr std::uint32_t into = 0x80400000;
    // Load kinds are one higher than save kinds: 3 is slot 0 and 4 is slot 1. Slot 1's bytes were
    // never summed into a tag, yet the load succeeds, because it compares the header's tags with
    // the live ones and does not recompute them from the payload.
    EXPECT_EQ(caller.call(func_800643E4, Args().w(0).w(4).w(into)), 0);
    EXPECT_EQ(rdram.bytes(into, 11744), Bytes(11744, 0x66));
    EXPECT_EQ(caller.call(func_800643E4, Args().w(0).w(3).w(into)), 0);
    EXPECT_EQ(rdram.bytes(into, 11744), rdram.bytes(buffer(0), 11744));

    struct Case {
        const char* what;
        std::size_t byte;
        std::uint32_t kind;
    };
    for (const Case c : {Case{"slot 1's tag", 0x2F, 4}, Case{"slot 0's tag", 0x20, 3},
                         Case{"a signature byte after the terminator", 24, 4}}) {
        SCOPED_TRACE(c.what);
        Bytes& data = fake.files[std::size_t(file)]->data;
        data[c.byte] ^= 1;
        // The destination is marked first, so unchanged 0xEE bytes show that a header mismatch
        // ends the load before anything is copied.
        rdram.fill(into, 11744, 0xEE);
        EXPECT_EQ(caller.call(func_800643E4, Args().w(0).w(c.kind).w(into)), 24);
        EXPECT_EQ(rdram.bytes(into, 11744), Bytes(11744, 0xEE));
        data[c.byte] ^= 1;
    }
    fake.answer(FakePak::read_write_file, 5);
    EXPECT_EQ(caller.call(func_800643E4, Args().w(0).w(4).w(into)), 22);
}

TEST_F(OnFakePak, KindsAndBuffersThatNameNoSlotAreRefusedUntouched) {
    fake.add_file(game_file());
    struct Case {
        const char* what;
        kravel_func f;
        std::uint32_t kind;
        std::int32_t buffer_index, result;
    };
    // Valid kinds are 2 and 3 for a save, 3 and 4 for a load. In the wrapping case 0x7FFFFFFF *
    // 11744 comes to -11744 in 32 bits, one buffer below the first, which looks like an ordinary
    // address. The range therefore has to be judged before the product wraps.
    const Case cases[] = {
        {"save kind 4", func_8006410C, 4, 0, 23},
        {"save kind 0", func_8006410C, 0, 0, 23},
        {"load kind 2", func_800643E4, 2, 0, 22},
        {"load kind 5", func_800643E4, 5, 0, 22},
        {"a buffer past the end of RDRAM", func_8006410C, 2, 563, 23},
        {"a buffer below RDRAM", func_8006410C, 3, -300, 23},
        {"an index whose product wraps", func_8006410C, 2, 0x7FFFFFFF, 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rdram.w(pak::slot_buffer_index) = std::uint32_t(c.buffer_index);
        const Bytes header = rdram.bytes(pak::header_image, 96);
        table.forget_calls();
        EXPECT_EQ(caller.call(c.f, Args().w(0).w(c.kind).w(0x80400000)), c.result);
        // The refusal has to come before the first call, so that SI and the scheduler's client are
        // not moved for a request that cannot be served.
        EXPECT_TRUE(table.calls().empty());
        EXPECT_EQ(rdram.bytes(pak::header_image, 96), header);
    }
    // The last buffer inside RDRAM is written from.
    rdram.w(pak::slot_buffer_index) = (0x80800000 - pak::slot_buffers) / 11744 - 1;
    EXPECT_EQ(caller.call(func_8006410C, Args().w(0).w(2)), 0);
}

TEST_F(OnFakePak, InitialisationsRepeatOnceForANewPak) {
    struct Case {
        const char* what;
        std::vector<std::int32_t> answers;
        std::int32_t result;
        std::size_t inits;
        std::uint32_t status;
    };
    // The library answers 2 for a changed pak, and that is retried once. A second 2 is returned
    // and kept in the status, while the unusable ID is reported without a retry.
    const Case cases[] = {
        {"a pak", {}, 0, 1, 0},
        {"a new pak, then ready", {2}, 0, 2, 0},
        {"a new pak twice", {2, 2}, 2, 2, 2},
        {"an unusable ID", {10}, 10, 1, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (std::int32_t a : c.answers) fake.answer(FakePak::init_pak, a);
        rdram.h(pak::ready) = 1;
        table.forget_calls();
        EXPECT_EQ(caller.call(func_80063B78, Args().w(0)), c.result);
        EXPECT_EQ(table.count(FakePak::init_pak), c.inits);
        EXPECT_EQ(rdram.h(addr::pak_record + pak::status), c.status);
        EXPECT_EQ(table.calls(FakePak::init_pak)[0].a[0], addr::pak_si_queue);
        EXPECT_EQ(table.calls(FakePak::init_pak)[0].a[1], addr::pak_record);
        fake.answer(FakePak::init_pak, 0, 0);
    }
    // In the request machine: a new pak, then ready, goes on to the find.
    fake.answer(FakePak::init_pak, 2);
    rdram.b(pak::request) = 1;
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(rdram.b(pak::request), 2u);
}

TEST_F(OnFakePak, PakCheckRefreshesTheDirectoryCopyAndSortsTheStatus) {
    fake.add_file(other_file(7), 0);
    fake.add_file(game_file(), 3);
    // A stale entry where the pak has none is cleared, all but its last two bytes.
    const std::uint32_t stale = addr::pak_record + pak::file_state + 32 * 5;
    rdram.fill(stale, 32, 0xAA);
    EXPECT_EQ(caller.call(func_80060F20, Args().w(addr::pak_record).w(0)), 1);
    EXPECT_EQ(rdram.h(pak::ready), 1u);
    EXPECT_EQ(rdram.h(addr::pak_record + pak::status), 0u);
    EXPECT_EQ(rdram.w(addr::pak_record + pak::max_files), 16u);
    EXPECT_EQ(rdram.w(addr::pak_record + pak::files_used), 2u);
    EXPECT_EQ(rdram.w(addr::pak_record + pak::free_bytes), (123u - 7 - 93) * 256);
    EXPECT_EQ(rdram.w(addr::pak_record + pak::file_state), 7u * 256);
    EXPECT_EQ(rdram.w(addr::pak_record + pak::file_state + 32 * 3 + 4), game_code);
    EXPECT_EQ(rdram.h(addr::pak_record + pak::file_state + 32 * 3 + 8), company);
    EXPECT_EQ(rdram.w(addr::pak_record + pak::file_result + 4 * 3), 0u);
    EXPECT_EQ(rdram.w(addr::pak_record + pak::file_result + 4 * 5), 5u);
    // An entry's fields are size, game code, company, extension and name: 4 + 4 + 2 + 4 + 16 = 30
    // bytes. Bytes 30 and 31 belong to no field and keep their 0xAA.
    Bytes cleared(32, 0);
    cleared[30] = cleared[31] = 0xAA;
    EXPECT_EQ(rdram.bytes(stale, 32), cleared);
    EXPECT_EQ(table.calls(FakePak::init_pak)[0].a[0], addr::pak_si_queue);

    struct Case {
        std::int32_t init;
        std::uint32_t status, inits;
    };
    // Codes 1, 10 and 11 are kept as the status, and 2 leads to a second initialisation, which
    // succeeds here. The other two tried, 3 and 12, both become 4. The check answers 1 only when
    // the status is 0.
    for (const Case c : {Case{1, 1, 1}, Case{2, 0, 2}, Case{10, 10, 1}, Case{11, 11, 1}, Case{3, 4, 1}, Case{12, 4, 1}}) {
        SCOPED_TRACE(c.init);
        fake.answer(FakePak::init_pak, c.init);
        table.forget_calls();
        EXPECT_EQ(caller.call(func_80060F20, Args().w(addr::pak_record).w(0)), c.status == 0 ? 1 : 0);
        EXPECT_EQ(rdram.h(addr::pak_record + pak::status), c.status);
        EXPECT_EQ(table.count(FakePak::init_pak), c.inits);
    }
}

} // namespace controller_pak_test
