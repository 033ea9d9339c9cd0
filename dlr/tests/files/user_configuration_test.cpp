// The renderer's user configuration: defaults, validation, the "dlr.json" form (checked with
// jq) and hand-written files.
#include "dlr/services/user_configuration.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "kravel_test/temp_folder.h"
#include "platform/shell.h"

namespace {

using DLR::UserConfiguration;
using API = UserConfiguration::GraphicsAPI;

// Covers how user settings are written to JSON, read back, validated and turned into graphics API
// and sample-count answers. Written files are checked by the external jq program as well as by the
// library's own reader, so an error shared by writer and reader still shows. Reading and
// validating are separate steps: a read accepts out-of-range numbers, and validate() then pulls
// them into their limits. A failed read returns false, reports on stderr and leaves the defaults
// in the object.
std::string jq(const std::string &filter, const std::filesystem::path &file) {
    std::string out;
    // EXPECT rather than ASSERT, because a function that returns a value can't use the fatal form.
    // After a failed run the caller's comparison still happens on whatever was captured.
    EXPECT_EQ(platform::run_program({"jq", "-c", filter, file.string()}, &out), 0) << filter;
    // jq ends its output with a newline, which the raw string literals in the tests lack. The
    // empty check comes first because back() on an empty string is undefined.
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

TEST(UserConfiguration, WrittenFileHasTheNineteenSortedKeysWithEnumStrings) {
    kravel_test::TempFolder dir("dlr_config");
    const auto path = dir.path() / "dlr.json";
    UserConfiguration c;
    c.graphicsAPI = API::Vulkan;
    c.antialiasing = UserConfiguration::Antialiasing::MSAA4X;
    c.refreshRate = UserConfiguration::RefreshRate::Manual;
    c.refreshRateTarget = 144;
    c.hardwareResolve = UserConfiguration::HardwareResolve::Disabled;
    c.developerMode = true;
    {
        // The inner block destroys the stream, so the text is flushed to disk before jq and the
        // later reads open the file by path.
        std::ofstream out(path);
        ASSERT_TRUE(DLR::writeUserConfiguration(c, out));
    }
    EXPECT_EQ(jq("keys_unsorted", path), R"(["configuration"])");
    // keys_unsorted keeps the order of the file; plain keys would sort the names itself and hide a
    // wrong order.
    EXPECT_EQ(jq(".configuration | keys_unsorted", path),
              R"(["antialiasing","aspectRatio","aspectTarget","developerMode","displayBuffering",)"
              R"("downsampleMultiplier","extAspectRatio","extAspectTarget","filtering","graphicsAPI",)"
              R"("hardwareResolve","idleWorkActive","internalColorFormat","refreshRate","refreshRateTarget",)"
              R"("resolution","resolutionMultiplier","threePointFiltering","upscale2D"])");
    // Fields not set above appear with their defaults, so changing a default or adding a setting
    // means updating this text too.
    EXPECT_EQ(jq(".configuration", path),
              R"({"antialiasing":"MSAA4X","aspectRatio":"Original","aspectTarget":1.7777777910232544,)"
              R"("developerMode":true,"displayBuffering":0,"downsampleMultiplier":1,"extAspectRatio":"Original",)"
              R"("extAspectTarget":1.7777777910232544,"filtering":"AntiAliasedPixelScaling","graphicsAPI":"Vulkan",)"
              R"("hardwareResolve":"Disabled","idleWorkActive":true,"internalColorFormat":"Automatic",)"
              R"("refreshRate":"Manual","refreshRateTarget":144,"resolution":"WindowIntegerScale",)"
              R"("resolutionMultiplier":2,"threePointFiltering":true,"upscale2D":"ScaledOnly"})");
    // unique sorts and removes duplicates, leaving just the kinds of value in use: a null, array
    // or nested object would add a fourth name.
    EXPECT_EQ(jq(".configuration | map_values(type) | to_entries | map(.value) | unique", path),
              R"(["boolean","number","string"])");

    // Indented by 4, integers as integers and the multipliers as floating-point numbers.
    std::stringstream text;
    // The raw text is needed here because jq prints the multiplier 2.0 as 2, as in the comparison
    // above.
    text << std::ifstream(path).rdbuf();
    EXPECT_EQ(text.str().substr(0, 25), "{\n    \"configuration\": {\n");
    EXPECT_NE(text.str().find("\n        \"resolutionMultiplier\": 2.0,\n"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("\n        \"refreshRateTarget\": 144,\n"), std::string::npos);
    EXPECT_EQ(text.str().substr(text.str().size() - 3), "\n}\n");

    UserConfiguration back;
    // The file holds true, so starting from false proves that the value was read and not left
    // over.
    back.developerMode = false;
    std::ifstream in(path);
    ASSERT_TRUE(DLR::readUserConfiguration(back, in));
    EXPECT_EQ(back, c);
}

TEST(UserConfiguration, HandWrittenFilesLoadAndValidate) {
    // One input text with its outcome. A null expected means the plain defaults, which for Metal
    // holds because validation turns it into Automatic, the default API.
    struct Case {
        const char *name;
        std::string text;
        bool loads;
        std::function<void(UserConfiguration &)> expected;  // applied to the defaults
    };
    // Enums and plain values differ in strictness: an unknown name or a number for the API loads
    // as D3D12, while a string for an integer or a number for a bool fails the whole load.
    const Case cases[] = {
        {"Metal", R"({"configuration": {"graphicsAPI": "Metal"}})", true, nullptr},
        {"unknown API", R"({"configuration": {"graphicsAPI": "Glide"}})", true,
         [](UserConfiguration &c) { c.graphicsAPI = API::D3D12; }},
        {"API given as a number", R"({"configuration": {"graphicsAPI": 1}})", true,
         [](UserConfiguration &c) { c.graphicsAPI = API::D3D12; }},
        {"out of range",
         R"({"configuration": {"downsampleMultiplier": 0, "refreshRateTarget": 5, "resolutionMultiplier": 40.0,
             "aspectTarget": 0.0, "extAspectTarget": 1000, "displayBuffering": 7}})",
         true,
         [](UserConfiguration &c) {
             c.downsampleMultiplier = 1;
             c.refreshRateTarget = 10;
             c.resolutionMultiplier = 32.0;
             c.aspectTarget = 0.10000000149011612;
             c.extAspectTarget = 100.0;
             c.displayBuffering = 1;
         }},
        {"negative and huge integers",
         R"({"configuration": {"refreshRateTarget": -5, "downsampleMultiplier": 1e30, "displayBuffering": -1}})", true,
         [](UserConfiguration &c) {
             // -5 must end at the lower limit. Wrapped to unsigned it would become 4294967291 and
             // clamp to the upper limit of 1000 instead.
             c.refreshRateTarget = 10;
             c.downsampleMultiplier = 32;
             c.displayBuffering = 0;
         }},
        {"some keys", R"({"configuration": {"resolution": "Manual", "threePointFiltering": false}})", true,
         [](UserConfiguration &c) {
             // Keys absent from the file take their defaults, not the values the object held
             // before the load.
             c.resolution = UserConfiguration::Resolution::Manual;
             c.threePointFiltering = false;
         }},
        {"string for an integer", R"({"configuration": {"downsampleMultiplier": "2"}})", false, nullptr},
        {"number for a bool", R"({"configuration": {"developerMode": 1}})", false, nullptr},
        {"configuration not an object", R"({"configuration": 5})", false, nullptr},
        {"document not an object", R"([{"configuration": {}}])", false, nullptr},
        {"empty configuration", R"({"configuration": {}})", true, nullptr},
        {"no configuration", R"({"other": 1})", true, nullptr},
        {"not JSON", "graphicsAPI=Vulkan", false, nullptr},
        {"comments", "{\"configuration\": {} // no\n}", false, nullptr},
        {"empty file", "", false, nullptr},
        {"deep nesting", std::string(200000, '['), false, nullptr},
        {"trailing text", R"({"configuration": {}} {})", false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UserConfiguration loaded;
        loaded.developerMode = true;  // a load replaces every field
        loaded.graphicsAPI = API::Vulkan;
        std::istringstream in(c.text);
        // Only one stderr capture can be active at a time, so it is ended right after the read,
        // before a check can leave the loop body.
        testing::internal::CaptureStderr();
        const bool ok = DLR::readUserConfiguration(loaded, in);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok, c.loads);
        // rfind with position 0 tests for a prefix. Comparing with !c.loads also demands that a
        // successful load doesn't print the error.
        EXPECT_EQ(err.rfind("JSON parsing error: ", 0) == 0, !c.loads) << err;
        if (!c.loads) {
            // The object held developerMode true and Vulkan before the call, so equality with the
            // defaults shows that a failed read resets it.
            EXPECT_EQ(loaded, UserConfiguration());
            continue;
        }
        loaded.validate();
        UserConfiguration expected;
        // Calling an empty std::function throws, so cases without changes skip it.
        if (c.expected) {
            c.expected(expected);
        }
        EXPECT_EQ(loaded, expected);
    }

    // Metal loads as itself and only validation turns it into Automatic.
    UserConfiguration metal;
    std::istringstream in(R"({"configuration": {"graphicsAPI": "Metal"}})");
    ASSERT_TRUE(DLR::readUserConfiguration(metal, in));
    EXPECT_EQ(metal.graphicsAPI, API::Metal);
    metal.validate();
    EXPECT_EQ(metal.graphicsAPI, API::Automatic);
}

TEST(UserConfiguration, OversizedFileIsRefused) {
    // This is well-formed JSON with one unrelated key, which a small file may contain, so its size
    // is what gets it refused: 1048576 padding characters plus the wrapper, just over 1 MiB.
    std::string big = R"({"configuration": {}, "padding": ")" + std::string(1 << 20, 'x') + "\"}";
    std::istringstream in(big);
    UserConfiguration c;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(DLR::readUserConfiguration(c, in));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("JSON parsing error: "), std::string::npos);
}

TEST(UserConfiguration, ValidationClampsEveryFieldAndEnumsOutsideTheirTables) {
    UserConfiguration c;
    // The casts create values no enumerator has. validate() must map them to listed ones, for
    // example antialiasing 4 to MSAA8X.
    c.graphicsAPI = API(9);
    c.resolution = UserConfiguration::Resolution(3);
    c.antialiasing = UserConfiguration::Antialiasing(4);
    c.filtering = UserConfiguration::Filtering(7);
    c.aspectRatio = UserConfiguration::AspectRatio(3);
    c.extAspectRatio = UserConfiguration::AspectRatio(8);
    c.upscale2D = UserConfiguration::Upscale2D(3);
    c.refreshRate = UserConfiguration::RefreshRate(3);
    c.internalColorFormat = UserConfiguration::InternalColorFormat(3);
    c.hardwareResolve = UserConfiguration::HardwareResolve(5);
    c.resolutionMultiplier = -1.0;
    // 33 and 1001 lie one past their upper limits and come back as 32 and 1000.
    c.downsampleMultiplier = 33;
    c.refreshRateTarget = 1001;
    c.validate();
    EXPECT_EQ(c.graphicsAPI, API::Automatic);
    EXPECT_EQ(c.resolution, UserConfiguration::Resolution::Manual);
    EXPECT_EQ(c.antialiasing, UserConfiguration::Antialiasing::MSAA8X);
    EXPECT_EQ(c.filtering, UserConfiguration::Filtering::AntiAliasedPixelScaling);
    EXPECT_EQ(c.aspectRatio, UserConfiguration::AspectRatio::Manual);
    EXPECT_EQ(c.extAspectRatio, UserConfiguration::AspectRatio::Manual);
    EXPECT_EQ(c.upscale2D, UserConfiguration::Upscale2D::All);
    EXPECT_EQ(c.refreshRate, UserConfiguration::RefreshRate::Manual);
    EXPECT_EQ(c.internalColorFormat, UserConfiguration::InternalColorFormat::Automatic);
    EXPECT_EQ(c.hardwareResolve, UserConfiguration::HardwareResolve::Automatic);
    EXPECT_EQ(c.resolutionMultiplier, 0.0);
    EXPECT_EQ(c.downsampleMultiplier, 32u);
    EXPECT_EQ(c.refreshRateTarget, 1000u);

    // A value outside a table writes the table's first string.
    EXPECT_EQ(nlohmann::json(API(7)), "D3D12");
    // Writing doesn't clamp as validate() does: there an outside Upscale2D becomes All, here it
    // becomes the first string.
    EXPECT_EQ(nlohmann::json(UserConfiguration::Upscale2D(9)), "Original");
}

TEST(UserConfiguration, ApiResolutionSupportAndSampleCounts) {
    EXPECT_EQ(UserConfiguration::resolveGraphicsAPI(API::Automatic), API::Vulkan);
    // An explicit choice passes through unchanged even where the API isn't supported, so support
    // is a separate question.
    EXPECT_EQ(UserConfiguration::resolveGraphicsAPI(API::D3D12), API::D3D12);
    EXPECT_EQ(UserConfiguration::resolveGraphicsAPI(API::Metal), API::Metal);
    EXPECT_TRUE(DLR::isGraphicsAPISupported(API::Vulkan));
    EXPECT_TRUE(DLR::isGraphicsAPISupported(UserConfiguration::resolveGraphicsAPI(API::Automatic)));
    EXPECT_FALSE(DLR::isGraphicsAPISupported(API::Metal));
    EXPECT_FALSE(DLR::isGraphicsAPISupported(API::D3D12));

    // Indices 4 and 5 lie outside the antialiasing values and give 1 sample, not a clamped 8,
    // since validate() isn't called here.
    const uint32_t expected[] = {1, 2, 4, 8, 1, 1};
    for (uint32_t i = 0; i < 6; i++) {
        UserConfiguration c;
        c.antialiasing = UserConfiguration::Antialiasing(i);
        EXPECT_EQ(c.msaaSampleCount(), expected[i]) << i;
        EXPECT_EQ(DLR::msaaSampleCountForIndex(i), expected[i]) << i;
    }
    // The largest index must also fall back to 1 without reading past a table.
    EXPECT_EQ(DLR::msaaSampleCountForIndex(0xFFFFFFFF), 1u);
}

} // namespace
