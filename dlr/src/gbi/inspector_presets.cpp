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
    // The byte count comes from the destination, so both matrix types must keep the same element
    // type and count for this copy to hold.
    std::memcpy(m.m, rows.m, sizeof(m.m));
    return m;
}

// Multiplies the point by the inverse and divides by the resulting w, so a product of (2, 4, 6, 2)
// becomes (1, 2, 3). With w at zero there is no finite point, and x, y and z come back undivided.
gizmo::Vec3 unprojected(const gizmo::Mat4 &inverseViewProjection, float x, float y, float z) {
    const gizmo::Vec4 p = inverseViewProjection * gizmo::Vec4(x, y, z, 1.0f);
    return p.w != 0.0f ? gizmo::Vec3(p.x / p.w, p.y / p.w, p.z / p.w) : gizmo::Vec3(p.x, p.y, p.z);
}

bool finite(const gizmo::Vec3 &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

} // namespace

// Rebuilds the gizmo inputs from their defaults on each call. An early return leaves gizmoView
// cleared, and drawPresetEditors then draws no gizmos, so a view from an earlier frame is not
// reused.
void State::prepareGizmoInputs() {
    gizmo::FrameInputs &inputs = gizmo::currentContext->inputs;
    gizmo::FrameInputs defaults;
    // The callback is carried over into the defaults first, because the assignment below would
    // otherwise erase it.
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
        // The stored counts and the vector sizes are both checked, so a count larger than its
        // vector cannot lead to a read past the end.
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
                // Only the first perspective projection of a pair is tried. If its transform index
                // is out of range, the search goes on with the next pair.
                break;
            }
        }
    }
    if (!found) {
        return;
    }

    // The image's place in the window, as the picker maps the cursor onto it; the game's x
    // squeezed as the image draws it, so that shapes and the cursor ray meet the scene.
    VIRenderer::ImageMapping mapping;
    if (!imageMapping(mapping)) {
        return;
    }
    Matrix4x4 onImage = projection;
    for (int row = 0; row < 4; row++) {
        // With row vectors, clip x is the product with column 0, so scaling that column alone
        // scales x and leaves y, z and w as they were. A squeeze of 0.75 moves clip x from 0.4 to
        // 0.3.
        onImage.m[row][0] *= mapping.squeeze;
    }
    const gizmo::Mat4 viewProjection = columnMajor(view * onImage);
    const Matrix4x4 inverseView = invertMatrix(view);
    // The camera sits at the origin of view space, and the inverse view takes that point to its
    // fourth row.
    const gizmo::Vec3 eye(inverseView.m[3][0], inverseView.m[3][1], inverseView.m[3][2]);
    // Forward is the view axis along which clip w grows.
    const float forward = projection.m[2][3] < 0.0f ? -1.0f : 1.0f;
    // The third row of the inverse view is the view's z axis in world space. A projection with -1
    // in m[2][3] has w = -z, so the axis is negated to point ahead of the camera.
    const gizmo::Vec3 direction(forward * inverseView.m[2][0], forward * inverseView.m[2][1],
                                forward * inverseView.m[2][2]);
    if (!finite(eye) || !finite(direction) || !std::isfinite(fov)) {
        return;
    }
    inputs.viewOrigin = eye;
    inputs.viewDirection = direction;
    inputs.viewportSize = gizmo::Vec2(mapping.width, mapping.height);
    // This is the height seen at distance 1: a field of view of 90 degrees gives 2 * tan(45) = 2.
    inputs.projectionScaleY = 2.0f * std::tan(fov / 2.0f);

    // The mouse as the previous inspector frame left it.
    if (ImGui::GetCurrentContext() == nullptr) {
        // The camera inputs are already filled in here, but gizmoView is still unknown.
        return;
    }
    const ImGuiIO &io = ImGui::GetIO();
    if (ImGui::IsMousePosValid(&io.MousePos)) {
        const float2 device = mapping.toDevice(io.MousePos.x, io.MousePos.y);
        // The cursor goes back through the projection without the squeeze, unlike the matrix kept
        // for drawing. Depth 0.5 is just one point on the ray, as only its direction from the eye
        // is used.
        const gizmo::Vec3 through = unprojected(gizmo::inverse(columnMajor(view * projection)), device.x, device.y, 0.5f);
        gizmo::Vec3 ray = gizmo::normalize(through - eye);
        // The unprojected point can lie behind the eye, which would turn the ray backwards.
        if (gizmo::dot(ray, direction) < 0.0f) {
            ray = -ray;
        }
        if (finite(ray)) {
            inputs.cursorRayOrigin = eye;
            inputs.cursorRayDirection = ray;
        }
    }
    // A press over an ImGui window does not select, but a gizmo that is already active keeps the
    // button, so a drag is not dropped when the cursor crosses a window.
    inputs.keys[int(gizmo::InputKey::Select)] =
        io.MouseDown[ImGuiMouseButton_Left] && (!io.WantCaptureMouse || gizmo::currentContext->activeId != 0);

    gizmoView.known = true;
    gizmoView.viewProjection = viewProjection;
    gizmoView.viewportOrigin = gizmo::Vec2(mapping.x, mapping.y);
    gizmoView.viewportSize = gizmo::Vec2(mapping.width, mapping.height);
}

// Relies on prepareGizmoInputs having run for this frame. The gizmo frame is ended only after the
// windows have been drawn, and its batches go to the background list, beneath the ImGui windows.
void State::drawPresetEditors() {
    PresetEditors &editors = presetEditors;
    // The casts give the four panels one common pointer type, which the braced list needs.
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
