// The debugger window's sections, named by the console's symbolic names.
#include "debugger_sections.h"

#include <imgui.h>

#include <cmath>

#include "dlr/render/vi.h"
#include "dlr/render/workload.h"
#include "dlr/services/json_helpers.h"
#include "dlr/tools/debugger.h"

namespace DLR {

namespace {

// The cast to int makes large values print as negative: 0xFFFFFFFF becomes "Unknown (-1)".
std::string unknownName(uint32_t value) { return "Unknown (" + std::to_string(int(value)) + ")"; }

} // namespace

// Value 1 has no case and prints as "Unknown (1)", like anything above 4.
std::string imageFormatName(uint32_t fmt) {
    switch (fmt) {
    case 0: return "G_IM_FMT_RGBA";
    case 2: return "G_IM_FMT_CI";
    case 3: return "G_IM_FMT_IA";
    case 4: return "G_IM_FMT_I";
    default: return unknownName(fmt);
    }
}

std::string pixelSizeName(uint32_t siz) {
    static const char *const names[4] = {"G_IM_SIZ_4b", "G_IM_SIZ_8b", "G_IM_SIZ_16b", "G_IM_SIZ_32b"};
    return siz < 4 ? names[siz] : unknownName(siz);
}

// The mode acts as two flags, 1 for mirror and 2 for clamp, which is why entry 3 names both.
std::string textureAddressingName(uint32_t mode) {
    static const char *const names[4] = {"G_TX_WRAP", "G_TX_MIRROR", "G_TX_CLAMP", "G_TX_MIRROR | G_TX_CLAMP"};
    return mode < 4 ? names[mode] : unknownName(mode);
}

// The name goes through "%s" rather than being used as the format, so a percent sign in it is
// printed as it is.
void named(const char *label, const std::string &name) {
    ImGui::Text("%s", label);
    ImGui::SameLine();
    ImGui::Text("%s", name.c_str());
}

namespace {

// Extracts count bits starting at bit low. count must stay below 32, since shifting a 32-bit one
// by 32 is undefined. Results index the name tables below directly, so a two-bit field needs a
// table of four entries.
uint32_t bits(uint32_t word, uint32_t low, uint32_t count) { return (word >> low) & ((1u << count) - 1); }

// An index past the end prints "none" instead of reading the list. drawViewportBlock relies on
// this, as it checks only the viewport and clip ratio lists before it passes the same index here.
void matrixRows(const std::vector<Matrix4x4> &list, uint32_t index) {
    ImGui::Indent();
    if (index < list.size()) {
        for (const float *row : list[index].m) {
            ImGui::Text("%f %f %f %f", row[0], row[1], row[2], row[3]);
        }
    } else {
        ImGui::Text("none");
    }
    ImGui::Unindent();
}

// Used for both the burst and the vBurst register, which share one layout. For example, 0x03E52239
// splits into H sync width 57, colour width 34, V sync width 5 and colour start 62.
void burstLines(uint32_t burst) {
    ImGui::Indent();
    ImGui::Text("H Sync Width: %u", bits(burst, 0, 8));
    ImGui::Text("Color Width: %u", bits(burst, 8, 8));
    ImGui::Text("V Sync Width: %u", bits(burst, 16, 4));
    ImGui::Text("Color Start: %u", bits(burst, 20, 10));
    ImGui::Unindent();
}

// Both strings are used as printf formats, so each must hold exactly one %f. The low 12 bits are a
// step in 1/1024 units and are shown as its reciprocal: 0x200 gives 1024 / 512 = 2.0, and a step
// of zero prints as infinity. The offset at bit 16 is shown directly, so 0x200 there gives 0.5.
void transformLines(const char *scale, const char *offset, uint32_t word) {
    ImGui::Indent();
    ImGui::Text(scale, 1024.0f / float(bits(word, 0, 12)));
    ImGui::Text(offset, float(bits(word, 16, 12)) / 1024.0f);
    ImGui::Unindent();
}

// Decodes the registers straight from vi and changes nothing. Every Indent below has its Unindent
// on the same path; an unbalanced pair would shift whatever the window draws after this section.
void drawVI(const VI &vi) {
    if (!ImGui::CollapsingHeader("VI")) {
        return;
    }
    ImGui::Indent();
    ImGui::Text("Status:");
    ImGui::Indent();
    static const char *const types[4] = {"BLANK", "RESERVED", "16_BIT", "TYPE_32_BIT"};
    named("Type:", types[bits(vi.status, 0, 2)]);
    ImGui::Text("Gamma Dither Enable: %u", bits(vi.status, 2, 1));
    ImGui::Text("Gamma Correction Enable: %u", bits(vi.status, 3, 1));
    ImGui::Text("Divot Enable: %u", bits(vi.status, 4, 1));
    ImGui::Text("V Bus Clock Enable: %u", bits(vi.status, 5, 1));
    ImGui::Text("Serrate: %u", bits(vi.status, 6, 1));
    ImGui::Text("Test Mode: %u", bits(vi.status, 7, 1));
    // The fourth entry covers field value 3, so that the two-bit index always lands on a string.
    static const char *const modes[4] = {"RESAMP_ALWAYS_FETCH", "RESAMP_FETCH_IF_NEEDED", "RESAMP_ONLY", "Unknown"};
    named("Anti-Aliasing Mode:", modes[bits(vi.status, 8, 2)]);
    ImGui::Text("Reserved: %u", bits(vi.status, 10, 1));
    ImGui::Text("Diagnostics: %u", bits(vi.status, 11, 1));
    ImGui::Text("Pixel Advance: %u", bits(vi.status, 12, 4));
    ImGui::Text("Dither Filter: %u", bits(vi.status, 16, 1));
    ImGui::Unindent();
    ImGui::Text("Origin: %u / 0x%X", vi.origin, vi.origin);
    ImGui::Text("Width: %u", vi.width);
    ImGui::Text("Intr: %u", vi.intr);
    ImGui::Text("V Current Line: %u", vi.current);
    ImGui::Text("Burst:");
    burstLines(vi.burst);
    ImGui::Text("V Sync: %u", vi.vSync);
    ImGui::Text("H Sync:");
    ImGui::Indent();
    // hSync packs two values: the line length in the low 12 bits and a five-bit leap pattern from
    // bit 16. It is separate from the leap register, which holds Leap A in its upper half and Leap
    // B in its lower half.
    ImGui::Text("H Sync: %u", bits(vi.hSync, 0, 12));
    ImGui::Text("Leap: %u", bits(vi.hSync, 16, 5));
    ImGui::Unindent();
    ImGui::Text("Leap:");
    ImGui::Indent();
    ImGui::Text("Leap A: %u", bits(vi.leap, 16, 12));
    ImGui::Text("Leap B: %u", bits(vi.leap, 0, 12));
    ImGui::Unindent();
    ImGui::Text("H Region:");
    ImGui::Indent();
    // The start is in the upper half and the end in the lower half, here and in vStart. For
    // example, 0x006C02EC reads as start 108 and end 748.
    ImGui::Text("H Start: %u", bits(vi.hStart, 16, 10));
    ImGui::Text("H End: %u", bits(vi.hStart, 0, 10));
    ImGui::Unindent();
    ImGui::Text("V Region:");
    ImGui::Indent();
    ImGui::Text("V Start: %u", bits(vi.vStart, 16, 10));
    ImGui::Text("V End: %u", bits(vi.vStart, 0, 10));
    ImGui::Unindent();
    ImGui::Text("V Burst:");
    burstLines(vi.vBurst);
    ImGui::Text("X Transform:");
    transformLines("X Scale: %f", "X Offset: %f", vi.xScale);
    ImGui::Text("Y Transform:");
    transformLines("Y Scale: %f", "Y Offset: %f", vi.yScale);
    ImGui::Unindent();
}

// Visits the draw calls in order of pair, projection and call. Each loop stops at the smaller of
// the recorded count and the vector's size, so entries beyond the count are skipped and a count
// that is too large cannot run off the end. The visitor receives the indices, which it can keep
// for a later jump, together with a reference to the call.
template <typename F>
void forEachCallOf(Workload &w, F &&visit) {
    for (uint32_t p = 0; p < w.fbPairCount && p < w.fbPairs.size(); p++) {
        FramebufferPair &pair = w.fbPairs[p];
        for (uint32_t j = 0; j < pair.projectionCount && j < pair.projections.size(); j++) {
            Projection &projection = pair.projections[j];
            for (uint32_t c = 0; c < projection.drawCallCount && c < projection.drawCalls.size(); c++) {
                visit(CallIndices{p, j, c}, projection.drawCalls[c]);
            }
        }
    }
}

// Tints the calls that one group covers. A pair or projection index that is out of range drops the
// whole group, while a call index out of range only skips that call, so a group that is partly
// valid still lights up.
void hoverGroup(Workload &w, const CallGroupRecord &group) {
    if (group.pairIndex >= w.fbPairCount || group.pairIndex >= w.fbPairs.size()) {
        return;
    }
    FramebufferPair &pair = w.fbPairs[group.pairIndex];
    if (group.projectionIndex >= pair.projectionCount || group.projectionIndex >= pair.projections.size()) {
        return;
    }
    Projection &projection = pair.projections[group.projectionIndex];
    // The sum is widened to 64 bits so that it cannot wrap. With callIndex 0xFFFFFFFE and
    // callCount 4, a 32-bit end would be 2 and fall below the start.
    for (uint64_t c = group.callIndex; c < uint64_t(group.callIndex) + group.callCount; c++) {
        if (c < projection.drawCallCount && c < projection.drawCalls.size()) {
            projection.drawCalls[c].highlightColor = callHoverColor;
        }
    }
}

} // namespace

// Draws the frame-wide sections and also carries out their actions. Clicking a warning leaves a
// jump request in d for other code to pick up, and hovering a command header tints calls in w. The
// Warnings, S2D Commands, Fog and Modify headers appear only when they have data, while Lights and
// LookAt show even when empty.
void drawFrameSections(Debugger &d, const VI &vi, Workload &w, TextureReplacementPanel &panel) {
    drawVI(vi);
    const DrawData &data = w.drawData;
    if (!w.validationMessages.empty() && ImGui::CollapsingHeader("Warnings")) {
        ImGui::Indent();
        for (size_t i = 0; i < w.validationMessages.size(); i++) {
            const WorkloadMessage &message = w.validationMessages[i];
            // ImGui derives an item's ID from its label, so two messages with the same text would
            // clash without the index pushed here.
            ImGui::PushID(int(i));
            if (ImGui::Selectable(message.text.c_str(), false)) {
                // What the first index means depends on the message kind: a load operation or
                // texture tile number for the first two kinds, and a framebuffer pair for a draw
                // call message.
                const uint32_t index = message.indices[0];
                if (message.kind == WorkloadMessage::LoadOperationMessage ||
                    message.kind == WorkloadMessage::TextureTile) {
                    const bool load = message.kind == WorkloadMessage::LoadOperationMessage;
                    // The message knows only the operation or tile, so every call is searched for
                    // a range that holds it: start 4 with count 3 matches 4, 5 and 6. The search
                    // does not stop at a match, so if ranges overlap the last call wins, and if
                    // none matches no jump is requested.
                    forEachCallOf(w, [&](const CallIndices &at, const DrawCall &call) {
                        // The 64-bit start and count keep start + count from wrapping for values
                        // near the top of the 32-bit range.
                        const uint64_t start = load ? call.loadOperationStart : call.textureTileIndex;
                        const uint64_t count = load ? call.loadOperationCount : call.textureTileCount;
                        if (index >= start && index < start + count) {
                            (load ? d.jumpLoadOpIndex : d.jumpTileIndex) = index;
                            d.jumpCall = at;
                            d.jumpRequested = true;
                        }
                    });
                } else if (message.kind == WorkloadMessage::DrawCallMessage) {
                    // 0xFFFFFFFF stands for no selection. Both are cleared so that a load
                    // operation or tile from an earlier jump does not linger when the target is
                    // the call itself.
                    d.jumpLoadOpIndex = 0xFFFFFFFF;
                    d.jumpTileIndex = 0xFFFFFFFF;
                    // For this kind the three indices are the pair, projection and call, in the
                    // order CallIndices expects.
                    d.jumpCall = {message.indices[0], message.indices[1], message.indices[2]};
                    d.jumpRequested = true;
                }
            }
            ImGui::PopID();
        }
        ImGui::Unindent();
    }
    if (!w.callGroups.empty()) {
        // The result is kept in a variable because the hover test has to run whether the header is
        // open or not, and IsItemHovered refers to the last item submitted. Anything drawn between
        // the two would take over the hover.
        const bool open = ImGui::CollapsingHeader("S2D Commands");
        if (ImGui::IsItemHovered()) {
            // Hovering the section header tints the calls of every command at once; hovering a
            // single command below tints only its own.
            for (const CallGroupRecord &group : w.callGroups) {
                hoverGroup(w, group);
            }
        }
        if (open) {
            ImGui::Indent();
            for (size_t i = 0; i < w.callGroups.size(); i++) {
                ImGui::PushID(int(i));
                const bool commandOpen = ImGui::CollapsingHeader(("Command #" + std::to_string(i)).c_str());
                if (ImGui::IsItemHovered()) {
                    hoverGroup(w, w.callGroups[i]);
                }
                if (commandOpen) {
                    ImGui::Indent();
                    // The panel is drawn only for commands that are expanded, using the hash of
                    // the texture recorded with the group.
                    panel.draw(w.callGroups[i].textureHash, 2);
                    ImGui::Unindent();
                }
                ImGui::PopID();
            }
            ImGui::Unindent();
        }
    }
    if (!data.rspFogs.empty() && ImGui::CollapsingHeader("Fog")) {
        ImGui::Indent();
        for (size_t i = 0; i < data.rspFogs.size(); i++) {
            ImGui::Text("Fog #%zu: Mul %f Offset %f", i, data.rspFogs[i].mul, data.rspFogs[i].offset);
        }
        ImGui::Unindent();
    }
    if (ImGui::CollapsingHeader("Lights")) {
        ImGui::Indent();
        for (size_t i = 0; i < data.rspLights.size(); i++) {
            const RSPLight &l = data.rspLights[i];
            ImGui::Text("Light #%zu: DirPos %f %f %f COL %f %f %f COLC %f %f %f KC %u KL %u KQ %u", i, l.posDir.x,
                        l.posDir.y, l.posDir.z, l.col.x, l.col.y, l.col.z, l.colc.x, l.colc.y, l.colc.z, l.kc, l.kl,
                        l.kq);
        }
        ImGui::Unindent();
    }
    if (ImGui::CollapsingHeader("LookAt")) {
        ImGui::Indent();
        for (size_t i = 0; i < data.rspLookAts.size(); i++) {
            const RSPLookAt &l = data.rspLookAts[i];
            ImGui::Text("LookAt #%zu: X %f %f %f Y %f %f %f", i, l.x.x, l.x.y, l.x.z, l.y.x, l.y.y, l.y.z);
        }
        ImGui::Unindent();
    }
    // The words come in pairs, so halving the size gives the entry count and ignores an odd word
    // at the end: five words make two entries. The mask keeps 2 * i + 1 within 32 bits in the loop
    // below.
    const uint32_t modifies = uint32_t(data.modifyPositionWords.size() / 2) & 0x7FFFFFFF;
    if (modifies != 0 && ImGui::CollapsingHeader("Modify")) {
        ImGui::Indent();
        for (uint32_t i = 0; i < modifies; i++) {
            const uint32_t word = data.modifyPositionWords[2 * i], raw = data.modifyPositionWords[2 * i + 1];
            // Bit 0 of the first word chooses Z or XY and the remaining bits are the index, so 7
            // reads as "Modify Z" for #3. The second word is shown undecoded.
            ImGui::Text("%s", (word & 1) ? "Modify Z" : "Modify XY");
            ImGui::SameLine();
            ImGui::Text("#%u: %u (Raw value)", word >> 1, raw);
        }
        ImGui::Unindent();
    }
    ImGui::NewLine();
}

void drawPairDetails(const FramebufferPair &pair) {
    ImGui::Text("Display List Address: 0x%08X", pair.endWord);
    ImGui::Text("Display List Counter: %llu", (unsigned long long)pair.endValue);
    static const char *const reasons[6] = {"No valid reason provided.",
                                           "The next framebuffer pair samples from this color image.",
                                           "The next framebuffer pair samples from this depth image.",
                                           "The color image was changed.",
                                           "The depth image was changed.",
                                           "All display lists were processed."};
    // A reason outside the table falls back to entry 0, so a value of 9 prints "No valid reason
    // provided."
    named("Flush Reason:", reasons[pair.endReason < 6 ? pair.endReason : 0]);
    ImGui::NewLine();
    ImGui::Text("Color:");
    ImGui::Indent();
    ImGui::Text("Address: %u / 0x%X", pair.colorImage.address, pair.colorImage.address);
    named("Color format:", imageFormatName(pair.colorImage.fmt));
    named("Pixel size:", pixelSizeName(pair.colorImage.siz));
    ImGui::Text("Width: %u", uint32_t(pair.colorImage.width));
    ImGui::Unindent();
    ImGui::Text("Depth:");
    ImGui::Indent();
    ImGui::Text("Address: %u / 0x%X", pair.depthImage.address, pair.depthImage.address);
    ImGui::Text("Read: %d", int(pair.depthRead));
    ImGui::Text("Write: %d", int(pair.depthWrite));
    ImGui::Unindent();
    const FixedRect &c = pair.drawColorRect, &z = pair.drawDepthRect;
    // An area nothing was drawn into is still the empty start of its union.
    const auto area = [](const char *name, const FixedRect &r) {
        if (r.isNull()) {
            ImGui::Text("%s none", name);
        } else {
            // The edges are printed as stored, without conversion to whole pixels. The viewport
            // and scissor rectangles further down are also printed raw, so the numbers can be
            // compared directly.
            ImGui::Text("%s %d %d %d %d", name, r.ulx, r.uly, r.lrx, r.lry);
        }
    };
    area("Draw Color Area:", c);
    area("Draw Depth Area:", z);
    // The start and end lists go through the same loop, and k picks both the list and its title.
    const std::vector<FramebufferOperation> *lists[2] = {&pair.startFbOperations, &pair.endFbOperations};
    for (int k = 0; k < 2; k++) {
        ImGui::PushID(k);
        if (!lists[k]->empty() && ImGui::TreeNode(k == 0 ? "Framebuffer Operations(Start)" : "Framebuffer Operations(End)")) {
            for (size_t j = 0; j < lists[k]->size(); j++) {
                const FramebufferOperation &op = (*lists[k])[j];
                if (!ImGui::TreeNode(("Operation #" + std::to_string(j)).c_str())) {
                    // TreeNode pushes nothing when it returns false, so a closed node must skip
                    // the TreePop at the end of the loop body.
                    continue;
                }
                // Puts the operation's type on the same line as its node title; the fields that
                // follow start on new lines.
                ImGui::SameLine();
                // The type decides which fields of the operation are printed. An unlisted type
                // prints "Unknown" and still reaches the TreePop below, which keeps the ID stack
                // balanced.
                switch (op.type) {
                case FramebufferOperation::WriteChanges:
                    ImGui::Text("WriteChanges");
                    ImGui::Text("Address: 0x%08X", op.address);
                    ImGui::Text("Tile ID: %llu", (unsigned long long)op.changeId);
                    break;
                case FramebufferOperation::CreateTileCopy:
                    ImGui::Text("CreateTileCopy");
                    ImGui::Text("Address (Operation): 0x%08X", op.address);
                    ImGui::Text("Tile ID: %llu", (unsigned long long)op.tileCopyId);
                    ImGui::Text("Address (Tile): 0x%08X", op.region.address);
                    ImGui::Text("Left: %u", op.region.left);
                    ImGui::Text("Top: %u", op.region.top);
                    ImGui::Text("Right: %u", op.region.right);
                    ImGui::Text("Bottom: %u", op.region.bottom);
                    named("Pixel Size:", pixelSizeName(op.region.siz));
                    named("Pixel Format:", imageFormatName(op.region.fmt));
                    break;
                case FramebufferOperation::ReinterpretTile:
                    ImGui::Text("ReinterpretTile");
                    ImGui::Text("Source Tile ID: %llu", (unsigned long long)op.srcTileCopyId);
                    named("Source Pixel Size:", pixelSizeName(op.srcSiz));
                    named("Source Pixel Format:", imageFormatName(op.srcFmt));
                    ImGui::Text("Destination Tile ID: %llu", (unsigned long long)op.dstTileCopyId);
                    named("Destination Pixel Size:", pixelSizeName(op.dstSiz));
                    named("Destination Pixel Format:", imageFormatName(op.dstFmt));
                    ImGui::Text("Texel Shift: %u %u", op.texelShift[0], op.texelShift[1]);
                    ImGui::Text("Texel Mask: 0x%X 0x%X", op.texelMask[0], op.texelMask[1]);
                    ImGui::Text("TLUT Hash: 0x%016llx", (unsigned long long)op.tlutHash);
                    break;
                default: ImGui::Text("Unknown"); break;
                }
                ImGui::TreePop();
            }
            ImGui::TreePop();
        }
        ImGui::PopID();
    }
    ImGui::NewLine();
}

// m selects one entry in several parallel lists: the viewport, its four clip ratios, the matrix
// group and the three matrices. The first two are required, so if either is missing the block ends
// with "none". The others are checked one by one and can be absent without hiding the rest.
void drawViewportBlock(const Workload &w, uint32_t m) {
    const DrawData &data = w.drawData;
    // The product is computed in 64 bits so that a huge m cannot wrap round and pass the test. All
    // four ratios must be present, hence the + 4.
    if (m >= data.rspViewports.size() || uint64_t(m) * 4 + 4 > data.projectionShorts.size()) {
        ImGui::Text("Viewport: none");
        return;
    }
    const RSPViewport &v = data.rspViewports[m];
    const int16_t *clip = &data.projectionShorts[size_t(m) * 4];
    // Turns one clip ratio into an edge in quarter units, the form in which the FixedRect below is
    // built. With translate 160 and scale 160, a ratio of 1 gives 0 and a ratio of -1 gives 320 *
    // 4 = 1280.
    const auto edge = [](float translate, float scale, int16_t ratio) {
        return int32_t(std::lround((translate - float(ratio) * scale) * 4.0f));
    };
    const int32_t x0 = edge(v.translate.x, v.scale.x, clip[0]), y0 = edge(v.translate.y, v.scale.y, clip[1]);
    const int32_t x1 = edge(v.translate.x, v.scale.x, clip[2]), y1 = edge(v.translate.y, v.scale.y, clip[3]);
    // The signs of the ratios and scales decide which edge of a pair is larger, so min and max put
    // them in order. Ratios -1 and 1 in the example above yield 1280 before 0, and the rectangle
    // still runs from 0 to 1280.
    const FixedRect rect(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
    ImGui::NewLine();
    ImGui::Text("Viewport Scale: %f %f %f", v.scale.x, v.scale.y, v.scale.z);
    ImGui::Text("Viewport Translate: %f %f %f", v.translate.x, v.translate.y, v.translate.z);
    ImGui::Text("Viewport Clip Ratios: %d %d %d %d", clip[0], clip[1], clip[2], clip[3]);
    ImGui::Text("Viewport Rect: %d %d %d %d", rect.ulx, rect.uly, rect.lrx, rect.lry);
    ImGui::NewLine();
    ImGui::Text("Matrix group:");
    ImGui::Indent();
    // A missing entry becomes 0xFFFFFFFF, which the size check on the next line then rejects, so
    // both kinds of absence end in "none".
    const uint32_t group = m < data.projectionWordsB.size() ? data.projectionWordsB[m] : 0xFFFFFFFF;
    if (group < data.extendedRecords.size()) {
        const TransformGroup &g = data.extendedRecords[group];
        // The labels start at modes[1], and b[0] to b[11] read modes[1] to modes[12]. The first
        // mode is not shown, and the order of the labels has to follow the array.
        const uint8_t *b = g.modes + 1;
        ImGui::Text("0x%08X (POS %u ROT %u SCA %u SKEW %u PERSP %u VERT %u TC %u TILE %u LOOKAT %u ORDER %u ASPECT %u "
                    "EDIT %u)",
                    g.id, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11]);
    } else {
        ImGui::Text("none");
    }
    ImGui::Unindent();
    ImGui::Text("View (estimate):");
    matrixRows(data.viewTransforms, m);
    ImGui::NewLine();
    ImGui::Text("Projection (estimate):");
    matrixRows(data.projTransforms, m);
    ImGui::NewLine();
    ImGui::Text("Merged projection (RSP):");
    matrixRows(data.viewProjTransforms, m);
    ImGui::NewLine();
    ImGui::NewLine();
}

// Works out how the blender formula (P * A + M * B) / (A + B) behaves for these mode words. It
// first finds how many cycles run, then classifies each computed cycle, and from those flags
// decides whether the draw is simple or needs an approximation. drawRenderState shows the result.
BlenderAnalysis analyseBlender(uint32_t l, uint32_t h) {
    BlenderAnalysis r;
    const uint32_t type = bits(h, 20, 2);
    // Type 0 is one cycle and type 1 is two. The copy and fill types give 0, so no cycle is
    // classified for them.
    r.cycles = type == 0 ? 1 : type == 1 ? 2 : 0;
    const bool force = bits(l, 14, 1) != 0;
    // Without the force bit the last cycle is not counted as computed, so a two-cycle mode
    // computes one and a one-cycle mode none. The clamp stops zero cycles from becoming -1.
    r.computed = force ? r.cycles : std::max(r.cycles - 1, 0);
    // Each row is a cycle and the columns are the lowest bits of P, A, M and B. The second cycle's
    // fields sit two bits below those of the first.
    const uint32_t low[2][4] = {{30, 26, 22, 18}, {28, 24, 20, 16}};
    for (int c = 0; c < 2; c++) {
        BlenderAnalysis::Cycle &y = r.cycle[c];
        y.p = bits(l, low[c][0], 2), y.a = bits(l, low[c][1], 2), y.m = bits(l, low[c][2], 2), y.b = bits(l, low[c][3], 2);
        // The selectors are decoded for both cycles because the window shows them all, but the
        // flags are set only for cycles that are computed.
        if (r.computed >= c + 1) {
            // A cycle passes one input through when either weight is ZERO, or when P and M are the
            // same input with weights A and 1 - A, which add up to one.
            y.passthrough = y.a == 3 || y.b == 3 || (y.p == y.m && y.b == 0);
            // B selector 0 is ONE_MINUS_A, so the two weights add up to one and the numerator
            // stays in range. With any other B the sum can exceed one.
            y.canOverflow = !y.passthrough && y.b != 0;
            y.usesFramebuffer = y.p == 1 || y.m == 1;
        }
    }
    const BlenderAnalysis::Cycle &c0 = r.cycle[0], &c1 = r.cycle[1];
    if (r.computed == 1) {
        // With a single computed cycle, reading the framebuffer is acceptable as long as the
        // numerator cannot overflow.
        r.simple = !(c0.usesFramebuffer && c0.canOverflow);
    } else if (r.computed == 2) {
        // The first cycle may read the framebuffer only if it is a passthrough, since its result
        // still feeds the second. The second cycle follows the same rule as a single one.
        r.simple = !((c0.usesFramebuffer && !c0.passthrough) || (c1.usesFramebuffer && c1.canOverflow));
        if (!r.simple) {
            // This pattern also meets the looser test below, so it has to come first. For example,
            // l = 0x00504000 with h = 0x00100000 computes two cycles that both blend the input
            // over the framebuffer by CC_ALPHA, which is not simple and gets approximation 1.
            if (c0.m == 1 && c1.m == 1 && c0.p == 0 && c0.a == 0 && c0.b == 0 && c1.p == 0 && c1.a == 0 && c1.b == 0) {
                r.approximation = 1;
            } else if (c0.m == 1 && c1.m == 1 && c1.b == 0 && c1.p == 0 && c0.b == 0 && c0.p != 1) {
                // Reached when both cycles blend over the framebuffer with ONE_MINUS_A, the second
                // takes the first one's output as P, and the first does not use the framebuffer as
                // P. Either A selector may be anything.
                r.approximation = 2;
            }
        }
    }
    return r;
}

// Prints the state of one call. The pair is needed only for the pixel size of its colour image,
// which decides how the fill colour is read.
void drawRenderState(const FramebufferPair &pair, const DrawCall &call) {
    const uint32_t cl = call.colorCombiner[0], ch = call.colorCombiner[1];
    // The first argument is a fixed ID and the second the visible title. The title contains the
    // value, so if it served as the ID the node would close whenever another call with different
    // words was shown.
    if (ImGui::TreeNode("Combine", "Combine: %u %u", cl, ch)) {
        // Both cycles are printed whatever the cycle type, so in one-cycle mode the second
        // equation is merely what the words contain.
        for (uint32_t c = 0; c < 2; c++) {
            ImGui::Text("Cycle #%u:", c);
            ImGui::Indent();
            ImGui::Text("Color: %s", colorCombinerText(cl, ch, c).c_str());
            ImGui::Text("Alpha: %s", alphaCombinerText(cl, ch, c).c_str());
            ImGui::Unindent();
        }
        ImGui::TreePop();
    }
    const uint32_t l = call.otherModeL(), h = call.otherModeH();
    if (ImGui::TreeNode("Other mode low", "Other mode low: %u", l)) {
        // These tables are indexed straight by two-bit fields, so each needs all four entries,
        // including a placeholder for a value without a name.
        static const char *const compare[4] = {"Alpha compare: G_AC_NONE", "Alpha compare: G_AC_THRESHOLD",
                                               "Alpha compare: UNKNOWN", "Alpha compare: G_AC_DITHER"};
        static const char *const coverage[4] = {
            "Coverage destination: CVG_DST_CLAMP", "Coverage destination: CVG_DST_WRAP",
            "Coverage destination: CVG_DST_FULL", "Coverage destination: CVG_DST_SAVE"};
        static const char *const zmodes[4] = {"Z mode: ZMODE_OPA", "Z mode: ZMODE_INTER", "Z mode: ZMODE_XLU",
                                              "Z mode: ZMODE_DEC"};
        ImGui::Text("%s", compare[bits(l, 0, 2)]);
        ImGui::Text("%s", coverage[bits(l, 8, 2)]);
        ImGui::Text("Coverage multiply alpha: %d", int(bits(l, 12, 1)));
        ImGui::Text("Alpha coverage select: %d", int(bits(l, 13, 1)));
        ImGui::Text("Color on coverage: %d", int(bits(l, 7, 1)));
        ImGui::Text("Anti-aliasing enabled: %d", int(bits(l, 3, 1)));
        ImGui::Text("%s", bits(l, 2, 1) ? "Z source: G_ZS_PRIM" : "Z source: G_ZS_PIXEL");
        ImGui::Text("Z compare: %d", int(bits(l, 4, 1)));
        ImGui::Text("Z update: %d", int(bits(l, 5, 1)));
        ImGui::Text("%s", zmodes[bits(l, 10, 2)]);
        ImGui::Text("Force blender: %d", int(bits(l, 14, 1)));
        // The blender selectors are in the low word but the cycle type is in the high word, so the
        // analysis needs both.
        const BlenderAnalysis b = analyseBlender(l, h);
        ImGui::Text("Blender cycles used: %d", b.cycles);
        ImGui::Text("Blender cycles computed: %d", b.computed);
        ImGui::Text("Blender simple emulation: %d", int(b.simple));
        if (!b.simple) {
            ImGui::Text("Blender approximation: %d", b.approximation);
        }
        // The entry order matches the raw selectors that analyseBlender compares: 1 in this table
        // is the framebuffer colour, 3 in the next is the ZERO weight and 0 in the last is
        // ONE_MINUS_A. P and M share one table.
        static const char *const pm[4] = {"CC_OR_BLENDER", "FRAMEBUFFER_COLOR", "BLEND_COLOR", "FOG_COLOR"};
        static const char *const an[4] = {"CC_ALPHA", "FOG_ALPHA", "SHADE_ALPHA", "ZERO"};
        static const char *const bn[4] = {"ONE_MINUS_A", "FRAMEBUFFER_ALPHA", "ONE", "ZERO"};
        for (int c = 0; c < 2; c++) {
            const BlenderAnalysis::Cycle &y = b.cycle[c];
            ImGui::Text("Cycle #%d:", c);
            ImGui::Indent();
            ImGui::Text("P: %s", pm[y.p]);
            ImGui::Text("M: %s", pm[y.m]);
            ImGui::Text("A: %s", an[y.a]);
            ImGui::Text("B: %s", bn[y.b]);
            ImGui::Text("Color = (%s * %s + %s * %s)", pm[y.p], an[y.a], pm[y.m], bn[y.b]);
            // The divisor is shown only on the last computed cycle. With two computed cycles that
            // is cycle 1; with none the comparison is against -1, so no divisor appears.
            if (c == b.computed - 1) {
                ImGui::SameLine();
                ImGui::Text(" / (%s + %s)", an[y.a], bn[y.b]);
            }
            // The flags are what made the blend count as not simple, so they are listed only in
            // that case.
            if (!b.simple) {
                ImGui::Text("Passthrough: %d", int(y.passthrough));
                ImGui::Text("Numerator can overflow: %d", int(y.canOverflow));
                ImGui::Text("Uses framebuffer color: %d", int(y.usesFramebuffer));
            }
            ImGui::Unindent();
        }
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("Other mode high", "Other mode high: %u", h)) {
        static const char *const cycle[4] = {"G_CYC_1CYCLE", "G_CYC_2CYCLE", "G_CYC_COPY", "G_CYC_FILL"};
        static const char *const filter[4] = {"G_TF_POINT", "Unknown", "G_TF_BILERP", "G_TF_AVERAGE"};
        static const char *const detail[4] = {"G_TD_CLAMP", "G_TD_SHARPEN", "G_TD_DETAIL", "G_TD_SHARPEN | G_TD_DETAIL"};
        static const char *const lut[4] = {"G_TT_NONE", "Unknown", "G_TT_RGBA16", "G_TT_IA16"};
        static const char *const alpha[4] = {"G_AD_PATTERN", "G_AD_NOTPATTERN", "G_AD_NOISE", "G_AD_DISABLE"};
        static const char *const rgb[4] = {"G_CD_MAGICSQ", "G_CD_BAYER", "G_CD_NOISE", "G_CD_DISABLE"};
        named("Cycle type:", cycle[bits(h, 20, 2)]);
        named("Texture filtering:", filter[bits(h, 12, 2)]);
        named("Texture detail:", detail[bits(h, 17, 2)]);
        named("Texture LUT:", lut[bits(h, 14, 2)]);
        named("Alpha Dither:", alpha[bits(h, 4, 2)]);
        named("RGB Dither:", rgb[bits(h, 6, 2)]);
        ImGui::Text("Combiner key: %s", bits(h, 8, 1) ? "G_CK_KEY" : "G_CK_NONE");
        ImGui::Text("Texture LOD: %s", bits(h, 16, 1) ? "G_TL_LOD" : "G_TL_TILE");
        ImGui::Text("Texture perspective: %s", bits(h, 19, 1) ? "G_TP_PERSP" : "G_TP_NONE");
        ImGui::TreePop();
    }
    const uint32_t g = call.geometryMode;
    if (ImGui::TreeNode("Geometry mode", "Geometry mode: %u", g)) {
        ImGui::Text("Lighting: %d", int(bits(g, 17, 1)));
        ImGui::Text("Point lighting: %d", int(bits(g, 22, 1)));
        ImGui::Text("Texture gen: %d", int(bits(g, 18, 1)));
        ImGui::Text("Texture gen linear: %d", int(bits(g, 19, 1)));
        ImGui::Text("Fog: %d", int(bits(g, 16, 1)));
        // The cull mask and the smooth shading bit come from the call instead of being fixed here,
        // unlike the other flags. The masked value is printed unshifted, so it shows the bits in
        // their original places.
        ImGui::Text("Cull flags: %u", g & call.cullBothMask);
        ImGui::Text("Shading: %u", bits(g, 2, 1));
        ImGui::Text("Shading smooth: %u", (g & call.shadingSmoothBit) != 0 ? 1u : 0u);
        ImGui::TreePop();
    }
    const RDPParams &p = call.rdpParams;
    ImGui::Text("Prim color: %f %f %f %f", p.primColor.x, p.primColor.y, p.primColor.z, p.primColor.w);
    ImGui::Text("Prim LOD (Frac/Min): %f %f", p.primLOD.x, p.primLOD.y);
    ImGui::Text("Prim depth (Z/DZ): %f %f", p.primDepth.x, p.primDepth.y);
    ImGui::Text("Env color: %f %f %f %f", p.envColor.x, p.envColor.y, p.envColor.z, p.envColor.w);
    ImGui::Text("Fog color: %f %f %f %f", p.fogColor.x, p.fogColor.y, p.fogColor.z, p.fogColor.w);
    // A 32-bit colour image (size 3) uses the whole fill word. For other sizes the low half is
    // read as a 16-bit colour, so 0xF801F801 is decoded from 0xF801.
    const float4 fill = pair.colorImage.siz == 3 ? rgba32ToFloat4(call.fillColor)
                                                 : rgba16ToFloat4(uint16_t(call.fillColor & 0xFFFF));
    ImGui::Text("Fill color: %f %f %f %f", fill.x, fill.y, fill.z, fill.w);
    ImGui::Text("Blend color: %f %f %f %f", p.blendColor.x, p.blendColor.y, p.blendColor.z, p.blendColor.w);
    ImGui::Text("Convert K: %d %d %d %d %d %d", p.convertK[0], p.convertK[1], p.convertK[2], p.convertK[3],
                p.convertK[4], p.convertK[5]);
    ImGui::Text("Key center: %f %f %f", p.keyCenter.x, p.keyCenter.y, p.keyCenter.z);
    ImGui::Text("Key scale: %f %f %f", p.keyScale.x, p.keyScale.y, p.keyScale.z);
    const FixedRect &s = call.scissor;
    ImGui::Text("Scissor: %d %d %d %d", s.ulx, s.uly, s.lrx, s.lry);
    ImGui::Text("Scissor Mode: %u", uint32_t(call.scissorMode));
}

} // namespace DLR
