/*
 * Loads, limits and saves the user configuration as JSON under a "configuration" key.
 * readUserConfiguration collects a bounded text, parses it, and fills a fresh object through
 * fromJson before replacing the caller's; an exception on the way yields the defaults and false.
 * Reading does not limit the values, so validate has to run as a separate step before they are
 * relied on. A new setting needs a line in both toJson and fromJson, under the same key.
 */
#include "dlr/services/user_configuration.h"

#include "kravel/json_reader.h"
#include "services/json_numbers.h"

#include <algorithm>
#include <cstdio>
#include <istream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <ostream>
#include <string>

namespace DLR {
namespace {

using json = nlohmann::json;

// 1,048,576 bytes, applied both while collecting the text and in the parser's options.
constexpr std::size_t MaxFileSize = 1 << 20;

// T is deduced from all three arguments, so the limits must have the field's exact type, such as
// 10u for an unsigned field.
template <typename T>
void clampField(T &value, T low, T high) {
    if (value < low) {
        value = low;
    }
    if (value > high) {
        value = high;
    }
}

// Comparing as unsigned turns a negative value into a large one, so it also ends at `high`, which
// must be the largest value allowed.
template <typename E>
void clampEnum(E &value, E high) {
    if (uint32_t(value) > uint32_t(high)) {
        value = high;
    }
}

} // namespace

void UserConfiguration::validate() {
    // Metal has no back end: it is looked at before clamping, so an out-of-range value
    // clamps to Automatic as well.
    if (graphicsAPI == GraphicsAPI::Metal) {
        graphicsAPI = GraphicsAPI::Automatic;
    }
    clampEnum(graphicsAPI, GraphicsAPI::Automatic);
    clampEnum(resolution, Resolution::Manual);
    // Reduces any count above zero to 1.
    displayBuffering = displayBuffering > 0 ? 1 : 0;
    clampEnum(antialiasing, Antialiasing::MSAA8X);
    clampField(resolutionMultiplier, 0.0, 32.0);
    clampField(downsampleMultiplier, 1u, 32u);
    clampEnum(filtering, Filtering::AntiAliasedPixelScaling);
    clampEnum(aspectRatio, AspectRatio::Manual);
    clampField(aspectTarget, MinAspectTarget, 100.0);
    clampEnum(extAspectRatio, AspectRatio::Manual);
    clampField(extAspectTarget, MinAspectTarget, 100.0);
    clampEnum(upscale2D, Upscale2D::All);
    clampEnum(refreshRate, RefreshRate::Manual);
    clampField(refreshRateTarget, 10u, 1000u);
    clampEnum(internalColorFormat, InternalColorFormat::Automatic);
    clampEnum(hardwareResolve, HardwareResolve::Automatic);
}

json UserConfiguration::toJson() const {
    json j = json::object();
    j["graphicsAPI"] = graphicsAPI;
    j["resolution"] = resolution;
    j["displayBuffering"] = displayBuffering;
    j["antialiasing"] = antialiasing;
    j["resolutionMultiplier"] = resolutionMultiplier;
    j["downsampleMultiplier"] = downsampleMultiplier;
    j["filtering"] = filtering;
    j["aspectRatio"] = aspectRatio;
    j["aspectTarget"] = aspectTarget;
    j["extAspectRatio"] = extAspectRatio;
    j["extAspectTarget"] = extAspectTarget;
    j["upscale2D"] = upscale2D;
    j["threePointFiltering"] = threePointFiltering;
    j["refreshRate"] = refreshRate;
    j["refreshRateTarget"] = refreshRateTarget;
    j["internalColorFormat"] = internalColorFormat;
    j["hardwareResolve"] = hardwareResolve;
    j["idleWorkActive"] = idleWorkActive;
    j["developerMode"] = developerMode;
    return j;
}

void UserConfiguration::fromJson(const json &j) {
    requireObject(j);
    // A default-built object supplies the fallbacks, so a key absent from the file gets its
    // default and not the value this object held before.
    const UserConfiguration d;
    graphicsAPI = j.value("graphicsAPI", d.graphicsAPI);
    resolution = j.value("resolution", d.resolution);
    // The counts go through jsonUnsigned so that -1 becomes 0, where a plain conversion would wrap
    // to a huge number.
    displayBuffering = jsonUnsigned<uint32_t>(j, "displayBuffering", d.displayBuffering);
    antialiasing = j.value("antialiasing", d.antialiasing);
    resolutionMultiplier = j.value("resolutionMultiplier", d.resolutionMultiplier);
    downsampleMultiplier = jsonUnsigned<uint32_t>(j, "downsampleMultiplier", d.downsampleMultiplier);
    filtering = j.value("filtering", d.filtering);
    aspectRatio = j.value("aspectRatio", d.aspectRatio);
    aspectTarget = j.value("aspectTarget", d.aspectTarget);
    extAspectRatio = j.value("extAspectRatio", d.extAspectRatio);
    extAspectTarget = j.value("extAspectTarget", d.extAspectTarget);
    upscale2D = j.value("upscale2D", d.upscale2D);
    threePointFiltering = j.value("threePointFiltering", d.threePointFiltering);
    refreshRate = j.value("refreshRate", d.refreshRate);
    refreshRateTarget = jsonUnsigned<uint32_t>(j, "refreshRateTarget", d.refreshRateTarget);
    internalColorFormat = j.value("internalColorFormat", d.internalColorFormat);
    hardwareResolve = j.value("hardwareResolve", d.hardwareResolve);
    idleWorkActive = j.value("idleWorkActive", d.idleWorkActive);
    developerMode = j.value("developerMode", d.developerMode);
}

// Other choices pass through unchanged, supported or not; isGraphicsAPISupported is the separate
// check.
UserConfiguration::GraphicsAPI UserConfiguration::resolveGraphicsAPI(GraphicsAPI api) {
    // There is no D3D12 back end (and no Wine check) on this platform.
    return api == GraphicsAPI::Automatic ? GraphicsAPI::Vulkan : api;
}

uint32_t UserConfiguration::msaaSampleCount() const { return msaaSampleCountForIndex(uint32_t(antialiasing)); }

bool isGraphicsAPISupported(UserConfiguration::GraphicsAPI api) {
    return api == UserConfiguration::GraphicsAPI::Vulkan || api == UserConfiguration::GraphicsAPI::Automatic;
}

uint32_t msaaSampleCountForIndex(uint32_t antialiasing) {
    switch (antialiasing) {
    case uint32_t(UserConfiguration::Antialiasing::MSAA2X):
        return 2;
    case uint32_t(UserConfiguration::Antialiasing::MSAA4X):
        return 4;
    case uint32_t(UserConfiguration::Antialiasing::MSAA8X):
        return 8;
    // Values outside the enumeration also mean one sample, so an unvalidated setting still gives a
    // usable count.
    default:
        return 1;
    }
}

bool readUserConfiguration(UserConfiguration &configuration, std::istream &stream) {
    std::string text;
    text.reserve(4096);
    std::istreambuf_iterator<char> it(stream), end;
    // Collects at most one byte more than the limit; that extra byte tells a file that is too
    // large from one that fits exactly.
    for (; it != end && text.size() <= MaxFileSize; ++it) {
        text.push_back(*it);
    }
    try {
        if (text.size() > MaxFileSize) {
            // Thrown inside the try so that an oversized file takes the same path as bad JSON: a
            // message, defaults and false.
            throw std::length_error("the file is larger than " + std::to_string(MaxFileSize) + " bytes");
        }
        // The shared bounded reader: no recursion over deep nesting, no exception but ours.
        kravel::JsonReadOptions options;
        options.max_bytes = MaxFileSize;
        options.allow_trailing_text = false;
        const kravel::JsonReadResult read = kravel::parse_json_text(text, options);
        if (!read.ok()) {
            throw std::runtime_error(read.problem);
        }
        const json &document = read.value;
        // Valid JSON of another kind, such as an array, is an error. An object without
        // "configuration" is accepted and gives the defaults.
        requireObject(document);
        UserConfiguration result;
        if (auto it = document.find("configuration"); it != document.end()) {
            result.fromJson(*it);
        }
        configuration = result;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "JSON parsing error: %s\n", e.what());
        configuration = UserConfiguration();
        return false;
    }
    // A stream that broke during reading gives false even if the collected text parsed; the parsed
    // values are then kept.
    return !stream.bad();
}

bool writeUserConfiguration(const UserConfiguration &configuration, std::ostream &stream) {
    const json document = {{"configuration", configuration.toJson()}};
    stream << document.dump(4) << '\n';
    // Flushing pushes out buffered bytes, so a write error can show in the result below.
    stream.flush();
    return !stream.bad();
}

} // namespace DLR
