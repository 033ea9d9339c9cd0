// The renderer's persistent user settings, their valid ranges and their JSON form ("dlr.json").
#pragma once

#include <cstdint>
#include <iosfwd>

#include <nlohmann/json.hpp>

namespace DLR {

struct UserConfiguration {
    enum class GraphicsAPI : uint32_t { D3D12, Vulkan, Metal, Automatic, OptionCount };
    enum class Resolution : uint32_t { Original, WindowIntegerScale, Manual, OptionCount };
    enum class Antialiasing : uint32_t { None, MSAA2X, MSAA4X, MSAA8X, OptionCount };
    enum class Filtering : uint32_t { Nearest, Linear, AntiAliasedPixelScaling, OptionCount };
    // Used by both aspect fields.
    enum class AspectRatio : uint32_t { Original, Expand, Manual, OptionCount };
    enum class Upscale2D : uint32_t { Original, ScaledOnly, All, OptionCount };
    enum class RefreshRate : uint32_t { Original, Display, Manual, OptionCount };
    enum class InternalColorFormat : uint32_t { Standard, High, Automatic, OptionCount };
    enum class HardwareResolve : uint32_t { Disabled, Enabled, Automatic, OptionCount };

    // 16/9 as the nearest single-precision value.
    static constexpr double DefaultAspectTarget = double(16.0f / 9.0f);
    static constexpr double MinAspectTarget = double(0.1f);

    GraphicsAPI graphicsAPI = GraphicsAPI::Automatic;
    Resolution resolution = Resolution::WindowIntegerScale;
    uint32_t displayBuffering = 0;  // 0 double buffering, 1 triple buffering
    Antialiasing antialiasing = Antialiasing::None;
    double resolutionMultiplier = 2.0;
    uint32_t downsampleMultiplier = 1;
    Filtering filtering = Filtering::AntiAliasedPixelScaling;
    AspectRatio aspectRatio = AspectRatio::Original;
    double aspectTarget = DefaultAspectTarget;
    AspectRatio extAspectRatio = AspectRatio::Original;
    double extAspectTarget = DefaultAspectTarget;
    Upscale2D upscale2D = Upscale2D::ScaledOnly;
    bool threePointFiltering = true;
    RefreshRate refreshRate = RefreshRate::Original;
    uint32_t refreshRateTarget = 60;  // frames per second
    InternalColorFormat internalColorFormat = InternalColorFormat::Automatic;
    HardwareResolve hardwareResolve = HardwareResolve::Automatic;
    bool idleWorkActive = true;
    bool developerMode = false;

    bool operator==(const UserConfiguration &) const = default;

    // Brings every field into its valid range; Metal, which has no back end, becomes Automatic.
    void validate();

    // The object of the nineteen keys. fromJson reads each key present over the defaults and
    // throws the JSON library's error for a value of the wrong type.
    nlohmann::json toJson() const;
    void fromJson(const nlohmann::json &json);

    // Automatic becomes the API this platform uses (Vulkan); any other value is kept.
    static GraphicsAPI resolveGraphicsAPI(GraphicsAPI api);

    // 2, 4 or 8 for the MSAA modes; 1 otherwise.
    uint32_t msaaSampleCount() const;
};

// Whether this build has a back end for the API: only Vulkan (and Automatic, which resolves
// to it) here.
bool isGraphicsAPISupported(UserConfiguration::GraphicsAPI api);
uint32_t msaaSampleCountForIndex(uint32_t antialiasing);

// Reads {"configuration": {...}}. A document that is not JSON (or larger than 1 MiB), or a value
// of the wrong type, prints "JSON parsing error: ..." to standard error, leaves the defaults
// and returns false. The caller validates the result.
bool readUserConfiguration(UserConfiguration &configuration, std::istream &stream);
// Writes {"configuration": {...}} indented by 4 spaces and a newline; false on a stream error.
bool writeUserConfiguration(const UserConfiguration &configuration, std::ostream &stream);

// JSON strings of the enumerations. A value without a string writes the first string; a JSON
// value that is no known string reads as the first value.
NLOHMANN_JSON_SERIALIZE_ENUM(UserConfiguration::GraphicsAPI, {
    {UserConfiguration::GraphicsAPI::D3D12, "D3D12"},
    {UserConfiguration::GraphicsAPI::Vulkan, "Vulkan"},
    {UserConfiguration::GraphicsAPI::Metal, "Metal"},
    {UserConfiguration::GraphicsAPI::Automatic, "Automatic"},
})
NLOHMANN_JSON_SERIALIZE_ENUM(UserConfiguration::Resolution, {
    {UserConfiguration::Resolution::Original, "Original"},
    {UserConfiguration::Resolution::WindowIntegerScale, "WindowIntegerScale"},
    {UserConfiguration::Resolution::Manual, "Manual"},
})
NLOHMANN_JSON_SERIALIZE_ENUM(UserConfiguration::Antialiasing, {
    {UserConfiguration::Antialiasing::None, "None"},
    {UserConfiguration::Antialiasing::MSAA2X, "MSAA2X"},
    {UserConfiguration::Antialiasing::MSAA4X, "MSAA4X"},
    {UserConfiguration::Antialiasing::MSAA8X, "MSAA8X"},
})
NLOHMANN_JSON_SERIALIZE_ENUM(UserConfiguration::Filtering, {
    {UserConfiguration::Filtering::Nearest, "Nearest"},
    {UserConfiguration::Filtering::Linear, "Linear"},
    {UserConfiguration::Filtering::AntiAliasedPixelScaling, "AntiAliasedPixelScaling"},
})
NLOHMANN_JSON_SERIALIZE_ENUM(UserConfiguration::AspectRatio, {
    {UserConfiguration::AspectRatio::Original, "Original"},
    {UserConfiguration::AspectRatio::Expand, "Expand"},
    {UserConfiguration::AspectRatio::Manual, "Manual"},
})
NLOHMANN_JSON_SERIALIZE_ENUM(UserConfiguration::Upscale2D, {
    {UserConfiguration::Upscale2D::Original, "Original"},
    {UserConfiguration::Upscale2D::ScaledOnly, "ScaledOnly"},
    {UserConfiguration::Upscale2D::All, "All"},
})
NLOHMANN_JSON_SERIALIZE_ENUM(UserConfiguration::RefreshRate, {
    {UserConfiguration::RefreshRate::Original, "Original"},
    {UserConfiguration::RefreshRate::Display, "Display"},
    {UserConfiguration::RefreshRate::Manual, "Manual"},
})
NLOHMANN_JSON_SERIALIZE_ENUM(UserConfiguration::InternalColorFormat, {
    {UserConfiguration::InternalColorFormat::Standard, "Standard"},
    {UserConfiguration::InternalColorFormat::High, "High"},
    {UserConfiguration::InternalColorFormat::Automatic, "Automatic"},
})
NLOHMANN_JSON_SERIALIZE_ENUM(UserConfiguration::HardwareResolve, {
    {UserConfiguration::HardwareResolve::Disabled, "Disabled"},
    {UserConfiguration::HardwareResolve::Enabled, "Enabled"},
    {UserConfiguration::HardwareResolve::Automatic, "Automatic"},
})

} // namespace DLR
