// The gizmo library: an immediate-mode 3D debug-draw and gizmo layer. Callers emit points, lines,
// triangles and labels in world space between `reset` and `endFrame`; the context keeps them per
// layer and kind, depth-sorts the sorted lane at the end of the frame and hands out batches.
// Everything acts on `currentContext`, which points at the process-wide `defaultContext`.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>

#include "dlr/tools/gizmo/math.h"
#include "dlr/tools/gizmo/vector.h"

namespace DLR::gizmo {

using Id = uint32_t;

// Packed r << 24 | g << 16 | b << 8 | a.
struct Color {
    uint32_t value = 0xFFFFFFFFu;
    Color() = default;
    Color(uint32_t packed) : value(packed) {}
    Color(float r, float g, float b, float a);
    Color(const Vec4 &v) : Color(v.x, v.y, v.z, v.w) {}
    Color(const Vec3 &v, float a) : Color(v.x, v.y, v.z, a) {}
    Vec4 toVec4() const;
    uint8_t alpha() const { return uint8_t(value & 0xFF); }
    bool operator==(const Color &o) const { return value == o.value; }
};

inline constexpr uint32_t colorWhite = 0xFFFFFFFFu;
inline constexpr uint32_t colorRed = 0xFF0000FFu;
inline constexpr uint32_t colorGreen = 0x00FF00FFu;
inline constexpr uint32_t colorBlue = 0x0000FFFFu;
inline constexpr uint32_t highlightColor = 0xFFD700FFu;
inline constexpr float largestFloat = 3.4028235e38f;

enum class PrimitiveKind : uint32_t { Triangles = 0, Lines = 1, Points = 2, None = 3 };
enum class EmitMode : uint32_t { None = 0, Points, Lines, LineStrip, LineLoop, Triangles, TriangleStrip };
enum class InputKey : int { Select = 0, ToggleLocal, Rotate, Scale, Translate, Count };
enum class GizmoOperation : int { Translate = 0, Rotate = 1, Scale = 2 };

inline uint32_t verticesPerPrimitive(PrimitiveKind kind) { return kind == PrimitiveKind::Triangles ? 3 : kind == PrimitiveKind::Lines ? 2 : 1; }

struct Vertex {
    float x, y, z;
    float size;
    Color colour;
    Vec3 position() const { return {x, y, z}; }
};
static_assert(sizeof(Vertex) == 20, "vertices are uploaded back to back with a stride of 20 bytes");

struct TextItem {
    Vec3 position;
    float size;
    Color colour;
    uint32_t flags;
    uint32_t length;
    uint32_t offset;
};

struct PrimitiveBatch {
    Id layerId;
    PrimitiveKind kind;
    const Vertex *vertices;
    uint32_t vertexCount;
};

struct TextBatch {
    Id layerId;
    const TextItem *items;
    uint32_t itemCount;
    const char *textBuffer;
};

using DrawCallback = std::function<void(const PrimitiveBatch &)>;

struct FrameInputs {
    static constexpr float infinity = __builtin_inff();
    bool keys[int(InputKey::Count)] = {};
    Vec4 cullPlanes[6] = {{infinity, infinity, infinity, infinity}, {infinity, infinity, infinity, infinity},
                          {infinity, infinity, infinity, infinity}, {infinity, infinity, infinity, infinity},
                          {infinity, infinity, infinity, infinity}, {infinity, infinity, infinity, infinity}};
    Vec3 cursorRayOrigin;
    Vec3 cursorRayDirection;
    Vec3 worldUp{0.0f, 1.0f, 0.0f};
    Vec3 viewOrigin;
    Vec3 viewDirection;
    Vec2 viewportSize;
    float projectionScaleY = 1.0f;
    bool orthographic = false;
    float translationSnap = 0.0f;
    float rotationSnap = 0.0f;
    float scaleSnap = 0.0f;
    bool flipAxesToViewer = true;
    DrawCallback drawCallback;
};

class Context {
public:
    Context();
    ~Context();
    Context(const Context &) = delete;
    Context &operator=(const Context &) = delete;

    // Stacks; a pop keeps the initial entry.
    void pushColor(Color c) { colorStack.push_back(c); }
    void popColor() { popKeepingFirst(colorStack); }
    void setColor(Color c) { colorStack.back() = c; }
    Color getColor() const { return colorStack.back(); }
    void pushAlpha(float a) { alphaStack.push_back(a); }
    void popAlpha() { popKeepingFirst(alphaStack); }
    void setAlpha(float a) { alphaStack.back() = a; }
    float getAlpha() const { return alphaStack.back(); }
    void pushSize(float s) { sizeStack.push_back(s); }
    void popSize() { popKeepingFirst(sizeStack); }
    void setSize(float s) { sizeStack.back() = s; }
    float getSize() const { return sizeStack.back(); }
    void pushSorting(bool on);
    void popSorting();
    void setSorting(bool on);
    bool getSorting() const { return sortingStack.back(); }
    void pushMatrix(const Mat4 &m) { matrixStack.push_back(m); }
    void popMatrix() { popKeepingFirst(matrixStack); }
    void setMatrix(const Mat4 &m) { matrixStack.back() = m; }
    const Mat4 &getMatrix() const { return matrixStack.back(); }
    void pushId(Id id) { idStack.push_back(id); }
    void popId() { popKeepingFirst(idStack); }
    Id getId() const { return idStack.back(); }
    void pushLayer(Id id);
    void popLayer();
    Id getLayer() const { return layerStack.back(); }
    int findLayer(Id id) const;

    // Emission.
    void beginPrimitive(EmitMode mode);
    void vertex(const Vec3 &position, float size, Color colour);
    void vertex(const Vec3 &position) { vertex(position, getSize(), getColor()); }
    void vertex(const Vec3 &position, Color colour) { vertex(position, getSize(), colour); }
    void endPrimitive();
    Vector<Vertex> &currentVertexList();
    Vector<TextItem> &currentTextList() { return *textLists[currentLayer]; }
    void addText(const Vec3 &position, float size, Color colour, uint32_t flags, const char *begin, const char *end);
    void addTextFormatted(const Vec3 &position, float size, Color colour, uint32_t flags, const char *format,
                          va_list args);

    // Sizes and visibility.
    float pixelsToWorldSize(const Vec3 &position, float pixels) const;
    float worldSizeToPixels(const Vec3 &position, float worldSize) const;
    bool isVisible(const Vertex *first, PrimitiveKind kind) const;
    bool isVisible(const Vec3 &centre, float radius) const;
    bool isVisible(const Vec3 &boxMin, const Vec3 &boxMax) const;
    int detailForSize(const Vec3 &position, float worldSize, int minimum, int maximum) const;

    uint32_t primitiveCount(PrimitiveKind kind) const;
    uint32_t textCount() const;

    // Frame.
    void reset();
    void endFrame();
    void sortPrimitives();
    void draw();
    void merge(const Context &source);

    // Handles.
    void makeActive(Id id);
    void resetIds();
    bool makeHot(Id id, float depth, bool hit);
    bool selectDown() const { return keyDown[int(InputKey::Select)]; }
    void drawPlaneHandle(Id id, const Vec3 &centre, const Vec3 &normal, float halfExtent, Color colour);
    bool planeTranslationHandle(Id id, const Vec3 &centre, const Vec3 &normal, float snap, float halfExtent,
                                Vec3 *position);
    void drawTranslationAxis(Id id, const Vec3 &origin, const Vec3 &axis, float worldHeight, Color colour);
    bool axisTranslationHandle(Id id, const Vec3 &origin, const Vec3 &axis, float snap, float worldHeight,
                               float worldSize, Vec3 *position);
    void drawRotationRing(Id id, const Vec3 &origin, const Vec3 &axis, float radius, Color colour, float minimumAlpha);
    bool rotationRingHandle(Id id, const Vec3 &origin, const Vec3 &axis, float snap, float radius, float worldSize,
                            float *angle);
    void drawScaleAxis(Id id, const Vec3 &origin, const Vec3 &axis, float worldHeight, Color colour);
    bool axisScaleHandle(Id id, const Vec3 &origin, const Vec3 &axis, float snap, float worldHeight, float worldSize,
                         float *component);

    bool localSpace = false;
    GizmoOperation gizmoOperation = GizmoOperation::Translate;
    Id activeId = 0;
    Id hotId = 0;
    float hotDepth = largestFloat;
    Id currentGizmoId = 0;
    Id activeGizmoId = 0;
    Id hotGizmoId = 0;
    Vec3 gizmoDragVector;
    Mat3 gizmoDragMatrix;
    float gizmoDragScalar = 0.0f;
    float gizmoLengthPixels = 64.0f;
    float gizmoThicknessPixels = 5.0f;
    Vector<Color> colorStack;
    Vector<float> alphaStack;
    Vector<float> sizeStack;
    Vector<bool> sortingStack;
    Vector<Mat4> matrixStack;
    Vector<Id> idStack;
    Vector<Id> layerStack;
    Vector<Vector<Vertex> *> laneLists[2];
    int currentLane = 0;
    Vector<Id> layerTable;
    int currentLayer = 0;
    Vector<PrimitiveBatch> primitiveBatches;
    bool sorted = false;
    bool frameEnded = false;
    Vector<Vector<TextItem> *> textLists;
    Vector<char> textBuffer;
    Vector<TextBatch> textBatches;
    EmitMode emitMode = EmitMode::None;
    PrimitiveKind emitKind = PrimitiveKind::None;
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;
    FrameInputs inputs;
    bool keyDown[int(InputKey::Count)] = {};
    bool keyWasDown[int(InputKey::Count)] = {};
    Vec4 cullPlanes[6];
    int cullPlaneCount = 0;

private:
    template <typename T> static void popKeepingFirst(Vector<T> &stack) {
        if (stack.size() > 1) {
            stack.pop_back();
        }
    }
    Color scaledAlpha(Color c) const;
    Vec3 transformed(const Vec3 &p) const;
    void appendText(const Vec3 &position, float size, Color colour, uint32_t flags, uint32_t length);
};

extern Context defaultContext;
extern Context *currentContext;

Id makeId(const char *text);
Id makeId(uint64_t value);
Id makeId(uint32_t value);

// Ready-made emitters.
void drawPoint(const Vec3 &position, float size, Color colour);
void drawLine(const Vec3 &a, const Vec3 &b, float size, Color colour);
void drawQuad(const Vec3 &a, const Vec3 &b, const Vec3 &c, const Vec3 &d);
void drawAxes();

// Shapes; a negative detail asks for the automatic segment count.
void drawQuad(const Vec3 &origin, const Vec3 &normal, const Vec2 &halfSize);
void drawQuadFilled(const Vec3 &a, const Vec3 &b, const Vec3 &c, const Vec3 &d);
void drawQuadFilled(const Vec3 &origin, const Vec3 &normal, const Vec2 &halfSize);
void drawCircle(const Vec3 &origin, const Vec3 &normal, float radius, int detail);
void drawCircleFilled(const Vec3 &origin, const Vec3 &normal, float radius, int detail);
void drawSphere(const Vec3 &origin, float radius, int detail);
void drawSphereFilled(const Vec3 &origin, float radius, int detail);
void drawBox(const Vec3 &boxMin, const Vec3 &boxMax);
void drawBoxFilled(const Vec3 &boxMin, const Vec3 &boxMax);
void drawCylinder(const Vec3 &start, const Vec3 &end, float radius, int detail);
void drawCapsule(const Vec3 &start, const Vec3 &end, float radius, int detail);
void drawPrism(const Vec3 &start, const Vec3 &end, float radius, int sides);
void drawArrow(const Vec3 &start, const Vec3 &end, float headLength, float headThickness);
void drawCone(const Vec3 &origin, const Vec3 &direction, float height, float radius, int detail);
void drawConeFilled(const Vec3 &origin, const Vec3 &direction, float height, float radius, int detail);
void drawText(const Vec3 &position, uint32_t flags, const char *format, ...) __attribute__((format(printf, 3, 4)));
void drawText(const Vec3 &position, float size, Color colour, uint32_t flags, const char *format, ...)
    __attribute__((format(printf, 5, 6)));
Mat4 lookAtMatrix(const Vec3 &from, const Vec3 &to, const Vec3 &up);

// Gizmos.
bool gizmoTranslation(Id id, Vec3 *position, bool local);
bool gizmoRotation(Id id, Mat3 *rotation, bool local);
bool gizmoScale(Id id, Vec3 *scale);
bool gizmoMatrix(Id id, Mat4 *transform);
bool gizmoComponents(Id id, Vec3 *translation, Mat3 *rotation, Vec3 *scale);

// Writes the six cull planes of the inputs from a view-projection; depthMinusOne: clip depth
// runs from -w to w.
void setCullFrustum(FrameInputs &inputs, const Mat4 &viewProjection, bool depthMinusOne);

} // namespace DLR::gizmo
