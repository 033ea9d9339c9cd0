// The interpreter's model of the RDP as display lists program it: images, tiles, TMEM, modes,
// colours and scissors, texture loads (recorded, replayed at submission), rectangles and RDP
// triangles.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "dlr/gbi/display_list.h"
#include "dlr/render/fixed_rect.h"
#include "dlr/render/gpu_records.h"
#include "dlr/services/rdp_records.h"
#include "dlr/services/vector_types.h"

namespace DLR {

class State;
struct GBI;
struct TMEMFramebufferRange;

class RDP {
public:
    // The longest RDP command: a shaded, textured, depth-buffered triangle.
    static constexpr uint32_t MaxCommandWords = 22;
    static constexpr uint32_t TMEMBytes = 4096;

    // A command of a raw RDP buffer that the buffer's end cut, kept for the next buffer.
    struct CommandCarry {
        uint32_t heldBytes = 0;
        uint32_t missingBytes = 0;
        alignas(8) uint8_t buffer[MaxCommandWords * 8] = {};
    };

    // Alignment of rectangles and scissors for widescreen placement.
    struct ExtendedAlignment {
        uint16_t leftOrigin = 0x800;  // below 0x800: a fraction (1/1024) of the colour image width
        uint16_t rightOrigin = 0x800;
        int32_t ulxOffset = 0;
        int32_t ulyOffset = 0;
        int32_t lrxOffset = 0;
        int32_t lryOffset = 0;
        int32_t minX = INT32_MIN;
        int32_t minY = INT32_MIN;
        int32_t maxX = INT32_MAX;
        int32_t maxY = INT32_MAX;
    };
    struct ColorImage {
        uint32_t address = 0;
        uint8_t fmt = 0;
        uint8_t siz = 0;
        uint16_t width = 0;
        bool changed = false;
    };
    struct DepthImage {
        uint32_t address = 0;
        bool changed = false;
    };
    static constexpr int32_t StackSize = 16;

    // Flush reasons of a framebuffer pair.
    enum PairEndReason : uint32_t {
        SamplesColorImage = 1,
        SamplesDepthImage = 2,
        ColorImageChanged = 3,
        DepthImageChanged = 4,
        AllDisplayListsProcessed = 5,
    };

    // Scratch of the RDP triangle decoder.
    struct TriangleScratch {
        std::vector<float> positions;
        std::vector<float> texcoords;
        std::vector<float> colors;
        std::vector<const DisplayList *> commands;  // the triangle commands of the current call
    };

    explicit RDP(State *state);

    void reset();
    // The extended state back to its defaults (at every full sync).
    void clearExtended();
    // The RDP-only command table of the GBI manager (set once at renderer set-up).
    void setGBI(const GBI *gbi) { this->gbi = gbi; }
    // An image address as the RDP takes it (masked to RDRAM).
    uint32_t maskAddress(uint32_t address) const;
    int32_t movedFromOrigin(int32_t x, uint16_t origin) const;

    // Images and tiles.
    void setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    void setDepthImage(uint32_t address);
    void setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    void setTile(uint8_t tile, uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmem, uint8_t palette, uint8_t cmt,
                 uint8_t cms, uint8_t maskt, uint8_t masks, uint8_t shiftt, uint8_t shifts);
    void setTileSize(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    void setTileReplacementHash(uint8_t tile, uint64_t hash);
    void clearTileReplacementHash(uint8_t tile);

    // Render state.
    void setOtherMode(uint32_t high, uint32_t low);
    void setCombine(uint64_t combine);
    void setEnvColor(uint32_t color);
    void setPrimColor(uint8_t lodFraction, uint8_t minLevel, uint32_t color);
    void setBlendColor(uint32_t color);
    void setFogColor(uint32_t color);
    void setFillColor(uint32_t color);
    void setPrimDepth(uint16_t z, uint16_t dz);
    void setConvert(int32_t k0, int32_t k1, int32_t k2, int32_t k3, int32_t k4, int32_t k5);
    void setKeyR(uint32_t center, uint32_t scale, uint32_t width);
    void setKeyGB(uint32_t centerG, uint32_t scaleG, uint32_t widthG, uint32_t centerB, uint32_t scaleB,
                  uint32_t widthB);
    // The current scissor entry, placed by the scissor alignment (10.2 units).
    void setScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry);
    void setScissorAligned(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry,
                           const ExtendedAlignment &alignment);
    void setRectAlign(const ExtendedAlignment &alignment) { rectAlignment = alignment; }
    void setScissorAlign(const ExtendedAlignment &alignment) { scissorAlignment = alignment; }
    void setRectMode(uint8_t mode) { rectMode = uint8_t(mode & 3); }
    void forceUpscale2D(bool value);
    void forceTrueBilerp(uint8_t value);
    void forceScaleLOD(bool value);

    // Stacks of the extended commands.
    void pushCombine();
    void popCombine();
    void pushEnvColor();
    void popEnvColor();
    void pushPrimColor();
    void popPrimColor();
    void pushBlendColor();
    void popBlendColor();
    void pushFogColor();
    void popFogColor();
    void pushFillColor();
    void popFillColor();
    void pushScissor();
    void popScissor();

    // A changed colour or depth image closes the current pair and opens a new one.
    // Closes the current framebuffer pair and opens the next when the color or depth image changed.
    void checkFramebufferPair() {
        if (colorImage.changed || depthImage.changed) {
            changeFramebufferPair();
        }
    }
    void changeFramebufferPair();

    // Texture loads.
    void loadTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    void loadBlock(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t dxt);
    void loadTLUT(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    // Deferred: the load-time checks; otherwise the TMEM copy.
    void loadTileOperation(const TileDescriptor &tile, const TextureImage &image, bool deferred);
    void loadBlockOperation(const TileDescriptor &tile, const TextureImage &image, bool deferred);
    void loadTLUTOperation(const TileDescriptor &tile, const TextureImage &image, bool deferred);
    // Dispatches a recorded load on its type (the replay at submission).
    void replayLoadOperation(const LoadOperation &operation);
    void checkImageOverlap(uint32_t start, uint32_t end);
    void checkFramebufferOverlap(uint32_t tmemStart, uint32_t tmemWords, uint32_t tmemMask, uint32_t start,
                                 uint32_t end, uint32_t tileWidth, uint32_t tileHeight, bool rgba32,
                                 bool makeTileCopy);
    bool checkBackgroundTileCopy(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    bool findBackgroundReplacement(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt, uint8_t siz,
                                   uint8_t fmt, uint16_t value16a, uint16_t value16b, uint64_t &hashOut);

    // Rectangles and triangles.
    void fillRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry);
    void fillRectAligned(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const ExtendedAlignment &alignment);
    void texRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t,
                 int16_t dsdx, int16_t dtdy, bool flip);
    void texRectAligned(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t,
                        int16_t dsdx, int16_t dtdy, bool flip, const ExtendedAlignment &alignment);
    void drawRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, int16_t uls, int16_t ult, int16_t dsdx,
                  int16_t dtdy, bool flip, const ExtendedAlignment &alignment);
    void drawTris(uint32_t count, const float *positions, const float *texcoords, const float *colors, uint8_t tile,
                  uint8_t levels);
    void extendTileTexcoordBounds(float s, float t);
    // The bounds of one triangle's corners (vertex indices into the s, t pairs).
    void extendTriangleTexcoordBounds(const float *texcoords, const uint32_t index[3]);
    void extendTileTexcoordRange(float minS, float minT, float maxS, float maxT);

    const FixedRect &currentScissor() const { return scissorStack[size_t(scissorStackSize - 1)]; }
    uint64_t currentCombine() const { return combineStack[size_t(combineStackSize - 1)]; }
    // Length in 8-byte words of the command with this opcode (low six bits used).
    uint32_t commandLength(uint8_t opcode) const { return commandLengths[opcode & 0x3F]; }
    bool isRGBA32(const TileDescriptor &tile) const { return tile.fmt == 0 && tile.siz == 3; }

    alignas(8) std::array<uint8_t, TMEMBytes> TMEM = {};
    TextureImage textureImage;
    std::array<TileDescriptor, 8> tiles = {};
    std::array<uint64_t, 8> tileReplacementHashes = {};
    ColorImage colorImage;
    DepthImage depthImage;
    ExtendedAlignment rectAlignment;
    ExtendedAlignment scissorAlignment;
    uint8_t rectMode = 0;
    std::array<uint16_t, StackSize> scissorLeftOrigins = {};
    std::array<uint16_t, StackSize> scissorRightOrigins = {};
    uint32_t extendedFlags = 0;
    std::vector<LoadOperation> loadOperationsByTMEM;  // 512 entries
    const GBI *gbi = nullptr;
    std::array<uint8_t, 256> commandLengths = {};
    State *state;
    struct {
        uint32_t L = 0;
        uint32_t H = 0;
    } otherMode;
    std::array<uint64_t, StackSize> combineStack = {};
    std::array<float4, StackSize> envColorStack = {};
    std::array<float4, StackSize> primColorStack = {};
    std::array<float4, StackSize> primLODStack = {};
    float4 primDepth;
    std::array<float4, StackSize> blendColorStack = {};
    std::array<float4, StackSize> fogColorStack = {};
    std::array<uint32_t, StackSize> fillColorStack = {};
    std::array<FixedRect, StackSize> scissorStack = {};
    std::array<uint8_t, StackSize> scissorModes = {};
    int32_t combineStackSize = 1;
    int32_t envColorStackSize = 1;
    int32_t primColorStackSize = 1;
    int32_t primDepthStackSize = 1;
    int32_t blendColorStackSize = 1;
    int32_t fogColorStackSize = 1;
    int32_t fillColorStackSize = 1;
    int32_t scissorStackSize = 1;
    int32_t convertK[6] = {};
    float keyCenter[4] = {};
    float keyScale[4] = {};
    CommandCarry rdpCommandCarry;
    TriangleScratch triangleScratch;
    std::vector<TMEMFramebufferRange *> pendingTileCopyRanges;

private:
    void appendLoadOperation(uint32_t type, uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    void loadMessage(const char *format, uint32_t a, uint32_t b, uint32_t c = 0, uint32_t d = 0);
    void submitCurrentPair(uint32_t reason);
};

} // namespace DLR
