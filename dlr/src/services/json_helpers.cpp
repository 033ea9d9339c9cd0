/*
 * Converts vectors, presets and tile and texture descriptors to and from JSON, and colours and
 * depth between packed integers and floats. The descriptor readers go through jsonUnsigned, so
 * missing keys become 0 and numbers too large for a field saturate. The colour packers share
 * to8Bit, which limits each component before any shifting.
 */
#include "dlr/services/json_helpers.h"

#include <cmath>

#include "services/json_numbers.h"

namespace DLR {
namespace {

using json = nlohmann::json;

// A component as an 8-bit value: the fraction above one half rounds up, an exact half down.
uint32_t to8Bit(float x) {
    constexpr float f = 2.0f - 0x1.0p-23f;  // the largest float below 2
    const float scaled = std::fmin(std::fmax(x * 255.0f, 0.0f), 255.0f);  // NaN becomes 0
    const float t = std::trunc(scaled);
    // Multiplying by just under 2 makes the fraction reach 1 only above one half: 0.5 scales to
    // 127.5, 0.5 * f stays below 1, and the result is 127.
    return uint32_t(t) + uint32_t(std::trunc((scaled - t) * f));
}

// Repeating the top bits in the low ones spans the full range: 31 becomes 255 and 16 becomes 132.
float from5Bit(uint32_t c) { return float((c << 3) | (c >> 2)) / 255.0f; }

} // namespace

// JSON has no NaN or infinity, so they are written as 0, which reads back as a number.
double finiteJsonNumber(float x) { return std::isfinite(x) ? double(x) : 0.0; }

json to_json_float3(const float3 &v) { return json::array({finiteJsonNumber(v.x), finiteJsonNumber(v.y), finiteJsonNumber(v.z)}); }

// at() throws when the array is too short; extra elements are ignored.
float3 from_json_float3(const json &j) { return {j.at(0).get<float>(), j.at(1).get<float>(), j.at(2).get<float>()}; }

json to_json_float4(const float4 &v) {
    return json::array({finiteJsonNumber(v.x), finiteJsonNumber(v.y), finiteJsonNumber(v.z), finiteJsonNumber(v.w)});
}

float4 from_json_float4(const json &j) {
    return {j.at(0).get<float>(), j.at(1).get<float>(), j.at(2).get<float>(), j.at(3).get<float>()};
}

bool PresetBase::readJson(const json &j) {
    enabled = j.value("enabled", false);
    return true;
}

bool PresetBase::writeJson(json &j) const {
    j["enabled"] = enabled;
    return true;
}

void to_json(json &j, const TileDescriptor &t) {
    j = json{{"fmt", t.fmt},       {"siz", t.siz},       {"line", t.line},     {"tmem", t.tmem},   {"palette", t.palette},
             {"cms", t.cms},       {"cmt", t.cmt},       {"masks", t.masks},   {"maskt", t.maskt}, {"shifts", t.shifts},
             {"shiftt", t.shiftt}, {"uls", t.uls},       {"ult", t.ult},       {"lrs", t.lrs},     {"lrt", t.lrt}};
}

void from_json(const json &j, TileDescriptor &t) {
    // Needed because find() on a non-object just reports the key as absent, which would quietly
    // yield a zeroed descriptor.
    requireObject(j);
    t.fmt = jsonUnsigned<uint8_t>(j, "fmt", 0);
    t.siz = jsonUnsigned<uint8_t>(j, "siz", 0);
    t.line = jsonUnsigned<uint16_t>(j, "line", 0);
    t.tmem = jsonUnsigned<uint16_t>(j, "tmem", 0);
    t.palette = jsonUnsigned<uint8_t>(j, "palette", 0);
    t.cms = jsonUnsigned<uint8_t>(j, "cms", 0);
    t.cmt = jsonUnsigned<uint8_t>(j, "cmt", 0);
    t.masks = jsonUnsigned<uint8_t>(j, "masks", 0);
    t.maskt = jsonUnsigned<uint8_t>(j, "maskt", 0);
    t.shifts = jsonUnsigned<uint8_t>(j, "shifts", 0);
    t.shiftt = jsonUnsigned<uint8_t>(j, "shiftt", 0);
    t.uls = jsonUnsigned<uint16_t>(j, "uls", 0);
    t.ult = jsonUnsigned<uint16_t>(j, "ult", 0);
    t.lrs = jsonUnsigned<uint16_t>(j, "lrs", 0);
    t.lrt = jsonUnsigned<uint16_t>(j, "lrt", 0);
}

void to_json(json &j, const TextureImage &i) {
    j = json{{"address", i.address}, {"fmt", i.fmt}, {"siz", i.siz}, {"width", i.width}};
}

void from_json(const json &j, TextureImage &i) {
    requireObject(j);
    i.address = jsonUnsigned<uint32_t>(j, "address", 0);
    i.fmt = jsonUnsigned<uint8_t>(j, "fmt", 0);
    i.siz = jsonUnsigned<uint8_t>(j, "siz", 0);
    i.width = jsonUnsigned<uint16_t>(j, "width", 0);
}

// Five bits each for x, y and z from the top down, with w in bit 0: 0xF801 gives (1, 0, 0, 1).
float4 rgba16ToFloat4(uint16_t c) {
    return {from5Bit((c >> 11) & 0x1F), from5Bit((c >> 6) & 0x1F), from5Bit((c >> 1) & 0x1F), (c & 1) ? 1.0f : 0.0f};
}

uint16_t float4ToRgba16(const float4 &c) {
    // The three colours drop their low three bits, while w is set as soon as its 8-bit value is
    // not 0.
    return uint16_t(((to8Bit(c.x) >> 3) << 11) | ((to8Bit(c.y) >> 3) << 6) | ((to8Bit(c.z) >> 3) << 1) |
                    (to8Bit(c.w) != 0 ? 1 : 0));
}

float4 rgba32ToFloat4(uint32_t c) {
    return {float((c >> 24) & 0xFF) / 255.0f, float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f,
            float(c & 0xFF) / 255.0f};
}

uint32_t float4ToRgba32(const float4 &c) {
    return (to8Bit(c.x) << 24) | (to8Bit(c.y) << 16) | (to8Bit(c.z) << 8) | to8Bit(c.w);
}

float decodeN64Depth(uint16_t w) {
    const uint32_t e = w >> 13;
    const uint32_t m = (w >> 2) & 0x7FF;
    const uint32_t s = e <= 6 ? 6 - e : 0;
    // Each exponent step halves the distance left to 0x40000 and, up to 6, the step size. The
    // subtraction may wrap below zero, but adding 0x40000 wraps it back. 0 gives 0.0; 0xFFFC has e
    // = 7 and m = 2047, so 2047 - 2048 + 262144 = 262143, which is 1.0.
    return float(double((m << s) - (0x40000u >> e) + 0x40000u) / 262143.0);
}

} // namespace DLR
