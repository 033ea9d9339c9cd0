// The Controller Pak layer: the pak record with its directory copy, initialisation and ID
// repair, the check of the pak screen, the request machine the gameplay mode steps once a
// frame, and the find, create, read and write of the game's file (a 96-byte header, then two
// 11744-byte slots at 256 and 0x2F00).
//
// A slot's tag is a 64-bit sum over its 5872 halfwords of bits 15, 14, 13 and 12 counted as
// single bits and bits 11-6 and 5-0 as two 6-bit numbers; the header keeps both tags, and a
// load accepts only a slot whose header tag equals the live copy.
#include <atomic>

#include "system/system.h"

#include "common/os_routines.h"
#include "osemu/peripherals.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
namespace os = kravel::os_routine;
namespace addr = kravel::system::addr;
namespace pak = kravel::system::addr::pak;

namespace {

// Held in an atomic so that it can be replaced while another thread loads it. It never holds null,
// because the setter turns null into the default, so num_files can call it without a check.
std::atomic<kravel_func> num_files_routine{osPfsNumFiles_kravel};

constexpr std::uint32_t header_size = 96, slot_size = 11744, slot_halfwords = slot_size / 2;
// Both slots start on a 256-byte page. Slot 0 ends at 256 + 11744 = 12000 (0x2EE0), and 0x2F00 is
// the next multiple of 256, so the slots do not overlap.
constexpr std::uint32_t slot_offset[2] = {256, 0x2F00};
// The signature is the part of the header before the tags at 0x20. The trailer is a second string
// after the per-slot fields, the last of which is the byte at 0x43.
constexpr std::uint32_t signature_size = 32, trailer = 0x44;
// Slot 1 ends at 0x2F00 + 11744 = 23776 bytes, which is 92.875 pages, so the whole file needs 93.
constexpr std::uint32_t min_free_pages = 93;
constexpr std::uint32_t page = 256;

// Values up to 11 are compared with, or stored beside, what the osPfs routines return. Those from
// 21 up are this layer's own results, so callers can tell the two apart in one byte.
enum : std::int32_t {
    ok = 0,
    no_pak = 1,
    new_pak = 2,
    not_found = 5,
    data_full = 7,
    directory_full = 8,
    exists = 9,
    id_unusable = 10,
    device_error = 11,
    other_error = 4,
    no_room = 21,
    read_failed = 22,
    write_failed = 23,
    header_mismatch = 24,
    no_entry = 27,
};

// Record fields.
std::uint32_t file_state(std::uint32_t record, std::uint32_t i) { return record + pak::file_state + 32 * i; }
std::uint32_t file_result(std::uint32_t record, std::uint32_t i) { return record + pak::file_result + 4 * i; }
std::uint16_t& status(std::uint8_t* rdram, std::uint32_t record) { return mem_h(rdram, record + pak::status); }
std::uint16_t& game_status(std::uint8_t* rdram) { return status(rdram, addr::pak_record); }

// Pairs with add_main_client. Every path that removes the client has to add it back before
// returning, or the main queue stays cut off from the scheduler.
void remove_main_client(std::uint8_t* rdram, kravel_context* ctx) {
    call(rdram, ctx, osScRemoveClient, addr::sched, addr::main_client);
}
void add_main_client(std::uint8_t* rdram, kravel_context* ctx) {
    call(rdram, ctx, osScAddClient, addr::sched, addr::main_client, addr::main_queue);
}

// The controller read whose completion an initialisation waits for, then the pak's.
std::int32_t init_pak(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t queue, std::uint32_t record,
                      std::uint32_t channel, std::uint32_t message_slot) {
    // The read's completion message has to be taken off the queue before osPfsInitPak uses the
    // same queue, or it could be mistaken for the pak's own. The receive blocks, so completions
    // must already be routed to this queue; the callers arrange that with func_80060970 beforehand
    // and route_si_to_main_queue afterwards.
    call_at(rdram, ctx, os::osContStartReadData, queue);
    call_at(rdram, ctx, os::osRecvMesg, queue, message_slot, os::block);
    return call_at(rdram, ctx, os::osPfsInitPak, queue, record, channel);
}

// Goes through the replaceable routine, unlike the other pak calls here, which use fixed ones.
std::int32_t num_files(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t record, std::uint32_t max,
                       std::uint32_t used) {
    return call(rdram, ctx, kravel::system::pak_num_files_routine(), record, max, used);
}

// osPfsFindFile for the game's file, into the record's file number.
std::int32_t find_game_file(std::uint8_t* rdram, kravel_context* ctx, const Frame& frame) {
    const std::uint32_t d = pak::file_desc;
    // The first four arguments travel in registers; the fifth and later go to the caller's stack
    // from 0x10 up, so they must be set before the call.
    frame.set_stack_arg(rdram, 0x10, d + pak::desc_extension);
    frame.set_stack_arg(rdram, 0x14, addr::pak_record + pak::file_no);
    return call_at(rdram, ctx, os::osPfsFindFile, addr::pak_record, mem_h(rdram, d + pak::desc_company),
                   mem_w(rdram, d + pak::desc_game_code), d + pak::desc_name);
}

// Takes the same description as find_game_file plus the length. On success the new file's number
// lands in the record, where read_write_file picks it up.
std::int32_t allocate_game_file(std::uint8_t* rdram, kravel_context* ctx, const Frame& frame) {
    const std::uint32_t d = pak::file_desc;
    frame.set_stack_arg(rdram, 0x10, d + pak::desc_extension);
    frame.set_stack_arg(rdram, 0x14, mem_w(rdram, d + pak::desc_length));
    frame.set_stack_arg(rdram, 0x18, addr::pak_record + pak::file_no);
    return call_at(rdram, ctx, os::osPfsAllocateFile, addr::pak_record, mem_h(rdram, d + pak::desc_company),
                   mem_w(rdram, d + pak::desc_game_code), d + pak::desc_name);
}

// Works on whatever file number the record holds, so a find or an allocation must have succeeded
// first. A nonzero write argument writes to the pak, and zero reads from it.
std::int32_t read_write_file(std::uint8_t* rdram, kravel_context* ctx, const Frame& frame, std::uint32_t write,
                             std::uint32_t offset, std::uint32_t size, std::uint32_t buffer) {
    frame.set_stack_arg(rdram, 0x10, size);
    frame.set_stack_arg(rdram, 0x14, buffer);
    return call_at(rdram, ctx, os::osPfsReadWriteFile, addr::pak_record, mem_w(rdram, addr::pak_record + pak::file_no),
                   write, offset);
}

// Keeps each entry's result beside its state but leaves the record's status alone, so an entry
// that cannot be read does not fail the caller.
void refresh_file_states(std::uint8_t* rdram, kravel_context* ctx) {
    for (std::uint32_t i = 0; i < 16; i++) {
        mem_w(rdram, file_result(addr::pak_record, i)) =
            std::uint32_t(call_at(rdram, ctx, os::osPfsFileState, addr::pak_record, i, file_state(addr::pak_record, i)));
        loop_poll(rdram, ctx);
    }
}

// Stops at the first difference; a count of 0 compares as equal.
bool same_bytes(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t a, std::uint32_t b, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; i++) {
        if (mem_b(rdram, a + i) != mem_b(rdram, b + i)) return false;
        loop_poll(rdram, ctx);
    }
    return true;
}

// A 0-terminated string, the terminator included.
void copy_string(std::uint8_t* rdram, std::uint32_t dst, std::uint32_t src) {
    for (std::uint32_t i = 0;; i++) {
        const std::uint8_t c = mem_b(rdram, src + i);
        mem_b(rdram, dst + i) = c;
        if (c == 0) return;
    }
}

std::uint32_t slot_tag_at(std::uint32_t image, std::uint32_t slot) { return image + 0x20 + 8 * slot; }

// The payload buffer the game saves from, when its bytes lie inside the console's 8 MB of RDRAM.
bool slot_buffer(std::uint8_t* rdram, std::uint32_t* buffer) {
    constexpr std::int64_t rdram_start = 0x80000000LL, rdram_end = 0x80800000LL;
    // The index is taken as signed and the address worked out in 64 bits, so a negative or huge
    // index gives an address out of range instead of wrapping round to a plausible one. A slot
    // ending exactly at 0x80800000 still passes.
    const std::int64_t index = std::int32_t(mem_w(rdram, pak::slot_buffer_index));
    const std::int64_t at = std::int64_t(pak::slot_buffers) + std::int64_t(slot_size) * index;
    if (at < rdram_start || at + slot_size > rdram_end) return false;
    *buffer = std::uint32_t(at);
    return true;
}

// For an index that slot_buffer accepts, this gives the same address, so the tag is summed over
// the same bytes that write_slot sends to the pak.
std::uint32_t slot_buffer_address(std::uint8_t* rdram) {
    return pak::slot_buffers + slot_size * mem_w(rdram, pak::slot_buffer_index);
}

// The payload, the stamped header; 23 on a failed write (a failed payload stamps nothing).
std::int32_t write_slot(std::uint8_t* rdram, kravel_context* ctx, const Frame& frame, std::uint32_t slot,
                        std::uint32_t buffer) {
    // The payload goes first so that the pak's header gets a new tag only once the data it
    // describes has been written. The stamp in between sums the buffer and updates both
    // header_image and the live tag; the header write then sends that image.
    if (read_write_file(rdram, ctx, frame, 1, slot_offset[slot], slot_size, buffer) != 0) return write_failed;
    call(rdram, ctx, func_80064660, slot);
    if (read_write_file(rdram, ctx, frame, 1, 0, header_size, pak::header_image) != 0) return write_failed;
    return ok;
}

} // namespace

namespace kravel::system {
kravel_func pak_num_files_routine() { return num_files_routine.load(); }
// Passing null restores osPfsNumFiles_kravel.
void set_pak_num_files_routine(kravel_func routine) {
    num_files_routine.store(routine != nullptr ? routine : osPfsNumFiles_kravel);
}
} // namespace kravel::system

// Fills the record's directory copy in three independent steps. A failing step stores its code in
// status and the next still runs, so the last failure is the one left there, and the counts of a
// failed step keep their old values. Status is not cleared on success; that is up to the caller.
KRAVEL_FUNC(func_80060A3C) {
    const std::uint32_t record = arg(ctx, 0);
    Frame frame(ctx, 0x30);
    const std::uint32_t max = frame.local(0), used = frame.local(4), free = frame.local(8);
    if (const std::int32_t r = num_files(rdram, ctx, record, max, used); r != 0) {
        status(rdram, record) = std::uint16_t(r);
    } else {
        mem_w(rdram, record + pak::max_files) = mem_w(rdram, max);
        mem_w(rdram, record + pak::files_used) = mem_w(rdram, used);
    }
    if (const std::int32_t r = call_at(rdram, ctx, os::osPfsFreeBlocks, record, free); r != 0) {
        status(rdram, record) = std::uint16_t(r);
    } else {
        mem_w(rdram, record + pak::free_bytes) = mem_w(rdram, free);
    }
    for (std::uint32_t i = 0; i < 16; i++) {
        const std::int32_t r = call_at(rdram, ctx, os::osPfsFileState, record, i, file_state(record, i));
        mem_w(rdram, file_result(record, i)) = std::uint32_t(r);
        if (r != 0) {
            status(rdram, record) = std::uint16_t(r);
            // Clears 30 of the entry's 32 bytes, so a failed entry shows no stale name or size;
            // the last two are left as they were.
            for (std::uint32_t b = 0; b < 0x1E; b++) mem_b(rdram, file_state(record, i) + b) = 0;
        }
        loop_poll(rdram, ctx);
    }
}

KRAVEL_FUNC(func_80060B64) {
    const std::uint32_t queue = arg(ctx, 0), record = arg(ctx, 1), channel = arg(ctx, 2) & 0xFF;
    Frame frame(ctx, 0x20);
    const std::int32_t r = init_pak(rdram, ctx, queue, record, channel, pak::check_message);
    if (r == ok) {
        call(rdram, ctx, func_80060A3C, record);
        // Set after the directory is read, which discards any code func_80060A3C left. An unused
        // directory entry makes osPfsFileState return an error, and that must not make a good pak
        // look bad.
        status(rdram, record) = 0;
    } else if (r == no_pak || r == new_pak || r == id_unusable || r == device_error) {
        // These four codes are kept because callers tell them apart; any other is folded into 4. A
        // result of 5, for example, is stored as 4.
        status(rdram, record) = std::uint16_t(r);
    } else {
        status(rdram, record) = other_error;
    }
}

KRAVEL_FUNC(func_80060F20) {
    const std::uint32_t record = arg(ctx, 0), channel = arg(ctx, 1) & 0xFF;
    Frame frame(ctx, 0x20);
    call(rdram, ctx, func_80060970);
    call(rdram, ctx, func_80060B64, addr::pak_si_queue, record, channel);
    // Code 2 earns one more initialisation, and the second outcome stands whatever it is. Ready is
    // then 1 only if status ended at 0.
    if (status(rdram, record) == new_pak) call(rdram, ctx, func_80060B64, addr::pak_si_queue, record, channel);
    mem_h(rdram, pak::ready) = status(rdram, record) == 0 ? 1 : 0;
    call(rdram, ctx, route_si_to_main_queue);
    ret_u(ctx, mem_h(rdram, pak::ready));
}

// Performs one step of the request per call and stores the next step in pak::request. With the
// file present the steps run 1, 2, 0; when it has to be created they run 1, 2, 3, 8, 0. Any other
// value does no pak work, though the client and routing calls still run. The second argument is
// the address of a byte that is set to 1 when initialisation fails.
KRAVEL_FUNC(func_80063990) {
    const std::uint32_t channel = arg(ctx, 0) & 0xFF, flag = arg(ctx, 1);
    Frame frame(ctx, 0x20);
    remove_main_client(rdram, ctx);
    call(rdram, ctx, func_80060970);
    std::int32_t result = 0;
    std::uint8_t& request = mem_b(rdram, pak::request);
    std::uint16_t& last_error = mem_h(rdram, pak::last_error);
    switch (request) {
    case 1:
        if (const std::int32_t r = call(rdram, ctx, func_80063B78, channel); r != 0) {
            last_error = std::uint16_t(r);
            request = 0;
            mem_b(rdram, flag) = 1;
            result = 1;
        } else {
            last_error = 0;
            request = 2;
            mem_b(rdram, flag) = 0;
        }
        break;
    case 2:
        if (const std::int32_t r = call(rdram, ctx, func_80063DCC); r == ok) {
            last_error = 0;
            mem_h(rdram, pak::ready) = 1;
            mem_b(rdram, pak::file_ok) = 1;
            request = 0;
            mem_b(rdram, flag) = 0;
        } else if (r == not_found) {
            // Only a missing file leads to creation. A read failure or a header mismatch ends the
            // request, so an existing file is not replaced.
            last_error = 0;
            request = 3;
            mem_b(rdram, flag) = 0;
        } else {
            last_error = std::uint16_t(r);
            request = 0;
            result = 1;
        }
        break;
    case 3:
        // A failure here still returns 0; the caller learns of it from last_error and ready.
        if (const std::int32_t r = call(rdram, ctx, func_80063F50); r != 0) {
            last_error = std::uint16_t(r);
            mem_h(rdram, pak::ready) = 0;
            request = 0;
        } else {
            last_error = 0;
            mem_h(rdram, pak::ready) = 1;
            request = 8;
        }
        mem_b(rdram, flag) = 0;
        break;
    // file_ok is set one call after the file was created, not in the call that created it.
    case 8:
        request = 0;
        mem_b(rdram, pak::file_ok) = 1;
        mem_b(rdram, flag) = 0;
        break;
    default: break;
    }
    call(rdram, ctx, route_si_to_main_queue);
    add_main_client(rdram, ctx);
    ret(ctx, result);
}

// Touches neither the main client nor the routing, so it must run inside a caller that has set
// both up, as func_80063990 does.
KRAVEL_FUNC(func_80063B78) {
    const std::uint32_t channel = arg(ctx, 0) & 0xFF;
    Frame frame(ctx, 0x20);
    std::int32_t r = init_pak(rdram, ctx, addr::pak_si_queue, addr::pak_record, channel, pak::request_message);
    if (r == ok) {
        game_status(rdram) = 0;
        return ret(ctx, 0);
    }
    game_status(rdram) = std::uint16_t(r);
    // A pak reported as new is tried once more, and the second code is stored and returned even if
    // it is 2 again.
    if (r == new_pak) {
        r = init_pak(rdram, ctx, addr::pak_si_queue, addr::pak_record, channel, pak::request_message);
        game_status(rdram) = std::uint16_t(r);
        return ret(ctx, r & 0xFF);
    }
    mem_h(rdram, pak::ready) = 0;
    ret(ctx, r & 0xFF);
}

// Initialises once, with no second try for code 2, and stores the code in status as it came,
// without the folding func_80060B64 does. It also drops any request in progress by setting it to
// 0.
KRAVEL_FUNC(func_80063C54) {
    const std::uint32_t channel = arg(ctx, 0) & 0xFF;
    Frame frame(ctx, 0x20);
    remove_main_client(rdram, ctx);
    call(rdram, ctx, func_80060970);
    game_status(rdram) =
        std::uint16_t(init_pak(rdram, ctx, addr::pak_si_queue, addr::pak_record, channel, pak::init_message));
    call(rdram, ctx, route_si_to_main_queue);
    add_main_client(rdram, ctx);
    mem_b(rdram, pak::request) = 0;
    ret(ctx, game_status(rdram) & 0xFF);
}

// Reports the code only to the caller: status and request stay as they were, and the main client
// stays attached.
KRAVEL_FUNC(func_80063CFC) {
    const std::uint32_t channel = arg(ctx, 0) & 0xFF;
    Frame frame(ctx, 0x20);
    call(rdram, ctx, func_80060970);
    const std::int32_t r = init_pak(rdram, ctx, addr::pak_si_queue, addr::pak_record, channel, pak::plain_init_message);
    call(rdram, ctx, route_si_to_main_queue);
    ret(ctx, r & 0xFF);
}

// Does no initialisation of its own, so the record must already have been set up by osPfsInitPak.
KRAVEL_FUNC(pak_read_id) {
    Frame frame(ctx, 0x20);
    remove_main_client(rdram, ctx);
    call(rdram, ctx, func_80060970);
    const std::int32_t r = call_at(rdram, ctx, os::osGetId, addr::pak_record);
    call(rdram, ctx, route_si_to_main_queue);
    add_main_client(rdram, ctx);
    ret(ctx, r & 0xFF);
}

// Needs an initialised record. It leaves the file number in the record and the pak's header in
// header_image.
KRAVEL_FUNC(func_80063DCC) {
    Frame frame(ctx, 0x28);
    const std::int32_t r = find_game_file(rdram, ctx, frame);
    if (r != 0) return ret(ctx, r & 0xFF);
    refresh_file_states(rdram, ctx);
    if (read_write_file(rdram, ctx, frame, 0, 0, header_size, pak::header_image) != 0) return ret(ctx, read_failed);
    if (!same_bytes(rdram, ctx, pak::header_image, pak::header_template, signature_size)) return ret(ctx, header_mismatch);
    // Copies both 8-byte tags at once, and only after the signature matched, so a foreign header
    // cannot replace the live tags that func_800643E4 compares against.
    copy_bytes(rdram, pak::slot_tags, slot_tag_at(pak::header_image, 0), 16);
    ret(ctx, ok);
}

// Checks for a free directory entry and enough space before allocating, so a full pak is reported
// as 27 or 21 without an attempt to create the file.
KRAVEL_FUNC(func_80063F50) {
    Frame frame(ctx, 0x30);
    const std::uint32_t max = frame.local(0), used = frame.local(4), free = frame.local(8);
    if (const std::int32_t r = num_files(rdram, ctx, addr::pak_record, max, used); r != 0) return ret(ctx, r & 0xFF);
    mem_w(rdram, addr::pak_record + pak::files_used) = mem_w(rdram, used);
    mem_w(rdram, addr::pak_record + pak::max_files) = mem_w(rdram, max);
    if (std::int32_t(mem_w(rdram, max) - mem_w(rdram, used)) < 1) return ret(ctx, no_entry);
    if (const std::int32_t r = call_at(rdram, ctx, os::osPfsFreeBlocks, addr::pak_record, free); r != 0) {
        return ret(ctx, r & 0xFF);
    }
    mem_w(rdram, addr::pak_record + pak::free_bytes) = mem_w(rdram, free);
    // Whole pages count: 23808 free bytes give 93 and pass, while 23807 give 92 and return 21.
    if (std::int32_t(mem_w(rdram, free)) / std::int32_t(page) < std::int32_t(min_free_pages)) return ret(ctx, no_room);
    const std::int32_t r = allocate_game_file(rdram, ctx, frame);
    if (r == data_full) return ret(ctx, no_room);
    if (r == directory_full) return ret(ctx, no_entry);
    // The file is already there, so this succeeds without writing the blank header over it.
    if (r == exists) return ret(ctx, ok);
    if (r != 0) return ret(ctx, r & 0xFF);
    refresh_file_states(rdram, ctx);
    if (const std::int32_t w = read_write_file(rdram, ctx, frame, 1, 0, header_size, pak::header_template); w != 0) {
        return ret(ctx, w & 0xFF);
    }
    // The pak has just received the template itself, so the image in memory is brought to the same
    // per-slot values.
    call(rdram, ctx, save_set_defaults);
    ret(ctx, ok);
}

// Saves one slot, creating the file if it is missing. Kind 2 is slot 0 and kind 3 is slot 1;
// func_800643E4 numbers them one higher, so kind 3 means slot 1 here but slot 0 there. The pak is
// not initialised here, so the record must be ready.
KRAVEL_FUNC(func_8006410C) {
    const std::uint32_t kind = arg(ctx, 1) & 0xFF;
    Frame frame(ctx, 0x30);
    // Only the two kinds name a slot, and only a buffer inside RDRAM can be written from.
    std::uint32_t buffer = 0;
    // Returns before the main client is removed, so there is nothing to put back.
    if ((kind != 2 && kind != 3) || !slot_buffer(rdram, &buffer)) return ret(ctx, write_failed);
    const std::uint32_t slot = kind - 2;
    remove_main_client(rdram, ctx);
    call(rdram, ctx, func_80060970);
    std::int32_t result = find_game_file(rdram, ctx, frame);
    if (result == ok) {
        result = write_slot(rdram, ctx, frame, slot, buffer);
    } else if (result == not_found) {
        // There is no space check beforehand; the allocation's own codes 7 and 8 become 21 and 27,
        // and other failures are returned unchanged.
        result = allocate_game_file(rdram, ctx, frame);
        if (result == directory_full) {
            result = no_entry;
        } else if (result == data_full) {
            result = no_room;
        } else if (result == ok) {
            result = write_slot(rdram, ctx, frame, slot, buffer);
        }
    }
    call(rdram, ctx, route_si_to_main_queue);
    add_main_client(rdram, ctx);
    ret(ctx, result & 0xFF);
}

// Initialises the pak again on every load, so a pak removed since the last access is noticed
// before the file is looked up.
KRAVEL_FUNC(func_800643E4) {
    const std::uint32_t channel = arg(ctx, 0) & 0xFF, kind = arg(ctx, 1) & 0xFF, buffer = arg(ctx, 2);
    Frame frame(ctx, 0x30);
    if (kind != 3 && kind != 4) return ret(ctx, read_failed);   // no slot: nothing is read
    const std::uint32_t slot = kind - 3;
    remove_main_client(rdram, ctx);
    call(rdram, ctx, func_80060970);
    std::int32_t result = init_pak(rdram, ctx, addr::pak_si_queue, addr::pak_record, channel, pak::load_message);
    if (result != 0) {
        // This early exit has to undo the routing and client removal itself, since it skips the
        // shared ending below.
        call(rdram, ctx, route_si_to_main_queue);
        add_main_client(rdram, ctx);
        mem_b(rdram, pak::file_ok) = 0;
        return ret(ctx, result & 0xFF);
    }
    result = find_game_file(rdram, ctx, frame);
    if (result == ok) {
        if (read_write_file(rdram, ctx, frame, 0, 0, header_size, pak::header_image) != 0) {
            result = read_failed;
        } else if (!same_bytes(rdram, ctx, pak::header_image, pak::header_template, signature_size) ||
                   !same_bytes(rdram, ctx, slot_tag_at(pak::header_image, slot), pak::slot_tags + 8 * slot, 8)) {
            result = header_mismatch;
        } else if (read_write_file(rdram, ctx, frame, 0, slot_offset[slot], slot_size, buffer) != 0) {
            result = read_failed;
        }
    }
    call(rdram, ctx, route_si_to_main_queue);
    add_main_client(rdram, ctx);
    ret(ctx, result & 0xFF);
}

// Stamps one slot's fields into header_image and leaves the other slot's alone, so the image
// should already hold valid values for that one. Each field is a pair indexed by slot; for slot 1
// the tag is at 0x28, the bytes at 0x31, 0x33, 0x35, 0x41 and 0x43, and the word at 0x3C.
KRAVEL_FUNC(func_80064660) {
    const std::uint32_t slot = arg(ctx, 0) & 0xFF;
    const std::uint32_t image = pak::header_image, tmpl = pak::header_template;
    copy_string(rdram, image, tmpl);
    const std::uint32_t buffer = slot_buffer_address(rdram);
    std::uint64_t tag = 0;
    for (std::uint32_t i = 0; i < slot_halfwords; i++) {
        const std::uint32_t h = mem_h(rdram, buffer + 2 * i);
        // For 0xF041 the four top bits add 4 and the two 6-bit numbers add 1 each, giving 6. One
        // halfword adds at most 130, so the sum is at most 5872 * 130 = 763360 and the tag's high
        // word is 0.
        tag += (h >> 15) + ((h >> 14) & 1) + ((h >> 13) & 1) + ((h >> 12) & 1) + ((h >> 6) & 0x3F) + (h & 0x3F);
    }
    // High word first, the order in which the pak header and the live copy hold the tag, so the
    // tags can be compared byte by byte.
    mem_w(rdram, slot_tag_at(image, slot)) = std::uint32_t(tag >> 32);
    mem_w(rdram, slot_tag_at(image, slot) + 4) = std::uint32_t(tag);
    mem_b(rdram, image + 0x30 + slot) = mem_b(rdram, 0x8013FF95);
    mem_b(rdram, image + 0x32 + slot) = mem_b(rdram, 0x8013FF97);
    mem_b(rdram, image + 0x34 + slot) = mem_b(rdram, 0x8013FF9B);
    mem_w(rdram, image + 0x38 + 4 * slot) = mem_w(rdram, 0x8016C2EC);
    mem_b(rdram, image + 0x40 + slot) = 1;
    mem_b(rdram, image + 0x42 + slot) = mem_b(rdram, 0x8013FF94);
    copy_string(rdram, image + trailer, tmpl + trailer);
    // Without this the next load of the slot would find the new header tag unequal to the live one
    // and return 24.
    copy_bytes(rdram, pak::slot_tags + 8 * slot, slot_tag_at(image, slot), 8);
}

// Resets the image to the template for both slots, in memory only: it writes nothing to the pak
// and does not change the live tags in slot_tags.
KRAVEL_FUNC(save_set_defaults) {
    (void)ctx;
    const std::uint32_t image = pak::header_image, tmpl = pak::header_template;
    copy_string(rdram, image, tmpl);
    for (std::uint32_t s = 0; s < 2; s++) {
        copy_bytes(rdram, slot_tag_at(image, s), slot_tag_at(tmpl, s), 8);
        for (std::uint32_t field : {0x30u, 0x32u, 0x34u, 0x40u, 0x42u}) {
            mem_b(rdram, image + field + s) = mem_b(rdram, tmpl + field + s);
        }
        mem_w(rdram, image + 0x38 + 4 * s) = mem_w(rdram, tmpl + 0x38 + 4 * s);
    }
    copy_string(rdram, image + trailer, tmpl + trailer);
}
