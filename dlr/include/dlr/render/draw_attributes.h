// The render-state attributes that changed since the last draw call.
#pragma once

#include <cstdint>
#include <string>

namespace DLR {

enum class DrawAttribute : uint32_t {
    Zero = 0,
    UID = 1,
    Tris = 2,
    Scissor = 5,
    Combine = 7,
    Texture = 8,
    OtherMode = 9,
    GeometryMode = 11,
    PrimColor = 12,
    EnvColor = 13,
    FogColor = 14,
    FillColor = 15,
    BlendColor = 16,
    Lights = 18,
    FramebufferPairChanged = 21,
    PrimDepth = 22,
    Convert = 23,
    Key = 24,
    ObjRenderMode = 25,
    Extended = 26,
    ExtendedFlags = 27,
};

// Every attribute the draw path reloads: the first call after construction reads them all.
constexpr uint32_t AllDrawAttributes = 0x0FFFFFFF;

class DrawAttributeSet {
public:
    DrawAttributeSet() = default;
    explicit DrawAttributeSet(uint32_t value) : bits(value) {}

    void set(uint32_t attribute) { bits |= 1u << (attribute & 31); }
    void set(DrawAttribute attribute) { set(uint32_t(attribute)); }
    void clear(uint32_t attribute) { bits &= ~(1u << (attribute & 31)); }
    void clear(DrawAttribute attribute) { clear(uint32_t(attribute)); }
    void clearAll() { bits = 0; }
    bool isChanged(uint32_t attribute) const { return (bits & (1u << (attribute & 31))) != 0; }
    bool isChanged(DrawAttribute attribute) const { return isChanged(uint32_t(attribute)); }
    bool isChangedAny() const { return bits != 0; }
    uint32_t value() const { return bits; }

    bool operator==(const DrawAttributeSet &) const = default;

private:
    uint32_t bits = 0;
};
static_assert(sizeof(DrawAttributeSet) == 4);

// The inspector's name of an attribute ("Unknown" for those without one).
std::string drawAttributeName(uint32_t attribute);
inline std::string drawAttributeName(DrawAttribute attribute) { return drawAttributeName(uint32_t(attribute)); }

} // namespace DLR
