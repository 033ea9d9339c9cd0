/*
 * Describes a synthetic race course and the constants its camera, objects and trigonometry read,
 * as lists of big-endian words with their addresses. The make_ functions fill a Writer, the
 * accessors build each list once on first use, and place() copies a list into RDRAM or a ROM
 * image. Course one's list reuses the cells, areas and scenery that course() describes, so it
 * needs that list placed as well. sdk_sinf and sdk_cosf compute on the host with the same
 * coefficients that camera_constants() puts in memory, and the request functions pack these
 * coefficients into words.
 */
#include "kravel_test/race_course.h"

#include <cmath>
#include <cstring>

namespace kravel_test::race_course {

namespace {

// Held as long double so that, where that type is wider than double, the low part of pi split off
// in trig() keeps digits a double cannot hold.
constexpr long double pi = 3.141592653589793238462643383279502884L;

std::uint32_t fbits(float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    return u;
}
std::uint64_t dbits(double v) {
    std::uint64_t u;
    std::memcpy(&u, &v, 8);
    return u;
}

// Collects writes in any order and turns them into whole words. Addresses that are not written get
// no entry, so placing the list leaves them as they were.
struct Writer {
    std::vector<Word> words;
    void w(std::uint32_t a, std::uint32_t v) { words.push_back({a, v}); }
    void f(std::uint32_t a, float v) { w(a, fbits(v)); }
    // Big-endian: the high word goes to the lower address.
    void d(std::uint32_t a, double v) {
        w(a, std::uint32_t(dbits(v) >> 32));
        w(a + 4, std::uint32_t(dbits(v)));
    }
    void h(std::uint32_t a, std::uint16_t v) { halves.push_back({a, v}); }
    void b(std::uint32_t a, std::uint8_t v) { bytes.push_back({a, v}); }
    // Halfwords and bytes wait here, their values in the low bits, until done() merges them.
    std::vector<Word> halves, bytes;
    // Halfwords and bytes merged into their big-endian words.
    std::vector<Word> done() {
        // Merging joins halfwords and bytes with each other but not with `words`. A word must
        // therefore be written either whole or in parts: a part would add a second entry for the
        // address, which replaces the whole word when placed. Parts of a merged word that nobody
        // wrote become zero.
        std::vector<Word> merged;
        const auto put = [&](std::uint32_t a, std::uint32_t v, int width) {
            const std::uint32_t base = a & ~3u;
            Word* word = nullptr;
            for (Word& m : merged) word = m.address == base ? &m : word;
            if (word == nullptr) {
                merged.push_back({base, 0});
                word = &merged.back();
            }
            // The lowest address takes the highest bits. A halfword at offset 0 shifts by 16 and
            // at offset 2 by 0; a byte at offset 1 shifts by 16 and at offset 3 by 0.
            const int shift = (width == 2) ? 16 - 8 * int(a & 2) : 24 - 8 * int(a & 3);
            const std::uint32_t mask = (width == 2 ? 0xFFFFu : 0xFFu) << shift;
            word->value = (word->value & ~mask) | ((v << shift) & mask);
        };
        for (const Word& x : halves) put(x.address, x.value, 2);
        for (const Word& x : bytes) put(x.address, x.value, 1);
        std::vector<Word> all = words;
        all.insert(all.end(), merged.begin(), merged.end());
        return all;
    }
};

// The sine series' coefficients after the leading term, 1/pi, and pi split into a high and a low
// part.
struct Trig {
    double p[4], rpi, pihi, pilo;
};
Trig trig() {
    Trig t{{-1.0 / 6.0, 1.0 / 120.0, -1.0 / 5040.0, 1.0 / 362880.0}, double(1 / pi), 0, 0};
    // Clearing the low 27 bits leaves pi with 26 significant bits. Its product with a whole number
    // below 2^27 then fits a double exactly, so subtracting multiples of pi loses no digits; pilo
    // holds the rest.
    std::uint64_t u = dbits(double(pi)) & ~((1ull << 27) - 1);
    std::memcpy(&t.pihi, &u, 8);
    t.pilo = double(pi - t.pihi);
    return t;
}
// Neither is a real sine or cosine of the argument, and they differ, so a result shows which
// function took its large-argument branch.
constexpr float sin_large = 0.25f, cos_large = 0.75f;
// Kept as bits because passing a signalling NaN through a float may change them.
constexpr std::uint32_t trig_nan = 0x7FBFFFFF;

std::vector<Word> make_constants() {
    Writer k;
    // The SDK: sine and cosine tables, large-argument results and NaN, matrix factors.
    const Trig t = trig();
    for (std::uint32_t table : {0x80098960u, 0x80098CC0u}) {
        // The coefficients fill offsets 8 to 0x27 of each table, right before 1/pi at 0x28. The
        // large-argument result of each function follows at offset 0x40.
        for (std::uint32_t i = 0; i < 4; i++) k.d(table + 8 + 8 * i, t.p[i]);
        k.d(table + 0x28, t.rpi);
        k.d(table + 0x30, t.pihi);
        k.d(table + 0x38, t.pilo);
    }
    k.f(0x800989A0, sin_large);
    k.f(0x80098D00, cos_large);
    k.w(0x80098D90, trig_nan);
    k.f(0x80098D10, float(pi / 180));
    k.d(0x80098D20, double(pi / 180));
    // The camera's aspect and far plane.
    k.f(0x80097188, 1.3333334f);
    k.f(0x8009718C, 12000.0f);
    // The rigs.
    for (std::uint32_t i = 0; i < 4; i++) k.w(0x80081F60 + 4 * i, 0x20 + i);
    k.f(0x80081FA0, chase_eye_forward);
    k.f(0x80081FA4, chase_eye_up);
    k.f(0x80081FA8, chase_target_forward);
    k.f(0x80081FAC, chase_target_up);
    const float orbit[6] = {0.5f, 0.25f, 40.0f, -0.75f, 0.125f, 12.0f};
    for (std::uint32_t i = 0; i < 6; i++) k.f(0x80081FB0 + 4 * i, orbit[i]);
    k.w(0x80081FC8, 0);
    k.d(0x800952A0, deg_to_rad);
    k.f(0x80095200, 0.0f);
    k.f(0x80095204, 1.0f);
    k.f(0x80095208, 0.0f);
    k.d(0x80095210, double(180 / pi));
    k.d(0x80095218, 1.5);
    k.f(0x80095220, -40.0f);
    k.f(0x80095224, -30.0f);
    k.f(0x80095228, 25.0f);
    k.f(0x8009522C, 15.0f);
    k.d(0x80095230, 1.0);
    k.d(0x80095238, 1.25);
    k.d(0x80095240, 0.1);
    k.d(0x80095248, 0.75);
    k.f(0x80095250, 0.5f);
    k.f(0x80095254, 0.8f);
    const double rates[8] = {0.02, 0.03, 0.05, 0.07, 0.011, 0.013, 0.017, 0.019};
    // The rates all differ, so reading the wrong slot gives a different value.
    for (std::uint32_t i = 0; i < 8; i++) k.d(0x80095258 + 8 * i, rates[i]);
    k.d(0x80095298, 0.25);
    // The backdrop and the visibility.
    for (std::uint32_t i = 0; i < 16; i++) k.f(0x80097130 + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
    for (std::uint32_t c = 0; c < 8; c++) k.w(0x80081F80 + 4 * c, 0x800B3000 + 0x10 * c);
    k.d(0x80095188, 0.9);
    k.f(0x800951B4, 600.0f);
    // The special modes: the scripted camera's up and eye points, the orbit steps.
    k.f(0x80095400, 0.0f);
    k.f(0x80095404, 0.8f);
    k.f(0x80095408, 0.6f);
    k.d(0x80095410, 0.25);
    k.d(0x80095418, 0.3);
    k.d(0x80095420, 0.2);
    // Fills 28 floats with 1000, 1001 and so on up to 1027, so each value tells which slot it came
    // from.
    for (std::uint32_t a = 0x80095428; a <= 0x80095494; a += 4) k.f(a, 1000.0f + float(a - 0x80095428) / 4.0f);
    return k.done();
}

constexpr std::uint32_t node_size = 140;
constexpr std::uint32_t area_table = 0x8008B290, light_set_map = 0x8008B494;
// These blocks have fixed addresses and no bounds checks. node_cells has 16 bytes before
// cell_areas begins, so more than 16 nodes would run into it.
constexpr std::uint32_t node_cells = 0x800B0800, cell_areas = 0x800B0810, area_lists = 0x800B0840,
                        area_entries = 0x800B0900, object_entries = 0x800B0B00, node_sounds = 0x800B0600;
// Areas 0 to 7 can hold entries; area 8 stays empty.
constexpr std::uint32_t areas = 9;

std::vector<Word> make_course() {
    Writer k;
    for (std::uint32_t n = 0; n < node_count; n++) {
        const std::uint32_t node = nodes + node_size * n;
        k.b(node, 0);
        // Plane 1 ahead (crossed past z = 100 (n + 1)), plane 2 behind (crossed below z = 100 n).
        k.f(node + 0x14, 0.0f);
        k.f(node + 0x18, 0.0f);
        k.f(node + 0x1C, -1.0f);
        // Each plane is a normal and a distance, and its value turns negative once crossed. For
        // node 2 this one gives 300 - z, below zero past z = 300, and the one behind gives z -
        // 200, below zero before z = 200.
        k.f(node + 0x20, float(node_length * (n + 1)));
        k.f(node + 0x24, 0.0f);
        k.f(node + 0x28, 0.0f);
        k.f(node + 0x2C, 1.0f);
        k.f(node + 0x30, -float(node_length * n));
        // The course is open, not a loop: the last node names itself as the next one, and node 0
        // names itself as the previous one.
        k.h(node + 0x34, std::uint16_t(n + 1 < node_count ? n + 1 : n));
        k.h(node + 0x36, std::uint16_t(n > 0 ? n - 1 : 0));
        k.b(node_cells + n, std::uint8_t(cell_of_node(n)));
        // The node sounds: a kind-1 node, ambience sound 9 from the course's one source.
        k.w(node_sounds + 8 * n, 0x01000000 | ambience_sound);
        k.w(node_sounds + 8 * n + 4, ambience_source);
    }
    // The source in sound units (ten times the world's), within its far distance all along.
    const float source[5] = {0.0f, 0.0f, 4000.0f, 10.0f, 100000.0f};   // x, y, z, near, far
    // The z of 4000 is 400 in world units.
    for (std::uint32_t i = 0; i < 5; i++) k.f(ambience_source + 4 * i, source[i]);
    k.w(course_record + 4, nodes);
    k.w(course_record + 0x10, node_sounds);
    // Course 3's area table: cell c lists areas 2c, 2c + 1 and the empty area 8.
    const std::uint32_t r = area_table + 20 * std::uint32_t(course_number);
    // Each course has a 20-byte record in the table, found by its number.
    k.w(r, node_cells);
    k.w(r + 4, cell_areas);
    k.w(r + 8, area_lists);
    for (std::uint32_t c = 0; c < node_count / 2; c++) {
        // Cell 1, for example, lists areas 2, 3 and 8. Area 8 must stay the empty one, so there
        // can be no more than four cells.
        k.b(cell_areas + 3 * c, std::uint8_t(2 * c));
        k.b(cell_areas + 3 * c + 1, std::uint8_t(2 * c + 1));
        k.b(cell_areas + 3 * c + 2, 8);
    }
    // Entry i holds 3 + i, so using an index without the map gives a different number.
    for (std::uint32_t i = 0; i < 4; i++) k.w(light_set_map + 4 * i, 3 + i);
    // Area a: a kind-0 entry and a kind-1 entry (scenery), the last area empty.
    std::uint32_t e = area_entries;
    for (std::uint32_t a = 0; a < areas; a++) {
        // The lists are packed one after another: a filled area takes two 8-byte entries and an
        // 8-byte end, so area 1 starts 24 bytes after area 0.
        k.w(area_lists + 4 * a, e);
        if (a + 1 < areas) {
            k.w(e, 0x800B1000 + 0x10 * a);
            k.h(e + 4, 0);
            k.h(e + 6, std::uint16_t(a % 4));
            k.w(e + 8, 0x800B1800 + 0x10 * a);
            k.h(e + 12, 1);
            k.h(e + 14, 1);
            e += 16;
        }
        // A zero model pointer ends the list. In area 8 it is the first thing found.
        k.w(e, 0);
        e += 8;
    }
    // Course objects: the even area of each cell holds the cell's group-C model and a kind-2
    // object; the odd areas and the last are empty (a null list, a list with no entry).
    e = object_entries;
    for (std::uint32_t a = 0; a < areas; a++) {
        if (a % 2 == 1) {
            k.w(object_lists + 4 * a, 0);
            continue;
        }
        // Entries here are 40 bytes. A filled area takes two of them and an end entry, 120 bytes
        // in all.
        k.w(object_lists + 4 * a, e);
        if (a < 8) {
            k.w(e, cell_model(a / 2));
            k.h(e + 4, 0x10);   // kind 0, the render variant
            k.h(e + 0x26, 2);
            // The second entry starts at e + 40, so its kind is at e + 44.
            k.w(e + 40, 0x800B2800 + 0x10 * a);
            k.h(e + 44, 2);
            e += 80;
        }
        k.w(e, 0);
        e += 40;
    }
    return k.done();
}

// An object's place in this list also picks its model and its light set, so reordering changes
// both. The list is set up at program start; static initialisers of other source files should not
// call the course-one functions, as it may still be empty then.
const std::vector<CourseObject> one_objects = {
    {0x8000C000, 0, {1.5f, 2.0f, 3.0f}, {10.0f, 20.0f, 30.0f}},
    {0x80009D70, 0, {-4.0f, 1.0f, 6.5f}, {0.0f, 0.0f, 0.0f}},
    {0x8000A164, 3, {2.5f, -1.0f, 4.0f}, {5.0f, -15.0f, 45.0f}},
    {0x8000A808, 0, {-2.0f, 3.5f, 1.0f}, {12.0f, 40.0f, -8.0f}},
    {0x8000A8F4, -90, {6.0f, 0.5f, -3.0f}, {-20.0f, 33.0f, 7.0f}},
    {0x8000AC24, 0, {3.0f, 1.5f, -6.0f}, {0.0f, 90.0f, 0.0f}},
    {0x8000B294, 0, {-5.5f, 2.0f, 2.5f}, {15.0f, 0.0f, -30.0f}},
    {0x8000C4EC, 0, {7.0f, -2.5f, 5.0f}, {25.0f, 10.0f, 60.0f}},
    {0x80009F88, 0, {0.5f, 4.0f, -1.5f}, {-45.0f, 5.0f, 12.0f}},
    {0x8000BCB0, 0, {9.0f, 9.0f, 9.0f}, {1.0f, 2.0f, 3.0f}},
    {0x8000C1EC, 0, {-3.0f, 5.0f, 8.0f}, {0.0f, 0.0f, 0.0f}},
    {0x8000C4AC, 0, {4.5f, -3.5f, 2.0f}, {30.0f, 60.0f, 90.0f}},
    {0x8000C9BC, 0, {-6.5f, 0.25f, -4.0f}, {-10.0f, -20.0f, -30.0f}},
};

std::vector<Word> make_course_one() {
    Writer k;
    const double rad = deg_to_rad, turn = 6.283185307179586;
    // Course 1's area table record names course 3's cells and scenery lists.
    const std::uint32_t r = area_table + 20 * std::uint32_t(course_one_number);
    // The contents of these three tables come from make_course().
    k.w(r, node_cells);
    k.w(r + 4, cell_areas);
    k.w(r + 8, area_lists);
    // Its course objects: the even area of cell c holds the cell's group-C model, a kind-2 object
    // and one entry of every callback (kind 0, light sets 0..2 in turn).
    std::uint32_t e = course_one_object_lists + 0x40;
    // The nine list pointers take 36 bytes, within the 0x40 left free before the entries. A filled
    // area takes 80 bytes, 13 objects of 40 and an end entry of 40, so area 2's list starts 640
    // bytes after area 0's.
    for (std::uint32_t a = 0; a < areas; a++) {
        if (a % 2 == 1) {
            k.w(course_one_object_lists + 4 * a, 0);
            continue;
        }
        k.w(course_one_object_lists + 4 * a, e);
        if (a < 8) {
            k.w(e, cell_model(a / 2));
            k.h(e + 4, 0x10);
            k.h(e + 0x26, 2);
            k.w(e + 40, 0x800B2800 + 0x10 * a);
            k.h(e + 44, 2);
            e += 80;
            // `e` advances with `i`, so after the loop it stands where the end entry goes.
            for (std::uint32_t i = 0; i < one_objects.size(); i++, e += 40) {
                const CourseObject& o = one_objects[i];
                k.w(e, course_object_model(a / 2, i));
                k.h(e + 4, 0);
                for (std::uint32_t j = 0; j < 3; j++) {
                    k.f(e + 8 + 4 * j, o.position[j]);
                    k.f(e + 0x14 + 4 * j, o.rotation[j]);
                }
                k.w(e + 0x20, o.callback);
                // A negative parameter is stored in two's complement: -90 becomes 0xFFA6.
                k.h(e + 0x24, std::uint16_t(o.param));
                k.h(e + 0x26, std::uint16_t(i % 3));
            }
        }
        k.w(e, 0);
        e += 40;
    }
    // The callbacks' constants.
    k.d(0x800952B0, 0.1);
    k.d(0x800952C0, rad * 4.0);
    k.d(0x800952C8, turn / 1800.0);
    k.d(0x800952D0, 22.5);
    k.d(0x800952D8, rad);
    k.f(0x800952E0, 0.7853982f);
    k.d(0x800952E8, turn / 120.0);
    k.d(0x800952F0, 360.0);
    // The five sways after the first: each a double angle factor and a float angle.
    const double sway_k[5] = {rad * 0.5, rad * 0.75, rad * 1.25, rad * 1.5, rad * 2.0};
    const float sway_f[5] = {0.5f, 1.0f, -0.25f, 2.0f, -1.5f};
    const std::uint32_t sway_at[5] = {0x800952F8, 0x80095308, 0x80095318, 0x80095328, 0x80095338};
    // The slots are 16 bytes apart: the double first, the float at offset 8, and the last four
    // bytes not written.
    for (std::uint32_t i = 0; i < 5; i++) {
        k.d(sway_at[i], sway_k[i]);
        k.f(sway_at[i] + 8, sway_f[i]);
    }
    // Eight steps that shrink from 1/160 of a turn to 1/300.
    for (std::uint32_t i = 0; i < 8; i++) k.d(0x80095348 + 8 * i, turn / (160.0 + 20.0 * i));
    k.d(0x80095388, turn / 120.0);
    k.f(0x80095390, 0.75f);
    k.d(0x80095398, 360.0);
    k.d(0x800953A0, 140.0);
    k.d(0x800953A8, 360.0);
    k.d(0x800953B0, 300.0);
    k.f(0x800953B8, 65535.0f);
    k.d(0x800953C0, 20.0);
    k.d(0x800953C8, 32767.0);
    k.d(0x800953D0, rad);
    k.d(0x800953D8, rad * 1.1);
    k.d(0x800953E0, 100.0);
    k.d(0x800953E8, 0.0490873852123405);
    k.d(0x800953F0, 0.5);
    k.d(0x800953F8, rad);
    // Course one's light animation.
    k.d(0x80095130, 32767.0);
    k.d(0x80095138, 60.0);
    k.f(0x80095140, 65536.0f);
    k.d(0x80095148, rad);
    k.d(0x80095150, -0.8);
    k.f(0x80095158, 65536.0f);
    k.d(0x80095160, rad);
    k.d(0x80095168, 127.0);
    k.d(0x80095170, 110.0);
    k.d(0x80095178, turn);
    k.d(0x80095180, turn);
    // Seven words, `i` being a byte offset. The sum wraps at 32 bits: from i = 16 on the product
    // no longer fits, which is well defined for unsigned numbers.
    for (std::uint32_t i = 0; i < 28; i += 4) k.w(0x8008B3C8 + 28 + i, 0x11223344u + 0x10101010u * i);
    // The colour table's first three entries, the keyframes, the sine table, the builders' scale.
    for (std::uint32_t i = 0; i < 3; i++) k.w(0x80081FE0 + 4 * i, 0x10203040u + 0x01010101u * i);
    // Nine frames of six floats, 24 bytes each, directly after the three colours.
    for (std::uint32_t f = 0; f < 9; f++) {
        for (std::uint32_t j = 0; j < 6; j++) k.f(0x80081FEC + 24 * f + 4 * j, course_one_keyframe(f, j));
    }
    for (std::uint32_t i = 0; i < 0x400; i++) {
        // The first quarter of a sine wave in 1024 steps, scaled to 32767. Entry 512 is the sine
        // of 45 degrees, 23170; the quarter's end point itself is not in the table.
        k.h(0x80092E70 + 2 * i, std::uint16_t(std::int16_t(std::lround(32767.0 * std::sin(double(i) * double(pi) / 2048.0)))));
    }
    k.f(0x8008CE10, builder_angle_scale);
    // The triangle list: an ordinary triangle, one with its first vertex at the origin, a
    // degenerate one, two more, then the end marker.
    k.w(course_record + 8, course_one_triangles);
    // The first two triangles both begin at the origin, so a reader that took a zero first vertex
    // for the end would stop at once. The fourth reaches both limits of a signed halfword. The row
    // count includes the end marker.
    const std::int16_t tris[course_one_triangle_count][9] = {
        {0, 0, 0, 100, 0, 0, 0, 0, 100}, {0, 0, 0, 10, 20, 30, -40, 50, 60}, {5, 5, 5, 5, 5, 5, 9, 9, 9},
        {-500, 7, 32767, 3, -32768, 9, 1000, 1000, -1000}, {12, 34, 56, 78, 90, 11, 22, 33, 44},
        {0, 0, 0, 0, 0, 0, 0, 0, 0}};
    for (std::uint32_t t = 0; t < course_one_triangle_count; t++) {
        // A triangle is nine halfwords, 18 bytes, so every second one starts in the middle of a
        // word and shares it with the one before.
        for (std::uint32_t j = 0; j < 9; j++) k.h(course_one_triangles + 18 * t + 2 * j, std::uint16_t(tris[t][j]));
    }
    return k.done();
}

} // namespace

// Growing with the square of `k` makes the gaps between frames unequal. Frame 2, value 1 is 30 -
// 3.25 + 1 = 27.75.
float course_one_keyframe(std::uint32_t k, std::uint32_t j) { return float(k * k) * 7.5f - float(j) * 3.25f + 1.0f; }

const std::vector<CourseObject>& course_one_objects() { return one_objects; }

const std::vector<Word>& course_one() {
    // Built on the first call and kept, so the reference stays valid while the program runs.
    static const std::vector<Word> words = make_course_one();
    return words;
}

// Reduces the argument to within half a pi of zero, evaluates the series there and restores the
// sign.
float sdk_sinf(float x) {
    const Trig t = trig();
    const auto poly = [&](double d) {
        const double xsq = d * d;
        // Evaluated from the highest power down. Keep the order of operations and the double type,
        // since both affect the rounding of the last bits.
        const double p = ((t.p[3] * xsq + t.p[2]) * xsq + t.p[1]) * xsq + t.p[0];
        return d + (xsq * d) * p;
    };
    // The exponent and the top mantissa bit, without the sign, sort |x| into ranges: below 230
    // means under 2^-12, where x is returned as it is; below 255 under 1.5, where no reduction is
    // needed; below 310 under 2^28. Infinity and NaN lie above that.
    const std::uint32_t m = (fbits(x) >> 22) & 0x1FF;
    if (m < 230) return x;
    if (m < 255) return float(poly(double(x)));
    if (m < 310) {
        double d = double(x);
        const double r = d * t.rpi;
        // The cast truncates, so adding or subtracting a half rounds to the nearest whole number:
        // 2.6 gives 3 and -2.6 gives -3.
        const int n = r >= 0.0 ? int(r + 0.5) : int(r - 0.5);
        const double dn = double(n);
        d = (d - dn * t.pihi) - dn * t.pilo;
        const float v = float(poly(d));
        // An odd number of half turns flips the sign. For x = 3, n is 1 and d is 3 - pi = -0.1416;
        // its sine of -0.1411 is negated to 0.1411.
        return (n & 1) ? -v : v;
    }
    return x != x ? x : sin_large;
}

float sdk_cosf(float x) {
    const Trig t = trig();
    const auto poly = [&](double d) {
        const double xsq = d * d;
        const double p = ((t.p[3] * xsq + t.p[2]) * xsq + t.p[1]) * xsq + t.p[0];
        return d + (xsq * d) * p;
    };
    // Tested first, so that the conversion to int below cannot overflow or meet a NaN.
    if (((fbits(x) >> 22) & 0x1FF) >= 310) return x != x ? x : cos_large;
    // Cosine is even, so the sign can be dropped.
    const float a = x > 0.0f ? x : -x;
    double d = double(a);
    const double r = d * t.rpi + 0.5;
    const int n = r >= 0.0 ? int(r + 0.5) : int(r - 0.5);
    // The half shifts the sine series by a quarter turn, which makes it a cosine. For x = 1, n is
    // 1, dn is 0.5 and d is -0.5708; the sine, -0.5403, is negated to 0.5403.
    const double dn = double(n) - 0.5;
    d = (d - dn * t.pihi) - dn * t.pilo;
    const float v = float(poly(d));
    return (n & 1) ? -v : v;
}

const std::vector<Word>& camera_constants() {
    static const std::vector<Word> words = make_constants();
    return words;
}

const std::vector<Word>& course() {
    static const std::vector<Word> words = make_course();
    return words;
}

void place(const Rdram& rdram, const std::vector<Word>& words) {
    // Words are written in list order, so the later of two entries for one address stays.
    for (const Word& w : words) rdram.w(w.address) = w.value;
}

void place(RomBuilder& rom, const std::vector<Word>& words) {
    for (const Word& w : words) rom.word(w.address, w.value);
}

std::vector<std::uint32_t> trig_request() {
    const Trig t = trig();
    // The first word tells this request from matrix_request()'s, which starts with 2. For sine and
    // then cosine follow seven doubles, high word first, and the large-argument result, in the
    // order of the tables in memory. With the NaN at the end that makes 32 words.
    std::vector<std::uint32_t> w = {1};
    for (float large : {sin_large, cos_large}) {
        for (double c : {t.p[0], t.p[1], t.p[2], t.p[3], t.rpi, t.pihi, t.pilo}) {
            w.push_back(std::uint32_t(dbits(c) >> 32));
            w.push_back(std::uint32_t(dbits(c)));
        }
        w.push_back(fbits(large));
    }
    w.push_back(trig_nan);
    return w;
}

std::vector<std::uint32_t> matrix_request() {
    const double d = double(pi / 180);
    // The factor is sent as a float and as a double, each rounded from the long double by itself,
    // as in make_constants().
    return {2, fbits(float(pi / 180)), std::uint32_t(dbits(d) >> 32), std::uint32_t(dbits(d))};
}

} // namespace kravel_test::race_course
