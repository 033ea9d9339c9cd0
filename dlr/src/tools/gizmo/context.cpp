/*
 * Collects the points, lines, triangles and text that immediate-mode gizmo code draws during a
 * frame, and tracks which gizmo is hot or active. Draw helpers go through the global current
 * context: beginPrimitive picks a list kind, vertex appends transformed vertices, endPrimitive
 * closes the shape. The layer, the sorting lane and the primitive kind together select the
 * destination list. Calling reset starts a frame by emptying those lists, sampling keys and
 * copying the cull planes that the visibility tests read, so inputs must be filled in first.
 */
#include "dlr/tools/gizmo/context.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace DLR::gizmo {

// Counts successful allocations over the life of the process; releaseAligned does not lower it.
static uint64_t gizmoAllocations = 0;

// Over-allocates, rounds up to the alignment and hides the malloc pointer in the slot just below
// the returned address. With a block at 1000, 8-byte pointers and alignment 64, start is 1008,
// storage is 1024 and the pointer sits at 1016. The alignment must not be zero.
void *allocateAligned(std::size_t bytes, std::size_t alignment) {
    const std::size_t slot = sizeof(void *);
    unsigned char *block = static_cast<unsigned char *>(std::malloc(bytes + alignment + slot));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    gizmoAllocations++;
    const uintptr_t start = reinterpret_cast<uintptr_t>(block) + slot;
    const uintptr_t aligned = (start + alignment - 1) / alignment * alignment;
    void *storage = reinterpret_cast<void *>(aligned);
    std::memcpy(static_cast<unsigned char *>(storage) - slot, &block, slot);
    return storage;
}

// Accepts only null or a pointer from allocateAligned, because it reads the original malloc
// address from the bytes just before storage.
void releaseAligned(void *storage) {
    if (storage == nullptr) {
        return;
    }
    void *block = nullptr;
    std::memcpy(&block, static_cast<unsigned char *>(storage) - sizeof(void *), sizeof(void *));
    std::free(block);
}

uint64_t allocationCount() { return gizmoAllocations; }

// Truncates rather than rounds, so 0.5 gives 127. Values outside 0 to 1 are not clamped but keep
// their low eight bits: 2.0 becomes 510, then 254.
static uint32_t channelByte(float f) { return uint32_t(int64_t(f * 255.0f)) & 0xFF; }

// Packs red into the highest byte and alpha into the lowest; scaledAlpha and toVec4 depend on this
// order.
Color::Color(float r, float g, float b, float a)
    : value(channelByte(r) << 24 | channelByte(g) << 16 | channelByte(b) << 8 | channelByte(a)) {}

Vec4 Color::toVec4() const {
    return {float((value >> 24) & 0xFF) / 255.0f, float((value >> 16) & 0xFF) / 255.0f,
            float((value >> 8) & 0xFF) / 255.0f, float(value & 0xFF) / 255.0f};
}

Context defaultContext;
Context *currentContext = &defaultContext;

// Gives each stack a bottom entry, since code such as scaledAlpha and setSorting reads back()
// without checking for an empty stack. pushLayer(0) also creates the first set of lists, so
// drawing works before a caller pushes a layer.
Context::Context() {
    colorStack.push_back(Color(colorWhite));
    alphaStack.push_back(1.0f);
    sizeStack.push_back(1.0f);
    sortingStack.push_back(false);
    matrixStack.push_back(Mat4::identity());
    pushLayer(0);
    idStack.push_back(0x811C9DC5u);
}

// The context owns the lists that pushLayer allocates and frees them here.
Context::~Context() {
    for (int lane = 0; lane < 2; lane++) {
        for (uint32_t i = 0; i < laneLists[lane].size(); i++) {
            delete laneLists[lane][i];
        }
    }
    for (uint32_t i = 0; i < textLists.size(); i++) {
        delete textLists[i];
    }
}

// currentLane caches the top of sortingStack, so push, pop and set must each update both.
void Context::pushSorting(bool on) {
    sortingStack.push_back(on);
    currentLane = on ? 1 : 0;
}

void Context::popSorting() {
    popKeepingFirst(sortingStack);
    currentLane = sortingStack.back() ? 1 : 0;
}

void Context::setSorting(bool on) {
    sortingStack.back() = on;
    currentLane = on ? 1 : 0;
}

int Context::findLayer(Id id) const {
    for (uint32_t i = 0; i < layerTable.size(); i++) {
        if (layerTable[i] == id) {
            return int(i);
        }
    }
    return -1;
}

// The first use of an id allocates three vertex lists per lane and one text list; later pushes
// find the same index. Lists are added in step with layerTable, so layer index 2 owns slots 6 to 8
// in both lanes. Changing that order breaks the indexing in currentVertexList and primitiveCount.
void Context::pushLayer(Id id) {
    int index = findLayer(id);
    if (index < 0) {
        index = int(layerTable.size());
        layerTable.push_back(id);
        for (int kind = 0; kind < 3; kind++) {
            laneLists[0].push_back(new Vector<Vertex>());
            laneLists[1].push_back(new Vector<Vertex>());
        }
        textLists.push_back(new Vector<TextItem>());
    }
    layerStack.push_back(id);
    currentLayer = index;
}

void Context::popLayer() {
    popKeepingFirst(layerStack);
    // The lookup succeeds because pushLayer registers an id in the table before putting it on the
    // stack.
    currentLayer = findLayer(layerStack.back());
}

Vector<Vertex> &Context::currentVertexList() {
    return *laneLists[currentLane][uint32_t(currentLayer) * 3 + uint32_t(emitKind)];
}

void Context::beginPrimitive(EmitMode mode) {
    emitMode = mode;
    vertexCount = 0;
    switch (mode) {
    case EmitMode::Lines:
    case EmitMode::LineStrip:
    case EmitMode::LineLoop: emitKind = PrimitiveKind::Lines; break;
    case EmitMode::Triangles:
    case EmitMode::TriangleStrip: emitKind = PrimitiveKind::Triangles; break;
    case EmitMode::Points: emitKind = PrimitiveKind::Points; break;
    default: break;
    }
    // Remembers where this primitive starts in a list shared with earlier ones, so endPrimitive
    // can close a loop. The layer and sorting lane must therefore stay the same until
    // endPrimitive.
    firstVertex = emitKind == PrimitiveKind::None ? 0 : currentVertexList().size();
}

// Scales only the alpha byte by the top of the alpha stack and truncates: 255 at 0.5 gives 127.
// The colour bytes pass through unchanged.
Color Context::scaledAlpha(Color c) const {
    const float a = float(c.value & 0xFF) / 255.0f * alphaStack.back() * 255.0f;
    return Color((c.value & 0xFFFFFF00u) | (uint32_t(int64_t(a)) & 0xFF));
}

// A matrix takes effect only when the stack holds at least two; with just the bottom entry the
// point is returned as it is.
Vec3 Context::transformed(const Vec3 &p) const {
    return matrixStack.size() >= 2 ? transformPoint(matrixStack.back(), p) : p;
}

// Expands strips and loops into separate segments or triangles while appending. vertexCount counts
// stored vertices, including the repeated ones, not calls.
void Context::vertex(const Vec3 &position, float size, Color colour) {
    const Vec3 p = transformed(position);
    const Vertex v{p.x, p.y, p.z, size, scaledAlpha(colour)};
    switch (emitMode) {
    case EmitMode::Points:
    case EmitMode::Lines:
    case EmitMode::Triangles: currentVertexList().push_back(v); break;
    case EmitMode::LineStrip:
    case EmitMode::LineLoop: {
        Vector<Vertex> &list = currentVertexList();
        // From the third point on, the previous end is repeated to start a new segment: A, B, C is
        // stored as A B, B C.
        if (vertexCount >= 2) {
            list.push_back(list.back());
            vertexCount++;
        }
        list.push_back(v);
        break;
    }
    case EmitMode::TriangleStrip: {
        Vector<Vertex> &list = currentVertexList();
        // The same index is used twice on purpose, because the first push moves the end by one.
        // After A B C, adding D first copies B, then C, giving A B C, B C D.
        if (vertexCount >= 3) {
            list.push_back(list[list.size() - 2]);
            list.push_back(list[list.size() - 2]);
            vertexCount += 2;
        }
        list.push_back(v);
        break;
    }
    default: break;
    }
    vertexCount++;
}

// Closes a loop with a segment from the last vertex to the first, so A B C D ends with D A. The
// mode is cleared afterwards because the list lookup still needs emitKind.
void Context::endPrimitive() {
    if (vertexCount != 0 && emitMode == EmitMode::LineLoop) {
        Vector<Vertex> &list = currentVertexList();
        list.push_back(list.back());
        list.push_back(list[firstVertex]);
    }
    emitMode = EmitMode::None;
    emitKind = PrimitiveKind::None;
}

// Records the label and reserves room, but writes no characters. The caller must then add length
// characters and a terminator at the end of textBuffer, where offset points. An offset stays valid
// when the buffer grows, which a pointer might not.
void Context::appendText(const Vec3 &position, float size, Color colour, uint32_t flags, uint32_t length) {
    const uint32_t offset = textBuffer.size();
    currentTextList().push_back(TextItem{transformed(position), size, scaledAlpha(colour), flags, length, offset});
    textBuffer.reserve(std::max<uint32_t>(offset + length + 1, 8));
}

// Copies the range from begin up to but not including end, so the source needs no terminator.
void Context::addText(const Vec3 &position, float size, Color colour, uint32_t flags, const char *begin,
                      const char *end) {
    const uint32_t length = uint32_t(end - begin);
    const uint32_t offset = textBuffer.size();
    appendText(position, size, colour, flags, length);
    textBuffer.append(begin, length);
    textBuffer.push_back('\0');
    textBuffer[offset + length] = '\0';
}

void Context::addTextFormatted(const Vec3 &position, float size, Color colour, uint32_t flags, const char *format,
                               va_list args) {
    va_list counting;
    // Formatting runs twice, once to measure and once to write. The first pass uses a copy because
    // vsnprintf leaves the list it is given unusable for a second pass.
    va_copy(counting, args);
    const int length = std::vsnprintf(nullptr, 0, format, counting);
    va_end(counting);
    if (length < 0) {
        return; // a format that fails adds no label
    }
    const uint32_t offset = textBuffer.size();
    appendText(position, size, colour, flags, uint32_t(length));
    textBuffer.resize(offset + uint32_t(length) + 1, '\0');
    // The data pointer is taken after resize, which may move the buffer. A label "42" has length 2
    // and occupies three bytes.
    std::vsnprintf(textBuffer.data() + offset, std::size_t(length) + 1, format, args);
    textBuffer[offset + uint32_t(length)] = '\0';
}

// Size grows with distance in perspective, while orthographic views use a fixed distance of 1.
// With a viewport 1000 high, distance 10 and scale 1, 10 pixels become 0.1 units;
// worldSizeToPixels does the reverse.
float Context::pixelsToWorldSize(const Vec3 &position, float pixels) const {
    // Written as a negated comparison so that a NaN height also returns zero.
    if (!(inputs.viewportSize.y > 0.0f)) {
        return 0.0f;
    }
    const float d = inputs.orthographic ? 1.0f : length(position - inputs.viewOrigin);
    return pixels / inputs.viewportSize.y * (d * inputs.projectionScaleY);
}

float Context::worldSizeToPixels(const Vec3 &position, float worldSize) const {
    if (!(inputs.viewportSize.y > 0.0f)) {
        return 0.0f;
    }
    const float d = inputs.orthographic ? 1.0f : length(position - inputs.viewOrigin);
    return worldSize * inputs.viewportSize.y / d / inputs.projectionScaleY;
}

// Rejects a primitive only when all its vertices lie outside the same plane, so some shapes beyond
// a frustum corner still pass. Points and lines get a margin from their pixel size; triangles get
// none. first must point to a whole primitive.
bool Context::isVisible(const Vertex *first, PrimitiveKind kind) const {
    const uint32_t n = verticesPerPrimitive(kind);
    for (int p = 0; p < cullPlaneCount; p++) {
        const Vec3 normal = cullPlanes[p].xyz();
        bool inside = false;
        for (uint32_t i = 0; i < n && !inside; i++) {
            const Vec3 position = first[i].position();
            const float radius =
                kind == PrimitiveKind::Triangles ? 0.0f : pixelsToWorldSize(position, first[i].size);
            inside = dot(normal, position) - cullPlanes[p].w > -radius;
        }
        if (!inside) {
            return false;
        }
    }
    return true;
}

// A plane's inside is where dot(normal, p) - w is positive. For normal (1,0,0) and w 2, a centre
// at x 1.5 is 0.5 outside, so radius 1 keeps it and radius 0.25 does not.
bool Context::isVisible(const Vec3 &centre, float radius) const {
    for (int p = 0; p < cullPlaneCount; p++) {
        if (dot(cullPlanes[p].xyz(), centre) - cullPlanes[p].w < -radius) {
            return false;
        }
    }
    return true;
}

bool Context::isVisible(const Vec3 &boxMin, const Vec3 &boxMax) const {
    for (int p = 0; p < cullPlaneCount; p++) {
        const Vec4 &n = cullPlanes[p];
        // Taking the larger product per axis gives the box corner furthest along the normal; if
        // even that is outside, the whole box is.
        const float largest = std::max(n.x * boxMin.x, n.x * boxMax.x) + std::max(n.y * boxMin.y, n.y * boxMax.y) +
                              std::max(n.z * boxMin.z, n.z * boxMax.z);
        if (n.w > largest) {
            return false;
        }
    }
    return true;
}

// Maps the angle the object spans, clamped to 0 to 1 radian, onto the detail range. Size 1 at
// distance 10 spans about 0.1, so a range of 8 to 32 gives 10. Zero size at zero distance yields
// NaN, which selects the maximum.
int Context::detailForSize(const Vec3 &position, float worldSize, int minimum, int maximum) const {
    if (inputs.orthographic) {
        return maximum;
    }
    const float d = length(position - inputs.viewOrigin);
    float x = 2.0f * std::atan(worldSize / (2.0f * d));
    x = std::isnan(x) ? 1.0f : std::max(std::min(x, 1.0f), 0.0f);
    return int(float(maximum - minimum) * x + float(minimum));
}

uint32_t Context::primitiveCount(PrimitiveKind kind) const {
    uint32_t total = 0;
    for (uint32_t layer = 0; layer < layerTable.size(); layer++) {
        total += laneLists[0][layer * 3 + uint32_t(kind)]->size() + laneLists[1][layer * 3 + uint32_t(kind)]->size();
    }
    return total / verticesPerPrimitive(kind);
}

uint32_t Context::textCount() const {
    uint32_t total = 0;
    for (uint32_t i = 0; i < textLists.size(); i++) {
        total += textLists[i]->size();
    }
    return total;
}

// Empties the lists but keeps the layers and their list objects for reuse.
void Context::reset() {
    emitMode = EmitMode::None;
    emitKind = PrimitiveKind::None;
    for (int lane = 0; lane < 2; lane++) {
        for (uint32_t i = 0; i < laneLists[lane].size(); i++) {
            laneLists[lane][i]->clear();
        }
    }
    for (uint32_t i = 0; i < textLists.size(); i++) {
        textLists[i]->clear();
    }
    primitiveBatches.clear();
    textBatches.clear();
    textBuffer.clear();
    sorted = frameEnded = false;
    // A zero direction stays zero rather than becoming NaN.
    inputs.viewDirection = normalize(inputs.viewDirection);
    // The old state must be saved before the new one is read, since wentDown compares the two. A
    // held key thus triggers once, not every frame.
    for (int k = 0; k < int(InputKey::Count); k++) {
        keyWasDown[k] = keyDown[k];
        keyDown[k] = inputs.keys[k];
    }
    cullPlaneCount = 0;
    for (int p = 0; p < 6; p++) {
        // Skips planes with an infinite offset, which setCullFrustum produces when a plane's
        // normal has zero length, and plane 0 in orthographic views. The kept planes are packed
        // together.
        if (std::isinf(inputs.cullPlanes[p].w) || (p == 0 && inputs.orthographic)) {
            continue;
        }
        cullPlanes[cullPlaneCount++] = inputs.cullPlanes[p];
    }
    auto wentDown = [this](InputKey key) { return keyDown[int(key)] && !keyWasDown[int(key)]; };
    bool chosen = true;
    // If several mode keys go down in the same frame, translate wins over rotate, and rotate over
    // scale.
    if (wentDown(InputKey::Translate)) {
        gizmoOperation = GizmoOperation::Translate;
    } else if (wentDown(InputKey::Rotate)) {
        gizmoOperation = GizmoOperation::Rotate;
    } else if (wentDown(InputKey::Scale)) {
        gizmoOperation = GizmoOperation::Scale;
    } else {
        chosen = false;
    }
    if (chosen) {
        resetIds();
    }
    if (wentDown(InputKey::ToggleLocal)) {
        localSpace = !localSpace;
        resetIds();
    }
}

// Id 0 means nothing is active, so the owning gizmo is cleared with it.
void Context::makeActive(Id id) {
    activeId = id;
    activeGizmoId = id != 0 ? currentGizmoId : 0;
}

void Context::resetIds() {
    activeId = hotId = activeGizmoId = hotGizmoId = 0;
    // Starts at the largest float so that the next closer hit can win.
    hotDepth = largestFloat;
}

// The nearest hit wins: depths 5, 3, 4 leave the one at 3 hot. Equal or NaN depths are refused, as
// are all candidates while something is active or select is down.
bool Context::makeHot(Id id, float depth, bool hit) {
    if (activeId != 0 || !hit || !(depth < hotDepth) || selectDown()) {
        return false;
    }
    hotId = id;
    hotGizmoId = currentGizmoId;
    hotDepth = depth;
    return true;
}

static Id fnvBytes(Id hash, const unsigned char *bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; i++) {
        // Each byte is sign-extended before the XOR, so 0x80 enters as 0xFFFFFF80. Plain unsigned
        // bytes would change the ids of text with non-ASCII characters.
        hash = (hash ^ uint32_t(int32_t(int8_t(bytes[i])))) * 0x01000193u;
    }
    return hash;
}

// Hashing starts from the current context's id, so the same text under another parent id normally
// gives another result. Empty text returns the parent id itself.
Id makeId(const char *text) {
    return fnvBytes(currentContext->getId(), reinterpret_cast<const unsigned char *>(text), std::strlen(text));
}

// Shifts feed the lowest byte first, making the id independent of host byte order. Eight bytes are
// hashed here and four in the 32-bit overload, so the argument's type affects the id.
Id makeId(uint64_t value) {
    unsigned char bytes[8];
    for (int i = 0; i < 8; i++) {
        bytes[i] = uint8_t(value >> (8 * i));
    }
    return fnvBytes(currentContext->getId(), bytes, 8);
}

Id makeId(uint32_t value) {
    unsigned char bytes[4];
    for (int i = 0; i < 4; i++) {
        bytes[i] = uint8_t(value >> (8 * i));
    }
    return fnvBytes(currentContext->getId(), bytes, 4);
}

void drawPoint(const Vec3 &position, float size, Color colour) {
    Context &c = *currentContext;
    c.beginPrimitive(EmitMode::Points);
    c.vertex(position, size, colour);
    c.endPrimitive();
}

void drawLine(const Vec3 &a, const Vec3 &b, float size, Color colour) {
    Context &c = *currentContext;
    c.beginPrimitive(EmitMode::Lines);
    c.vertex(a, size, colour);
    c.vertex(b, size, colour);
    c.endPrimitive();
}

// Draws an outline, not a filled face; corners must be given in order around the edge.
void drawQuad(const Vec3 &a, const Vec3 &b, const Vec3 &c, const Vec3 &d) {
    Context &ctx = *currentContext;
    ctx.beginPrimitive(EmitMode::LineLoop);
    ctx.vertex(a);
    ctx.vertex(b);
    ctx.vertex(c);
    ctx.vertex(d);
    ctx.endPrimitive();
}

void drawAxes() {
    Context &c = *currentContext;
    // The push and the matching pop keep colour changes made in between from reaching the caller.
    c.pushColor(c.getColor());
    c.beginPrimitive(EmitMode::Lines);
    const Vec3 o(0, 0, 0);
    c.vertex(o, Color(colorRed));
    c.vertex(Vec3(1, 0, 0), Color(colorRed));
    c.vertex(o, Color(colorGreen));
    c.vertex(Vec3(0, 1, 0), Color(colorGreen));
    c.vertex(o, Color(colorBlue));
    c.vertex(Vec3(0, 0, 1), Color(colorBlue));
    c.endPrimitive();
    c.popColor();
}

// Builds planes by adding or subtracting matrix rows, with normals pointing inwards. depthMinusOne
// selects a clip depth starting at -1 instead of 0, which affects only plane 0. Call it before
// reset, which copies the planes into the context.
void setCullFrustum(FrameInputs &inputs, const Mat4 &vp, bool depthMinusOne) {
    const Vec4 r0 = vp.row(0), r1 = vp.row(1), r2 = vp.row(2), r3 = vp.row(3);
    auto add = [](const Vec4 &a, const Vec4 &b, float s) {
        return Vec4(a.x + b.x * s, a.y + b.y * s, a.z + b.z * s, a.w + b.w * s);
    };
    const Vec4 rows[6] = {depthMinusOne ? add(r3, r2, 1.0f) : r2, add(r3, r2, -1.0f), add(r3, r1, -1.0f),
                          add(r3, r0, -1.0f), add(r3, r1, 1.0f),  add(r3, r0, 1.0f)};
    for (int i = 0; i < 6; i++) {
        const float l = length(rows[i].xyz());
        // Negating w matches the dot(normal, p) - w test: row (0,0,2,4) becomes (0,0,1,-2), so
        // points with z above -2 are inside.
        inputs.cullPlanes[i] = Vec4(rows[i].x / l, rows[i].y / l, rows[i].z / l, -rows[i].w / l);
    }
}

} // namespace DLR::gizmo
