/*
 * Turns a draw attribute number into its name for display; a number without a case, including one
 * beyond the enumerators, gives "Unknown" instead of failing, so callers may pass raw values
 * without checking them first.
 */
#include "dlr/render/draw_attributes.h"

namespace DLR {

std::string drawAttributeName(uint32_t attribute) {
    using enum DrawAttribute;
    switch (DrawAttribute(attribute)) {
    case Zero: return "Zero";
    case UID: return "UID";
    case Tris: return "Tris";
    case Scissor: return "Scissor";
    case Combine: return "Combine";
    case Texture: return "Texture";
    case OtherMode: return "OtherMode";
    case GeometryMode: return "GeometryMode";
    case PrimColor: return "PrimColor";
    case EnvColor: return "EnvColor";
    case FogColor: return "FogColor";
    case FillColor: return "FillColor";
    case BlendColor: return "BlendColor";
    case Lights: return "Lights";
    case Extended: return "Extended";
    default: return "Unknown";
    }
}

} // namespace DLR
