// Vector, preset and RDP-record JSON, N64 colour conversions and depth decoding. Colour
// expectations come from the 5-5-5-1 and 8-8-8-8 layouts, not from the code.
#include "dlr/services/json_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using nlohmann::json;

// Whole numbers are written with ".0" because the components are stored as floats, and the number
// type survives a round trip through text.
TEST(JsonHelpers, VectorsAndPresetFlag) {
    const json a = DLR::to_json_float3({1.5f, -2.0f, 0.25f});
    EXPECT_EQ(a.dump(), "[1.5,-2.0,0.25]");
    EXPECT_TRUE(a[0].is_number_float());
    EXPECT_EQ(DLR::from_json_float3(a), (DLR::float3{1.5f, -2.0f, 0.25f}));
    const json b = DLR::to_json_float4({1, 2, 3, 4});
    EXPECT_EQ(b.dump(), "[1.0,2.0,3.0,4.0]");
    // Integers are accepted as components, and elements after the fourth are ignored.
    EXPECT_EQ(DLR::from_json_float4(json::parse("[1, 2.5, 3, 4, 99]")), (DLR::float4{1, 2.5f, 3, 4}));

    struct Bad {
        const char *text;
        const char *error;
    };
    // A short array, an object and a string element each have to throw; nothing is filled in or
    // converted. The texts are the JSON library's own messages.
    for (const Bad &bad : {Bad{"[1, 2]", "array index 2 is out of range"}, Bad{"{\"x\": 1}", "cannot use at() with object"},
                           Bad{"[1, \"2\", 3]", "type must be number, but is string"}}) {
        try {
            DLR::from_json_float3(json::parse(bad.text));
            ADD_FAILURE() << bad.text;
        } catch (const json::exception &e) {
            EXPECT_NE(std::string(e.what()).find(bad.error), std::string::npos) << e.what();
        }
    }

    DLR::PresetBase preset;
    // Set to true first, so that the next read shows that a missing key resets the flag to false
    // instead of leaving it alone.
    preset.enabled = true;
    EXPECT_TRUE(preset.readJson(json::object()));
    EXPECT_FALSE(preset.enabled);
    EXPECT_TRUE(preset.readJson(json{{"enabled", true}}));
    EXPECT_TRUE(preset.enabled);
    json out = json::object();
    EXPECT_TRUE(preset.writeJson(out));
    EXPECT_EQ(out, json({{"enabled", true}}));
    // The number 1 is not taken for true.
    EXPECT_THROW(preset.readJson(json{{"enabled", 1}}), json::type_error);
}

TEST(JsonHelpers, RdpRecords) {
    // The fields have mostly different values, so two swapped keys would show in the dump. The
    // keys come out in alphabetical order because the library keeps an object's members sorted.
    DLR::TileDescriptor tile{2, 1, 64, 256, 7, 1, 2, 5, 6, 3, 15, 4, 8, 1020, 4095};
    const json j = tile;
    EXPECT_EQ(j.dump(), R"({"cms":1,"cmt":2,"fmt":2,"line":64,"lrs":1020,"lrt":4095,"masks":5,"maskt":6,)"
                        R"("palette":7,"shifts":3,"shiftt":15,"siz":1,"tmem":256,"uls":4,"ult":8})");
    EXPECT_TRUE(j["fmt"].is_number_unsigned());
    EXPECT_EQ(j.get<DLR::TileDescriptor>(), tile);

    json partial = j;
    // A missing key reads as 0 and does not fail the whole record, so an empty object gives a
    // default descriptor.
    partial.erase("palette");
    DLR::TileDescriptor expected = tile;
    expected.palette = 0;
    EXPECT_EQ(partial.get<DLR::TileDescriptor>(), expected);
    EXPECT_EQ(json::object().get<DLR::TileDescriptor>(), DLR::TileDescriptor());

    // Hand-edited numbers saturate instead of wrapping or overflowing the conversion.
    const auto saturated = json::parse(R"({"fmt": 300, "line": -5, "tmem": 1e300, "uls": 2.9})").get<DLR::TileDescriptor>();
    EXPECT_EQ(saturated.fmt, 255);
    EXPECT_EQ(saturated.line, 0);
    EXPECT_EQ(saturated.tmem, 65535);
    EXPECT_EQ(saturated.uls, 2);
    EXPECT_THROW(json::parse(R"({"fmt": "2"})").get<DLR::TileDescriptor>(), json::type_error);
    EXPECT_THROW(json::parse("[1]").get<DLR::TileDescriptor>(), json::type_error);

    // The address lies above the largest signed 32-bit value, so it would come out negative if it
    // were written as a signed number.
    DLR::TextureImage image{0x80123456, 0, 2, 320};
    const json i = image;
    EXPECT_EQ(i.dump(), R"({"address":2148676694,"fmt":0,"siz":2,"width":320})");
    EXPECT_EQ(i.get<DLR::TextureImage>(), image);
    EXPECT_EQ(json::parse(R"({"width": 64})").get<DLR::TextureImage>(), (DLR::TextureImage{0, 0, 0, 64}));
}

TEST(JsonHelpers, Colours) {
    struct Case16 {
        uint16_t color;
        DLR::float4 expected;
    };
    const float k = 1.0f / 255.0f;
    // Five bits become eight by repeating the top three bits below them, so that 31 gives 248 | 7
    // = 255 and full intensity is exactly 1.0.
    const Case16 cases16[] = {
        {0xFFFF, {1, 1, 1, 1}},
        {0xF800, {1, 0, 0, 0}},
        {0x07C0, {0, 1, 0, 0}},
        {0x003E, {0, 0, 1, 0}},
        {0x0001, {0, 0, 0, 1}},
        {0x0842, {8 * k, 8 * k, 8 * k, 0}},        // channel value 1: (1 << 3) | (1 >> 2)
        {0x8421, {132 * k, 132 * k, 132 * k, 1}},  // channel value 16: 128 | 4
    };
    for (const Case16 &c : cases16) {
        const DLR::float4 f = DLR::rgba16ToFloat4(c.color);
        EXPECT_FLOAT_EQ(f.x, c.expected.x) << std::hex << c.color;
        EXPECT_FLOAT_EQ(f.y, c.expected.y) << std::hex << c.color;
        EXPECT_FLOAT_EQ(f.z, c.expected.z) << std::hex << c.color;
        EXPECT_FLOAT_EQ(f.w, c.expected.w) << std::hex << c.color;
        // The way back has to return the same 16 bits, alpha bit included.
        EXPECT_EQ(DLR::float4ToRgba16(f), c.color) << std::hex << c.color;
    }

    // Red is in the top byte and alpha in the lowest.
    const DLR::float4 f32 = DLR::rgba32ToFloat4(0xFF7F0080);
    EXPECT_FLOAT_EQ(f32.x, 1.0f);
    EXPECT_FLOAT_EQ(f32.y, 127 * k);
    EXPECT_FLOAT_EQ(f32.z, 0.0f);
    EXPECT_FLOAT_EQ(f32.w, 128 * k);
    for (uint32_t c : {0x00000000u, 0xFFFFFFFFu, 0x12345678u, 0x80808080u, 0x01FE7F80u}) {
        EXPECT_EQ(DLR::float4ToRgba32(DLR::rgba32ToFloat4(c)), c) << std::hex << c;
    }

    struct Case32 {
        DLR::float4 color;
        uint32_t expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A channel is clamped to 0 to 1, scaled by 255 and rounded to the nearest integer, with an
    // exact half going down. NaN becomes 0.
    const Case32 cases32[] = {
        {{1.0f, 0.5f, 0.0f, 1.0f}, 0xFF7F00FF},          // 127.5 rounds down
        {{-1.0f, 2.0f, 1e30f, -1e30f}, 0x00FFFF00},      // clamped
        {{0.502f, 0.498f, 0.0f, 0.0f}, 0x807F0000},      // 128.01 and 126.99
        {{nan, 0.0f, 0.0f, 1.0f}, 0x000000FF},
    };
    for (const Case32 &c : cases32) {
        EXPECT_EQ(DLR::float4ToRgba32(c.color), c.expected) << std::hex << c.expected;
    }
    // The 16-bit form goes through 8 bits first: 0.5 gives 127, and 127 >> 3 is 15.
    EXPECT_EQ(DLR::float4ToRgba16({1.0f, 0.5f, 0.0f, 0.0f}), uint16_t((31 << 11) | (15 << 6)));
    EXPECT_EQ(DLR::float4ToRgba16({0, 0, 0, 0.001f}), 0);  // alpha 0.255 is 0 as 8 bits
    // 0.003 * 255 is 0.765, which rounds to 1, and an 8-bit alpha of 1 is enough to set the single
    // alpha bit.
    EXPECT_EQ(DLR::float4ToRgba16({0, 0, 0, 0.003f}), 1);
}

TEST(JsonHelpers, DepthDecoding) {
    // Bits 13 to 15 hold the exponent and bits 2 to 12 the mantissa. With all of them set the
    // result is the 18-bit maximum, 262143 / 262143.
    EXPECT_EQ(DLR::decodeN64Depth(0xFFFC), 1.0f);
    EXPECT_EQ(DLR::decodeN64Depth(0xFFFF), 1.0f);  // bits 0-1 ignored
    EXPECT_EQ(DLR::decodeN64Depth(0), 0.0f);
    // Exponent e doubles the step: each exponent covers half of what is left.
    EXPECT_FLOAT_EQ(DLR::decodeN64Depth(1 << 13), float(0x20000 / 262143.0));
    EXPECT_FLOAT_EQ(DLR::decodeN64Depth(2 << 13), float(0x30000 / 262143.0));
    // Exponent 7 starts at 0x3F800 and counts in steps of 1, so mantissa 0x400 gives 0x3FC00.
    EXPECT_FLOAT_EQ(DLR::decodeN64Depth((7 << 13) | (0x400 << 2)), float(0x3FC00 / 262143.0));
    // Starts below the smallest depth, so that the strict comparison also holds for the first
    // word, which decodes to 0.
    float last = -1.0f;
    // Steps of 4 skip the two ignored bits, whose words would decode to equal depths. The counter
    // is 32 bits wide because a 16-bit one would wrap to 0 after 0xFFFC and never end the loop.
    for (uint32_t w = 0; w <= 0xFFFF; w += 4) {
        const float d = DLR::decodeN64Depth(uint16_t(w));
        EXPECT_GT(d, last) << std::hex << w;
        last = d;
    }
}

} // namespace
