// The debugger record that the interpreter's State owns: what the developer asked to see, where
// to jump, whether rendering is paused; its free camera, the draw-call pickers and the debugger
// window drawn in the inspector's "Debugger" tab.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dlr/services/file_dialog.h"
#include "dlr/services/matrix.h"
#include "dlr/services/vector_types.h"

namespace DLR {

class FramebufferManagerInterface;
class TextureCacheInterface;
class TexturePacksInterface;
class Workload;
struct DrawCallKey;
struct VI;

// One draw call of a workload: pair, projection inside the pair, call inside the projection.
struct CallIndices {
    uint32_t fbPairIndex = 0;
    uint32_t projectionIndex = 0;
    uint32_t callIndex = 0;
    auto operator<=>(const CallIndices &) const = default;
};

// Tints (red in the top byte, alpha in the bottom one; 0 is no tint).
extern const uint32_t callHoverColor;
extern const uint32_t NoSamplersColor;
extern const uint32_t NoNativeSamplersColor;
extern const uint32_t SomeNativeSamplersColor;
extern const uint32_t AllNativeSamplersColor;
extern const uint32_t NoTransformGroupColor;
extern const float4 UngroupedTransformBase;
extern const float4 GroupedTransformBase;

// The random tint of a transform group (grouped) or of an ungrouped transform, from its id.
uint32_t transformGroupColor(uint32_t seed, bool grouped);

// Matrices here are stored row by row and applied to row vectors (translation in row 3).
Matrix4x4 translationMatrix(const float3 &t);
Matrix4x4 rotationMatrixX(float radians);
Matrix4x4 rotationMatrixY(float radians);
Matrix4x4 rotationMatrixZ(float radians);
Matrix4x4 upperLeft3x3(const Matrix4x4 &m);

struct DebuggerCamera {
    bool enabled = false;
    uint32_t groupIndex = 0;
    Matrix4x4 viewMatrix = Matrix4x4::identity();
    Matrix4x4 invViewMatrix;
    Matrix4x4 projMatrix;
    float nearPlane = 1.0f;
    float farPlane = 1000.0f;
    float fovRadians = 0.75f;
    // The game's view the camera was taken from: every perspective projection of a frame is
    // drawn with the camera's move away from it.
    Matrix4x4 sourceViewMatrix = Matrix4x4::identity();

    // Middle-button drag: pan, with Left Ctrl dolly, with Left Alt turn; nothing while ImGui
    // has the mouse. `previous` becomes `current` in every case.
    void update(int32_t previous[2], const int32_t current[2], const int32_t displaySize[2]);
    void translateView(const float3 &t);
    void rotateView(float yaw, float pitch);
    void lookAt(const float3 &eye, const float3 &target);
};

// The hash of a texture with its replacement: "Replace" picks an image inside the pack folder,
// and the entry's shift and operation can be edited. Popups open in the caller's ID scope.
struct TextureReplacementPanel {
    TexturePacksInterface *textureCache = nullptr;
    std::string directoryOnlyPopupId;
    std::string outdatedPopupId;
    std::string errorPopupId;
    std::function<std::filesystem::path(const std::vector<FileFilter> &)> openFile = FileDialog::getOpenFilename;

    // `shift` is recorded for a replacement added through "Replace".
    void draw(uint64_t textureHash, int shift);
};

class Debugger {
public:
    Debugger();

    // Switches the camera on with the view and projection of that projection of the workload.
    void enableCameraFromProjection(const Workload &workload, uint32_t pair, uint32_t projection);
    // The calls under a point in native pixels, nearest first; opens the pick popup when any.
    void pickCalls(const Workload &workload, float x, float y);
    // The pick popup: hover tints, click requests a jump. Returns `jumpRequested`.
    bool drawCallPicker(Workload &workload);
    // The window inside the "Debugger" tab. `createMod` is set when "Create draw call mod"
    // filled `key`.
    void draw(const VI &vi, Workload &workload, FramebufferManagerInterface *framebufferManager,
              TextureCacheInterface *textureCache, DrawCallKey &key, bool &createMod);

    uint32_t jumpLoadOpIndex = 0xFFFFFFFF;
    uint32_t jumpTileIndex = 0xFFFFFFFF;
    CallIndices jumpCall;
    CallIndices hoveredCall;
    bool jumpRequested = false;
    std::vector<CallIndices> pickedCalls;
    bool paused = false;
    // Copied as one block into every workload, with the interpolation weight after it.
    bool viewDepth = false;
    int32_t viewFramebuffer = -1;
    uint32_t viewAddress = 0;
    int32_t viewDrawCall = -1;
    float interpolationWeight = 1.0f;
    DebuggerCamera camera;
    bool viewTransformGroups = false;
    bool viewNativeSamplers = false;
    // The dialogs of "Replace" and the dumps.
    std::function<std::filesystem::path(const std::vector<FileFilter> &)> openFile = FileDialog::getOpenFilename;
    std::function<std::filesystem::path(const std::vector<FileFilter> &)> saveFile = FileDialog::getSaveFilename;

private:
    // `hoveredCall` names an entry hovered in this frame ((0, 0, 0) is also a call).
    bool callHovered = false;
};

std::string framebufferPairLabel(uint32_t pair);
// The projection type's name, " #" and the index.
std::string projectionLabel(const Workload &workload, uint32_t pair, uint32_t projection);
// Trusts the indices.
void highlightCall(Workload &workload, const CallIndices &indices);

// The combiner equations "(a - b) * c + d" of one cycle (0, or 1 for any other value).
std::string colorCombinerText(uint32_t combineL, uint32_t combineH, uint32_t cycle);
std::string alphaCombinerText(uint32_t combineL, uint32_t combineH, uint32_t cycle);
std::string colorCombinerInputName(uint32_t input);

// The blender's reading of other mode L and H (cycles used and computed, whether it can be
// emulated simply, the approximation otherwise).
struct BlenderAnalysis {
    struct Cycle {
        uint32_t p = 0, a = 0, m = 0, b = 0;
        bool passthrough = false;
        bool canOverflow = false;
        bool usesFramebuffer = false;
    };
    int cycles = 0;
    int computed = 0;
    bool simple = true;
    int approximation = 0;
    Cycle cycle[2];
};
BlenderAnalysis analyseBlender(uint32_t otherModeL, uint32_t otherModeH);

} // namespace DLR
