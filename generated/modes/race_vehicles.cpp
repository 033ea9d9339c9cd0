// The race's vehicles: creating them from the game type's recipe, the course tables of the
// ranking, and the per-frame vehicle loop with its warnings and out-of-race bookkeeping.
#include "modes/modes.h"

namespace kravel::modes {
namespace {

using namespace kravel::translated;

std::int32_t option(std::uint8_t* rdram, std::uint32_t address) { return std::int8_t(mem_b(rdram, address)); }

std::uint32_t player_entry(std::uint8_t* rdram, std::int32_t type) {
    // A class block of 480 bytes holds ten 48-byte entries, so class 1, type 2 lies at offset 576.
    return addr::player_params + std::uint32_t(480 * option(rdram, addr::class_) + 48 * type);
}
std::uint32_t computer_entry(std::uint8_t* rdram, std::int32_t n) {
    // Here a class block is 384 bytes, or eight entries; class 2, number 3 lies at offset 912.
    return addr::computer_params + std::uint32_t(384 * option(rdram, addr::class_) + 48 * n);
}

void create(std::uint8_t* rdram, kravel_context* ctx, const Frame& frame, std::uint32_t index, std::int32_t type,
            std::int32_t position, std::uint32_t control, std::uint32_t entry, std::int32_t variant,
            std::uint32_t computer) {
    // The offsets must match those func_8001D418 reads, and the frame must be the caller's open
    // one, since these words are its outgoing arguments.
    frame.set_stack_arg(rdram, 0x10, entry);
    frame.set_stack_arg(rdram, 0x14, std::uint32_t(variant));
    frame.set_stack_arg(rdram, 0x18, computer);
    call_at(rdram, ctx, 0x8001D418, index, std::uint32_t(type), std::uint32_t(position), control);
}

// Numbers of the vehicle's 184-byte draw objects that are put on the draw list.
constexpr std::uint32_t draw_objects[9] = {0, 5, 15, 6, 10, 12, 16, 26, 36};

struct CourseTables {
    std::uint32_t sections, node_sections;
};
constexpr CourseTables course_tables[6] = {
    {0x80357284, 0x803573C0}, {0x8034EAF8, 0x8034EC8C}, {0x8033F8A4, 0x8033FA20},
    {0x8035E6A4, 0x8035E7F0}, {0x8033FB2C, 0x8033FD10}, {0x8035E88C, 0x8035E8CC},
};

} // namespace
} // namespace kravel::modes

using namespace kravel;
using namespace kravel::modes;
using namespace kravel::translated;

// Creates the vehicles of the game type. Vehicle 0 is always the first one made, and indexes run
// without gaps because the frame loop visits 0 up to the vehicle count.
KRAVEL_FUNC(func_8001C910) {
    Frame frame(ctx, 0x20);
    mem_w(rdram, addr::course_entry) = addr::course_table + std::uint32_t(9 * option(rdram, addr::course));
    const std::uint32_t type = std::uint32_t(option(rdram, addr::game_type));
    if (type >= 12) return;
    const std::int32_t t1 = option(rdram, addr::p1_type), t2 = option(rdram, addr::p2_type);
    const std::int32_t v1 = option(rdram, addr::p1_variant), v2 = option(rdram, addr::p2_variant);
    switch (type) {
    case 0:
        create(rdram, ctx, frame, 0, t1, 1, fn::control_p1, player_entry(rdram, t1), v1, 0);
        // Vehicle 1 exists only under the condition that made func_80016D44 set the count to 2.
        if (mem_b(rdram, addr::ghost_selection) != 0) {
            create(rdram, ctx, frame, 1, t2, 1, fn::control_replay, player_entry(rdram, t2), v2, 0);
        }
        break;
    case 1:
    case 3: {
        create(rdram, ctx, frame, 0, t1, option(rdram, addr::p1_position), fn::control_p1, player_entry(rdram, t1), v1, 0);
        std::uint32_t n = 1;
        for (std::uint32_t g = 0; g < 8; g++) {
            // Each byte is the type of the vehicle in that grid slot, and -1 marks an empty slot.
            // To reach the count of eight set for these game types, seven slots must be filled.
            const std::int32_t grid = std::int8_t(mem_b(rdram, addr::grid_table + g));
            if (grid != -1) {
                // The position comes from the slot but the parameters from the creation order: if
                // slot 3 is the second one filled, its vehicle is number 2, starts at position 4
                // and uses entry 2.
                create(rdram, ctx, frame, n, grid, std::int32_t(g + 1), fn::computer_driver,
                       computer_entry(rdram, std::int32_t(n)), 0, 1);
                n++;
            }
            loop_poll(rdram, ctx);
        }
        break;
    }
    case 2:
    case 4: create(rdram, ctx, frame, 0, t1, 1, fn::control_p1, player_entry(rdram, t1), v1, 0); break;
    case 5:
        create(rdram, ctx, frame, 0, t1, 1, fn::control_p1, player_entry(rdram, t1), v1, 0);
        create(rdram, ctx, frame, 1, t2, 2, fn::control_p2, player_entry(rdram, t2), v2, 0);
        break;
    case 6: create(rdram, ctx, frame, 0, t1, 1, fn::control_replay, player_entry(rdram, t1), v1, 0); break;
    case 7:
        for (std::uint32_t i = 0; i < 8; i++) {
            // Types rise while positions and entries fall: vehicle 0 is type 1 at position 8 with
            // entry 7. The class is not added, so these entries come from the block of class 0.
            create(rdram, ctx, frame, i, std::int32_t(i + 1), std::int32_t(8 - i), fn::computer_driver,
                   addr::computer_params + 48 * (7 - i), 0, 1);
            loop_poll(rdram, ctx);
        }
        break;
    case 8: create(rdram, ctx, frame, 0, t1, 8, fn::control_replay, player_entry(rdram, t1), v1, 1); break;
    case 9:
    case 10: create(rdram, ctx, frame, 0, t1, 1, fn::computer_driver, computer_entry(rdram, 0), v1, 1); break;
    case 11: create(rdram, ctx, frame, 0, t1, 8, fn::computer_driver_b, computer_entry(rdram, 0), v1, 1); break;
    default: break;
    }
}

KRAVEL_FUNC(func_8001D418) {
    const std::uint32_t index = arg(ctx, 0), type = arg(ctx, 1), position = arg(ctx, 2), control = arg(ctx, 3);
    // Stack arguments are found from the caller's stack pointer, so they must be read before the
    // Frame below moves it.
    const std::uint32_t entry = stack_arg(rdram, ctx, 0x10), variant = stack_arg(rdram, ctx, 0x14),
                        computer = stack_arg(rdram, ctx, 0x18);
    Frame frame(ctx, 0x28);
    const std::uint32_t v = addr::vehicle(index);
    frame.set_stack_arg(rdram, 0x10, type);
    frame.set_stack_arg(rdram, 0x14, variant);
    frame.set_stack_arg(rdram, 0x18, index + 3);
    frame.set_stack_arg(rdram, 0x1C, mem_w(rdram, addr::vehicle_setup_words + 4 * index));
    call_at(rdram, ctx, fn::vehicle_init, v, control, entry, position);
    // Marks the second vehicle of type 0, the ghost. Both flag changes follow vehicle_init, so
    // nothing it does to this byte can undo them.
    if (mem_b(rdram, addr::game_type) == 0 && index == 1) mem_b(rdram, v) |= 0x20;
    // Bit 0x10 is set or cleared from the lowest bit of computer; the other bits, including 0x20,
    // are kept.
    mem_b(rdram, v) = std::uint8_t((mem_b(rdram, v) & ~0x10) | ((computer & 1) << 4));
    call_at(rdram, ctx, fn::vehicle_init_draw_objects, v);
    // The objects start at byte 1176 of the vehicle, so number 5 lies at 2096. They are
    // initialised before they are pushed.
    for (const std::uint32_t k : draw_objects) call_at(rdram, ctx, fn::draw_list_push, addr::view_settings, v + 1176 + 184 * k, 1);
}

KRAVEL_FUNC(func_8001CE30) {
    (void)ctx;
    const std::uint32_t c = mem_b(rdram, addr::course);
    // The course is read unsigned here, so a negative value also fails the range test and yields
    // two zero addresses.
    const CourseTables t = c < 6 ? course_tables[c] : CourseTables{0, 0};
    mem_w(rdram, addr::section_table) = t.sections;
    mem_w(rdram, addr::node_sections) = t.node_sections;
}

// Updates the vehicles for one frame and turns the state word of each into warning flags, results
// and the out-of-race count that func_800169E0 reads.
KRAVEL_FUNC(func_8001D218) {
    const std::uint32_t n = mem_b(rdram, addr::vehicle_count);
    if (n == 0) return;
    Frame frame(ctx, 0x20);
    // One stack word serves the whole loop: vehicle_update is given its address, and the value
    // must be taken before the next vehicle reuses it.
    const std::uint32_t state_word = frame.local(0);
    const bool two_players = mem_b(rdram, addr::game_type) == 5;
    for (std::uint32_t i = 0; i < n; i++) {
        const std::uint32_t v = addr::vehicle(i), l = addr::lap_record(i);
        call_at(rdram, ctx, fn::vehicle_update, state_word, v);
        const std::uint32_t word = mem_w(rdram, state_word);
        const bool warning = (word & 0x000C0000) != 0;
        if (i == 0) {
            // The flag is set or cleared anew on each frame, so a warning ends with the bits that
            // caused it.
            mem_h(rdram, addr::flags) = std::uint16_t(warning ? mem_h(rdram, addr::flags) | addr::flag::warning_p1
                                                              : mem_h(rdram, addr::flags) & ~addr::flag::warning_p1);
        }
        if (two_players && i == 1) {
            mem_h(rdram, addr::flags) = std::uint16_t(warning ? mem_h(rdram, addr::flags) | addr::flag::warning_p2
                                                              : mem_h(rdram, addr::flags) & ~addr::flag::warning_p2);
        }
        if ((word & 0x00020000) != 0) {
            // word_50 is cleared only on the change to state 3, not on each frame the vehicle
            // stays out.
            if (mem_b(rdram, v + addr::veh::race_state) != 3) {
                mem_b(rdram, v + addr::veh::race_state) = 3;
                mem_w(rdram, v + addr::veh::word_50) = 0;
            }
            // A result that is already there is kept, so a player who has finished is not turned
            // into one who is out.
            if (i == 0 && mem_w(rdram, addr::result_p1) == 0) mem_w(rdram, addr::result_p1) = 3;
            if (two_players && i == 1 && mem_w(rdram, addr::result_p2) == 0) mem_w(rdram, addr::result_p2) = 3;
            const std::uint16_t c = mem_h(rdram, l + addr::lap::out_frames);
            // Counts the frames with the out bit set and holds at 160, the value the race-end
            // check compares with.
            if (c < 160) {
                mem_h(rdram, l + addr::lap::out_frames) = std::uint16_t(c + 1);
            } else if (c == 160 && two_players) {
                const std::uint32_t fade = i == 0 ? addr::viewport_fade_0 : i == 1 ? addr::viewport_fade_1 : 0;
                // With two players the view of the one who is out fades on its own while the other
                // goes on. Only a negative byte is replaced, so a fade that is running or has
                // reached 0 is not started again.
                if (fade != 0 && std::int8_t(mem_b(rdram, fade)) < 0) mem_b(rdram, fade) = 30;
            }
        }
        loop_poll(rdram, ctx);
    }
}
