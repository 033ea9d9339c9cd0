// The draw-call pickers and the debugger window of the "Debugger" tab.
#include <imgui.h>

#include <SDL2/SDL_scancode.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>

#include "debugger_sections.h"
#include "dlr/render/draw_attributes.h"
#include "dlr/render/transform_math.h"
#include "dlr/render/vi.h"
#include "dlr/render/workload.h"
#include "dlr/shaders/raster_shader_text.h"
#include "dlr/textures/texture_cache.h"
#include "dlr/tools/debugger.h"
#include "dlr/tools/presets.h"

namespace DLR {

namespace {

// Resolves a position in the face index list to a vertex and returns its screen position. Either
// lookup can be out of range; the result is then NaN in all four components. pickCalls() relies on
// that: a NaN depth fails both of its range comparisons, so a triangle with an unresolved corner
// can't be picked.
float4 screenPosition(const DrawData &data, uint32_t faceIndexPosition) {
    if (faceIndexPosition >= data.faceIndices.size()) {
        return {NAN, NAN, NAN, NAN};
    }
    const uint32_t v = data.faceIndices[faceIndexPosition];
    return v < data.screenPositions.size() ? data.screenPositions[v] : float4{NAN, NAN, NAN, NAN};
}

// Counterpart of screenPosition() for calls without face indices: the vertex number addresses four
// consecutive floats directly, so vertex 3 reads floats 12 to 15. A vertex past the end gives NaN,
// with the same effect on picking.
float4 rawVertex(const DrawData &data, uint32_t vertex) {
    // The product is formed in 64 bits. In 32 bits, vertex 0x40000000 times 4 would wrap to 0 and
    // pass the check.
    if (uint64_t(vertex) * 4 + 4 > data.rdpPositions.size()) {
        return {NAN, NAN, NAN, NAN};
    }
    const float *p = &data.rdpPositions[size_t(vertex) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// Tells whether a stored index triple still addresses a call of this workload. Each level is
// tested against both its count and its vector size, and outer levels come first because the inner
// lookups index through them.
bool validCall(const Workload &w, const CallIndices &c) {
    if (c.fbPairIndex >= w.fbPairCount || c.fbPairIndex >= w.fbPairs.size()) {
        return false;
    }
    const FramebufferPair &pair = w.fbPairs[c.fbPairIndex];
    if (c.projectionIndex >= pair.projectionCount || c.projectionIndex >= pair.projections.size()) {
        return false;
    }
    const Projection &projection = pair.projections[c.projectionIndex];
    return c.callIndex < projection.drawCallCount && c.callIndex < projection.drawCalls.size();
}

// Every call of the workload in order (pairs, projections, calls), within the vectors' sizes.
template <typename W, typename F>
void forEachCall(W &w, F &&visit) {
    // W is deduced as const or non-const, so one walk serves both reading in pickCalls() and
    // recolouring in draw(). The visitor receives each object followed by its index within its
    // parent, which is exactly what a CallIndices triple needs.
    for (uint32_t p = 0; p < w.fbPairCount && p < w.fbPairs.size(); p++) {
        auto &pair = w.fbPairs[p];
        for (uint32_t j = 0; j < pair.projectionCount && j < pair.projections.size(); j++) {
            auto &projection = pair.projections[j];
            for (uint32_t c = 0; c < projection.drawCallCount && c < projection.drawCalls.size(); c++) {
                visit(pair, p, projection, j, projection.drawCalls[c], c);
            }
        }
    }
}

} // namespace

// Collects the calls under the point (x, y), nearest first, into pickedCalls and opens the popup
// that drawCallPicker() fills. Rectangles are tested by their bounds with a depth made up from
// their order, other calls by their triangles with an interpolated depth, so both kinds sort in
// one list. A point that hits nothing leaves the earlier list as it was and opens no popup.
void Debugger::pickCalls(const Workload &workload, float x, float y) {
    // Rectangles are held in quarter units, so the point is scaled to match and rounded to the
    // nearest: x = 10.3 becomes 41.2 and then 41.
    const int32_t qx = int32_t(std::lroundf(x * 4.0f));
    const int32_t qy = int32_t(std::lroundf(y * 4.0f));
    // The total counts at least the calls visited, so that every rectangle depth stays finite.
    uint32_t visited = 0;
    forEachCall(workload, [&](auto &, uint32_t, auto &, uint32_t, auto &, uint32_t) { visited++; });
    // With a counter of 2 and five visited calls, the fifth would get depth 1 - 4/2 = -1; taking
    // the larger value, 5, gives 0.2 instead.
    const float total = float(std::max(workload.drawCallCounter, visited));
    struct Candidate {
        CallIndices indices;
        float depth;
    };
    std::vector<Candidate> candidates;
    // Running number of the call being visited, counted over both kinds of call. Both branches of
    // the visitor have to advance it, or later rectangles would get depths that don't match their
    // place in the order.
    uint32_t n = 0;
    const DrawData &data = workload.drawData;
    const float4 point = {x, y, 0.0f, 0.0f};
    forEachCall(workload, [&](const FramebufferPair &, uint32_t p, const Projection &projection, uint32_t j,
                              const DrawCall &call, uint32_t c) {
        if (projection.type == ProjectionType::Rectangle) {
            if (call.rect.containsPoint(qx, qy)) {
                // Later calls get smaller depths and so sort in front of earlier ones: of four
                // calls, the first has depth 1.0 and the last 1 - 3/4 = 0.25.
                candidates.push_back({{p, j, c}, 1.0f - float(n) / total});
            }
            n++;
            return;
        }
        // Perspective and orthographic calls go through the face indices to screen positions.
        // Other triangle calls read consecutive vertices starting at rectIndexStart.
        const bool indexed = projection.isPerspectiveOrOrthographic();
        for (uint32_t t = 0; t < call.triangleCount; t++) {
            float4 v[3];
            for (uint32_t k = 0; k < 3; k++) {
                v[k] = indexed ? screenPosition(data, call.indexStart + 3 * t + k)
                               : rawVertex(data, call.rectIndexStart + 3 * t + k);
            }
            const float4 uv = barycentricWeights(point, v[0], v[1], v[2]);
            // The two weights belong to the second and third corners, and the first corner has the
            // remainder. The point is inside when neither is negative and their sum is at most 1;
            // points on an edge count as inside.
            if (uv.x >= 0.0f && uv.y >= 0.0f && uv.x + uv.y <= 1.0f) {
                // Interpolates z from the first corner. With corner depths 0.2, 0.4 and 0.6 and
                // weights 0.25 and 0.5, the result is 0.2 + 0.05 + 0.2 = 0.45.
                const float depth = v[0].z + (v[1].z - v[0].z) * uv.x + (v[2].z - v[0].z) * uv.y;
                if (depth >= 0.0f && depth <= 1.0f) {
                    candidates.push_back({{p, j, c}, depth});
                    // One hit is enough to list the call. Its depth is that of the first triangle
                    // in order that passes, not of the nearest one.
                    break;
                }
            }
        }
        n++;
    });
    if (candidates.empty()) {
        return;
    }
    pickedCalls.clear();
    // The stable sort keeps calls of equal depth in workload order, so the list doesn't shuffle
    // between picks of the same point.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate &a, const Candidate &b) { return a.depth < b.depth; });
    std::set<CallIndices> appended;
    for (const Candidate &candidate : candidates) {
        if (appended.insert(candidate.indices).second) {
            pickedCalls.push_back(candidate.indices);
        }
    }
    // ImGui derives a popup's identity from this string and the current ID stack. BeginPopup() in
    // drawCallPicker() must use the same string at the same stack level, or the popup won't
    // appear.
    ImGui::OpenPopup("##popupCallindices");
}

// Shows the picked calls as a selectable list and turns a click into a jump target for draw(). The
// result is the pending jump flag itself, so it stays true after the click until draw() has served
// the jump and cleared it.
bool Debugger::drawCallPicker(Workload &workload) {
    // The hover state is rebuilt from nothing on each run, so a call stops being exempt from
    // recolouring in draw() as soon as the mouse leaves its entry or the popup closes.
    hoveredCall = CallIndices();
    callHovered = false;
    if (!ImGui::BeginPopup("##popupCallindices")) {
        // BeginPopup() returned false, so EndPopup() must not be called on this path. The list is
        // dropped along with the closed popup.
        pickedCalls.clear();
        return jumpRequested;
    }
    for (const CallIndices &e : pickedCalls) {
        // The list outlives the frame it was picked in, while the workload passed now may hold
        // fewer pairs or calls. Entries that no longer resolve are left out before their labels or
        // highlight index into the workload.
        if (!validCall(workload, e)) {
            continue;
        }
        const std::string label = framebufferPairLabel(e.fbPairIndex) + " - " +
                                  projectionLabel(workload, e.fbPairIndex, e.projectionIndex) + " - Call #" +
                                  std::to_string(e.callIndex);
        const bool clicked = ImGui::Selectable(label.c_str(), false);
        // ImGui reports hovering for the last item submitted, so this test has to follow the
        // Selectable directly.
        if (ImGui::IsItemHovered()) {
            highlightCall(workload, e);
            hoveredCall = e;
            callHovered = true;
        }
        if (clicked) {
            jumpCall = e;
            // A pick names only a call. No load or tile index drawn below it equals this value, so
            // the jump opens the call and leaves its loads and tiles folded.
            jumpLoadOpIndex = 0xFFFFFFFF;
            jumpTileIndex = 0xFFFFFFFF;
            jumpRequested = true;
            ImGui::CloseCurrentPopup();
            // Leaves the loop rather than the function, because EndPopup() still has to balance
            // the successful BeginPopup().
            break;
        }
    }
    ImGui::EndPopup();
    return jumpRequested;
}

namespace {

// The tint of a call from the view toggles; 0 without either.
uint32_t viewTint(const Debugger &d, const Workload &w, const Projection &projection, const DrawCall &call) {
    const DrawData &data = w.drawData;
    // This toggle takes precedence: while it is on, each path below returns a sampler colour and
    // the transform group toggle has no effect.
    if (d.viewNativeSamplers) {
        if (call.textureTileCount == 0) {
            return NoSamplersColor;
        }
        uint32_t native = 0;
        for (uint32_t t = 0; t < call.textureTileCount; t++) {
            const uint64_t index = uint64_t(call.textureTileIndex) + t;
            // A tile whose index lies outside rdpTiles counts as not native. Of two tiles with one
            // native, the count is 1 and the call gets the "some" colour.
            if (index < data.rdpTiles.size() && data.rdpTiles[index].nativeSampler != 0) {
                native++;
            }
        }
        return native == call.textureTileCount ? AllNativeSamplersColor
               : native > 0                    ? SomeNativeSamplersColor
                                               : NoNativeSamplersColor;
    }
    if (projection.isPerspectiveOrOrthographic() && d.viewTransformGroups) {
        // A call without world transforms (index 0xFFFF) or a group out of range has no tint.
        const uint32_t t = call.minWorldIndex;
        if (t >= data.projectionWordsA.size() || data.projectionWordsA[t] >= data.extendedRecords.size()) {
            return 0;
        }
        // The group is found in two steps: the transform index selects an entry of
        // projectionWordsA, and that entry selects the record holding the id. Only the minimum
        // transform index is looked at, so a call spanning several groups is tinted by its first.
        const uint32_t groupId = data.extendedRecords[data.projectionWordsA[t]].id;
        if (groupId == 0) {
            return NoTransformGroupColor;
        }
        // Id 0xFFFFFFFF doesn't tell groups apart, so the colour then comes from the transform
        // index. The second argument tells the colour function which of the two kinds of number it
        // was given.
        return groupId == 0xFFFFFFFF ? transformGroupColor(t, false) : transformGroupColor(groupId, true);
    }
    return 0;
}

// During a jump, forces the next tree node open when it lies on the path to the target and shut
// otherwise, overriding what the user had set. Outside a jump the node keeps its own state. It
// applies to the next node submitted, so call it just before that node.
void setOpenForJump(bool jumping, bool open) {
    if (jumping) {
        ImGui::SetNextItemOpen(open, ImGuiCond_Always);
    }
}

// Marks a whole projection when a folded header above its calls is hovered. It must run after the
// recolouring pass in draw(), which would otherwise overwrite the colour; that same pass removes
// it on the next frame.
void hoverAll(Projection &projection) {
    for (uint32_t c = 0; c < projection.drawCallCount && c < projection.drawCalls.size(); c++) {
        projection.drawCalls[c].highlightColor = callHoverColor;
    }
}

// One line per face-index position of the call, with every per-vertex value of its vertex.
void drawVertexContents(const DrawData &data, const DrawCall &call) {
    if (!ImGui::TreeNode("Vertex contents")) {
        return;
    }
    // Computed in 64 bits so that a large start plus count can't wrap and end the loop early. A
    // start of 12 with two triangles lists positions 12 to 17.
    const uint64_t end = uint64_t(call.indexStart) + 3 * uint64_t(call.triangleCount);
    for (uint64_t i = call.indexStart; i < end; i++) {
        if (i >= data.faceIndices.size()) {
            ImGui::Text("#%u: none", uint32_t(i));
            continue;
        }
        const uint32_t v = data.faceIndices[i];
        // The per-vertex arrays are separate vectors with their own strides: three floats for
        // positions, two for texture coordinates, four bytes for colour or normal, one entry for
        // the rest. All of them must reach vertex v before any is read, since one line prints them
        // all.
        const bool held = uint64_t(v) * 3 + 3 <= data.positions.size() && uint64_t(v) * 2 + 2 <= data.texcoords.size() &&
                          uint64_t(v) * 4 + 4 <= data.colorNormalBytes.size() && v < data.viewProjIndices.size() &&
                          v < data.worldIndices.size() && v < data.fogIndices.size() && v < data.lightIndices.size() &&
                          v < data.lightCounts.size() && v < data.lookAtIndices.size() &&
                          v < data.vertexRecords.size() && v < data.screenPositions.size();
        if (!held) {
            ImGui::Text("#%u: INDEX %u none", uint32_t(i), v);
            continue;
        }
        const float *p = &data.positions[size_t(v) * 3];
        const float *tc = &data.texcoords[size_t(v) * 2];
        const uint8_t *n = &data.colorNormalBytes[size_t(v) * 4];
        const float4 &tf = data.vertexRecords[v];
        const float4 &scr = data.screenPositions[v];
        ImGui::Text("#%u: INDEX %u POS %0.2f %0.2f %0.2f TC %0.2f %0.2f NORM/COL %u %u %u %u VIEWPROJ %u WORLD %u FOG %u "
                    "LIGHT %u/%u LOOKAT %u POS_TF %0.2f %0.2f %0.2f %0.2f POS_SCR %0.2f %0.2f %0.4f",
                    uint32_t(i), v, p[0], p[1], p[2], tc[0], tc[1], n[0], n[1], n[2], n[3],
                    uint32_t(data.viewProjIndices[v]), uint32_t(data.worldIndices[v]), uint32_t(data.fogIndices[v]),
                    uint32_t(data.lightIndices[v]), uint32_t(data.lightCounts[v]), uint32_t(data.lookAtIndices[v]),
                    tf.x, tf.y, tf.z, tf.w, scr.x, scr.y, scr.z);
    }
    ImGui::TreePop();
}

// One line per triangle vertex of a rectangle or RDP triangle call.
void drawTriangleContents(const DrawData &data, const DrawCall &call) {
    if (!ImGui::TreeNode("Triangle contents")) {
        return;
    }
    // These vertices have no index list, so i is the vertex number itself and each triangle owns
    // three consecutive entries. Start 6 with two triangles prints vertices 6 to 11.
    const uint64_t end = uint64_t(call.rectIndexStart) + 3 * uint64_t(call.triangleCount);
    for (uint64_t i = call.rectIndexStart; i < end; i++) {
        if (i * 4 + 4 > data.rdpPositions.size() || i * 2 + 2 > data.rdpTexcoords.size() ||
            i * 4 + 4 > data.rdpColors.size()) {
            ImGui::Text("#%u: none", uint32_t(i));
            continue;
        }
        const float *p = &data.rdpPositions[size_t(i) * 4];
        const float *tc = &data.rdpTexcoords[size_t(i) * 2];
        const float *c = &data.rdpColors[size_t(i) * 4];
        ImGui::Text("#%u: POS %0.3f %0.3f %0.3f %0.3f TC %0.3f %0.3f COL %0.3f %0.3f %0.3f %0.3f", uint32_t(i), p[0], p[1],
                    p[2], p[3], tc[0], tc[1], c[0], c[1], c[2], c[3]);
    }
    ImGui::TreePop();
}

// One world transform of a call: its addresses, group and matrix; "none" for an index the draw
// data does not hold (0xFFFF: the call has no world transform).
void drawWorldTransform(const DrawData &data, const char *which, uint32_t t) {
    if (t >= data.worldTransforms.size()) {
        ImGui::Text("%s matrix: none", which);
        return;
    }
    // An address list shorter than the transform list yields 0 here instead of reading past its
    // end.
    const auto word = [](const std::vector<uint32_t> &list, uint32_t i) { return i < list.size() ? list[i] : 0u; };
    ImGui::Text("%s matrix segmented address: 0x%08X", which, word(data.projectionWordsC, t));
    ImGui::Text("%s matrix physical address: 0x%08X", which, word(data.projectionWordsD, t));
    ImGui::Text("%s matrix group:", which);
    ImGui::Indent();
    // The fallback is far beyond any real record count, so a transform without a group entry falls
    // through to the "none" line.
    const uint32_t group = t < data.projectionWordsA.size() ? data.projectionWordsA[t] : 0xFFFFFFFF;
    if (group < data.extendedRecords.size()) {
        const TransformGroup &g = data.extendedRecords[group];
        // The printed values start at the second mode byte. The twelve labels below map in order
        // to modes[1] through modes[12], so label order and record layout must change together.
        const uint8_t *b = g.modes + 1;
        ImGui::Text("0x%08X (POS %u ROT %u SCA %u SKEW %u PERSP %u VERT %u TC %u TILE %u LOOKAT %u ORDER %u ASPECT %u "
                    "EDIT %u)",
                    g.id, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11]);
    } else {
        ImGui::Text("none");
    }
    ImGui::Unindent();
    ImGui::Text("%s matrix:", which);
    ImGui::Indent();
    for (const float *row : data.worldTransforms[t].m) {
        ImGui::Text("%f %f %f %f", row[0], row[1], row[2], row[3]);
    }
    ImGui::Unindent();
}

// Shows the geometry inputs of an indexed call: its vertices, then the first and last world
// transform it uses. The index 0xFFFF stands for no transform and is shown as "none".
void drawModelMatrices(const Workload &w, const DrawCall &call) {
    const DrawData &data = w.drawData;
    ImGui::Text("Face Indices Start: %u", call.indexStart);
    drawVertexContents(data, call);
    const bool none = call.minWorldIndex == 0xFFFF;
    const auto index = [none](uint32_t value) { return none ? std::string("none") : std::to_string(value); };
    // The first argument is the node's fixed identity and the rest is only its label, so the node
    // stays open while the two numbers change from frame to frame.
    if (ImGui::TreeNode("Min/Max model matrix", "Min/Max model matrix: %s/%s", index(call.minWorldIndex).c_str(),
                        index(call.maxWorldIndex).c_str())) {
        // The 16-bit marker is widened before the call, so the lookup fails even if the draw data
        // held more than 0xFFFF transforms.
        drawWorldTransform(data, "Min", none ? 0xFFFFFFFF : call.minWorldIndex);
        drawWorldTransform(data, "Max", none ? 0xFFFFFFFF : call.maxWorldIndex);
        ImGui::TreePop();
    }
    ImGui::NewLine();
}

// The descriptor lines shared by a load's tile and a call's tile.
void drawTileDescriptor(const TileDescriptor &tile) {
    named("Addressing S", textureAddressingName(tile.cms));
    named("Addressing T", textureAddressingName(tile.cmt));
    ImGui::Text("Mask S %u", uint32_t(tile.masks));
    ImGui::Text("Mask T %u", uint32_t(tile.maskt));
    ImGui::Text("Shift S %u", uint32_t(tile.shifts));
    ImGui::Text("Shift T %u", uint32_t(tile.shiftt));
    // Tile corners are stored in quarter units. The raw value is printed first and the scaled one
    // in brackets, so 6 appears as "6 (1.50)".
    ImGui::Text("Upper left S %u (%0.2f)", uint32_t(tile.uls), tile.uls * 0.25f);
    ImGui::Text("Upper left T %u (%0.2f)", uint32_t(tile.ult), tile.ult * 0.25f);
    ImGui::Text("Lower right S %u (%0.2f)", uint32_t(tile.lrs), tile.lrs * 0.25f);
    ImGui::Text("Lower right T %u (%0.2f)", uint32_t(tile.lrt), tile.lrt * 0.25f);
    named("Color format:", imageFormatName(tile.fmt));
    named("Pixel size:", pixelSizeName(tile.siz));
    ImGui::Text("Line %u", uint32_t(tile.line));
    ImGui::Text("TMEM %u", uint32_t(tile.tmem));
    ImGui::Text("Palette %u", uint32_t(tile.palette));
}

// The TMEM loads that fed the call.
void drawLoads(Debugger &d, Workload &w, const DrawCall &call, bool jumping) {
    const DrawData &data = w.drawData;
    // Indexed directly by the load's type, so the order of the names must follow the numeric
    // values of that type.
    static const char *const types[3] = {"Tile", "Block", "TLUT"};
    for (uint32_t l = 0; l < call.loadOperationCount; l++) {
        const uint64_t index = uint64_t(call.loadOperationStart) + l;
        if (index >= data.loadOperations.size()) {
            // Indices only grow within the loop, so once one is past the end, the rest are too.
            break;
        }
        const LoadOperation &load = data.loadOperations[index];
        const bool onPath = index == d.jumpLoadOpIndex;
        setOpenForJump(jumping, onPath);
        if (jumping && onPath) {
            ImGui::SetScrollHereY(0.0f);
        }
        // Each load uses the same node string, so the loop index on the ID stack is what gives
        // each one its own open state.
        ImGui::PushID(int(l));
        if (ImGui::TreeNode("Load operation", "Load operation #%d:", int(l))) {
            ImGui::Text("Texture");
            ImGui::Indent();
            ImGui::Text("Address: 0x%08X", load.textureImage.address);
            named("Color format:", imageFormatName(load.textureImage.fmt));
            named("Pixel size:", pixelSizeName(load.textureImage.siz));
            ImGui::Text("Width: %u", uint32_t(load.textureImage.width));
            ImGui::Unindent();
            ImGui::Text("Tile");
            ImGui::Indent();
            drawTileDescriptor(load.tile);
            ImGui::Unindent();
            ImGui::Text("Operation");
            ImGui::Indent();
            ImGui::Text("Type:");
            ImGui::SameLine();
            ImGui::Text("%s", load.type < 3 ? types[load.type] : "");
            ImGui::Text("Tile #%u", uint32_t(load.tileIndex));
            ImGui::Text("Upper left S %u (%0.2f)", uint32_t(load.uls), load.uls * 0.25f);
            ImGui::Text("Upper left T %u (%0.2f)", uint32_t(load.ult), load.ult * 0.25f);
            ImGui::Text("Lower right S %u (%0.2f)", uint32_t(load.lrs), load.lrs * 0.25f);
            // One field has two meanings: for tile and TLUT loads lrt is a coordinate in quarter
            // units, for block loads it is the DXT value and is printed unscaled.
            if (load.type == LoadOperation::Tile || load.type == LoadOperation::TLUT) {
                ImGui::Text("Lower right T %u (%0.2f)", uint32_t(load.lrt), load.lrt * 0.25f);
            } else if (load.type == LoadOperation::Block) {
                ImGui::Text("DXT %u", uint32_t(load.lrt));
            }
            ImGui::Unindent();
            ImGui::TreePop();
        }
        ImGui::PopID();
    }
}

// The call's texture tiles, each with its tile copy or replacement panel and a TMEM dump.
void drawTiles(Debugger &d, Workload &w, const DrawCall &call, TextureReplacementPanel &panel,
               FramebufferManagerInterface *framebufferManager, TextureCacheInterface *textureCache, bool jumping) {
    const DrawData &data = w.drawData;
    for (uint32_t t = 0; t < call.textureTileCount; t++) {
        const uint64_t index = uint64_t(call.textureTileIndex) + t;
        if (index >= data.callTiles.size()) {
            break;
        }
        const CallTile &tile = data.callTiles[index];
        const bool onPath = index == d.jumpTileIndex;
        setOpenForJump(jumping, onPath);
        if (jumping && onPath) {
            ImGui::SetScrollHereY(0.0f);
        }
        ImGui::PushID(int(t));
        if (ImGui::TreeNode("Texture tile", "Texture tile #%d:", int(t))) {
            drawTileDescriptor(tile.tile);
            ImGui::Text("Sample Width %u", uint32_t(tile.width));
            ImGui::Text("Sample Height %u", uint32_t(tile.height));
            // The texture coordinate range is printed only if neither axis is inverted; a minimum
            // above its maximum describes no range.
            if (tile.minS <= tile.maxS && tile.minT <= tile.maxT) {
                ImGui::Text("Min Texcoord: %d %d", tile.minS, tile.minT);
                ImGui::Text("Max Texcoord: %d %d", tile.maxS, tile.maxT);
            }
            if (tile.fromTileCopy == 1) {
                TileCopyArea copy;
                // The order of the tests matters: the node is submitted only after the lookup has
                // succeeded and filled the copy area, and the null manager is ruled out before it
                // is called.
                if (framebufferManager != nullptr && framebufferManager->tileCopyArea(tile.textureReference, copy) &&
                    ImGui::TreeNode("Tile Copy", "Tile Copy ID %llu", (unsigned long long)copy.id)) {
                    ImGui::Text("Address %u / 0x%X", copy.address, copy.address);
                    ImGui::Text("Left %u", copy.left);
                    ImGui::Text("Top %u", copy.top);
                    ImGui::Text("Width %u", copy.width);
                    ImGui::Text("Height %u", copy.height);
                    ImGui::TreePop();
                }
            } else {
                const uint32_t h = call.otherModeH();
                // The second argument is 2 when bits 12-13 of the high mode word are non-zero and
                // bits 20-21 don't hold 2, else 0. For example, 0x2000 gives 2, while 0x202000
                // gives 0.
                panel.draw(tile.textureReference, (((h >> 12) & 3) != 0 && ((h >> 20) & 3) != 2) ? 2 : 0);
            }
            // The button is tested first so that it is drawn even without a texture cache; a click
            // then does nothing.
            if (ImGui::Button("Dump TMEM") && textureCache != nullptr) {
                uint32_t textureIndex = 0;
                // The file dialog comes after both lookups, so the user is asked for a path only
                // when there is a texture to write. An empty path writes nothing.
                if (textureCache->useTexture(tile.textureReference, w.workloadId, textureIndex)) {
                    const Texture *texture = textureCache->getTexture(textureIndex);
                    if (texture != nullptr) {
                        const std::filesystem::path path = d.saveFile({FileFilter{"BIN Files", "bin"}});
                        if (!path.empty()) {
                            std::ofstream out(path, std::ios::binary | std::ios::trunc);
                            out.write(reinterpret_cast<const char *>(texture->bytesTMEM.data()),
                                      std::streamsize(texture->bytesTMEM.size()));
                        }
                    }
                }
            }
            ImGui::TreePop();
        }
        ImGui::PopID();
    }
}

// Draws everything under an open call header. It reports back through key and createMod, which are
// written only on the frame the mod button is clicked; the rest only displays the call or saves a
// shader file.
void drawCallBody(Debugger &d, Workload &w, const FramebufferPair &pair, const Projection &projection,
                  const DrawCall &call, DrawCallKey &key, bool &createMod, TextureReplacementPanel &panel,
                  FramebufferManagerInterface *framebufferManager, TextureCacheInterface *textureCache, bool jumping) {
    const DrawData &data = w.drawData;
    if (ImGui::Button("Create draw call mod")) {
        // Starting from a fresh key keeps tile hashes of a previously chosen call from surviving
        // in slots this call doesn't fill.
        key = DrawCallKey();
        // The key takes at most eight tiles. A tile that is out of range or has a zero reference
        // leaves its slot at the default, and later tiles keep their own slot instead of moving
        // up.
        for (uint32_t t = 0; t < call.textureTileCount && t < 8; t++) {
            const uint64_t index = uint64_t(call.textureTileIndex) + t;
            if (index < data.callTiles.size() && data.callTiles[index].textureReference != 0) {
                key.tmemHashes[t] = data.callTiles[index].textureReference;
            }
        }
        key.colorCombiner[0] = call.colorCombiner[0];
        key.colorCombiner[1] = call.colorCombiner[1];
        key.otherMode[0] = call.otherMode[0];
        key.otherMode[1] = call.otherMode[1];
        key.geometryMode = call.geometryMode;
        createMod = true;
    }
    if (call.changedAttributes.isChangedAny()) {
        ImGui::Text("Draw Attributes Changed");
        ImGui::Indent();
        for (uint32_t a = 0; a <= 27; a++) {
            if (call.changedAttributes.isChanged(a)) {
                ImGui::Text("%s", drawAttributeName(a).c_str());
            }
        }
        ImGui::Unindent();
    }
    if (projection.type == ProjectionType::Rectangle) {
        ImGui::NewLine();
        const FixedRect &r = call.rect;
        // Rectangle corners are in quarter units, so a right edge of 1280 prints as 320.00. The
        // steps below are divided by 1024, so 512 prints as 0.500000.
        ImGui::Text("Rect: %d %d %d %d (%0.2f %0.2f %0.2f %0.2f)", r.ulx, r.uly, r.lrx, r.lry, r.ulx * 0.25f,
                    r.uly * 0.25f, r.lrx * 0.25f, r.lry * 0.25f);
        ImGui::Text("Dsdx: %u (%0.6f)", uint32_t(int32_t(call.rectStep[0])), call.rectStep[0] / 1024.0f);
        ImGui::Text("Dtdy: %u (%0.6f)", uint32_t(int32_t(call.rectStep[1])), call.rectStep[1] / 1024.0f);
    }
    ImGui::NewLine();
    ImGui::Text("Triangle count: %u", call.triangleCount);
    // The projection type decides where the vertices are: indexed calls show face indices and
    // matrices, rectangles and RDP triangles show the raw triangle vertices. Other types show
    // neither.
    if (projection.isPerspectiveOrOrthographic()) {
        drawModelMatrices(w, call);
    } else if (projection.type == ProjectionType::Rectangle || projection.type == ProjectionType::Triangle) {
        drawTriangleContents(data, call);
    }
    drawLoads(d, w, call, jumping);
    drawTiles(d, w, call, panel, framebufferManager, textureCache, jumping);
    drawRenderState(pair, call);
    // Both buttons are evaluated before the test. Joined inside one condition, a click on the
    // first would skip the second and make it vanish for that frame.
    const bool pixel = ImGui::Button("Dump Pixel Shader");
    const bool vertex = ImGui::Button("Dump Vertex Shader");
    if (pixel || vertex) {
        const RenderParams &r = call.shaderDescription;
        ShaderDescription description;
        description.ccL = r.ccL, description.ccH = r.ccH, description.omL = r.omL, description.omH = r.omH;
        description.flags = r.flags;
        // The generator is given the call's own combiner, mode and flag words and returns both
        // stages; the button clicked decides which one is saved.
        const RasterShaderText text = generateRasterShaderText(description);
        const std::filesystem::path path = d.saveFile({FileFilter{"HLSL", "hlsl"}});
        if (!path.empty()) {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            const std::string &chosen = pixel ? text.pixelShader : text.vertexShader;
            out.write(chosen.data(), std::streamsize(chosen.size()));
        }
    }
}

} // namespace

// Draws the whole debugger window for one frame and updates the view settings as it goes. Call
// colours are first reset from the view toggles, then overridden for hovered headers while the
// tree is drawn, so that order must be kept. A pending jump is served during the tree pass and
// cleared at the end.
void Debugger::draw(const VI &vi, Workload &workload, FramebufferManagerInterface *framebufferManager,
                    TextureCacheInterface *textureCache, DrawCallKey &key, bool &createMod) {
    // Cleared on each frame, so the caller sees true only on the frame a mod was requested.
    createMod = false;
    TextureReplacementPanel panel;
    panel.textureCache = textureCache;
    panel.directoryOnlyPopupId = "Replace directory only";
    panel.outdatedPopupId = "Replace outdated";
    panel.errorPopupId = "Replace error";
    panel.openFile = openFile;
    ImGui::BeginChild("##debugger", ImVec2(0.0f, 0.0f));
    // F4 toggles once a press: held past the key-repeat delay (or over one slow frame) it would
    // toggle back.
    if (ImGui::Button(paused ? "Resume (F4)" : "Pause (F4)") || ImGui::IsKeyPressed(SDL_SCANCODE_F4, false)) {
        paused = !paused;
    }
    const int32_t pairCount = int32_t(std::min<size_t>(workload.fbPairCount, workload.fbPairs.size()));
    ImGui::SliderInt("View Framebuffer", &viewFramebuffer, -1, pairCount - 1, "%d");
    // The selection persists between frames while the pair count may shrink. A selection of 4 with
    // three pairs left becomes 2, and with no pairs it becomes -1, which means no framebuffer is
    // viewed.
    viewFramebuffer = std::min(viewFramebuffer, pairCount - 1);
    ImGui::SameLine();
    // The depth choice has an effect only for a selected framebuffer. The matching EndDisabled()
    // is unconditional because BeginDisabled() opens a scope even when passed false.
    ImGui::BeginDisabled(viewFramebuffer < 0);
    ImGui::Checkbox("View Depth Buffer", &viewDepth);
    ImGui::EndDisabled();
    const int32_t totalCalls = int32_t(workload.drawCallCounter);
    ImGui::SliderInt("View Draw Call", &viewDrawCall, -1, totalCalls, "%d");
    viewDrawCall = std::min(viewDrawCall, totalCalls);
    ImGui::SliderFloat("Interpolation Weight", &interpolationWeight, 0.0f, 1.0f, "%.3f");
    ImGui::Checkbox("View Transform Groups", &viewTransformGroups);
    ImGui::Checkbox("View Native Samplers", &viewNativeSamplers);
    ImGui::NewLine();

    uint32_t calls = 0, triangles = 0, syncs = 0;
    for (int32_t i = 0; i < pairCount; i++) {
        const FramebufferPair &pair = workload.fbPairs[i];
        // With no framebuffer selected no index matches, and viewAddress keeps its previous value.
        if (i == viewFramebuffer) {
            viewAddress = viewDepth ? pair.depthImage.address : pair.colorImage.address;
        }
        // The last pair counts whether or not it is flagged, and only once if it is. Four pairs
        // with only the second flagged give 2.
        if (i == pairCount - 1 || pair.syncRequired) {
            syncs++;
        }
    }
    forEachCall(workload, [&](FramebufferPair &, uint32_t p, Projection &projection, uint32_t j, DrawCall &call,
                              uint32_t c) {
        calls++;
        triangles += call.triangleCount;
        // The call hovered in the picker popup is skipped, since retinting it here would wipe the
        // highlight set by drawCallPicker().
        if (!callHovered || !(CallIndices{p, j, c} == hoveredCall)) {
            call.highlightColor = viewTint(*this, workload, projection, call);
        }
    });
    ImGui::Text("Frame stats");
    ImGui::Text("Draw calls: %u", calls);
    ImGui::Text("Triangles: %u", triangles);
    ImGui::Text("Framebuffer Pairs: %u", uint32_t(pairCount));
    ImGui::Text("RDRAM Synchronizations: %u", syncs);
    ImGui::NewLine();

    // Checkbox() returns true only on the frame it is toggled, so the camera is set up once on
    // being switched on and isn't reset while in use.
    if (ImGui::Checkbox("Free Camera Enabled", &camera.enabled) && camera.enabled && pairCount > 0) {
        for (int32_t i = 0; i < pairCount; i++) {
            const FramebufferPair &pair = workload.fbPairs[i];
            for (uint32_t j = 0; j < pair.projectionCount && j < pair.projections.size(); j++) {
                if (pair.projections[j].type == ProjectionType::Perspective) {
                    enableCameraFromProjection(workload, uint32_t(i), j);
                    // Leaves only the projection loop: each pair contributes its first perspective
                    // projection, in pair order.
                    break;
                }
            }
        }
    }
    drawFrameSections(*this, vi, workload, panel);

    // One copy of the flag is used for the whole tree, so each header in this frame agrees on
    // whether a jump is being served.
    const bool jumping = jumpRequested;
    for (int32_t i = 0; i < pairCount; i++) {
        FramebufferPair &pair = workload.fbPairs[i];
        ImGui::PushID(i);
        const bool pairOnPath = jumping && uint32_t(i) == jumpCall.fbPairIndex;
        setOpenForJump(jumping, pairOnPath);
        const bool pairOpen = ImGui::CollapsingHeader(framebufferPairLabel(uint32_t(i)).c_str());
        // Read straight after the header, because once the details below are drawn, the last item
        // is no longer the header.
        const bool pairHovered = ImGui::IsItemHovered();
        if (pairOpen) {
            ImGui::Indent();
            drawPairDetails(pair);
        }
        for (uint32_t j = 0; j < pair.projectionCount && j < pair.projections.size(); j++) {
            Projection &projection = pair.projections[j];
            // A closed pair still walks its projections, so that hovering its header can highlight
            // the calls inside. The skip comes before Indent() and PushID(), so nothing is left
            // unbalanced.
            if (!pairOpen) {
                if (pairHovered) {
                    hoverAll(projection);
                }
                continue;
            }
            ImGui::Indent();
            ImGui::PushID(int(j));
            const bool projectionOnPath = pairOnPath && j == jumpCall.projectionIndex;
            setOpenForJump(jumping, projectionOnPath);
            const bool projectionOpen = ImGui::CollapsingHeader(projectionLabel(workload, uint32_t(i), j).c_str());
            // Hovering is inherited downwards: a hovered pair header counts as hovering each
            // projection in it, and through this flag each call below.
            const bool projectionHovered = pairHovered || ImGui::IsItemHovered();
            if (!projectionOpen) {
                if (projectionHovered) {
                    hoverAll(projection);
                }
            } else {
                ImGui::Indent();
                const FixedRect &s = projection.scissorBounds;
                ImGui::Text("Scissor: %d %d %d %d", s.ulx, s.uly, s.lrx, s.lry);
                if (projection.isPerspectiveOrOrthographic()) {
                    ImGui::NewLine();
                    drawViewportBlock(workload, projection.transformsIndex);
                }
                for (uint32_t k = 0; k < projection.drawCallCount && k < projection.drawCalls.size(); k++) {
                    DrawCall &call = projection.drawCalls[k];
                    ImGui::PushID(int(k));
                    const bool callOnPath = projectionOnPath && k == jumpCall.callIndex;
                    setOpenForJump(jumping, callOnPath);
                    // This can only be true during a jump, and by then the pair and projection
                    // headers above have been forced open, so the target is reached and scrolled
                    // to the top of the window.
                    if (callOnPath) {
                        ImGui::SetScrollHereY(0.0f);
                    }
                    const bool callOpen = ImGui::CollapsingHeader(("Call #" + std::to_string(k)).c_str());
                    if (projectionHovered || ImGui::IsItemHovered()) {
                        // Runs after the call header and independently of whether it is open,
                        // replacing the tint set earlier in this frame.
                        call.highlightColor = callHoverColor;
                    }
                    if (callOpen) {
                        ImGui::Indent();
                        drawCallBody(*this, workload, pair, projection, call, key, createMod, panel, framebufferManager,
                                     textureCache, jumping);
                        ImGui::Unindent();
                    }
                    ImGui::PopID();
                }
                ImGui::Unindent();
            }
            ImGui::PopID();
            ImGui::Unindent();
        }
        if (pairOpen) {
            ImGui::Unindent();
        }
        ImGui::PopID();
    }
    // ImGui requires EndChild() whatever BeginChild() returned, so no path through this method may
    // return before it.
    ImGui::EndChild();
    // Forced opening therefore lasts for a single frame, after which the user can fold and unfold
    // headers again.
    jumpRequested = false;
}

} // namespace DLR
