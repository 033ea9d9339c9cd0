// The debugger record, its tints and labels, the free camera and the combiner equations.
#include "dlr/tools/debugger.h"

#include <imgui.h>

#include <SDL2/SDL_scancode.h>

#include <cmath>

#include "dlr/render/transform_math.h"
#include "dlr/render/workload.h"
#include "dlr/services/json_helpers.h"

namespace DLR {

// callHoverColor is the tint that highlightCall and hoverGroup write into a draw call's
// highlightColor. It shares its alpha of 0.5 with the tints and bases below.
const uint32_t callHoverColor = float4ToRgba32({1.0f, 0.0f, 1.0f, 0.5f});
const uint32_t NoSamplersColor = float4ToRgba32({0.25f, 0.25f, 0.25f, 0.5f});
const uint32_t NoNativeSamplersColor = float4ToRgba32({0.75f, 0.25f, 0.25f, 0.5f});
const uint32_t SomeNativeSamplersColor = float4ToRgba32({0.25f, 0.25f, 0.75f, 0.5f});
const uint32_t AllNativeSamplersColor = float4ToRgba32({0.25f, 0.75f, 0.25f, 0.5f});
const uint32_t NoTransformGroupColor = float4ToRgba32({0.25f, 0.25f, 0.25f, 0.5f});
const float4 UngroupedTransformBase = {0.0f, 0.0f, 0.25f, 0.5f};
const float4 GroupedTransformBase = {0.25f, 0.0f, 0.0f, 0.5f};

// seed is passed by value, so whatever nextRandom does to it stays in this call. Grouped tints
// lean red, the others blue: with r1 = 0.4 and r2 = 0.8, grouped gives (0.85, 0.1, 0, 0.5) and
// ungrouped (0, 0.2, 0.55, 0.5).
uint32_t transformGroupColor(uint32_t seed, bool grouped) {
    const float r1 = nextRandom(seed);
    const float r2 = nextRandom(seed);
    if (grouped) {
        return float4ToRgba32({GroupedTransformBase.x + 0.75f * r2, 0.25f * r1, GroupedTransformBase.z,
                               GroupedTransformBase.w});
    }
    return float4ToRgba32({UngroupedTransformBase.x, 0.25f * r2, UngroupedTransformBase.z + 0.75f * r1,
                           UngroupedTransformBase.w});
}

// The offset sits in row 3, so points are row vectors multiplied from the left, and in A * B the
// transform A applies first. The camera methods depend on this order.
Matrix4x4 translationMatrix(const float3 &t) {
    Matrix4x4 m = Matrix4x4::identity();
    m.m[3][0] = t.x;
    m.m[3][1] = t.y;
    m.m[3][2] = t.z;
    return m;
}

namespace {

Matrix4x4 rows3(float a, float b, float c, float d, float e, float f, float g, float h, float i) {
    Matrix4x4 m;
    m.m[0][0] = a, m.m[0][1] = b, m.m[0][2] = c;
    m.m[1][0] = d, m.m[1][1] = e, m.m[1][2] = f;
    m.m[2][0] = g, m.m[2][1] = h, m.m[2][2] = i;
    return m;
}

// The vector must not have zero length, because 0 / 0 would put NaN in every component.
float3 normalized(const float3 &v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / length, v.y / length, v.z / length};
}

float3 cross(const float3 &a, const float3 &b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

} // namespace

// With row vectors, a positive angle turns +Y towards -Z here, +X towards +Z in rotationMatrixY
// and +X towards -Y in rotationMatrixZ.
Matrix4x4 rotationMatrixX(float a) { return rows3(1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a)); }
Matrix4x4 rotationMatrixY(float a) { return rows3(std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a)); }
Matrix4x4 rotationMatrixZ(float a) { return rows3(std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1); }

Matrix4x4 upperLeft3x3(const Matrix4x4 &m) {
    return rows3(m.m[0][0], m.m[0][1], m.m[0][2], m.m[1][0], m.m[1][1], m.m[1][2], m.m[2][0], m.m[2][1], m.m[2][2]);
}

// Multiplying on the right applies the shift after the view transform, so t is measured along the
// camera's own axes, whichever way it faces. The inverse is rebuilt at once because rotateView
// starts from it.
void DebuggerCamera::translateView(const float3 &t) {
    viewMatrix = viewMatrix * translationMatrix(t);
    invViewMatrix = invertMatrix(viewMatrix);
}

// Pitch goes on the left and so turns about the camera's own X axis, while yaw goes on the right
// and turns about the world's Y axis. Only the 3x3 part is written back, so the eye position in
// row 3 stays put and the camera turns in place.
void DebuggerCamera::rotateView(float yaw, float pitch) {
    const Matrix4x4 turned = rotationMatrixX(pitch) * upperLeft3x3(invViewMatrix) * rotationMatrixY(yaw);
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            invViewMatrix.m[r][c] = turned.m[r][c];
        }
    }
    viewMatrix = invertMatrix(invViewMatrix);
}

// Builds the camera-to-world matrix from its axes, then inverts it. Z points from target to eye,
// so the camera looks down -Z: eye (0, 0, 5) and target at the origin give identity axes with (0,
// 0, 5) in row 3. Eye and target must differ, and the line between them must not be vertical, or a
// zero vector reaches normalized.
void DebuggerCamera::lookAt(const float3 &eye, const float3 &target) {
    const float3 z = normalized({eye.x - target.x, eye.y - target.y, eye.z - target.z});
    const float3 x = normalized(cross({0.0f, 1.0f, 0.0f}, z));
    const float3 y = normalized(cross(z, x));
    invViewMatrix = Matrix4x4();
    const float3 rows[4] = {x, y, z, eye};
    for (int r = 0; r < 4; r++) {
        invViewMatrix.m[r][0] = rows[r].x;
        invViewMatrix.m[r][1] = rows[r].y;
        invViewMatrix.m[r][2] = rows[r].z;
    }
    invViewMatrix.m[3][3] = 1.0f;
    viewMatrix = invertMatrix(invViewMatrix);
}

void DebuggerCamera::update(int32_t previous[2], const int32_t current[2], const int32_t displaySize[2]) {
    const bool middle = ImGui::IsMouseDown(ImGuiMouseButton_Middle);
    if (enabled && !ImGui::GetIO().WantCaptureMouse) {
        // Dragging across the whole window pans by a fifth of the depth range: planes at 1 and
        // 1000 give 199.8 units, so a tenth of the width moves 19.98. Ctrl is tested first and
        // wins over Alt.
        const float s = (farPlane - nearPlane) / 5.0f;
        const bool alt = ImGui::IsKeyDown(SDL_SCANCODE_LALT);
        const bool ctrl = ImGui::IsKeyDown(SDL_SCANCODE_LCTRL);
        if (middle) {
            const float dx = float(current[0] - previous[0]) / float(displaySize[0]);
            const float dy = float(current[1] - previous[1]) / float(displaySize[1]);
            if (ctrl) {
                translateView({0.0f, 0.0f, s * (dx + dy)});
            } else if (alt) {
                rotateView(5.0f * dx, 5.0f * dy);
            } else {
                // Y is negated because mouse coordinates grow downwards while view Y grows
                // upwards, so the scene follows the cursor.
                translateView({s * dx, -s * dy, 0.0f});
            }
        }
    }
    // The position is stored even when the camera is off or ImGui holds the mouse. Otherwise the
    // next drag would begin with a jump covering all the movement in between.
    previous[0] = current[0];
    previous[1] = current[1];
}

Debugger::Debugger() = default;

// pair and projection are not range checked, so they must be valid for this workload.
// sourceViewMatrix keeps the starting view, which translateView and rotateView leave alone.
void Debugger::enableCameraFromProjection(const Workload &workload, uint32_t pair, uint32_t projection) {
    const uint32_t i = workload.fbPairs[pair].projections[projection].transformsIndex;
    camera.enabled = true;
    camera.groupIndex = 0;
    camera.viewMatrix = workload.drawData.viewTransforms[i];
    camera.sourceViewMatrix = camera.viewMatrix;
    camera.invViewMatrix = invertMatrix(camera.viewMatrix);
    camera.projMatrix = workload.drawData.projTransforms[i];
    camera.nearPlane = projectionNear(camera.projMatrix);
    camera.farPlane = projectionFar(camera.projMatrix);
    camera.fovRadians = projectionFovY(camera.projMatrix);
    // A projection whose far plane lies at infinity (or cannot be read) would make pan and dolly
    // move by nothing or by infinity: the constructor's depth range beyond the near plane.
    constexpr float DefaultDepthRange = 1000.0f - 1.0f;
    // The negated comparison also catches a NaN. A near plane of 10 with a far plane of 2,000,000
    // exceeds the 1,000,000 limit, so the far plane becomes 1009; projMatrix itself is not
    // changed.
    if (!std::isfinite(camera.farPlane) || !(camera.farPlane > camera.nearPlane) ||
        camera.farPlane > 1.0e5f * camera.nearPlane) {
        camera.farPlane = camera.nearPlane + DefaultDepthRange;
    }
}

std::string framebufferPairLabel(uint32_t pair) { return "Framebuffers #" + std::to_string(pair); }

std::string projectionLabel(const Workload &workload, uint32_t pair, uint32_t projection) {
    const char *name = "Unknown";
    switch (uint32_t(workload.fbPairs[pair].projections[projection].type)) {
    case 1: name = "Perspective"; break;
    case 2: name = "Orthographic"; break;
    case 3: name = "Rectangle"; break;
    case 4: name = "Triangle"; break;
    default: break;
    }
    return std::string(name) + " #" + std::to_string(projection);
}

// The indices are used unchecked, unlike in hoverGroup, so they must come from this same workload.
void highlightCall(Workload &workload, const CallIndices &c) {
    workload.fbPairs[c.fbPairIndex].projections[c.projectionIndex].drawCalls[c.callIndex].highlightColor =
        callHoverColor;
}

namespace {

// The order is a contract with colorA to colorD below, which return positions in this table.
constexpr const char *ColorInputNames[21] = {
    "C_COMBINED", "C_TEXEL0", "C_TEXEL1", "C_PRIMITIVE", "C_SHADE", "C_ENVIRONMENT", "C_KEY_CENTER",
    "C_KEY_SCALE", "C_COMBINED_ALPHA", "C_TEXEL0_ALPHA", "C_TEXEL1_ALPHA", "C_PRIMITIVE_ALPHA", "C_SHADE_ALPHA",
    "C_ENV_ALPHA", "C_LOD_FRACTION", "C_PRIM_LOD_FRAC", "C_NOISE", "C_K4", "C_K5", "C_ONE", "C_ZERO"};
constexpr const char *AlphaAbdNames[8] = {"A_COMBINED", "A_TEXEL0", "A_TEXEL1", "A_PRIMITIVE",
                                         "A_SHADE", "A_ENVIRONMENT", "A_ONE", "A_ZERO"};
constexpr const char *AlphaCNames[8] = {"A_LOD_FRACTION", "A_TEXEL0", "A_TEXEL1", "A_PRIMITIVE",
                                       "A_SHADE", "A_ENVIRONMENT", "A_PRIM_LOD_FRAC", "A_ZERO"};

uint32_t field(uint32_t word, uint32_t low, uint32_t bits) { return (word >> low) & ((1u << bits) - 1); }

// Each slot reads the same selector differently from 6 upwards: 6 means C_ONE in A and D,
// C_KEY_CENTER in B and C_KEY_SCALE in C. In C, selectors 6 to 14 shift up by one to skip
// C_KEY_CENTER, so 14 lands on entry 15, C_PRIM_LOD_FRAC.
uint32_t colorA(uint32_t v) { return v <= 5 ? v : v == 6 ? 19 : v == 7 ? 16 : 20; }
uint32_t colorB(uint32_t v) { return v <= 5 ? v : v == 6 ? 6 : v == 7 ? 17 : 20; }
uint32_t colorC(uint32_t v) { return v <= 14 ? (v <= 5 ? v : v + 1) : v == 15 ? 18 : 20; }
uint32_t colorD(uint32_t v) { return v <= 5 ? v : v == 6 ? 19 : 20; }

// The number is the raw selector, not the table position, so different encodings of zero can be
// told apart.
std::string term(const char *name, uint32_t value) { return std::string(name) + "(" + std::to_string(value) + ")"; }

std::string equation(const std::string &a, const std::string &b, const std::string &c, const std::string &d) {
    return "(" + a + " - " + b + ") * " + c + " + " + d;
}

} // namespace

std::string colorCombinerInputName(uint32_t input) { return input < 21 ? ColorInputNames[input] : "C_UNKNOWN"; }

// Cycle 0 reads the first set of fields and any other value the second. For example, l =
// 0x00120000 and h = 0xF0038000 in cycle 0 give "(C_TEXEL0(1) - C_ZERO(15)) * C_SHADE(4) +
// C_ZERO(7)".
std::string colorCombinerText(uint32_t l, uint32_t h, uint32_t cycle) {
    const bool first = cycle == 0;
    const uint32_t a = first ? field(l, 20, 4) : field(l, 5, 4);
    const uint32_t c = first ? field(l, 15, 5) : field(l, 0, 5);
    const uint32_t b = first ? field(h, 28, 4) : field(h, 24, 4);
    const uint32_t d = first ? field(h, 15, 3) : field(h, 6, 3);
    return equation(term(colorCombinerInputName(colorA(a)).c_str(), a), term(colorCombinerInputName(colorB(b)).c_str(), b),
                    term(colorCombinerInputName(colorC(c)).c_str(), c), term(colorCombinerInputName(colorD(d)).c_str(), d));
}

// In the second cycle all four selectors come from h, whereas colour still takes A and C from l.
// Three-bit fields cannot overrun the eight-entry tables. C needs its own table because its
// selectors 0 and 6 mean LOD fractions.
std::string alphaCombinerText(uint32_t l, uint32_t h, uint32_t cycle) {
    const bool first = cycle == 0;
    const uint32_t a = first ? field(l, 12, 3) : field(h, 21, 3);
    const uint32_t c = first ? field(l, 9, 3) : field(h, 18, 3);
    const uint32_t b = first ? field(h, 12, 3) : field(h, 3, 3);
    const uint32_t d = first ? field(h, 9, 3) : field(h, 0, 3);
    return equation(term(AlphaAbdNames[a], a), term(AlphaAbdNames[b], b), term(AlphaCNames[c], c),
                    term(AlphaAbdNames[d], d));
}

} // namespace DLR
