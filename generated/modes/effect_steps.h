// Steps that the vehicle effects share: draw-object fields, the hidden flag, the set-up of a
// sprite object, and the tests of the game type and the record's status bits.
#pragma once

#include <cstdint>

#include "common/translated.h"
#include "modes/effects.h"
#include "scene/scene.h"

namespace kravel::modes::effects {

namespace obj = kravel::scene::view;
namespace V = kravel::vehicle::Vehicle;
namespace item = kravel::vehicle::EffectItem;

// Writes and reads single fields of draw objects, vehicle records and effect items directly in
// game memory, each found as a 32-bit address plus an offset. An effect's set-up routine calls
// object_setup first and then fills in fields such as colour, scale or texture. Per-frame routines
// rewrite some of those fields and show or hide an object by clearing or setting the hidden bit.
// The helpers keep no state of their own, so whatever they change lives in rdram.
inline constexpr std::uint16_t hidden = 0x100;

inline std::int8_t play_mode(std::uint8_t* rdram) { return std::int8_t(kravel::mem_b(rdram, game_type)); }
inline std::uint32_t record_word(std::uint8_t* rdram, std::uint32_t v) { return kravel::mem_w(rdram, v); }
// This is the word at the status offset, not the one at the start of the record that record_word
// reads; their bits are unrelated.
inline std::uint32_t effect_word(std::uint8_t* rdram, std::uint32_t v) {
    return kravel::mem_w(rdram, v + V::status);
}
// Status bit 26 hides the vehicle's effects unless the game type is 5.
inline bool effects_hidden(std::uint8_t* rdram, std::uint32_t v) {
    return play_mode(rdram) != 5 && (record_word(rdram, v) & kravel::vehicle::record_status::effects_hidden) != 0;
}

inline std::uint16_t& flags(std::uint8_t* rdram, std::uint32_t o) { return kravel::mem_h(rdram, o + obj::object_flags); }
inline void set_flags(std::uint8_t* rdram, std::uint32_t o, std::uint16_t f) { flags(rdram, o) |= f; }
// The cast drops the upper bits that integer promotion adds to ~f. Clearing 0x100 masks with
// 0xFEFF, so the other fifteen flags keep their values.
inline void clear_flags(std::uint8_t* rdram, std::uint32_t o, std::uint16_t f) { flags(rdram, o) &= std::uint16_t(~f); }

inline void colour(std::uint8_t* rdram, std::uint32_t o, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    kravel::mem_b(rdram, o + obj::object_colour) = r;
    kravel::mem_b(rdram, o + obj::object_colour + 1) = g;
    kravel::mem_b(rdram, o + obj::object_colour + 2) = b;
    kravel::mem_b(rdram, o + obj::object_colour + 3) = a;
}
inline void scale(std::uint8_t* rdram, std::uint32_t o, float x, float y, float z) {
    translated::store_float(rdram, o + obj::object_scale, x);
    translated::store_float(rdram, o + obj::object_scale + 4, y);
    translated::store_float(rdram, o + obj::object_scale + 8, z);
}
inline float vf(std::uint8_t* rdram, std::uint32_t at) { return translated::load_float(rdram, at); }
inline double kd(std::uint8_t* rdram, std::uint32_t at) { return translated::load_double(rdram, at); }

// func_800204E0 with the model, flag 0x2, the start matrix copied, flag 0x1.
inline void object_setup(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t o, std::uint32_t model) {
    // The flags are ORed in after this call, so they add to whatever it leaves in the flag word.
    // Surface, display list and colour are not touched here; the caller sets them afterwards.
    translated::call_at(rdram, ctx, nb::object_with_model, o, model);
    set_flags(rdram, o, 0x02);
    translated::call_at(rdram, ctx, nb::mtxf_copy, start_matrix, o + obj::object_matrix);
    set_flags(rdram, o, 0x01);
}

// The texture window of a sprite object: +16 word, +20/+22 sizes, +24/+28 words, +32/+33 bytes.
inline void texture(std::uint8_t* rdram, std::uint32_t o, std::uint32_t address, std::uint16_t w, std::uint16_t h) {
    kravel::mem_w(rdram, o + 12) = address;
    kravel::mem_w(rdram, o + 16) = 8;
    kravel::mem_h(rdram, o + 20) = w;
    kravel::mem_h(rdram, o + 22) = h;
    kravel::mem_w(rdram, o + 24) = 0;
    kravel::mem_w(rdram, o + 28) = 0;
    kravel::mem_b(rdram, o + 32) = 2;
    kravel::mem_b(rdram, o + 33) = 2;
}
// The frame window: +36 = offset, +38..+42 = 0, +48/+50 = size.
inline void frame_window(std::uint8_t* rdram, std::uint32_t o, std::uint16_t offset, std::uint16_t size) {
    kravel::mem_h(rdram, o + 36) = offset;
    kravel::mem_h(rdram, o + 38) = 0;
    kravel::mem_h(rdram, o + 40) = 0;
    kravel::mem_h(rdram, o + 42) = 0;
    kravel::mem_h(rdram, o + 48) = size;
    kravel::mem_h(rdram, o + 50) = size;
}

inline void clear_item(std::uint8_t* rdram, std::uint32_t r) {
    // Only the three halfwords at the start of the record and the three floats at item::vector are
    // zeroed; other fields keep their old contents.
    for (std::uint32_t i = 0; i < 3; i++) kravel::mem_h(rdram, r + 2 * i) = 0;
    for (std::uint32_t i = 0; i < 3; i++) translated::store_float(rdram, r + item::vector + 4 * i, 0.0f);
}
inline std::int16_t item_h(std::uint8_t* rdram, std::uint32_t r, std::uint32_t field) {
    // The cast restores the sign: a stored 0xFFFB reads back as -5.
    return std::int16_t(kravel::mem_h(rdram, r + field));
}
inline void set_item_h(std::uint8_t* rdram, std::uint32_t r, std::uint32_t field, std::int32_t value) {
    // Only the low 16 bits are kept, so a value must fit -32768..32767 to come back unchanged
    // through item_h; 40000 would return as -25536.
    kravel::mem_h(rdram, r + field) = std::uint16_t(value);
}

} // namespace kravel::modes::effects
