// Vertex loads: the slots, and the per-vertex draw data with CPU clip and screen positions.
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dlr/gbi/gbi_manager.h"
#include "dlr/gbi/rsp.h"
#include "dlr/gbi/state.h"
#include "dlr/render/workload.h"

namespace DLR {

namespace {

constexpr uint32_t GeometryLighting = 0x00020000;
constexpr uint32_t GeometryFog = 0x00010000;
constexpr uint32_t GeometryTextureGen = 0x00040000;
constexpr uint32_t GeometryTextureGenLinear = 0x00080000;
constexpr uint32_t GeometryPointLighting = 0x00400000;

// Slot words hold N64 big-endian fields as host integers, so byte offset 0 is the top of a word.
// Offset 10 picks words[2] and, with bit 1 set, its low half; offset 8 picks the high half of the
// same word.
int16_t slotHalf(const RSP::Vertex &v, uint32_t offset) {
    return int16_t(uint16_t(v.words[offset >> 2] >> ((offset & 2) ? 0 : 16)));
}
uint8_t slotByte(const RSP::Vertex &v, uint32_t offset) {
    return uint8_t(v.words[offset >> 2] >> (24 - 8 * (offset & 3)));
}
// Replaces 16 bits and keeps the other half of the word. Offset 4 clears and fills bits 16 to 31
// of words[1], leaving offset 6 as it was.
void setSlotHalf(RSP::Vertex &v, uint32_t offset, uint16_t value) {
    uint32_t &w = v.words[offset >> 2];
    const uint32_t shift = (offset & 2) ? 0 : 16;
    w = (w & ~(0xFFFFu << shift)) | (uint32_t(value) << shift);
}

// N64-order byte and half-word reads of RDRAM (the caller bounds the address).
uint8_t rdramByte(const uint8_t *rdram, uint32_t address) { return rdram[address ^ 3]; }
// Built from single bytes, because the ^ 3 swizzle works per byte; this way the address needs no
// alignment.
uint16_t rdramHalf(const uint8_t *rdram, uint32_t address) {
    return uint16_t((rdramByte(rdram, address) << 8) | rdramByte(rdram, address + 1));
}

bool inside(const State *state, uint32_t address, uint64_t bytes) {
    // The size test comes first so that the subtraction cannot wrap, and comparing against the
    // difference avoids an overflowing address + bytes. A range ending exactly at rdramSize
    // passes, as does an empty one.
    return bytes <= state->rdramSize && address <= state->rdramSize - bytes;
}

// Appends `more` value-initialised elements; returns the first of them.
template <typename T> T *growBy(std::vector<T> &v, size_t more) {
    // The returned pointer holds only until the same vector grows again, so callers must finish
    // with it, or index the vector afresh, before appending more.
    const size_t at = v.size();
    v.resize(at + more);
    return v.data() + at;
}

} // namespace

// Multiplies a row vector by the 3x3 part of the matrix. The w column is not read and the result
// is not normalised, which suits directions but not positions.
float3 RSP::rotateByExtended(float x, float y, float z) const {
    const float4 *r = extMatrixAB3x4;
    return {x * r[0].x + y * r[1].x + z * r[2].x, x * r[0].y + y * r[1].y + z * r[2].y,
            x * r[0].z + y * r[1].z + z * r[2].z};
}

void RSP::loadVertices(uint32_t address, uint32_t count, uint32_t first) {
    // A batch that would run past the last slot is dropped whole, not shortened.
    if (first >= VertexSlots || first + count > VertexSlots) {
        return;
    }
    const uint32_t a = fromSegmentedMasked(address);
    if (!inside(state, a, uint64_t(count) * 16)) {
        return;
    }
    // A straight copy works because RDRAM already stores its words in host order, the layout
    // slotHalf and slotByte expect.
    std::memcpy(&vertices[first], state->RDRAM + a, size_t(count) * 16);
    processVertices(a, first, first + count, 16);
}

// Expands 12-byte records into ordinary slots: position at 0, 2 and 4, a colour table offset in
// byte 7, texture coordinates at 8 and 10. The half-word at slot offset 6 is not written.
void RSP::loadVerticesColorIndexed(uint32_t address, uint32_t count, uint32_t first) {
    if (first >= VertexSlots || first + count > VertexSlots) {
        return;
    }
    const uint32_t a = fromSegmentedMaskedWord(address);
    if (!inside(state, a, uint64_t(count) * 12)) {
        return;
    }
    const uint8_t *rdram = state->RDRAM;
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t record = a + i * 12;
        Vertex &v = vertices[first + i];
        setSlotHalf(v, 0, rdramHalf(rdram, record + 0));
        setSlotHalf(v, 2, rdramHalf(rdram, record + 2));
        setSlotHalf(v, 4, rdramHalf(rdram, record + 4));
        setSlotHalf(v, 8, rdramHalf(rdram, record + 8));
        setSlotHalf(v, 10, rdramHalf(rdram, record + 10));
        // An entry outside RDRAM leaves the slot's colour as it was.
        const uint32_t entry = colorTableAddress + rdramByte(rdram, record + 7);
        // The first comparison catches a 32-bit wrap of the sum. The four bytes are packed with
        // the first on top, so slotByte at offset 12 returns the first colour byte.
        if (entry >= colorTableAddress && inside(state, entry, 4)) {
            v.words[3] = (uint32_t(rdramByte(rdram, entry)) << 24) | (uint32_t(rdramByte(rdram, entry + 1)) << 16) |
                         (uint32_t(rdramByte(rdram, entry + 2)) << 8) | rdramByte(rdram, entry + 3);
        }
    }
    processVertices(a, first, first + count, 12);
}

// Each 24-byte record is a normal 16-byte vertex followed by a second position at offset 16. The
// difference between the two becomes the velocity: x of 100 against 90 gives 10.
void RSP::loadVerticesWithSecondPosition(uint32_t address, uint32_t count, uint32_t first) {
    if (first >= VertexSlots || first + count > VertexSlots) {
        return;
    }
    const uint32_t a = fromSegmentedMasked(address);
    if (!inside(state, a, uint64_t(count) * 24)) {
        return;
    }
    Workload *w = state->currentWorkload();
    const uint8_t *rdram = state->RDRAM;
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t record = a + i * 24;
        // Velocities are appended here, ahead of processVertices, which adds none for a record
        // size of 24. The two halves must stay paired or the per-vertex vectors lose step. Without
        // a workload both sides append nothing.
        if (w != nullptr) {
            DrawData &d = w->drawData;
            const auto s16 = [&](uint32_t offset) { return float(int16_t(rdramHalf(rdram, record + offset))); };
            d.velocities.insert(d.velocities.end(), {s16(0) - s16(16), s16(2) - s16(18), s16(4) - s16(20)});
            d.texcoordVelocities.insert(d.texcoordVelocities.end(), {0.0f, 0.0f});
        }
        std::memcpy(&vertices[first + i], rdram + record, 16);
    }
    processVertices(a, first, first + count, 24);
}

// Turns freshly loaded slots into per-vertex draw data. Shared state such as matrices, lights and
// fog is appended only when its changed flag is set; the vertices then store indices to it. The
// record size tells which load called, and locates the batch inside the extended arrays.
void RSP::processVertices(uint32_t a, uint32_t start, uint32_t end, uint32_t recordSize) {
    Workload *w = state->currentWorkload();
    // Returning before any flag is read leaves pending changes for the next load that does add
    // vertices.
    if (w == nullptr || start >= end) {
        return;
    }
    DrawData &d = w->drawData;
    const uint32_t gm = geometryMode();
    // Draw-data index of the batch's first vertex. It is taken from a one-per-vertex vector that
    // no caller has grown yet; the velocities may already be longer.
    const uint32_t n = uint32_t(d.worldIndices.size());

    // 1. Modelview group.
    if (modelViewMatrixGroupsChanged) {
        // The index is read before the push, so it names the element about to be added. The same
        // pattern serves the transforms, lights, fogs and look-at entries below.
        modelViewMatrixGroupIndex = int32_t(d.extendedRecords.size());
        d.extendedRecords.push_back(modelViewMatrixGroups[modelViewMatrixGroupsSize - 1]);
        modelViewMatrixGroupsChanged = 0;
    }

    // 2. Combined matrix and world transform.
    bool worldPushed = false;
    // A changed matrix wins over a forced one: the product is rebuilt and the forced flag dropped
    // with it.
    if (modelViewProjChanged) {
        modelViewProj = modelView() * viewProjStack[projectionStackSize - 1];
        modelViewProjChanged = 0;
        modelViewProjForced = 0;
        worldIndex = uint16_t(d.worldTransforms.size());
        d.worldTransforms.push_back(modelView() * extMatrixAB);
        worldPushed = true;
    } else if (modelViewProjForced) {
        // Here modelViewProj is kept as it stands and the world matrix is recovered from it: (MV *
        // VP) * inverse(VP) gives MV. The inverse is cached, so repeated forced matrices under one
        // projection invert once.
        modelViewProjForced = 0;
        const int32_t t = projectionStackSize - 1;
        if (!invViewProjValid) {
            invViewProjStack[t] = invertMatrix(viewProjStack[t]);
            invViewProjValid = 1;
        }
        worldIndex = uint16_t(d.worldTransforms.size());
        d.worldTransforms.push_back(modelViewProj * invViewProjStack[t] * extMatrixAB);
        worldPushed = true;
    }
    // One entry per new world transform goes into each of these vectors. The size passed to
    // insertTransformGroup is the index this entry gets, so the call must precede the pushes. The
    // stored n marks the first vertex that uses the transform.
    if (worldPushed) {
        const int32_t top = modelViewStackSize - 1;
        w->insertTransformGroup(modelViewPhysicalAddresses[top], uint32_t(d.projectionWordsA.size()));
        d.projectionWordsA.push_back(uint32_t(modelViewMatrixGroupIndex));
        d.projectionWordsC.push_back(modelViewSegmentedAddresses[top]);
        d.projectionWordsD.push_back(modelViewPhysicalAddresses[top]);
        d.projectionWordsE.push_back(n);
    }

    // 3. Projection.
    if (projectionIndex < 0 || projectionChanged || viewportChanged) {
        state->flush();
        const Matrix4x4 &proj = projStack[projectionStackSize - 1];
        // A perspective matrix takes w from z and so has 0 at m[3][3], where an orthographic one
        // has 1. The m[1][1] test keeps an all-zero matrix from counting as perspective.
        const bool perspective = proj.m[3][3] == 0.0f && std::fabs(proj.m[1][1]) > 1e-6f;
        beginProjection(perspective ? 1 : 2);
    }

    // 4. Lights.
    if ((gm & GeometryLighting) != 0) {
        // Lights are converted once per change; later batches reuse curLightIndex and
        // curLightCount.
        if (lightsChanged) {
            const GBIManager *manager = state->gbiManager();
            const bool pointFlag = manager != nullptr && manager->currentGBI != nullptr &&
                                   manager->currentGBI->pointLighting != 0;
            const bool point = pointFlag && (gm & GeometryPointLighting) != 0;
            curLightIndex = int32_t(d.rspLights.size());
            curLightCount = numLights + 1;
            // The bound is inclusive, in step with the count above: numLights of 2 appends entries
            // 0, 1 and 2.
            for (int32_t k = 0; k <= numLights && k < int32_t(LightSlots); k++) {
                RSPLight light;
                light.col = {lightByte(k, 0) / 255.0f, lightByte(k, 1) / 255.0f, lightByte(k, 2) / 255.0f};
                light.colc = {lightByte(k, 4) / 255.0f, lightByte(k, 5) / 255.0f, lightByte(k, 6) / 255.0f};
                const uint8_t kc = lightByte(k, 3);
                // In point mode, a non-zero byte 3 makes the light a point light, with a 16-bit
                // position at 8, 10 and 12 that is stored unrotated. Otherwise bytes 8 to 10 are a
                // signed direction, so 0x81 reads as -127, and it is rotated by the extended
                // matrix.
                if (point && kc != 0) {
                    const auto s16 = [&](uint32_t o) {
                        return float(int16_t(uint16_t((lightByte(k, o) << 8) | lightByte(k, o + 1))));
                    };
                    light.posDir = {s16(8), s16(10), s16(12)};
                    light.kc = kc;
                    light.kl = lightByte(k, 7);
                    light.kq = lightByte(k, 14);
                } else {
                    light.posDir = rotateByExtended(float(int8_t(lightByte(k, 8))), float(int8_t(lightByte(k, 9))),
                                                    float(int8_t(lightByte(k, 10))));
                }
                d.rspLights.push_back(light);
            }
            state->updateDrawStatusAttribute(DrawAttribute::Lights);
            lightsChanged = 0;
        }
        lightIndex = uint16_t(curLightIndex);
        lightCount = uint8_t(curLightCount);
    } else {
        // Index 0 is also a real light entry, so it is the count of 0 that marks unlit vertices.
        lightIndex = 0;
        lightCount = 0;
    }

    // 5. Fog.
    if ((gm & GeometryFog) != 0) {
        if (fogChanged) {
            curFogIndex = int32_t(d.rspFogs.size());
            d.rspFogs.push_back({fog.mul, fog.offset});
            fogChanged = 0;
        }
        // Shifted by one because 0 means no fog: the record at position 0 is stored as 1.
        fogIndex = uint16_t(curFogIndex + 1);
    } else {
        fogIndex = 0;
    }

    // 6. Texture generation.
    const bool textureGen = (gm & GeometryLighting) != 0 && (gm & GeometryTextureGen) != 0;
    if (textureGen) {
        if (lookAtChanged) {
            curLookAtIndex = int32_t(d.rspLookAts.size());
            d.rspLookAts.push_back({rotateByExtended(lookAt[0].x, lookAt[0].y, lookAt[0].z),
                                    rotateByExtended(lookAt[1].x, lookAt[1].y, lookAt[1].z)});
            lookAtChanged = 0;
        }
        // Packs three things: bit 0 marks generation as on, bit 1 the linear variant, and the bits
        // above hold the entry index. Entry 3 with linear gives 1 + 2 + 12 = 15, and 0 stays free
        // for off.
        lookAtIndex = uint16_t(1 + 2 * ((gm & GeometryTextureGenLinear) != 0 ? 1 : 0) + 4 * curLookAtIndex);
    } else {
        lookAtIndex = 0;
    }

    // 7. The per-vertex vectors (each grown once for the batch).
    const uint32_t count = end - start;
    // These pointers belong to different vectors, so growing one leaves the others valid.
    float *positions = growBy(d.positions, size_t(count) * 3);
    auto *colorNormalBytes = growBy(d.colorNormalBytes, size_t(count) * 4);
    auto *viewProjIndices = growBy(d.viewProjIndices, count);
    auto *worldIndices = growBy(d.worldIndices, count);
    auto *fogIndices = growBy(d.fogIndices, count);
    auto *lightIndices = growBy(d.lightIndices, count);
    auto *lightCounts = growBy(d.lightCounts, count);
    auto *lookAtIndices = growBy(d.lookAtIndices, count);
    // Records of 24 bytes come from loadVerticesWithSecondPosition, which has already appended
    // their velocities.
    if (recordSize != 24) {
        // Zero velocities.
        growBy(d.velocities, size_t(count) * 3);
        growBy(d.texcoordVelocities, size_t(count) * 2);
    }
    for (uint32_t k = 0; k < count; k++) {
        const uint32_t i = start + k;
        const Vertex &v = vertices[i];
        positions[3 * k] = float(slotHalf(v, 0));
        positions[3 * k + 1] = float(slotHalf(v, 2));
        positions[3 * k + 2] = float(slotHalf(v, 4));
        for (uint32_t b = 0; b < 4; b++) {
            colorNormalBytes[4 * k + b] = slotByte(v, 12 + b);
        }
        viewProjIndices[k] = viewProjIndex;
        worldIndices[k] = worldIndex;
        fogIndices[k] = fogIndex;
        lightIndices[k] = lightIndex;
        lightCounts[k] = lightCount;
        lookAtIndices[k] = lookAtIndex;
        // Links the slot to its new draw-data entry, which modifyVertex follows later. Clearing
        // the used bit lets that method change the entry in place.
        vertexIndices[i] = n + k;
        usedVertices.reset(i);
    }

    // 8. Extended arrays replace positions (slot 0) and velocities (slot 1).
    for (uint32_t slot = 0; slot < 2; slot++) {
        if (!vertexArrayEnabled[slot]) {
            continue;
        }
        const uint32_t arrayAddress = fromSegmentedMasked(vertexArrayAddress[slot]);
        const uint32_t base = fromSegmentedMasked(vertexArrayBase[slot]);
        if (base > a) {
            continue;  // the batch lies before the array's first element
        }
        // The batch's distance from the base gives its element number, and each element is three
        // floats. With 16-byte records, a batch 320 bytes past the base starts at element 20, byte
        // 240 of the array.
        const uint64_t e = (a - base) / recordSize;
        const uint64_t firstByte = uint64_t(arrayAddress) + e * 12;
        // The first comparison is made in 64 bits, so the cast that follows cannot cut off high
        // bits.
        if (firstByte > state->rdramSize || !inside(state, uint32_t(firstByte), uint64_t(count) * 12)) {
            continue;
        }
        std::vector<float> &target = slot == 0 ? d.positions : d.velocities;
        if (target.size() < size_t(n + count) * 3) {
            continue;
        }
        std::memcpy(&target[size_t(n) * 3], state->RDRAM + firstByte, size_t(count) * 12);
    }

    // 9. Clip and screen positions.
    const RSPViewport &vp = viewport();
    const Matrix4x4 &m = modelViewProj;
    float4 *clips = growBy(d.vertexRecords, count);
    float4 *screen = growBy(d.screenPositions, count);
    uint32_t k = 0;
#if defined(__SSE2__)
    // Four lanes at once: each lane forms the same products and sums, in the same order, as the
    // scalar loop below, so the results are the same bit for bit.
    {
        const __m128 row0 = _mm_loadu_ps(m.m[0]), row1 = _mm_loadu_ps(m.m[1]), row2 = _mm_loadu_ps(m.m[2]),
                     row3 = _mm_loadu_ps(m.m[3]);
        const __m128 scale = _mm_setr_ps(vp.scale.x, vp.scale.y, vp.scale.z, 0.0f);
        const __m128 translate = _mm_setr_ps(vp.translate.x, vp.translate.y, vp.translate.z, 0.0f);
        const __m128 negateY = _mm_castsi128_ps(_mm_setr_epi32(0, int32_t(0x80000000u), 0, 0));
        // Lane 3 computes w / w, which is NaN for a w of 0. The mask forces the 0.0 that the
        // scalar loop writes.
        const __m128 keepXYZ = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
        const float *p = &d.positions[size_t(n) * 3];
        for (; k < count; k++, p += 3) {
            const __m128 clip = _mm_add_ps(
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(p[0]), row0), _mm_mul_ps(_mm_set1_ps(p[1]), row1)),
                           _mm_mul_ps(_mm_set1_ps(p[2]), row2)),
                row3);
            _mm_storeu_ps(&clips[k].x, clip);
            // (x / w, y / -w, z / w): the divisor's w with its sign flipped in lane 1.
            const __m128 w = _mm_xor_ps(_mm_shuffle_ps(clip, clip, _MM_SHUFFLE(3, 3, 3, 3)), negateY);
            const __m128 projected = _mm_add_ps(_mm_mul_ps(_mm_div_ps(clip, w), scale), translate);
            _mm_storeu_ps(&screen[k].x, _mm_and_ps(projected, keepXYZ));
        }
    }
#endif
    // With SSE2 k already equals count and this loop does nothing; otherwise it handles the whole
    // batch.
    for (; k < count; k++) {
        const float *p = &d.positions[size_t(n + k) * 3];
        const float x = p[0], y = p[1], z = p[2];
        float4 clip;
        clip.x = x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0];
        clip.y = x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1];
        clip.z = x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2];
        clip.w = x * m.m[0][3] + y * m.m[1][3] + z * m.m[2][3] + m.m[3][3];
        clips[k] = clip;
        // Dividing y by -w turns the upward clip axis into the downward screen axis.
        screen[k] = {clip.x / clip.w * vp.scale.x + vp.translate.x, clip.y / -clip.w * vp.scale.y + vp.translate.y,
                     clip.z / clip.w * vp.scale.z + vp.translate.z, 0.0f};
    }

    // 10. Texture coordinates.
    float *texcoords = growBy(d.texcoords, size_t(count) * 2);
    for (uint32_t k = 0; k < count; k++) {
        if (textureGen) {
            // For generated coordinates the scale itself is stored; the non-zero lookAtIndex tells
            // such vertices apart.
            texcoords[2 * k] = float(textureScaleS);
            texcoords[2 * k + 1] = float(textureScaleT);
        } else {
            const Vertex &v = vertices[start + k];
            // Coordinates carry 5 fractional bits and the scale 16, hence the division by 2^21. An
            // s of 2048 (64 texels) with a scale of 32768 gives 67108864 / 2097152 = 32 texels.
            const int32_t s = int32_t(slotHalf(v, 8)) * int32_t(textureScaleS);
            const int32_t t = int32_t(slotHalf(v, 10)) * int32_t(textureScaleT);
            texcoords[2 * k] = float(s) * (1.0f / 2097152.0f);
            texcoords[2 * k + 1] = float(t) * (1.0f / 2097152.0f);
        }
    }
}

// Stores raw segmented addresses. processVertices resolves them at each load, so the segments in
// force at that time apply.
void RSP::setVertexArray(bool enabled, uint32_t slot, uint32_t address, uint32_t base) {
    if (slot > 1) {
        return;
    }
    vertexArrayEnabled[slot] = enabled ? 1 : 0;
    vertexArrayAddress[slot] = address;
    vertexArrayBase[slot] = base;
}

// Changes one attribute of a loaded vertex in the draw data; the slot's own words stay as loaded.
void RSP::modifyVertex(uint32_t slot, uint32_t attribute, uint32_t value) {
    if (slot >= VertexSlots) {
        return;
    }
    Workload *w = state->currentWorkload();
    if (w == nullptr) {
        return;
    }
    DrawData &d = w->drawData;
    uint32_t p = vertexIndices[slot];
    // A slot not loaded this frame has no entry to change.
    if (p >= d.worldIndices.size() || size_t(p) * 3 + 3 > d.positions.size() ||
        size_t(p) * 3 + 3 > d.velocities.size() || size_t(p) * 2 + 2 > d.texcoords.size() ||
        size_t(p) * 2 + 2 > d.texcoordVelocities.size() || size_t(p) * 4 + 4 > d.colorNormalBytes.size() ||
        p >= d.vertexRecords.size() || p >= d.screenPositions.size()) {
        return;
    }
    // Copy on write: once the entry is marked used, the change goes to a duplicate at the end, so
    // whatever refers to the old index keeps the old values.
    if (usedVertices.test(slot)) {
        const uint32_t copy = uint32_t(d.worldIndices.size());
        // Indexes the vector anew on each pass, since push_back may move its storage. p is
        // captured by value, so assigning it later does not disturb the copies.
        const auto copyN = [p](auto &vector, size_t n) {
            for (size_t k = 0; k < n; k++) {
                vector.push_back(vector[size_t(p) * n + k]);
            }
        };
        // The per-vertex vectors are parallel, so one added to processVertices needs a line here
        // as well.
        copyN(d.positions, 3);
        copyN(d.velocities, 3);
        copyN(d.texcoords, 2);
        copyN(d.texcoordVelocities, 2);
        copyN(d.colorNormalBytes, 4);
        copyN(d.viewProjIndices, 1);
        copyN(d.worldIndices, 1);
        copyN(d.fogIndices, 1);
        copyN(d.lightIndices, 1);
        copyN(d.lightCounts, 1);
        copyN(d.lookAtIndices, 1);
        copyN(d.vertexRecords, 1);
        copyN(d.screenPositions, 1);
        vertexIndices[slot] = copy;
        usedVertices.reset(slot);
        p = copy;
    }
    switch (attribute) {
    case 0x10: {
        uint8_t *c = &d.colorNormalBytes[size_t(p) * 4];
        c[0] = uint8_t(value >> 24);
        c[1] = uint8_t(value >> 16);
        c[2] = uint8_t(value >> 8);
        c[3] = uint8_t(value);
        // Fog and lighting are switched off for this vertex so that the given colour is used as it
        // is.
        d.fogIndices[p] = 0;
        d.lightIndices[p] = 0;
        d.lightCounts[p] = 0;
        break;
    }
    case 0x14:
        // Two signed values with 5 fractional bits and no texture scale: 0x00400020 gives 2.0 and
        // 1.0. Clearing the look-at index below stops generation from replacing them.
        d.texcoords[size_t(p) * 2] = float(int16_t(value >> 16)) / 32.0f;
        d.texcoords[size_t(p) * 2 + 1] = float(int16_t(value)) / 32.0f;
        d.lookAtIndices[p] = 0;
        break;
    case 0x18:
        // The key's low bit tells the two kinds of position change apart: vertex 5 records 10 for
        // x and y, 11 for z. Screen values have 2 fractional bits, so 0x02800140 becomes 160 and
        // 80.
        d.modifyPositionWords.insert(d.modifyPositionWords.end(), {p * 2, value});
        d.screenPositions[p].x = float(int16_t(value >> 16)) / 4.0f;
        d.screenPositions[p].y = float(int16_t(value)) / 4.0f;
        break;
    case 0x1C:
        d.modifyPositionWords.insert(d.modifyPositionWords.end(), {p * 2 + 1, value});
        // Depth is unsigned 16.16, so 0x00018000 becomes 1.5. The clip position is left alone.
        d.screenPositions[p].z = float(value) / 65536.0f;
        break;
    default:
        break;
    }
}

} // namespace DLR
