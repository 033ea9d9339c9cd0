// The per-projection summary of the N64 lights that draw calls used.
#include <bit>
#include <cmath>

#include "dlr/gbi/state.h"
#include "dlr/render/framebuffer_pair.h"

namespace DLR {

// Lights with the same direction share one entry that keeps a weighted colour sum and the total
// weight; dominantLight divides one by the other.
void LightGathering::addDirectionalLight(const State *state, uint32_t slot, bool skipPointLights) {
    const RSP &rsp = *state->rsp;
    // The slot wraps to eight bits before the range check, so 0x105 reads slot 5.
    slot &= 0xFF;
    if (slot >= RSP::LightSlots) {
        return;
    }
    // A nonzero byte 3 marks the slot as a point light here.
    if (skipPointLights && rsp.lightByte(slot, 3) != 0) {
        return;
    }
    const float r = rsp.lightByte(slot, 0) / 255.0f;
    const float g = rsp.lightByte(slot, 1) / 255.0f;
    const float b = rsp.lightByte(slot, 2) / 255.0f;
    // The weight is the squared length of the colour, so bright lights count far more than dim
    // ones: full red weighs 1, half red 0.25.
    const float w = r * r + g * g + b * b;
    const float4 d = {float(int8_t(rsp.lightByte(slot, 8))) / 127.0f, float(int8_t(rsp.lightByte(slot, 9))) / 127.0f,
                      float(int8_t(rsp.lightByte(slot, 10))) / 127.0f, 0.0f};
    for (MergedLight &light : directionalLights) {
        // An exact comparison is enough, as equal direction bytes always give equal floats.
        if (light.direction.x == d.x && light.direction.y == d.y && light.direction.z == d.z) {
            light.colorSum.x += r * w;
            light.colorSum.y += g * w;
            light.colorSum.z += b * w;
            light.weight += w;
            return;
        }
    }
    // A black light gets an entry too, with weight 0, which dominantLight never chooses.
    directionalLights.push_back({d, {r * w, g * w, b * w, 0.0f}, w});
}

void LightGathering::addAmbientLight(const State *state, uint32_t slot) {
    const RSP &rsp = *state->rsp;
    slot &= 0xFF;
    if (slot >= RSP::LightSlots) {
        return;
    }
    ambientSum.x += rsp.lightByte(slot, 0) / 255.0f;
    ambientSum.y += rsp.lightByte(slot, 1) / 255.0f;
    ambientSum.z += rsp.lightByte(slot, 2) / 255.0f;
    ambientCount++;
}

// Picks the heaviest merged light and turns it into a scene light placed at the given distance
// along its direction. With no light of positive weight, the fixed direction and colour below are
// used.
SceneLight LightGathering::dominantLight(float intensity, float distance) const {
    const MergedLight *chosen = nullptr;
    if (directionalLights.size() == 1) {
        if (directionalLights[0].weight > 0.0f) {
            chosen = &directionalLights[0];
        }
    } else {
        float best = 0.0f;
        for (const MergedLight &light : directionalLights) {
            // The strict comparison keeps the earliest of equally heavy lights and passes over
            // zero weights, by which the colour is divided later.
            if (light.weight > best) {
                best = light.weight;
                chosen = &light;
            }
        }
    }
    float3 direction = {0.5f, 1.0f, 0.0f};
    float3 color = {0.8f, 0.7f, 0.6f};
    if (chosen != nullptr) {
        direction = {chosen->direction.x, chosen->direction.y, chosen->direction.z};
        // The weighted mean leans towards the brighter light: reds of 1.0 and 0.5 sum to 1 + 0.125
        // over a weight of 1.25, which gives 0.9.
        color = {chosen->colorSum.x / chosen->weight, chosen->colorSum.y / chosen->weight,
                 chosen->colorSum.z / chosen->weight};
    }
    const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    SceneLight light;
    // Only the position uses the normalized direction; the direction field below keeps its
    // original length.
    light.position = {direction.x / length * distance, direction.y / length * distance,
                      direction.z / length * distance};
    light.direction = direction;
    light.diffuseColor = {color.x * intensity, color.y * intensity, color.z * intensity};
    light.attenuationRadius = std::bit_cast<float>(0x51BA43B7u);
    // The radius grows with the distance, so the light looks equally large from the origin at any
    // distance.
    light.pointRadius = distance * 0.01f;
    light.spotFalloffCosine = 1.0f;
    light.spotMaxCosine = 1.0f;
    light.specularColor = {color.x * intensity * 0.5f, color.y * intensity * 0.5f, color.z * intensity * 0.5f};
    light.shadowOffset = 0.0f;
    light.attenuationExponent = 1.0f;
    light.flickerIntensity = 0.0f;
    light.groupBits = 1;
    return light;
}

} // namespace DLR
