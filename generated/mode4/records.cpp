// The record-selection module: per frame the re-initialisation of the slots, the input, the
// Controller Pak operation of slot 3, the screen, the pak's messages and prompt, and the fades
// that open the screen and close it towards the departing scene (module 4) or back (module 2).
// Also the slots' set-up and the cursor and button handling.
#include "mode4/mode4.h"
#include "mode4/records.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using namespace kravel::mode4;
using namespace kravel::mode4::records;

namespace {

// A value of 0 means no ROM record; other values count from 1 and index both tables below after
// subtracting 1.
constexpr std::uint32_t record_numbers = 0x800974F0;   // s8[6 x key + course]
constexpr std::uint32_t rom_records = 0x80096B50;      // TimeRecord per ROM record
constexpr std::uint32_t rom_blocks = 0x8008B260;       // ROM-range entry 8 on: u32 start, u32 end
constexpr std::uint32_t options_key = addr::game_options + 4, options_course = addr::game_options + 11;
constexpr std::uint32_t chosen_entry = addr::game_options + 6, chosen_variant = addr::game_options + 8,
                        chosen_record = addr::game_options + 25;
constexpr std::uint32_t menu_buttons = addr::menu_input + 2;

std::int8_t s8(std::uint8_t* rdram, std::uint32_t at) { return std::int8_t(mem_b(rdram, at)); }
void effect(std::uint8_t* rdram, std::int32_t n) { sound_request(rdram, Sound::effect, n); }

// The slot flags, the count and the saved-record choice as the resets leave them.
void clear_selection(std::uint8_t* rdram) {
    mem_b(rdram, choice_open) = 0;
    mem_b(rdram, saved_count) = 0;
    // One word write clears four flags, which relies on their bytes being adjacent and in this
    // order.
    mem_w(rdram, back_out) = 0;   // back-out, details, slot 1 and slot 2
    // saved_index and saved_slot move together: 3 goes with slot 0 and 4 with slot 1.
    mem_b(rdram, saved_index) = 3;
    mem_b(rdram, saved_slot) = 0;
}

bool slot_available(std::uint8_t* rdram, std::uint32_t state) {
    if (state == 1) return mem_b(rdram, slot_1) != 0;
    if (state == 2) return mem_b(rdram, slot_2) != 0;
    // States other than 1 and 2 land here; the callers pass 6 for the saved records.
    return mem_b(rdram, saved_count) != 0;
}

// A move from slot state `from` to `first`, else `second`; false when neither is available.
bool move_slot(std::uint8_t* rdram, std::uint32_t first, std::uint32_t second) {
    // The order of the two targets is the order of preference. The cursor is left alone when
    // neither can be used.
    for (std::uint32_t to : {first, second}) {
        if (slot_available(rdram, to)) {
            mem_b(rdram, cursor) = std::uint8_t(to);
            return true;
        }
    }
    return false;
}

std::int32_t fade(std::uint8_t* rdram, kravel_context* ctx, float seconds, std::uint32_t direction) {
    return call_at(rdram, ctx, neighbour::fade_step, addr::fade_colour, bits_of(seconds), direction);
}

// Pak prompt: two questions, then 30 frames before its outcome.
void pak_prompt(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t head) {
    // The state is read once, so an answer given now changes what is drawn from the next frame on.
    const std::uint8_t state = mem_b(rdram, prompt_state);
    call_at(rdram, ctx, 0x800569BC, head, state);
    const std::uint16_t buttons = mem_h(rdram, menu_buttons);
    const bool a = (buttons & button_a) != 0, b = (buttons & button_b) != 0;
    const auto finish = [rdram]() {
        mem_b(rdram, pak_phase) = 0;
        mem_b(rdram, prompt_state) = 0;
        mem_b(rdram, prompt_counter) = 0;
    };
    switch (state) {
        case 0:
            if (a || b) {
                // A wins if both buttons are down. A goes straight to outcome 2, while B leads to
                // the second question.
                mem_b(rdram, prompt_state) = a ? 2 : 1;
                effect(rdram, 42);
            }
            break;
        case 1:
            if (a || b) {
                // Called for either answer; the button decides just between outcomes 3 and 2.
                call_at(rdram, ctx, pak_read_id);
                mem_b(rdram, prompt_state) = a ? 3 : 2;
                effect(rdram, 42);
            }
            break;
        case 2:
            mem_b(rdram, prompt_counter) = std::uint8_t(mem_b(rdram, prompt_counter) + 1);
            if (mem_b(rdram, prompt_counter) == 30) {
                // This outcome leaves a non-zero status and no pending code. With the cursor back
                // on row 5, pak_messages draws nothing for it, and since the status is no longer
                // 10 the prompt ends and normal input resumes.
                mem_h(rdram, pak_status) = 2;
                mem_b(rdram, pak_ready) = 0;
                clear_selection(rdram);
                mem_b(rdram, pak_code) = 0;
                mem_b(rdram, cursor) = 5;
                finish();
            }
            break;
        case 3:
            mem_b(rdram, prompt_counter) = std::uint8_t(mem_b(rdram, prompt_counter) + 1);
            if (mem_b(rdram, prompt_counter) == 30) {
                // The other outcome clears the status and sets code 1, so pak_operation starts the
                // preparation again from the next frame.
                mem_h(rdram, pak_status) = 0;
                mem_b(rdram, pak_ready) = 0;
                clear_selection(rdram);
                mem_b(rdram, pak_code) = 1;
                mem_b(rdram, cursor) = 5;
                finish();
            }
            break;
        default: break;
    }
}

// One frame's Controller Pak operation: the preparation's steps (codes 1 to 3), each after a
// waiting frame, or the load (code 5) after two.
void pak_operation(std::uint8_t* rdram, kravel_context* ctx) {
    const std::uint8_t code = mem_b(rdram, pak_code);
    if (code >= 1 && code <= 3) {
        // A pak that is already prepared skips the steps and goes on to the load.
        if (mem_b(rdram, pak_ready) != 0) {
            mem_b(rdram, pak_phase) = 0;
            mem_b(rdram, pak_code) = 5;
        } else if (mem_b(rdram, pak_phase) == 0) {
            // The step is put off by one frame, so pak_messages can draw once before pak_step
            // runs.
            mem_b(rdram, pak_phase) = 1;
        } else {
            // The return value becomes the next phase. The step may also change the status and the
            // code, which is why both are read again below; status 0 with code 0 marks the end of
            // the preparation.
            mem_b(rdram, pak_phase) = std::uint8_t(call_at(rdram, ctx, pak_step, 0, step_1_failed));
            if (mem_h(rdram, pak_status) == 0 && mem_b(rdram, pak_code) == 0) {
                // Matched afresh, as at the re-initialisation: a choice on slot 3 started this
                // preparation with the earlier matches still counted.
                mem_b(rdram, saved_count) = 0;
                mem_b(rdram, saved_index) = 3;
                mem_b(rdram, saved_slot) = 0;
                // This call adds to saved_count. Without the reset above, two matches would be
                // counted as 4, a value for which A on slot 3 does nothing.
                call(rdram, ctx, func_80036AF0);
                mem_b(rdram, pak_phase) = 0;
            }
        }
    } else if (code == 5) {
        const std::uint8_t phase = mem_b(rdram, pak_phase);
        if (phase == 0 || phase == 1) {
            // Phases 0 and 1 just wait, so the load happens on the third frame.
            mem_b(rdram, pak_phase) = std::uint8_t(phase + 1);
        } else if (phase == 2) {
            // Loads into data_block, the same buffer func_80036C54 fills from ROM, so the later of
            // the two loads is what it holds.
            const std::int32_t status = call_at(rdram, ctx, pak_load, 0, mem_b(rdram, saved_index), data_block);
            mem_h(rdram, pak_status) = std::uint16_t(status);
            if (std::uint16_t(status) != 0) {
                mem_b(rdram, pak_ready) = 0;
            } else {
                // Success alone starts the closing fade, and fades() picks it up in this same
                // frame. After a failure the screen stays open and pak_messages can show the
                // status.
                mem_b(rdram, closing_idle) = 0;
            }
            mem_b(rdram, pak_code) = 0;
            mem_b(rdram, pak_phase) = 0;
        }
    }
}

void draw(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t head) {
    call(rdram, ctx, func_80036D00);
    for (kravel_func f : {func_800335AC, func_80033950, func_80033BF4, func_80033E9C, func_80034100}) call(rdram, ctx, f, head);
    // The details replace the slot images and the saved-record choice. choice_open may stay set
    // underneath, so the choice reappears when the details close.
    if (mem_b(rdram, details) == 0) {
        call(rdram, ctx, func_800343B0, head);
        call(rdram, ctx, func_8003476C, head);
        if (mem_b(rdram, choice_open) != 0) call(rdram, ctx, func_80035254, head);
    }
    call(rdram, ctx, func_80034D08, head);
    const std::uint8_t state = mem_b(rdram, cursor);
    // The details panels need a slot under the cursor; rows 0 and 5 have none.
    if ((state == 1 || state == 2 || state == 6) && mem_b(rdram, details) != 0) {
        call(rdram, ctx, func_8003561C, head);
        call(rdram, ctx, func_80035844, head, details_descriptors);
        call(rdram, ctx, func_80035A98, head);
        call(rdram, ctx, func_80035BA4, head, head + 4, head + 8);
    }
}

void pak_messages(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t head) {
    const std::uint16_t status = mem_h(rdram, pak_status);
    const std::uint8_t state = mem_b(rdram, cursor), code = mem_b(rdram, pak_code);
    if (status == 0) {
        // Drawn while a preparation or load is pending, and just when the cursor is on slot 3.
        if (state == 6 && ((code >= 1 && code <= 3) || code == 5)) call_at(rdram, ctx, 0x80055DE8, head, 5);
    } else if (mem_b(rdram, closing_idle) != 0 && mem_b(rdram, step_1_failed) != 0 && status == 10) {
        // The input handling in func_80032BB0 is skipped under the same step_1_failed and status
        // 10 condition, so the prompt has the buttons to itself. Change both tests together.
        pak_prompt(rdram, ctx, head);
    } else if (state == 6) {
        call_at(rdram, ctx, 0x800564B0, head, status & 0xFF);
    }
}

void fades(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t head) {
    // Until this fade completes, func_80032BB0 reads no input.
    if (mem_b(rdram, opened) == 0) {
        if (fade(rdram, ctx, 0.2f, 1) != 0) {
            mem_b(rdram, opened) = 1;
            mem_b(rdram, screen_ready) = 1;
        }
        call(rdram, ctx, func_800419D0, head);
    }
    // Non-zero means that no close is running. Clearing the flag is how the input or a finished
    // pak load asks for one, and back_out then selects which.
    if (mem_b(rdram, closing_idle) != 0) return;
    if (mem_b(rdram, back_out) != 0) {
        if (fade(rdram, ctx, 0.2f, 0) != 0) {
            mem_b(rdram, closing_idle) = 1;
            mem_b(rdram, back_out) = 0;
            mem_b(rdram, reinit) = 1;
            mem_b(rdram, pak_phase) = 0;
            mem_b(rdram, opened) = 0;
            mem_w(rdram, addr::module) = 2;
            // Leaving after a pak error drops the status and the failure flag, so the old message
            // or prompt does not come up on the next visit.
            if (mem_h(rdram, pak_status) != 0) {
                mem_b(rdram, pak_code) = 1;
                mem_h(rdram, pak_status) = 0;
                mem_b(rdram, pak_ready) = 0;
                mem_b(rdram, step_1_failed) = 0;
            }
        }
    } else if (fade(rdram, ctx, 0.6f, 0) != 0) {
        mem_b(rdram, closing_idle) = 1;
        mem_b(rdram, reinit) = 1;
        mem_b(rdram, pak_phase) = 0;
        mem_b(rdram, opened) = 0;
        mem_w(rdram, addr::module) = 4;
        // The cursor is still on the chosen slot here; it moves back to row 5 at the next
        // re-initialisation.
        if (mem_b(rdram, cursor) == 6) mem_b(rdram, pak_code) = 1;
        mem_b(rdram, step_1_failed) = 0;
    }
    call(rdram, ctx, func_800419D0, head);
}

} // namespace

KRAVEL_FUNC(func_80032BB0) {
    const std::uint32_t words[3] = {arg(ctx, 0), arg(ctx, 1), arg(ctx, 2)};
    Frame frame(ctx, 0x30);
    const std::uint32_t head = frame.local(0);

    if (mem_b(rdram, reinit) != 0) {
        const std::uint8_t state = mem_b(rdram, cursor);
        // The slot flags are about to be cleared, so a cursor on a slot would point at something
        // unavailable. Row 0 is kept.
        if (state == 1 || state == 2 || state == 6) mem_b(rdram, cursor) = 5;
        // Has to precede func_80036A80, which only sets the slot flags and adds to saved_count,
        // and clears none of them.
        for (std::uint32_t at : {details, saved_count, slot_2, slot_1, choice_open, back_out, pak_code}) mem_b(rdram, at) = 0;
        mem_b(rdram, saved_index) = 3;
        mem_b(rdram, saved_slot) = 0;
        call(rdram, ctx, func_80036A80);
        mem_b(rdram, reinit) = 0;
    }

    // Input is taken only between the two fades, when the opening has finished and no close has
    // been requested.
    if (mem_b(rdram, opened) != 0 && mem_b(rdram, closing_idle) != 0) {
        const bool prompt = mem_b(rdram, step_1_failed) != 0 && mem_h(rdram, pak_status) == 10;
        if (!prompt) {
            if (call(rdram, ctx, func_80035FA0) == 0) {
                const std::uint8_t state = mem_b(rdram, cursor);
                if (state == 0 || state == 1 || state == 2 || state == 5) {
                    // Slots 1 and 2, row 0 and backing out need no pak access, so the close starts
                    // at once. Slot 3 first queues a load, or a preparation if the pak is not
                    // ready, and closes when the load succeeds.
                    mem_b(rdram, closing_idle) = 0;
                } else if (state == 6) {
                    mem_b(rdram, pak_code) = mem_b(rdram, pak_ready) != 0 ? 5 : 1;
                }
            }
            // Acknowledges a pak error on slot 3. It follows the input handling, so it tests the
            // cursor that handling left behind, and its code 1 replaces a code 5 the same press
            // may have queued.
            if (mem_b(rdram, cursor) == 6 && (mem_h(rdram, menu_buttons) & (button_a | button_b)) != 0 &&
                mem_h(rdram, pak_status) != 0) {
                mem_h(rdram, pak_status) = 0;
                mem_b(rdram, pak_ready) = 0;
                clear_selection(rdram);
                mem_b(rdram, pak_code) = 1;
                mem_b(rdram, cursor) = 5;
                mem_b(rdram, details) = 0;
                mem_b(rdram, pak_phase) = 0;
            }
        }
    }

    for (std::uint32_t i = 0; i < 3; i++) mem_w(rdram, head + 4 * i) = mem_w(rdram, words[i]);
    // Runs before the drawing and the fades, so a load that succeeds is followed by the first step
    // of the closing fade in the same frame.
    pak_operation(rdram, ctx);
    draw(rdram, ctx, head);
    pak_messages(rdram, ctx, head);
    fades(rdram, ctx, head);
    for (std::uint32_t i = 0; i < 3; i++) mem_w(rdram, words[i]) = mem_w(rdram, head + 4 * i);
}

KRAVEL_FUNC(func_80036A80) {
    Frame frame(ctx, 0x18);
    call(rdram, ctx, func_80036C54);
    // Slot 2 is the second 12-byte record. It counts as available if its time is non-zero and its
    // course and key match the current options; the flag is not cleared here if they do not.
    if (mem_w(rdram, time_records + 12 + 4) != 0 && std::int32_t(mem_b(rdram, time_records + 12)) == s8(rdram, options_course) &&
        s8(rdram, time_records + 12 + 8) == s8(rdram, options_key)) {
        mem_b(rdram, slot_2) = 1;
    }
    call(rdram, ctx, func_80036AF0);
}

KRAVEL_FUNC(func_80036C54) {
    Frame frame(ctx, 0x18);
    // Key 2 and course 3 select byte 15. With 0 there, slot 1 keeps the cleared flag it got from
    // the re-initialisation.
    const std::int32_t r = s8(rdram, record_numbers + std::uint32_t(6 * s8(rdram, options_key) + s8(rdram, options_course)));
    if (r == 0) return;
    const std::uint32_t from = rom_records + std::uint32_t(12 * (r - 1));
    for (std::uint32_t i = 0; i < 12; i += 4) mem_w(rdram, time_records + i) = mem_w(rdram, from + i);
    // Record number 4 uses the TimeRecord at offset 36 and the ROM range at offset 24, whose two
    // words give the start and the end.
    const std::uint32_t range = rom_blocks + std::uint32_t(8 * (r - 1));
    const std::uint32_t start = mem_w(rdram, range), end = mem_w(rdram, range + 4);
    call_at(rdram, ctx, dma_read_rom, start, data_block, end - start);
    // Set after the copy, so slot 1 becomes selectable once its record and data are in place.
    mem_b(rdram, slot_1) = 1;
}

KRAVEL_FUNC(func_80036AF0) {
    (void)ctx;
    const std::uint32_t s = save_image;
    const auto matches = [&](std::uint32_t n) {
        // A saved record matches if its byte at 0x40 + n is non-zero and both its course and its
        // key equal the current options.
        return mem_b(rdram, s + 0x40 + n) != 0 && s8(rdram, s + 0x34 + n) == s8(rdram, options_course) &&
               s8(rdram, s + 0x42 + n) == s8(rdram, options_key);
    };
    for (std::uint32_t n = 0; n < 2; n++) {
        if (!matches(n)) continue;
        // Adds to the existing count, so the caller has to zero it first.
        mem_b(rdram, saved_count) = std::uint8_t(mem_b(rdram, saved_count) + 1);
        // Saved records 0 and 1 go to entries 2 and 3 of time_records, which are chosen as numbers
        // 3 and 4.
        const std::uint32_t record = time_records + 12 * (2 + n);
        mem_b(rdram, record + 1) = mem_b(rdram, s + 0x30 + n);
        mem_b(rdram, record + 2) = mem_b(rdram, s + 0x32 + n);
        mem_w(rdram, record + 4) = mem_w(rdram, s + 0x38 + 4 * n);
    }
    // With exactly one match the selection is pointed at it: if only record 1 matches, the index
    // is 4 and the slot 1. With none or two, the caller's default of 3 and 0 stands.
    if (mem_b(rdram, saved_count) == 1) {
        if (matches(1)) {
            mem_b(rdram, saved_index) = 4;
            mem_b(rdram, saved_slot) = 1;
        } else if (matches(0)) {
            mem_b(rdram, saved_index) = 3;
            mem_b(rdram, saved_slot) = 0;
        }
    }
}

KRAVEL_FUNC(func_80035FA0) {
    const std::uint8_t state = mem_b(rdram, cursor);
    const std::int8_t stick = s8(rdram, addr::pad_1_code), previous = s8(rdram, addr::menu_input);
    const std::uint16_t buttons = mem_h(rdram, menu_buttons);
    const bool open = mem_b(rdram, details) != 0;
    // A frame in which the stick code changes, including a return to centre, ignores the buttons.
    // With the details open the stick is disregarded, so the buttons are read.
    const bool stick_frame = !open && stick != previous;
    const bool a = !stick_frame && (buttons & (button_a | button_z)) != 0;
    const bool b = !stick_frame && (buttons & button_b) != 0;
    const bool vertical = stick_frame && (stick == 2 || stick == -2);
    const auto back = [&]() {
        mem_b(rdram, back_out) = 1;
        mem_b(rdram, screen_ready) = 0;
        effect(rdram, 38);
        ret(ctx, 0);
    };
    // The default is to stay; back() and the confirming branches overwrite it with 0.
    ret(ctx, 1);
    switch (state) {
        case 0:
            if (vertical) {
                // There are two rows, 0 and 5, so up and down both switch to the other one.
                mem_b(rdram, cursor) = 5;
                effect(rdram, 40);
            } else if (a) {
                mem_b(rdram, screen_ready) = 0;
                // Number 0 stands for row 0, where no record is chosen; the slots store 1 to 4.
                mem_b(rdram, chosen_record) = 0;
                effect(rdram, 42);
                ret(ctx, 0);
            } else if (b) {
                back();
            }
            return;
        case 5:
            if (vertical) {
                mem_b(rdram, cursor) = 0;
                effect(rdram, 40);
            } else if (a) {
                if (slot_available(rdram, 1) || slot_available(rdram, 2) || slot_available(rdram, 6)) {
                    // Enters the first available slot in the order 1, 2, 6. With none available
                    // the cursor stays and just the sound plays.
                    mem_b(rdram, cursor) = slot_available(rdram, 1) ? 1 : slot_available(rdram, 2) ? 2 : 6;
                    effect(rdram, 42);
                } else {
                    effect(rdram, 41);
                }
            } else if (b) {
                back();
            }
            return;
        case 1: case 2: case 6: break;
        default: return;
    }
    if (open) {
        if (a) {
            mem_b(rdram, screen_ready) = 0;
            // Slots 1 and 2 are their own record numbers, while slot 3 uses saved_index. Numbers
            // count from 1, so 4 reads the record at offset 36.
            const std::uint32_t k = state == 6 ? mem_b(rdram, saved_index) : state;
            mem_b(rdram, chosen_record) = std::uint8_t(k);
            const std::uint32_t record = time_records + 12 * (k - 1);
            mem_b(rdram, chosen_entry) = mem_b(rdram, record + 1);
            mem_b(rdram, chosen_variant) = mem_b(rdram, record + 2);
            effect(rdram, 42);
            ret(ctx, 0);
        } else if (b) {
            mem_b(rdram, details) = 0;
            effect(rdram, 38);
        }
        return;
    }
    if (state == 6 && mem_b(rdram, choice_open) != 0) {
        // A new deflection in either direction swaps the two saved records; returning to centre
        // does not.
        if (stick_frame && stick != 0) {
            const std::uint8_t index = mem_b(rdram, saved_index);
            if (index == 3) {
                mem_b(rdram, saved_index) = 4;
                mem_b(rdram, saved_slot) = 1;
            } else if (index == 4) {
                mem_b(rdram, saved_index) = 3;
                mem_b(rdram, saved_slot) = 0;
            }
            effect(rdram, 40);
        } else if (a) {
            // choice_open is left set, so B in the details returns to this choice and not to the
            // slots.
            mem_b(rdram, details) = 1;
            effect(rdram, 42);
        } else if (b) {
            mem_b(rdram, choice_open) = 0;
            effect(rdram, 38);
        }
        return;
    }
    if (stick_frame && (stick == -1 || stick == 1)) {
        // Right: 1 -> 2 -> 6 -> 1; left the other way; unavailable slots are skipped.
        static constexpr std::uint32_t right[7][2] = {{}, {2, 6}, {6, 1}, {}, {}, {}, {1, 2}};
        static constexpr std::uint32_t left[7][2] = {{}, {6, 2}, {1, 6}, {}, {}, {}, {2, 1}};
        // Only states 1, 2 and 6 get this far, so the empty table rows are not used. From slot 1
        // with slot 2 unavailable, a move right tries 2 and then lands on 6.
        const std::uint32_t* to = stick == -1 ? right[state] : left[state];
        if (move_slot(rdram, to[0], to[1])) effect(rdram, 40);
    } else if (a) {
        const std::uint8_t count = mem_b(rdram, saved_count);
        // A single saved record needs no choice, because func_80036AF0 has already pointed
        // saved_index at it. Two matches open the choice first.
        if (state != 6 || count == 1) {
            mem_b(rdram, details) = 1;
            effect(rdram, 42);
        } else if (count == 2) {
            mem_b(rdram, choice_open) = 1;
            effect(rdram, 42);
        }
    } else if (b) {
        mem_b(rdram, cursor) = 5;
        effect(rdram, 38);
    }
}
