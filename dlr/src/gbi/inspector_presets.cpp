// The inspector's preset windows and the gizmo frame they draw in: the view, projection and
// cursor ray of the free camera or of the inspected workload's first perspective projection.
#include <imgui.h>

#include <cmath>
#include <cstring>
#include <mutex>

#include "dlr/gbi/rsp.h"
#include "dlr/gbi/state.h"
#include "dlr/render/queue_resources.h"
#include "dlr/render/transform_math.h"
#include "dlr/render/vi_renderer.h"
#include "dlr/render/workload.h"
#include "dlr/services/user_configuration.h"
#include "dlr/tools/gizmo/context.h"
#include "dlr/tools/gizmo/imgui_drawer.h"
#include "dlr/tools/preset_editors.h"

namespace DLR {
namespace {

// A row-vector matrix (translation in the fourth row) is, byte for byte, the column-major
// matrix of the same transform on column vectors.
gizmo::Mat4 columnMajor(const Matrix4x4 &rows) {
    gizmo::Mat4 m;
    std::memcpy(m.m, rows.m, sizeof(m.m));
    return m;
}

gizmo::Vec3 unprojected(const gizmo::Mat4 &inverseViewProjection, float x, float y, float z) {
    const gizmo::Vec4 p = inverseViewProjection * gizmo::Vec4(x, y, z, 1.0f);
    return p.w != 0.0f ? gizmo::Vec3(p.x / p.w, p.y / p.w, p.z / p.w) : gizmo::Vec3(p.x, p.y, p.z);
}

bool finite(const gizmo::Vec3 &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

} // namespace

void State::prepareGizmoInputs() {
    gizmo::FrameInputs &inputs = gizmo::currentContext->inputs;
    gizmo::FrameInputs defaults;
    defaults.drawCallback = std::move(inputs.drawCallback);
    inputs = std::move(defaults);
    gizmoView = GizmoView();

    Matrix4x4 view, projection;
    float fov = 0.0f;
    bool found = false;
    if (debugger.camera.enabled) {
        view = debugger.camera.viewMatrix;
        projection = debugger.camera.projMatrix;
        fov = debugger.camera.fovRadians;
        found = true;
    } else if (const Workload *workload = inspectedWorkload()) {
        const DrawData &data = workload->drawData;
        for (uint32_t p = 0; p < workload->framebufferPairCount() && p < workload->fbPairs.size() && !found; p++) {
            const FramebufferPair &pair = workload->fbPairs[p];
            for (uint32_t j = 0; j < pair.projectionCount && j < pair.projections.size(); j++) {
                const Projection &candidate = pair.projections[j];
                if (candidate.type != ProjectionType::Perspective) {
                    continue;
                }
                const uint32_t i = candidate.transformsIndex;
                if (i < data.viewTransforms.size() && i < data.projTransforms.size()) {
                    view = data.viewTransforms[i];
                    projection = data.projTransforms[i];
                    fov = projectionFovY(projection);
                    found = true;
                }
                break;
            }
        }
    }
    if (!found) {
        return;
    }

    // The image's place in the window, as the pickers map the cursor onto it.
    SharedQueueResources *shared = setupRecord.sharedQueueResources;
    float2 scale = {1.0f, 1.0f};
    bool useVISize = false;
    uint32_t outputWidth = 0, outputHeight = 0;
    if (shared != nullptr) {
        std::lock_guard<std::mutex> lock(shared->configMutex);
        scale = shared->resolutionScale;
        useVISize = shared->enhancementConfig.removeBlackBorders;
        outputWidth = shared->swapChainWidth;
        outputHeight = shared->swapChainHeight;
    }
    if (setupRecord.swapChain != nullptr) {
        outputWidth = setupRecord.swapChain->getWidth();
        outputHeight = setupRecord.swapChain->getHeight();
    }
    const uint32_t divisor = setupRecord.userConfig != nullptr ? setupRecord.userConfig->downsampleMultiplier : 1;
    const VIRenderer::Fit fit =
        VIRenderer::getViewportAndScissor(outputWidth, outputHeight, lastVI, scale, divisor, useVISize);
    if (!fit.visible || !(scale.y > 0.0f) || !(fit.viewport.width > 0.0f) || !(fit.viewport.height > 0.0f)) {
        return;
    }
    const rhi::RenderViewport &v = fit.viewport;

    const gizmo::Mat4 viewProjection = columnMajor(view * projection);
    const Matrix4x4 inverseView = invertMatrix(view);
    const gizmo::Vec3 eye(inverseView.m[3][0], inverseView.m[3][1], inverseView.m[3][2]);
    // Forward is the view axis along which clip w grows.
    const float forward = projection.m[2][3] < 0.0f ? -1.0f : 1.0f;
    const gizmo::Vec3 direction(forward * inverseView.m[2][0], forward * inverseView.m[2][1],
                                forward * inverseView.m[2][2]);
    if (!finite(eye) || !finite(direction) || !std::isfinite(fov)) {
        return;
    }
    inputs.viewOrigin = eye;
    inputs.viewDirection = direction;
    inputs.viewportSize = gizmo::Vec2(v.width, v.height);
    inputs.projectionScaleY = 2.0f * std::tan(fov / 2.0f);

    // The mouse as the previous inspector frame left it.
    if (ImGui::GetCurrentContext() == nullptr) {
        return;
    }
    const ImGuiIO &io = ImGui::GetIO();
    if (ImGui::IsMousePosValid(&io.MousePos)) {
        const float nx = (scale.x / scale.y) * (io.MousePos.x - (v.x + v.width / 2.0f)) / (v.width / 2.0f);
        const float ny = (io.MousePos.y - (v.y + v.height / 2.0f)) / (v.height / 2.0f);
        const gizmo::Vec3 through = unprojected(gizmo::inverse(viewProjection), nx, -ny, 0.5f);
        gizmo::Vec3 ray = gizmo::normalize(through - eye);
        if (gizmo::dot(ray, direction) < 0.0f) {
            ray = -ray;
        }
        if (finite(ray)) {
            inputs.cursorRayOrigin = eye;
            inputs.cursorRayDirection = ray;
        }
    }
    inputs.keys[int(gizmo::InputKey::Select)] =
        io.MouseDown[ImGuiMouseButton_Left] && (!io.WantCaptureMouse || gizmo::currentContext->activeId != 0);

    gizmoView.known = true;
    gizmoView.viewProjection = viewProjection;
    gizmoView.viewportOrigin = gizmo::Vec2(v.x, v.y);
    gizmoView.viewportSize = gizmo::Vec2(v.width, v.height);
}

void State::drawPresetEditors() {
    PresetEditors &editors = presetEditors;
    for (PresetLibraryPanel *panel : {static_cast<PresetLibraryPanel *>(&editors.drawCall),
                                      static_cast<PresetLibraryPanel *>(&editors.material),
                                      static_cast<PresetLibraryPanel *>(&editors.lights),
                                      static_cast<PresetLibraryPanel *>(&editors.scene)}) {
        panel->openFile = inspectorTools.openFile;
        panel->saveFile = inspectorTools.saveFile;
    }
    drawPresetWindows(editors, PresetLibraries{drawCallPresets, materialPresets, lightsPresets, scenePresets});
    if (gizmoView.known) {
        gizmo::Context &context = *gizmo::currentContext;
        context.endFrame();
        gizmo::drawBatches(context, ImGui::GetBackgroundDrawList(), gizmoView.viewProjection, gizmoView.viewportOrigin,
                           gizmoView.viewportSize);
    }
}

} // namespace DLR
