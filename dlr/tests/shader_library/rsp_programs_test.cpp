// The RSP vertex programs against a CPU model of the RSP's vertex work written in the test:
// row-vector transforms, fog, directional and point lights with their attenuation, both
// texture-coordinate generation modes, the viewport, world-space passes, position edits,
// smoothed normals and the depth test that hides faces.
#include <cmath>

#include "library_test.h"

namespace DLR::test {
namespace {

using rhi::RenderFormat;
namespace Flag = rhi::RenderBufferFlag;

// The zero defaults matter: the smoothed-normal model starts its sum from a default Vec3.
struct Vec3 {
    float x = 0, y = 0, z = 0;
};
// Four packed floats, 16 bytes, so a vector of these uploads directly as a structured buffer of
// stride 16.
struct Vec4 {
    float x = 0, y = 0, z = 0, w = 0;
};
// Vectors multiply from the left, so the translation sits in row 3, elements 12 to 14: world[1] of
// the first test moves by (10, -4, 2).
struct Mat {
    float m[16];  // row r, column c at 4r + c
};
// Applied after the divide by w as value * scale + translate, with y negated first.
struct Viewport {
    float scale[3];
    float translate[3];
};
// Maps z / w to an alpha in units of 0 to 255: z / w * mul + offset, then divided by 255 and
// clamped to 0..1.
struct Fog {
    float mul;
    float offset;
};
// kc decides how posDir is read: 0 makes it a direction, anything else a position with kc, kl and
// kq as attenuation terms. The last light of a vertex's run is the ambient one, of which the model
// reads col alone. The model never reads colc, so a shader that mixed in the 9s stored there would
// miss the expected colours.
struct Light {
    float posDir[3];
    float col[3];
    float colc[3];
    uint32_t kc, kl, kq;
};
// The two directions that generate s (x) and t (y).
struct LookAt {
    float x[3];
    float y[3];
};
// These sizes are passed as buffer strides, so padding would shift every element after the first.
// Light is nine floats and three uints: 12 * 4 = 48.
static_assert(sizeof(Light) == 48 && sizeof(Viewport) == 24 && sizeof(LookAt) == 24 && sizeof(Mat) == 64);

// Row vector times matrix: component c sums v[k] * m[4k + c]. With w = 1 row 3 is added as
// translation, with w = 0 it drops out. The origin (0, 0, 0, 1) through world[1] of the first test
// gives (10, -4, 2, 1).
Vec4 rowTimes(const Vec4 &p, const Mat &m) {
    const float v[4] = {p.x, p.y, p.z, p.w};
    float r[4] = {};
    for (int c = 0; c < 4; c++) {
        for (int k = 0; k < 4; k++) {
            r[c] += v[k] * m.m[4 * k + c];
        }
    }
    return {r[0], r[1], r[2], r[3]};
}
// Multiplies by the transposed 3 x 3 part, the opposite way to rowTimes. For a rotation that is
// the inverse, so a world-space direction comes into model space and can meet the untransformed
// normal. With the 45-degree world[1], (1, 0, 0) becomes (s, -s, 0), where rowTimes would give (s,
// s, 0).
Vec3 direction(const float d[3], const Mat &m) {
    auto row = [&](int r) { return d[0] * m.m[4 * r] + d[1] * m.m[4 * r + 1] + d[2] * m.m[4 * r + 2]; };
    return {row(0), row(1), row(2)};
}
float dot(const Vec3 &a, const Vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// A zero vector comes back unchanged instead of being divided by zero.
Vec3 normalized(const Vec3 &v) {
    const float len = std::sqrt(dot(v, v));
    return (len > 0) ? Vec3{v.x / len, v.y / len, v.z / len} : v;
}

Mat identity() { return {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}; }

// The tolerance is absolute up to magnitude 1 and relative above it: 1e-5 for an expected 0.25,
// 3e-3 for an expected 300.
void expectClose(float actual, float expected, const std::string &what) {
    EXPECT_NEAR(actual, expected, 1e-5f * std::max(1.0f, std::fabs(expected))) << what;
}

// Binds test data to descriptor sets in two ways: formatted buffers, read through a view that
// names the element format, and structured buffers, described by a stride. Formatted views and
// their buffers are parked in the fixture, so they outlast the descriptor sets local to a test.
class RSPProgramsTest : public LibraryTest {
protected:
    // The FORMATTED flag is what lets setFormatted create a view on the buffer.
    template <typename T>
    std::unique_ptr<rhi::RenderBuffer> formatted(const std::vector<T> &values) {
        return gpuBuffer(values, Flag::FORMATTED);
    }
    void setFormatted(rhi::RenderDescriptorSet *set, uint32_t index, rhi::RenderBuffer *buffer, RenderFormat format,
                      uint64_t size) {
        // The set is given a raw view pointer, so the view is stored in the fixture. Growth of the
        // vector moves the owning pointers, not the views. size is in bytes.
        views.push_back(buffer->createBufferFormattedView(format));
        set->setBuffer(index, buffer, size, nullptr, views.back().get());
    }
    void setStructured(rhi::RenderDescriptorSet *set, uint32_t index, rhi::RenderBuffer *buffer, uint32_t stride) {
        // The view description is a local, so its address is good only during the setBuffer call.
        // The buffer itself stays the caller's to keep alive.
        const rhi::RenderBufferStructuredView structured = {stride, 0};
        set->setBuffer(index, buffer, 0, &structured);
    }

    // A buffer that a formatted view uses lives as long as the fixture.
    rhi::RenderBuffer *kept(std::unique_ptr<rhi::RenderBuffer> buffer) {
        // The returned pointer survives later push_backs, since the buffer itself does not move
        // when the vector grows.
        keep.push_back(std::move(buffer));
        return keep.back().get();
    }

    // Buffers before their views, so that every view is destroyed before its buffer.
    std::vector<std::unique_ptr<rhi::RenderBuffer>> keep;
    std::vector<std::unique_ptr<rhi::RenderBufferFormattedView>> views;
};

// Vertex data of the rspProcess cases.
struct Vertex {
    // vel is the movement over a whole frame: the model steps back from pos by vel * (1 - weight).
    Vec3 pos, vel;
    float tc[2], tcVel[2];
    // Colour channels run from 0 to 255 and normal components from -127 to 127; they are narrowed
    // to bytes before upload.
    uint32_t col[4];
    int32_t norm[4];
    // viewProj also selects the viewport. fog is 0 for none, otherwise one more than the index
    // into fogs. lightCount includes the closing ambient light, and 0 keeps the vertex colour.
    // lookAt packs bit 0 = generate coordinates, bit 1 = acos mode and the index above them: 3 |
    // (1 << 2) is acos mode with lookAts[1].
    uint32_t viewProj, world, fog, lightIndex, lightCount, lookAt;
};

// Sends eight vertices through rspProcess in one dispatch, then recomputes each on the CPU and
// compares position, texture coordinates and colour. The checks after the loop pin fixed results,
// so an error shared by model and shader would still show in those cases.
TEST_F(RSPProgramsTest, ProcessMatchesTheModel) {
    // Leaves a quarter of the velocity to step back: vertex 0 moves from (1, 2, 3) to (0.9, 2.2,
    // 2.95).
    const float curFrameWeight = 0.75f;
    const float s = std::sqrt(0.5f);
    // In the first matrix column 3 makes w = z + 5, so vertex 0 gets w = 2.95 + 5 = 7.95.
    const std::vector<Mat> viewProj = {
        {{1.5f, 0, 0, 0, 0, 1.2f, 0, 0, 0, 0, 0.9f, 1, 0.3f, -0.2f, 0.1f, 5}},
        // w = 0 for every vertex.
        {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}},
    };
    // The second matrix turns by 45 degrees about z and then translates, so mixing up a matrix
    // with its transpose changes the result.
    const std::vector<Mat> world = {identity(), {{s, s, 0, 0, -s, s, 0, 0, 0, 0, 1, 0, 10, -4, 2, 1}}};
    const std::vector<Viewport> viewports = {{{160, 120, 511}, {160, 120, 511}}, {{2, 3, 4}, {5, 6, 7}}};
    const std::vector<Fog> fogs = {{300.0f, -100.0f}};
    // Lights lie in runs addressed by lightIndex and lightCount: entries 0 to 2, entry 3, and
    // entries 4 to 5, each run ending with its ambient light.
    const std::vector<Light> lights = {
        // vertex 2: directional, point (kc 8, small distance: 1 / sum above 1), ambient
        {{0.3f, 0.8f, 0.52f}, {0.6f, 0.2f, 0.1f}, {9, 9, 9}, 0, 0, 0},
        {{12.0f, -3.0f, 2.5f}, {0.3f, 0.5f, 0.7f}, {9, 9, 9}, 8, 300, 40},
        {{0, 0, 0}, {0.05f, 0.1f, 0.15f}, {0, 0, 0}, 0, 0, 0},
        // vertex 1: ambient only
        {{0, 0, 0}, {0.25f, 0.5f, 0.75f}, {0, 0, 0}, 0, 0, 0},
        // vertex 5: a far point light whose sum is above 1, then ambient saturating a channel
        {{40.0f, 20.0f, 60.0f}, {1.0f, 1.0f, 1.0f}, {0, 0, 0}, 2, 900, 500},
        {{0, 0, 0}, {0.95f, 0.0f, 0.2f}, {0, 0, 0}, 0, 0, 0},
    };
    const std::vector<LookAt> lookAts = {{{1, 0, 0}, {0, 1, 0}}, {{0.6f, 0.8f, 0}, {0, 0.6f, 0.8f}}};
    // Vertices 3 and 4 share position, normal and coordinates but differ in world matrix and
    // generation mode. Vertices 5 and 6 use 65536 as coordinate, a factor of exactly 1, so their
    // results are the generated values themselves.
    const std::vector<Vertex> vertices = {
        {{1, 2, 3}, {0.4f, -0.8f, 0.2f}, {100, 200}, {8, -4}, {10, 20, 30, 40}, {0, 0, 127, 0}, 0, 0, 0, 0, 0, 0},
        {{-5, 4, 20}, {0, 0, 0}, {1, 2}, {0, 0}, {200, 100, 50, 250}, {127, 0, 0, 0}, 0, 1, 1, 3, 1, 0},
        {{11, -2, 3}, {1, 1, 1}, {3, 4}, {1, 2}, {1, 2, 3, 4}, {40, 100, -60, 0}, 0, 1, 1, 0, 3, 0},
        // texture-coordinate generation: linear (bit 1 clear) and acos modes
        {{0.5f, 0.5f, 4}, {0, 0, 0}, {32768, 16384}, {0, 0}, {0, 0, 0, 255}, {60, -80, 50, 0}, 0, 0, 0, 0, 0, 1 | (1 << 2)},
        {{0.5f, 0.5f, 4}, {0, 0, 0}, {32768, 16384}, {0, 0}, {0, 0, 0, 255}, {60, -80, 50, 0}, 0, 1, 0, 0, 0, 3 | (1 << 2)},
        // normal along the look-at x: g.x is 1024 in both modes; the lights add up past 1
        {{2, 2, 2}, {0, 0, 0}, {65536, 65536}, {0, 0}, {0, 0, 0, 0}, {127, 0, 0, 0}, 0, 0, 0, 4, 2, 1 | 0},
        {{2, 2, 2}, {0, 0, 0}, {65536, 65536}, {0, 0}, {0, 0, 0, 0}, {127, 0, 0, 0}, 0, 0, 0, 0, 0, 3},
        // clip.w = 0
        {{3, -4, 5}, {0, 0, 0}, {0, 0}, {0, 0}, {9, 9, 9, 9}, {0, 0, 0, 0}, 1, 0, 0, 0, 0, 0},
    };
    const uint32_t count = uint32_t(vertices.size());

    // The structs are split into one array per attribute, because the program reads each attribute
    // from its own buffer.
    std::vector<float> pos, vel, tc, tcVel;
    std::vector<uint32_t> col, vpIdx, wIdx, fogIdx, lightIdx, lightCnt, lookIdx;
    std::vector<int32_t> norm;
    for (const Vertex &v : vertices) {
        pos.insert(pos.end(), {v.pos.x, v.pos.y, v.pos.z});
        vel.insert(vel.end(), {v.vel.x, v.vel.y, v.vel.z});
        tc.insert(tc.end(), {v.tc[0], v.tc[1]});
        tcVel.insert(tcVel.end(), {v.tcVel[0], v.tcVel[1]});
        col.insert(col.end(), v.col, v.col + 4);
        norm.insert(norm.end(), v.norm, v.norm + 4);
        vpIdx.push_back(v.viewProj);
        wIdx.push_back(v.world);
        fogIdx.push_back(v.fog);
        lightIdx.push_back(v.lightIndex);
        lightCnt.push_back(v.lightCount);
        lookIdx.push_back(v.lookAt);
    }

    RSPProcessDescriptorSet set(device());
    rhi::RenderDescriptorSet *ds = set.descriptorSet.get();
    // The buffer goes into keep before its view is made, and stays there past the dispatch. The
    // byte size is four per element.
    auto addFloat = [&](uint32_t index, const std::vector<float> &values) {
        keep.push_back(formatted(values));
        setFormatted(ds, index, keep.back().get(), RenderFormat::R32_FLOAT, values.size() * 4);
    };
    auto addUint = [&](uint32_t index, const std::vector<uint32_t> &values) {
        keep.push_back(formatted(values));
        setFormatted(ds, index, keep.back().get(), RenderFormat::R32_UINT, values.size() * 4);
    };
    addFloat(set.srcPos, pos);
    addFloat(set.srcVel, vel);
    addFloat(set.srcTc, tc);
    addFloat(set.srcTcVel, tcVel);
    // Colours are bytes, normals signed bytes, as the interpreter stores them.
    std::vector<uint8_t> col8(col.begin(), col.end());
    // Narrowing keeps the values, since the test's normals lie within -80 to 127.
    std::vector<int8_t> norm8(norm.begin(), norm.end());
    keep.push_back(formatted(col8));
    // One byte per element, so the element count is also the byte size.
    setFormatted(ds, set.srcCol, keep.back().get(), RenderFormat::R8_UINT, col8.size());
    keep.push_back(formatted(norm8));
    setFormatted(ds, set.srcNorm, keep.back().get(), RenderFormat::R8_SINT, norm8.size());
    addUint(set.srcViewProjIndices, vpIdx);
    addUint(set.srcWorldIndices, wIdx);
    addUint(set.srcFogIndices, fogIdx);
    addUint(set.srcLightIndices, lightIdx);
    addUint(set.srcLightCounts, lightCnt);
    addUint(set.srcLookAtIndices, lookIdx);
    auto addStructured = [&](uint32_t index, const void *data, size_t size, uint32_t stride) {
        keep.push_back(gpuBuffer(data, size, Flag::STORAGE));
        setStructured(ds, index, keep.back().get(), stride);
    };
    addStructured(set.rspViewportVector, viewports.data(), viewports.size() * sizeof(Viewport), sizeof(Viewport));
    addStructured(set.rspFogVector, fogs.data(), fogs.size() * sizeof(Fog), sizeof(Fog));
    addStructured(set.rspLightVector, lights.data(), lights.size() * sizeof(Light), sizeof(Light));
    addStructured(set.rspLookAtVector, lookAts.data(), lookAts.size() * sizeof(LookAt), sizeof(LookAt));
    addStructured(set.viewProjTransforms, viewProj.data(), viewProj.size() * sizeof(Mat), sizeof(Mat));
    addStructured(set.worldTransforms, world.data(), world.size() * sizeof(Mat), sizeof(Mat));
    // Elements past the range stay as they were.
    auto dstPos = gpuBuffer(std::vector<float>((count + 2) * 4, -7.0f), Flag::STORAGE);
    auto dstTc = gpuBuffer(std::vector<float>((count + 2) * 2, -7.0f), Flag::STORAGE);
    auto dstCol = gpuBuffer(std::vector<float>((count + 2) * 4, -7.0f), Flag::STORAGE);
    // Strides are four floats for position and colour and two for texture coordinates. The
    // destinations have two elements more than there are vertices, prefilled with -7.
    setStructured(ds, set.dstPos, dstPos.get(), 16);
    setStructured(ds, set.dstTc, dstTc.get(), 8);
    setStructured(ds, set.dstCol, dstCol.get(), 16);

    // Pushed as raw bytes, so the member order is part of the shader interface. The model uses
    // curFrameWeight and ignores the 0.25 beside it.
    struct {
        uint32_t vertexStart, vertexCount;
        float prevFrameWeight, curFrameWeight;
    } constants = {0, count, 0.25f, curFrameWeight};
    runCommands([&](rhi::RenderCommandList *list) {
        // The destinations were last written by the copy in gpuBuffer, so they are made writable
        // for the compute stage before the dispatch.
        list->barriers(rhi::RenderBarrierStage::COMPUTE,
                       {rhi::RenderBufferBarrier(dstPos.get(), rhi::RenderBarrierAccess::WRITE),
                        rhi::RenderBufferBarrier(dstTc.get(), rhi::RenderBarrierAccess::WRITE),
                        rhi::RenderBufferBarrier(dstCol.get(), rhi::RenderBarrierAccess::WRITE)},
                       {});
        dispatch(list, library().rspProcess, {ds}, &constants, sizeof(constants), 1);
    });
    const auto gotPos = readBack<float>(dstPos.get(), (count + 2) * 4);
    const auto gotTc = readBack<float>(dstTc.get(), (count + 2) * 2);
    const auto gotCol = readBack<float>(dstCol.get(), (count + 2) * 4);

    for (uint32_t k = 0; k < count; k++) {
        const Vertex &v = vertices[k];
        const std::string at = "vertex " + std::to_string(k);
        const Mat &VP = viewProj[v.viewProj];
        const Mat &W = world[v.world];
        // Deliberately not normalized: (60, -80, 50) / 127 has a length of about 0.88, and that
        // shortness carries into lighting and generated coordinates.
        const Vec3 n = {v.norm[0] / 127.0f, v.norm[1] / 127.0f, v.norm[2] / 127.0f};
        const float back = 1.0f - curFrameWeight;
        const Vec4 p = {v.pos.x - v.vel.x * back, v.pos.y - v.vel.y * back, v.pos.z - v.vel.z * back, 1};
        // World first, then view-projection; with row vectors the inner call is the first
        // transform.
        Vec4 clip = rowTimes(rowTimes(p, W), VP);

        float alpha = v.col[3] / 255.0f;
        if (v.fog > 0) {
            const Fog &f = fogs[v.fog - 1];
            // z is clamped at 0 before the divide, and the raw w is used, ahead of the floor
            // applied further down. Vertex 1: z = 19.9 and w = 27 give 0.737 * 300 - 100 = 121.1,
            // an alpha of about 0.475.
            alpha = std::clamp((std::max(clip.z, 0.0f) / clip.w * f.mul + f.offset) / 255.0f, 0.0f, 1.0f);
        }
        float t[2] = {v.tc[0], v.tc[1]};
        // Plain coordinates step back like positions do: vertex 0 gets 100 - 8 * 0.25 = 98 and 200
        // + 4 * 0.25 = 201. Generated ones ignore tcVel.
        if ((v.lookAt & 1) == 0) {
            t[0] -= v.tcVel[0] * back;
            t[1] -= v.tcVel[1] * back;
        }
        else {
            const LookAt &la = lookAts[v.lookAt >> 2];
            const Vec3 X = normalized(direction(la.x, W)), Y = normalized(direction(la.y, W));
            // The clamp keeps acos inside its domain when rounding pushes a dot product slightly
            // past 1.
            const float d[2] = {std::clamp(dot(n, X), -1.0f, 1.0f), std::clamp(dot(n, Y), -1.0f, 1.0f)};
            for (int i = 0; i < 2; i++) {
                // Both modes rise from 0 at d = -1 through 512 at d = 0 to 1024 at d = 1 and
                // differ in between: d = 0.5 gives 768 in linear mode and about 682.7 in acos
                // mode.
                const float g = (v.lookAt & 2) ? std::acos(-d[i]) * 1024.0f / float(M_PI) : (d[i] + 1) * 512.0f;
                // The incoming coordinate acts as a 16-bit fraction scaling the result: 32768
                // halves it.
                t[i] = t[i] / 65536.0f * g;
            }
        }
        Vec3 rgb = {v.col[0] / 255.0f, v.col[1] / 255.0f, v.col[2] / 255.0f};
        // A lit vertex replaces its own colour altogether; its alpha is untouched by lighting.
        if (v.lightCount > 0) {
            const Light &ambient = lights[v.lightIndex + v.lightCount - 1];
            Vec3 sum = {ambient.col[0], ambient.col[1], ambient.col[2]};
            // Stops one short of the ambient light. With lightCount 1 the body never runs and the
            // ambient colour is the result.
            for (uint32_t e = v.lightIndex; e + 1 < v.lightIndex + v.lightCount; e++) {
                const Light &l = lights[e];
                float factor;
                if (l.kc == 0) {
                    // A light from behind the surface gives a negative dot product and adds
                    // nothing.
                    factor = std::max(dot(n, normalized(direction(l.posDir, W))), 0.0f);
                }
                else {
                    // The light distance is measured from the position without the velocity step,
                    // unlike the clip position above.
                    const Vec4 q = rowTimes({v.pos.x, v.pos.y, v.pos.z, 1}, W);
                    const float dv[3] = {l.posDir[0] - q.x, l.posDir[1] - q.y, l.posDir[2] - q.z};
                    // The z difference counts twice. For vertex 5 the offset (38, 18, 58) gives
                    // sqrt(1444 + 324 + 2 * 3364), about 92.2. The divide that follows needs a
                    // light that is not exactly at the vertex.
                    const float dist = std::sqrt(dv[0] * dv[0] + dv[1] * dv[1] + 2 * dv[2] * dv[2]);
                    const float unit[3] = {dv[0] / dist, dv[1] / dist, dv[2] / dist};
                    // The factor 4 saturates early: a dot product of 0.25 already counts as fully
                    // lit.
                    const float c = std::clamp(dot(n, direction(unit, W)) * 4.0f, 0.0f, 1.0f);
                    // For vertex 5 the sum is 0.125 + 0.5 + 2.53 + 8.10, about 11.26, so the
                    // attenuation is about 0.089.
                    const float a = 1.0f / (l.kc / 16.0f + 0.5f + l.kl * dist / 32768.0f + l.kq * dist * dist / 524288.0f);
                    // Keeps just the fraction of the attenuation. Below 1 it passes unchanged, but
                    // a sum of 0.625 would give 1.6 and leave 0.6, so a light that comes nearer
                    // can turn darker.
                    factor = c * (a - std::floor(a));
                }
                sum.x += l.col[0] * factor;
                sum.y += l.col[1] * factor;
                sum.z += l.col[2] * factor;
            }
            // Clamped once, after all lights are added: vertex 5's red reaches 0.95 + 0.089 and
            // ends at 1.
            rgb = {std::min(sum.x, 1.0f), std::min(sum.y, 1.0f), std::min(sum.z, 1.0f)};
        }
        // Must follow the fog, which uses the unfloored w, and precede the divides below. Vertex 7
        // lands at x = 3 / 0.000001 * 2 + 5, about six million but finite.
        if (clip.w == 0) {
            clip.w = 0.000001f;
        }
        const Viewport &vp = viewports[v.viewProj];
        // Dividing y by -w turns it over, so that positive clip y lies above the centre. Vertex 0:
        // x = 1.65 / 7.95 * 160 + 160, about 193.2, and y = 2.44 / -7.95 * 120 + 120, about 83.2.
        const float screen[3] = {clip.x / clip.w * vp.scale[0] + vp.translate[0],
                                 clip.y / -clip.w * vp.scale[1] + vp.translate[1],
                                 clip.z / clip.w * vp.scale[2] + vp.translate[2]};
        for (int i = 0; i < 3; i++) {
            expectClose(gotPos[k * 4 + i], screen[i], at + " position " + std::to_string(i));
        }
        // The fourth component carries the clip w after the floor, not a constant 1.
        expectClose(gotPos[k * 4 + 3], clip.w, at + " w");
        expectClose(gotTc[k * 2], t[0], at + " s");
        expectClose(gotTc[k * 2 + 1], t[1], at + " t");
        expectClose(gotCol[k * 4], rgb.x, at + " red");
        expectClose(gotCol[k * 4 + 1], rgb.y, at + " green");
        expectClose(gotCol[k * 4 + 2], rgb.z, at + " blue");
        expectClose(gotCol[k * 4 + 3], alpha, at + " alpha");
    }
    // The cases show what they are meant to.
    expectClose(gotCol[1 * 4 + 0], 0.25f, "ambient only");
    expectClose(gotCol[0 * 4 + 3], 40 / 255.0f, "own alpha without fog");
    // The fog result is about 0.475, far from the vertex's own 250 / 255.
    EXPECT_NE(gotCol[1 * 4 + 3], 250 / 255.0f) << "fog replaces the alpha";
    expectClose(gotTc[5 * 2], 1024.0f, "linear generation along x");
    expectClose(gotTc[6 * 2], 1024.0f, "acos generation along x");
    expectClose(gotTc[5 * 2 + 1], 512.0f, "linear generation perpendicular");
    expectClose(gotTc[6 * 2 + 1], 512.0f, "acos generation perpendicular");
    EXPECT_TRUE(std::isfinite(gotPos[7 * 4]) && std::isfinite(gotPos[7 * 4 + 1])) << "w floor";
    expectClose(gotCol[5 * 4], 1.0f, "saturated red");
    // Green has no ambient part here, so the point light's 0.089 is all there is.
    EXPECT_GT(gotCol[5 * 4 + 1], 0.0f) << "the far point light adds the fraction of its attenuation";
    EXPECT_EQ(gotPos[count * 4], -7.0f) << "past the range";
}

// Checks rspWorld's three outputs: world position, normal and the velocity between the previous
// and the current frame. Three vertices pick between two sets of matrices through srcIndices.
TEST_F(RSPProgramsTest, WorldMatchesTheModel) {
    const std::vector<float> pos = {1, 2, 3, -4, 5, 6, 7, -8, 9};
    const std::vector<float> vel = {0.5f, 0.25f, -1, 0, 0, 0, 2, 2, 2};
    // Four values per vertex. The first normal is zero apart from its fourth component, which must
    // not count as a normal.
    const std::vector<int32_t> norm = {0, 0, 0, 9, 30, -60, 90, 0, 127, 0, 0, 0};
    const std::vector<uint32_t> indices = {0, 1, 1};
    const std::vector<Mat> worldMats = {{{2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1}},
                                        {{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 5, 5, 1}}};
    // Inverse transposes of the world matrices without translation: the scale 2, 3, 4 becomes 1/2,
    // 1/3, 1/4, while the quarter turn is its own inverse transpose.
    const std::vector<Mat> invT = {{{0.5f, 0, 0, 0, 0, 1 / 3.0f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 1}},
                                   {{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};
    const std::vector<Mat> prev = {{{2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}}, identity()};
    // The current position steps back by 0.4 of the velocity, the previous one by 0.8.
    const float cur = 0.6f, previous = 0.2f;

    RSPWorldDescriptorSet set(device());
    rhi::RenderDescriptorSet *ds = set.descriptorSet.get();
    setFormatted(ds, set.srcPos, kept(formatted(pos)), RenderFormat::R32_FLOAT, pos.size() * 4);
    setFormatted(ds, set.srcVel, kept(formatted(vel)), RenderFormat::R32_FLOAT, vel.size() * 4);
    // The normals stay 32-bit here, unlike the bytes in the test above; the view's format tells
    // the shader how to read them.
    setFormatted(ds, set.srcNorm, kept(formatted(norm)), RenderFormat::R32_SINT, norm.size() * 4);
    setFormatted(ds, set.srcIndices, kept(formatted(indices)), RenderFormat::R32_UINT, indices.size() * 4);
    auto worldBuffer = gpuBuffer(worldMats, Flag::STORAGE), invBuffer = gpuBuffer(invT, Flag::STORAGE),
         prevBuffer = gpuBuffer(prev, Flag::STORAGE);
    setStructured(ds, set.worldMats, worldBuffer.get(), 64);
    setStructured(ds, set.invTWorldMats, invBuffer.get(), 64);
    setStructured(ds, set.prevWorldMats, prevBuffer.get(), 64);
    auto dstPos = gpuBuffer(std::vector<float>(12, 0), Flag::STORAGE), dstNorm = gpuBuffer(std::vector<float>(12, 0), Flag::STORAGE),
         dstVel = gpuBuffer(std::vector<float>(12, 0), Flag::STORAGE);
    setStructured(ds, set.dstPos, dstPos.get(), 16);
    setStructured(ds, set.dstNorm, dstNorm.get(), 16);
    setStructured(ds, set.dstVel, dstVel.get(), 16);
    struct {
        uint32_t vertexStart, vertexCount;
        float prevFrameWeight, curFrameWeight;
    } constants = {0, 3, previous, cur};
    runCommands([&](rhi::RenderCommandList *list) { dispatch(list, library().rspWorld, {ds}, &constants, sizeof(constants), 1); });
    const auto gotPos = readBack<float>(dstPos.get(), 12), gotNorm = readBack<float>(dstNorm.get(), 12),
               gotVel = readBack<float>(dstVel.get(), 12);
    for (uint32_t k = 0; k < 3; k++) {
        const std::string at = "vertex " + std::to_string(k);
        const uint32_t w = indices[k];
        auto moved = [&](float weight) {
            return Vec4{pos[3 * k] - vel[3 * k] * (1 - weight), pos[3 * k + 1] - vel[3 * k + 1] * (1 - weight),
                        pos[3 * k + 2] - vel[3 * k + 2] * (1 - weight), 1};
        };
        // Vertex 0: (0.8, 1.9, 3.4) scaled and moved gives (2.6, 7.7, 16.6). The previous frame's
        // (0.6, 1.8, 3.8) gives (1.2, 5.4, 15.2), so the velocity is (1.4, 2.3, 1.4).
        const Vec4 world = rowTimes(moved(cur), worldMats[w]);
        const Vec4 before = rowTimes(moved(previous), prev[w]);
        const float pw[4] = {world.x, world.y, world.z, world.w};
        // Both points have w = 1, so the velocity's w comes out as 0.
        const float vw[4] = {world.x - before.x, world.y - before.y, world.z - before.z, world.w - before.w};
        Vec3 n = {0, 0, 0};
        // A zero normal is expected back as zero, with no division by its length.
        if (norm[4 * k] != 0 || norm[4 * k + 1] != 0 || norm[4 * k + 2] != 0) {
            // w = 0 keeps any translation out. Vertex 2's (127, 0, 0) turns into (0, 127, 0) and
            // normalizes to (0, 1, 0).
            const Vec4 t = rowTimes({float(norm[4 * k]), float(norm[4 * k + 1]), float(norm[4 * k + 2]), 0}, invT[w]);
            n = normalized({t.x, t.y, t.z});
        }
        const float nw[4] = {n.x, n.y, n.z, 1};
        for (int i = 0; i < 4; i++) {
            expectClose(gotPos[4 * k + i], pw[i], at + " position");
            expectClose(gotNorm[4 * k + i], nw[i], at + " normal");
            expectClose(gotVel[4 * k + i], vw[i], at + " velocity");
        }
    }
}

// Position edits: z as 16.16, x and y as signed 14.2 halves; an edit naming a vertex past the
// buffer's end changes nothing.
TEST_F(RSPProgramsTest, ModifyEditsScreenPositionsAndSkipsEditsPastTheEnd) {
    // Each edit is two words. The first is the vertex index shifted left by one, with bit 0 set
    // for z and clear for x and y; the second is the value. For x and y the upper half is x and
    // the lower half y, in quarters: 0x0123 = 291, and 291 / 4 = 72.75.
    const std::vector<uint32_t> edits = {
        2 << 1, (uint32_t(uint16_t(-41)) << 16) | 0x0123,  // vertex 2: x = -10.25, y = 72.75
        (1 << 1) | 1, 0x00038000,                           // vertex 1: z = 3.5
        (40 << 1), 0x7FFF7FFF,                              // vertex 40: past the end
        (3 << 1) | 1, 0xFFFFFFFF,                           // vertex 3: z = 65535.99998
    };
    // The values 0 to 15 all differ, so a write to a wrong component shows up.
    std::vector<float> screen(4 * 4);
    for (size_t i = 0; i < screen.size(); i++) {
        screen[i] = float(i);
    }
    RSPModifyDescriptorSet set(device());
    setFormatted(set.descriptorSet.get(), set.srcModifyPos, kept(formatted(edits)), RenderFormat::R32_UINT,
                 edits.size() * 4);
    auto screenBuffer = gpuBuffer(screen, Flag::STORAGE);
    setStructured(set.descriptorSet.get(), set.screenPos, screenBuffer.get(), 16);
    // Counts edits, not words, and includes the one that names vertex 40.
    const uint32_t modifyCount = 4;
    runCommands([&](rhi::RenderCommandList *list) {
        dispatch(list, library().rspModify, {set.descriptorSet.get()}, &modifyCount, 4, 1);
    });
    // Starts from the input, so whatever the edits do not name must come back unchanged.
    std::vector<float> expected = screen;
    expected[2 * 4 + 0] = -41 * 0.25f;
    expected[2 * 4 + 1] = 0x0123 * 0.25f;
    expected[1 * 4 + 2] = 3.5f;
    // A float cannot hold 0xFFFFFFFF; it rounds to 4294967296, so the expected z is exactly 65536.
    expected[3 * 4 + 2] = float(0xFFFFFFFFu) / 65536.0f;
    // Exact equality works because the quarters and the two z values are representable as floats.
    EXPECT_EQ(readBack<float>(screenBuffer.get(), screen.size()), expected);
}

// Smoothed normals of a strip of triangles: corners within distance 1 and of one colour share
// their faces' normals; a different colour keeps its own face. The list starts at an offset
// and leaves most threads of the group without a triangle.
TEST_F(RSPProgramsTest, SmoothNormalMatchesTheModel) {
    const std::vector<Vec4> positions = {{0, 0, 0, 1}, {4, 0, 0, 1}, {0, 4, 0, 1},    {4, 0.5f, 0, 1},
                                         {0.5f, 4, 0, 1}, {4, 4, 3, 1}, {4, 0, 0, 1}, {8, 0, 0, 1},
                                         {4, 4, -2, 1}};
    // One colour per position: the first six vertices share colour 1, the last three have colour
    // 2.
    const std::vector<uint32_t> colours = {1, 1, 1, 1, 1, 1, 2, 2, 2};
    const uint32_t indexStart = 2;
    // The two leading 99s lie before indexStart and name no existing position. The faces proper
    // are (0, 1, 2), (3, 5, 4) and (6, 7, 8).
    const std::vector<uint32_t> faces = {99, 99, 0, 1, 2, 3, 5, 4, 6, 7, 8};
    const uint32_t indexCount = 9;

    RSPSmoothNormalDescriptorSet set(device());
    auto posBuffer = gpuBuffer(positions, Flag::STORAGE), colBuffer = gpuBuffer(colours, Flag::STORAGE),
         faceBuffer = gpuBuffer(faces, Flag::STORAGE);
    auto out = gpuBuffer(std::vector<float>(positions.size() * 4, -3.0f), Flag::STORAGE);
    setStructured(set.descriptorSet.get(), set.srcWorldPos, posBuffer.get(), 16);
    setStructured(set.descriptorSet.get(), set.srcCol, colBuffer.get(), 4);
    setStructured(set.descriptorSet.get(), set.srcFaceIndices, faceBuffer.get(), 4);
    setStructured(set.descriptorSet.get(), set.dstWorldNorm, out.get(), 16);
    const uint32_t constants[2] = {indexStart, indexCount};
    runCommands([&](rhi::RenderCommandList *list) {
        dispatch(list, library().rspSmoothNormal, {set.descriptorSet.get()}, constants, sizeof(constants), 1);
    });
    const auto got = readBack<float>(out.get(), positions.size() * 4);

    auto pos3 = [&](uint32_t i) { return Vec3{positions[i].x, positions[i].y, positions[i].z}; };
    // Normalized cross product of two edges, so a large face weighs no more than a small one. Face
    // 0 gives (0, 0, 1); reversing the corner order would flip the sign.
    auto faceNormal = [&](uint32_t t) {
        const Vec3 p0 = pos3(faces[indexStart + 3 * t]), p1 = pos3(faces[indexStart + 3 * t + 1]),
                   p2 = pos3(faces[indexStart + 3 * t + 2]);
        const Vec3 a = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z}, b = {p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
        return normalized({a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x});
    };
    for (uint32_t t = 0; t < indexCount / 3; t++) {
        for (uint32_t j = 0; j < 3; j++) {
            const uint32_t a = faces[indexStart + 3 * t + j];
            Vec3 sum;
            for (uint32_t u = 0; u < indexCount / 3; u++) {
                for (uint32_t c = 0; c < 3; c++) {
                    const uint32_t b = faces[indexStart + 3 * u + c];
                    const Vec3 d = {pos3(b).x - pos3(a).x, pos3(b).y - pos3(a).y, pos3(b).z - pos3(a).z};
                    // Compares the squared distance, with exactly 1 still included. The corner
                    // also matches itself, so its own face is part of the sum. A face with two
                    // corners in reach would be added twice.
                    if (dot(d, d) <= 1.0f && colours[b] == colours[a]) {
                        const Vec3 n = faceNormal(u);
                        sum = {sum.x + n.x, sum.y + n.y, sum.z + n.z};
                    }
                }
            }
            const Vec3 n = normalized(sum);
            const std::string at = "vertex " + std::to_string(a);
            expectClose(got[4 * a], n.x, at);
            expectClose(got[4 * a + 1], n.y, at);
            expectClose(got[4 * a + 2], n.z, at);
            expectClose(got[4 * a + 3], 1.0f, at);
        }
    }
    // Vertex 1 is shared by the first two faces (vertex 3 lies within 1 of it); vertex 6 sits
    // at vertex 1's place in another colour and keeps its own face's normal.
    const Vec3 own = faceNormal(2);
    // Face 2 has the cross product (0, 8, 16), so z is about 0.894.
    expectClose(got[4 * 6 + 2], own.z, "other colour");
    // Adding face 1's normal pulls vertex 1's z from 1 down to about 0.905.
    EXPECT_GT(std::fabs(got[4 * 1 + 2] - faceNormal(0).z), 1e-3f) << "smoothed across the faces";
}

// A vertex behind or at the depth of the buffer collapses its faces onto itself; one in front
// keeps them; one outside the buffer keeps them. Single- and four-sample depth.
TEST_F(RSPProgramsTest, VertexTestZHidesFacesBehindTheDepth) {
    const uint32_t w = 4, h = 4;
    // Sixteen different depths, from 0.25 to 0.71875, so a lookup in the wrong texel gives a
    // different value.
    std::vector<float> depths(w * h);
    for (uint32_t i = 0; i < w * h; i++) {
        depths[i] = 0.25f + 0.03125f * float(i);
    }
    auto single = texture2D(w, h, RenderFormat::R32_FLOAT, depths.data());
    // The shared library was set up with the default multisampling, so the four-sample pipelines
    // come from a library of this test's own.
    ShaderLibrary lib4(false, false);
    lib4.setup(renderInterface(), device());
    Multisampling four;
    four.sampleCount = 4;
    lib4.setupMultisamplingPipelines(renderInterface(), device(), four);
    // Filled from the same depths as the single-sampled texture, so one table of expectations
    // serves both.
    auto multi = multisampledDepth(lib4, single.get(), w, h, 4);

    // Screen positions at half resolution (the scale doubles them).
    const std::vector<Vec4> screen = {
        {0.5f, 0.5f, depths[1 * w + 1] + 0.01f, 1},  // behind
        {1.0f, 1.5f, depths[3 * w + 2], 1},          // equal
        {1.5f, 0.2f, depths[0 * w + 3] - 0.01f, 1},  // in front
        {3.0f, 0.5f, 1.0f, 1},                       // outside
    };
    const std::vector<uint32_t> src = {10, 11, 12, 13, 14, 15};
    for (bool ms : {false, true}) {
        for (uint32_t v = 0; v < screen.size(); v++) {
            SCOPED_TRACE(std::string(ms ? "four samples" : "one sample") + ", vertex " + std::to_string(v));
            RSPVertexTestZDescriptorSet set(device());
            FramebufferRendererDescriptorFramebufferSet framebufferSet(device());
            auto screenBuffer = gpuBuffer(screen, Flag::STORAGE), srcBuffer = gpuBuffer(src, Flag::STORAGE);
            // The 77s on both sides of the written range show any write outside it.
            auto dst = gpuBuffer(std::vector<uint32_t>(8, 77), Flag::STORAGE);
            setStructured(set.descriptorSet.get(), set.screenPos, screenBuffer.get(), 16);
            setStructured(set.descriptorSet.get(), set.srcFaceIndices, srcBuffer.get(), 4);
            setStructured(set.descriptorSet.get(), set.dstFaceIndices, dst.get(), 4);
            framebufferSet.descriptorSet->setTexture(framebufferSet.gBackgroundDepth, ms ? multi.get() : single.get(),
                                                     rhi::RenderTextureLayout::SHADER_READ);
            // The start positions differ on purpose: three indices go from src[1..3] to dst[2..4],
            // so swapping the two offsets would be noticed.
            struct {
                float resolutionScale[2];
                uint32_t vertexIndex, srcIndexStart, dstIndexStart, indexCount;
            } constants = {{2, 2}, v, 1, 2, 3};
            const ShaderRecord &record = ms ? lib4.rspVertexTestZMS : library().rspVertexTestZ;
            runCommands([&](rhi::RenderCommandList *list) {
                // The order matters: the buffers are set 0 and the framebuffer's depth is set 1.
                dispatch(list, record, {set.descriptorSet.get(), framebufferSet.descriptorSet.get()}, &constants,
                         sizeof(constants), 1);
            });
            // Vertices 0 and 1 are the ones behind and at the stored depth; equality counts as
            // hidden.
            const bool hidden = v < 2;
            // Hidden faces become (v, v, v), a triangle without area, rather than being left out,
            // so the index count stays the same. Visible ones copy 11, 12, 13.
            const std::vector<uint32_t> expected =
                hidden ? std::vector<uint32_t>{77, 77, v, v, v, 77, 77, 77} : std::vector<uint32_t>{77, 77, 11, 12, 13, 77, 77, 77};
            EXPECT_EQ(readBack<uint32_t>(dst.get(), 8), expected);
        }
    }
}

} // namespace
} // namespace DLR::test
