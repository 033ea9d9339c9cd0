// A recording fake of the text printer (gfx_print_string at 0x8001F790): it logs each print's
// cursor, colour, font and text, and moves the cursor x past the text by the fixed advance
// (s32 at 0x8008C910), or 8 a character when the advance is -1 (proportional).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "kravel_test/calls.h"
#include "kravel_test/rdram.h"

namespace kravel_test::printer {

inline constexpr std::uint32_t print_string = 0x8001F790;
inline constexpr std::uint32_t cursor_x = 0x8008C8DC, cursor_y = 0x8008C8E0, advance = 0x8008C910;
inline constexpr std::uint32_t colour_bytes[4] = {0x8008C8E4, 0x8008C8E8, 0x8008C8EC, 0x8008C8F0};

struct Printed {
    std::int32_t x, y;
    std::uint32_t rgba;
    std::uint32_t font;
    std::string text;
    bool operator==(const Printed&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Printed& p) {
    return os << "\"" << p.text << "\" at (" << p.x << ", " << p.y << ") colour " << std::hex << p.rgba << " font "
              << p.font << std::dec;
}

// Installs the fake; the log grows by one entry per print.
inline void record(FunctionTable& table, const Rdram& rdram, std::vector<Printed>& log) {
    table.record(print_string, [&rdram, &log](std::uint8_t*, kravel_context* ctx) {
        Printed p;
        p.x = std::int32_t(rdram.w(cursor_x));
        p.y = std::int32_t(rdram.w(cursor_y));
        p.rgba = 0;
        for (std::uint32_t a : colour_bytes) p.rgba = p.rgba << 8 | rdram.b(a);
        p.font = std::uint32_t(ctx->r6);
        p.text = rdram.string(std::uint32_t(ctx->r5));
        const std::int32_t step = std::int32_t(rdram.w(advance));
        rdram.w(cursor_x) = std::uint32_t(p.x + std::int32_t(p.text.size()) * (step == -1 ? 8 : step));
        log.push_back(p);
    });
}

} // namespace kravel_test::printer
