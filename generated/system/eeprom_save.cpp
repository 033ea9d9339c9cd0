// The EEPROM save: load and check at start, format of a blank or foreign EEPROM, the partial
// write after a record is set, the whole rewrite, and packing between the save image and the
// live record tables.
//
// EEPROM: block 0 the signature, blocks 1 and 2 the checksum (high, low) twice, blocks 3-63
// the 488-byte image. The checksum is the 64-bit sum of the image's 122 big-endian words.
#include "system/system.h"

#include "common/os_routines.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
namespace addr = kravel::system::addr;
namespace eep = kravel::system::addr::eeprom;

namespace {

// Keeps the records and two option words in an EEPROM image guarded by a checksum. Loading checks
// the image and unpacks it into the live tables, and an EEPROM without the expected signature is
// first formatted with defaults. Saving packs the live data into save_image, then writes either
// the changed parts or the whole image. Whole writes are read back into verify_image, unpacked and
// compared word by word. The load and both save paths call func_80060970 before their transfers
// and route_si_to_main_queue after them, with the main client off the scheduler meanwhile.
constexpr std::uint32_t probe = 0x8006DE40, read_block = 0x8006DEE0, long_write = 0x8006E200,
                        long_read = 0x8006E2F0;
constexpr std::uint32_t error_screen = 0x80055B80;

constexpr std::uint32_t image_size = 488, image_words = 122;
constexpr std::uint32_t checksum_block = 1, image_block = 3, options_block = 63, options_offset = 480;
// Default records are spaced by this step, so rank 2 of a list starts at its base plus 10000000.
constexpr std::uint32_t rank_step = 5000000;

// Zero has to stay the success value, because callers test results against 0. The load stores
// these codes in eep::status and later hands them unchanged to error_screen.
enum : std::uint8_t { ok = 0, read_failed = 31, write_failed = 32, no_eeprom = 33, check_failed = 34 };

// The live record of table t and the image entry of list l (0 = A, 1 = B) rank k.
std::uint32_t record(std::uint32_t t) { return eep::record_tables + 96 * t; }
// An entry is 8 bytes: a value word, an id byte and three name bytes. Table 1, list B, rank 2 lies
// at 80 + 40 + 16 = 136. The last entry ends at 480, where the option halfwords begin.
std::uint32_t image_entry(std::uint32_t image, std::uint32_t t, std::uint32_t l, std::uint32_t k) {
    return image + 80 * t + 40 * l + 8 * k;
}

// The words are added as unsigned 32-bit values into 64 bits, so the sum cannot overflow: 122
// words of 0xFFFFFFFF give a high half of only 121.
std::uint64_t image_sum(std::uint8_t* rdram, std::uint32_t image) {
    std::uint64_t sum = 0;
    for (std::uint32_t i = 0; i < image_words; i++) sum += mem_w(rdram, image + 4 * i);
    return sum;
}

// Writes the checksum of the image twice at block 1; v0 of the write.
std::int32_t write_checksum(std::uint8_t* rdram, kravel_context* ctx, const Frame& frame, std::uint32_t image) {
    const std::uint64_t sum = image_sum(rdram, image);
    // This buffer is the first 16 bytes of the caller's frame locals, so the caller must not keep
    // anything there across the call.
    const std::uint32_t at = frame.local(0);
    for (std::uint32_t copy = 0; copy < 2; copy++) {
        mem_w(rdram, at + 8 * copy) = std::uint32_t(sum >> 32);
        mem_w(rdram, at + 8 * copy + 4) = std::uint32_t(sum);
    }
    return call_at(rdram, ctx, long_write, addr::pak_si_queue, checksum_block, at, 16);
}

// A matching checksum does not prove the right data was stored, since two words changed by
// opposite amounts give the same sum. This comparison closes that gap after a whole write.
bool images_equal(std::uint8_t* rdram, kravel_context* ctx) {
    for (std::uint32_t i = 0; i < image_words; i++) {
        if (mem_w(rdram, eep::verify_image + 4 * i) != mem_w(rdram, eep::save_image + 4 * i)) return false;
        loop_poll(rdram, ctx);
    }
    return true;
}

// Only the top 14 bits of a and the top 9 bits of b are saved, each split into a mask and a count.
// For example a = 0x0F940000 stores mask 0x3E and count 5.
void pack_option_words(std::uint8_t* rdram, std::uint32_t image, std::uint32_t a, std::uint32_t b) {
    mem_h(rdram, image + 480) = std::uint16_t(a >> 22);
    mem_h(rdram, image + 482) = std::uint16_t((a >> 18) & 0xF);
    mem_h(rdram, image + 484) = std::uint16_t(b >> 26);
    mem_h(rdram, image + 486) = std::uint16_t((b >> 23) & 7);
}

int set_bits(std::uint32_t v) { return __builtin_popcount(v); }

void remove_main_client(std::uint8_t* rdram, kravel_context* ctx) {
    call(rdram, ctx, osScRemoveClient, addr::sched, addr::main_client);
}
void add_main_client(std::uint8_t* rdram, kravel_context* ctx) {
    call(rdram, ctx, osScAddClient, addr::sched, addr::main_client, addr::main_queue);
}

} // namespace

// A failure is shown on the following call: this one leaves its code in eep::status, and the next
// goes to the error screen without touching the EEPROM. When that screen returns 0 the status is
// cleared, and the call after that tries the load again.
KRAVEL_FUNC(save_load_eeprom) {
    const std::uint32_t head = arg(ctx, 0);
    Frame frame(ctx, 0x28);
    if (mem_b(rdram, eep::status) != 0) {
        const std::int32_t shown = call_at(rdram, ctx, error_screen, head, mem_b(rdram, eep::status));
        if (shown != 0) return ret(ctx, shown);
        mem_b(rdram, eep::status) = 0;
        return ret(ctx, 0);
    }
    remove_main_client(rdram, ctx);
    call(rdram, ctx, func_80060970);
    std::uint8_t status = ok;
    const std::uint32_t signature = frame.local(0);
    // Here 0 means that nothing answered, the reverse of the transfer calls below, where 0 is
    // success.
    if (call_at(rdram, ctx, probe, addr::pak_si_queue) == 0) {
        status = no_eeprom;
    } else if (call_at(rdram, ctx, read_block, addr::pak_si_queue, 0, signature) != 0) {
        status = read_failed;
    } else {
        // signature_ptr holds the address of the eight expected bytes, not the bytes themselves.
        const std::uint32_t expected = mem_w(rdram, eep::signature_ptr);
        bool same = true;
        for (std::uint32_t i = 0; i < 8 && same; i++) {
            same = mem_b(rdram, signature + i) == mem_b(rdram, expected + i);
            loop_poll(rdram, ctx);
        }
        if (same) {
            status = std::uint8_t(call(rdram, ctx, func_80062018, eep::save_image));
            // The live tables are filled only once the checksum has matched, so a failed read
            // leaves them untouched.
            if (status == ok) status = std::uint8_t(call(rdram, ctx, func_8006299C, eep::save_image));
        } else {
            // Any failure while formatting is reported as write_failed, even when it was the
            // read-back that failed.
            status = call(rdram, ctx, func_80061E8C) != 0 ? write_failed : ok;
        }
    }
    mem_b(rdram, eep::status) = status;
    call(rdram, ctx, route_si_to_main_queue);
    add_main_client(rdram, ctx);
    ret(ctx, status);
}

// Formats the EEPROM and verifies it. func_800625C0 fills only save_image; the defaults reach the
// live tables when func_8006299C unpacks the image that was read back.
KRAVEL_FUNC(func_80061E8C) {
    Frame frame(ctx, 0x30);
    if (call_at(rdram, ctx, long_write, addr::pak_si_queue, 0, mem_w(rdram, eep::signature_ptr), 8) != 0) {
        return ret(ctx, write_failed);
    }
    call(rdram, ctx, func_800625C0);
    if (call_at(rdram, ctx, long_write, addr::pak_si_queue, image_block, eep::save_image, image_size) != 0) {
        return ret(ctx, write_failed);
    }
    if (write_checksum(rdram, ctx, frame, eep::save_image) != 0) return ret(ctx, write_failed);
    if (call(rdram, ctx, func_80062018, eep::verify_image) != 0) return ret(ctx, read_failed);
    if (const std::int32_t checked = call(rdram, ctx, func_8006299C, eep::verify_image); checked != 0) {
        return ret(ctx, checked);
    }
    ret(ctx, images_equal(rdram, ctx) ? ok : check_failed);
}

// Fills the caller's buffer before checking it, so after check_failed the buffer holds the
// rejected data. Both stored checksum copies must equal the computed sum; one good copy is not
// enough.
KRAVEL_FUNC(func_80062018) {
    const std::uint32_t image = arg(ctx, 0);
    Frame frame(ctx, 0x30);
    const std::uint32_t stored = frame.local(0);
    if (call_at(rdram, ctx, long_read, addr::pak_si_queue, image_block, image, image_size) != 0) {
        return ret(ctx, read_failed);
    }
    if (call_at(rdram, ctx, long_read, addr::pak_si_queue, checksum_block, stored, 16) != 0) {
        return ret(ctx, read_failed);
    }
    const std::uint64_t sum = image_sum(rdram, image);
    const bool good = mem_w(rdram, stored) == std::uint32_t(sum >> 32) && mem_w(rdram, stored + 4) == std::uint32_t(sum) &&
                      mem_w(rdram, stored + 8) == mem_w(rdram, stored) && mem_w(rdram, stored + 12) == mem_w(rdram, stored + 4);
    ret(ctx, good ? ok : check_failed);
}

// Leaves the scheduler client and the serial routing as it finds them, unlike save_load_eeprom.
KRAVEL_FUNC(func_80062114) {
    Frame frame(ctx, 0x18);
    std::int32_t status = call(rdram, ctx, func_80062018, eep::save_image);
    if (status == 0) status = call(rdram, ctx, func_8006299C, eep::save_image);
    ret(ctx, status);
}

// Saves over two calls, with save_phase remembering the step. The first call does the partial
// write; the second repairs a failed one, asks for the next game mode and resets the phase.
KRAVEL_FUNC(func_80062154) {
    Frame frame(ctx, 0x18);
    switch (mem_b(rdram, eep::save_phase)) {
    case 0:
        remove_main_client(rdram, ctx);
        mem_b(rdram, eep::partial_result) = std::uint8_t(call(rdram, ctx, func_80062210));
        add_main_client(rdram, ctx);
        mem_b(rdram, eep::save_phase) = 1;
        break;
    case 1:
        if (mem_b(rdram, eep::partial_result) != 0) {
            // The argument 1 rewrites the whole image from the live data, which also covers the
            // parts whose dirty flags were already cleared.
            call(rdram, ctx, save_write_eeprom, 1);
            mem_b(rdram, eep::partial_result) = 0;
        }
        mem_w(rdram, addr::requested_game_mode) = mem_w(rdram, eep::save_return_mode);
        mem_b(rdram, eep::save_phase) = 0;
        break;
    default: break;
    }
}

// Removing and restoring the main client is left to the caller, since func_80062154 does it around
// this call.
KRAVEL_FUNC(func_80062210) {
    Frame frame(ctx, 0x30);
    call(rdram, ctx, func_80060970);
    std::uint8_t result = ok;
    // The image is packed from the live data before every partial write: with the refresh flag
    // clear, the first one would otherwise store the image as it was loaded and lose every
    // record set since.
    call(rdram, ctx, func_800627E0, eep::save_image);
    mem_b(rdram, eep::refresh_image) = 0;
    // One index serves both lists, so a partial write can store changes of a single table only.
    const std::uint32_t table = mem_b(rdram, eep::record_table_index);
    const auto write_list = [&](std::uint32_t dirty, std::uint32_t blocks, std::uint32_t words) {
        if (mem_b(rdram, dirty) == 0) return;
        const std::uint32_t block = mem_b(rdram, blocks + table);
        const std::uint32_t from = eep::save_image + 4 * mem_b(rdram, words + table);
        // A list is five 8-byte entries, hence 40 bytes or five EEPROM blocks. The word index is
        // scaled by 4 to a byte offset in the image.
        if (call_at(rdram, ctx, long_write, addr::pak_si_queue, block, from, 40) != 0) result = write_failed;
        // The flag is cleared even when the write fails; result carries the failure on to the
        // whole rewrite.
        mem_b(rdram, dirty) = 0;
    };
    write_list(eep::list_a_dirty, eep::list_a_blocks, eep::list_a_words);
    write_list(eep::list_b_dirty, eep::list_b_blocks, eep::list_b_words);
    if (mem_b(rdram, eep::options_dirty) != 0) {
        if (call_at(rdram, ctx, long_write, addr::pak_si_queue, options_block, eep::save_image + options_offset, 8) != 0) {
            result = write_failed;
        }
        mem_b(rdram, eep::options_dirty) = 0;
    }
    // The sum covers the whole packed image although only flagged parts were written. Code that
    // changes a live record or option must therefore set its dirty flag, or the stored checksum
    // will not match the stored image.
    if (write_checksum(rdram, ctx, frame, eep::save_image) != 0) result = write_failed;
    call(rdram, ctx, route_si_to_main_queue);
    mem_b(rdram, eep::refresh_image) = 1;
    ret(ctx, result);
}

// A nonzero argument saves the live data, and 0 writes the defaults.
KRAVEL_FUNC(save_write_eeprom) {
    const std::uint8_t source = std::uint8_t(arg(ctx, 0));
    Frame frame(ctx, 0x30);
    remove_main_client(rdram, ctx);
    call(rdram, ctx, func_80060970);
    if (source != 0) {
        call(rdram, ctx, func_800627E0, eep::save_image);
    } else {
        call(rdram, ctx, func_800625C0);
    }
    std::uint8_t status = ok;
    if (call_at(rdram, ctx, long_write, addr::pak_si_queue, image_block, eep::save_image, image_size) != 0) {
        status = write_failed;
    } else if (write_checksum(rdram, ctx, frame, eep::save_image) != 0) {
        status = write_failed;
    } else if (call(rdram, ctx, func_80062018, eep::verify_image) != 0) {
        // This also unpacks the read-back image into the live tables. After a write of defaults,
        // that is the step that resets the live records.
        status = read_failed;
    } else if (call(rdram, ctx, func_8006299C, eep::verify_image) != 0) {
        status = check_failed;
    } else if (!images_equal(rdram, ctx)) {
        status = check_failed;
    }
    call(rdram, ctx, route_si_to_main_queue);
    add_main_client(rdram, ctx);
    ret(ctx, status);
}

// Both lists of a table get the same ids and names and differ only in their base value.
KRAVEL_FUNC(func_800625C0) {
    (void)ctx;
    const std::uint32_t image = eep::save_image;
    for (std::uint32_t t = 0; t < 6; t++) {
        for (std::uint32_t l = 0; l < 2; l++) {
            const std::uint32_t base = mem_w(rdram, (l == 0 ? eep::base_a : eep::base_b) + 4 * t);
            for (std::uint32_t k = 0; k < 5; k++) {
                const std::uint32_t entry = image_entry(image, t, l, k);
                const std::uint8_t id = mem_b(rdram, eep::default_ids + 5 * t + k);
                mem_w(rdram, entry) = base + k * rank_step;
                mem_b(rdram, entry + 4) = id;
                // Ids count from 1, so id 1 takes the first 4-byte name. A default id of 0 would
                // read in front of the table.
                const std::uint32_t name = eep::default_names + 4 * (std::uint32_t(id) - 1);
                for (std::uint32_t c = 0; c < 3; c++) mem_b(rdram, entry + 5 + c) = mem_b(rdram, name + c);
            }
        }
    }
    pack_option_words(rdram, image, mem_w(rdram, eep::default_option_a), mem_w(rdram, eep::default_option_b));
}

// A live list takes 48 bytes: five values at 0, five ids at 20 and five 4-byte names from 25. Rank
// 2 has its value at 8, its id at 22 and its name at 33.
KRAVEL_FUNC(func_800627E0) {
    const std::uint32_t image = arg(ctx, 0);
    for (std::uint32_t t = 0; t < 6; t++) {
        for (std::uint32_t l = 0; l < 2; l++) {
            const std::uint32_t r = record(t) + 48 * l;
            for (std::uint32_t k = 0; k < 5; k++) {
                const std::uint32_t entry = image_entry(image, t, l, k);
                mem_w(rdram, entry) = mem_w(rdram, r + 4 * k);
                mem_b(rdram, entry + 4) = mem_b(rdram, r + 20 + k);
                for (std::uint32_t c = 0; c < 3; c++) mem_b(rdram, entry + 5 + c) = mem_b(rdram, r + 25 + 4 * k + c);
            }
        }
    }
    pack_option_words(rdram, image, mem_w(rdram, eep::option_word_a), mem_w(rdram, eep::option_word_b));
}

// Undoes func_800627E0 and then checks the option words. The records are already copied when that
// check runs, so check_failed does not mean the live tables are unchanged.
KRAVEL_FUNC(func_8006299C) {
    const std::uint32_t image = arg(ctx, 0);
    for (std::uint32_t t = 0; t < 6; t++) {
        for (std::uint32_t l = 0; l < 2; l++) {
            const std::uint32_t r = record(t) + 48 * l;
            for (std::uint32_t k = 0; k < 5; k++) {
                const std::uint32_t entry = image_entry(image, t, l, k);
                mem_w(rdram, r + 4 * k) = mem_w(rdram, entry);
                mem_b(rdram, r + 20 + k) = mem_b(rdram, entry + 4);
                for (std::uint32_t c = 0; c < 3; c++) mem_b(rdram, r + 25 + 4 * k + c) = mem_b(rdram, entry + 5 + c);
                // The image has no room for a terminator, so the fourth name byte is set to zero
                // here.
                mem_b(rdram, r + 25 + 4 * k + 3) = 0;
            }
        }
    }
    std::uint32_t a = mem_w(rdram, eep::option_word_a);
    // The low 18 bits are not part of the save and keep their live value.
    a = (a & 0x0003FFFFu) | (std::uint32_t(mem_h(rdram, image + 480) & 0x3FF) << 22) |
        (std::uint32_t(mem_h(rdram, image + 482) & 0xF) << 18);
    std::uint32_t b = mem_w(rdram, eep::option_word_b);
    b = (b & 0x007FFFFFu) | (std::uint32_t(mem_h(rdram, image + 484) & 0x3F) << 26) |
        (std::uint32_t(mem_h(rdram, image + 486) & 7) << 23);

    const std::uint32_t mask_a = a >> 22, count_a = (a >> 18) & 0xF;
    // Bits 1 to 5 must be set and the count must equal the number of set bits, within 5 to 10.
    // Mask 0x7E with count 6 passes; with count 5 the word falls back to mask 0x3E, count 5. This
    // fallback alone does not change the returned status.
    if ((mask_a & 0x3E) != 0x3E || count_a < 5 || count_a > 10 || std::uint32_t(set_bits(mask_a)) != count_a) {
        a = (a & 0x0003FFFFu) | (0x3Eu << 22) | (5u << 18);
    }
    mem_w(rdram, eep::option_word_a) = a;

    const std::uint32_t mask_b = b >> 26, count_b = (b >> 23) & 7;
    // The second word follows the same scheme with bits 0 to 3 and a count of 4 to 6. Its fallback
    // is mask 0x0F, count 4, and here check_failed is returned.
    if ((mask_b & 0x0F) != 0x0F || count_b < 4 || count_b > 6 || std::uint32_t(set_bits(mask_b)) != count_b) {
        mem_w(rdram, eep::option_word_b) = (b & 0x007FFFFFu) | (0x0Fu << 26) | (4u << 23);
        return ret(ctx, check_failed);
    }
    mem_w(rdram, eep::option_word_b) = b;
    ret(ctx, ok);
}
