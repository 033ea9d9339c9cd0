// The F3DEX2 family: F3DEX2 (id 7), F3DZEX2 (id 8) and L3DEX2 (id 11).
#include "command_decoders.h"
#include "dlr/gbi/gbi_manager.h"
#include "dlr/gbi/rsp.h"

namespace DLR::decoders {

namespace {

RSP &rspOf(State *state) { return *state->rsp; }

// The command names the slot after the last one instead of the first. A count of 4 with end 10
// fills slots 6 to 9. The subtraction is unsigned and would wrap without the check.
void vertex(State *state, DisplayList **command) {
    const DisplayList &c = **command;
    const uint32_t count = field(c.w0, 12, 19);
    const uint32_t end = field(c.w0, 1, 7);
    // An end below the count names slots below 0: rejected.
    if (end < count) {
        return;
    }
    rspOf(state).loadVertices(c.w1, count, end - count);
}

void branchOnDepth(State *state, DisplayList **command) {
    const DisplayList &c = **command;
    rspOf(state).branchOnDepth(state->rdpHalf1, field(c.w0, 1, 11), c.w1, command);
}

// Like branchOnDepth, this relies on the target address left by an earlier rdpHalf1 command.
void branchOnW(State *state, DisplayList **command) {
    const DisplayList &c = **command;
    rspOf(state).branchOnW(state->rdpHalf1, field(c.w0, 1, 7), c.w1, command);
}

// Slots are stored doubled, so each field skips the lowest bit of its byte.
void triangleOf(State *state, uint32_t w) {
    rspOf(state).drawTriangleSlots(field(w, 17, 23), field(w, 9, 15), field(w, 1, 7));
}
// A single triangle is packed into w0 here, whereas F3DEX packs it into w1.
void triangle(State *state, DisplayList **command) { triangleOf(state, (*command)->w0); }
void twoTriangles(State *state, DisplayList **command) {
    triangleOf(state, (*command)->w0);
    triangleOf(state, (*command)->w1);
}

// Acts only when the low byte is 1 and the current GBI has hVariant set to 1; a missing manager or
// GBI counts as no variant.
void modelViewProjUpdate(State *state, DisplayList **command) {
    const GBIManager *manager = state->gbiManager();
    const bool hVariant = manager != nullptr && manager->currentGBI != nullptr && manager->currentGBI->hVariant == 1;
    if (field((*command)->w0, 0, 7) == 1 && hVariant) {
        rspOf(state).computeModelViewProj();
    }
}

// The on field starts at bit 1 here; the F3D decoder reads the whole low byte.
void texture(State *state, DisplayList **command) {
    const DisplayList &c = **command;
    rspOf(state).setTexture(uint8_t(field(c.w0, 8, 10)), uint8_t(field(c.w0, 11, 13)), uint8_t(field(c.w0, 1, 7)),
                            uint16_t(field(c.w1, 16, 31)), uint16_t(field(c.w1, 0, 15)));
}

// w1 is a size in bytes at 64 per matrix: 128 pops two, and less than 64 gives a count of zero.
void popMatrix(State *state, DisplayList **command) { rspOf(state).popMatrix((*command)->w1 >> 6); }

// One command both clears and sets: the low 24 bits of w0 are the mask of bits to keep and w1
// holds the bits to add.
void geometryMode(State *state, DisplayList **command) {
    rspOf(state).modifyGeometryMode(field((*command)->w0, 0, 23), (*command)->w1);
}

// This microcode stores the push bit inverted. The XOR turns it back, so that RSP::matrix sees the
// same meaning as from the F3D decoder.
void matrix(State *state, DisplayList **command) {
    RSP &rsp = rspOf(state);
    rsp.matrix((*command)->w1, uint8_t(field((*command)->w0, 0, 7) ^ rsp.mtxPushBit));
}

// Index and offset have swapped places compared with the F3D move word, and lights are 24 bytes
// apart instead of 32.
void moveWord(State *state, DisplayList **command, bool fog) {
    const DisplayList &c = **command;
    const uint32_t index = field(c.w0, 16, 23);
    const uint32_t offset = field(c.w0, 0, 15);
    RSP &rsp = rspOf(state);
    switch (index) {
    case 0: rsp.insertMatrix(offset, c.w1); break;
    // 24 bytes per light, with no extra one counted: 48 means two lights.
    case 2: rsp.setLightCount(c.w1 / 24); break;
    case 4: rsp.setClipRatio(((offset - 4) >> 3) & 0xFF, int16_t(c.w1 & 0xFFFF)); break;
    // Bits 2 to 5 are the offset divided by 4, so offset 0x18 selects segment 6.
    case 6: rsp.setSegment(field(c.w0, 2, 5), c.w1); break;
    case 8:
        if (fog) {
            rsp.setFog(int16_t(c.w1 >> 16), int16_t(c.w1 & 0xFFFF));
        }
        break;
    case 10: rsp.setLightColor(offset / 24, c.w1); break;
    // A zero word marks the combined matrix as changed; any other value clears the mark.
    case 12: rsp.setModelViewProjChanged(c.w1 == 0); break;
    default: break;  // 14, perspective normalisation, does nothing
    }
}

void moveMemory(State *state, DisplayList **command) {
    const DisplayList &c = **command;
    const uint32_t index = field(c.w0, 0, 7);
    // The offset is stored in units of 8 bytes and kept to one byte after scaling.
    const uint32_t offset = (field(c.w0, 8, 15) * 8) & 0xFF;
    RSP &rsp = rspOf(state);
    switch (index) {
    case 8: rsp.setViewportDefault(c.w1); break;
    case 10:
        // Look-at vectors and lights share one array with 24-byte entries. The first two entries
        // are the look-at vectors, so offset 24 is look-at 1, 48 is light 0 and 72 is light 1.
        if (offset < 48) {
            rsp.setLookAt(offset / 24, c.w1);
        } else {
            rsp.setLight(offset / 24 - 2, c.w1);
        }
        break;
    case 14: rsp.forceMatrix(c.w1); break;
    default: break;
    }
}

// (32 - shift - length) and (length - 1) in the command.
void otherModeFields(const DisplayList &c, uint32_t &length, uint32_t &shift) {
    length = field(c.w0, 0, 7) + 1;
    // Undoes the stored form: a length field of 1 and a shift field of 28 give length 2 and shift
    // 31 - 1 - 28 = 2. Signed arithmetic lets a malformed pair go negative, which becomes shift 0.
    const int32_t s = 31 - int32_t(field(c.w0, 0, 7)) - int32_t(field(c.w0, 8, 15));
    shift = s < 0 ? 0 : uint32_t(s);
}

void resetF3DEX2(State *state) { rspOf(state).setClipRatioAll(2); }

} // namespace

void moveWordF3DEX2(State *state, DisplayList **command) { moveWord(state, command, true); }
void moveWordF3DEX2WithoutFog(State *state, DisplayList **command) { moveWord(state, command, false); }

void setOtherModeLF3DEX2(State *state, DisplayList **command) {
    uint32_t length, shift;
    otherModeFields(**command, length, shift);
    rspOf(state).setOtherModeL(length, shift, (*command)->w1);
}

void setOtherModeHF3DEX2(State *state, DisplayList **command) {
    uint32_t length, shift;
    otherModeFields(**command, length, shift);
    rspOf(state).setOtherModeH(length, shift, (*command)->w1);
}

// Replaces both mode words at once: the low 24 bits of w0 are the high word and w1 is the low
// word.
void rspSetOtherMode(State *state, DisplayList **command) {
    rspOf(state).setOtherMode(field((*command)->w0, 0, 23), (*command)->w1);
}

// Decoders that read the same layout in both families come from the F3D side. Ids 0x06 and 0x07
// share one decoder because a quadrangle is packed as two triangles.
void setupF3DEX2(GBI &gbi) {
    auto &m = gbi.map;
    m[0x01] = vertex;
    m[0x02] = modifyVertexF3DEX;
    m[0x03] = noOperation;
    m[0x04] = branchOnDepth;
    m[0x05] = triangle;
    m[0x06] = twoTriangles;
    m[0x07] = twoTriangles;
    m[0x08] = noOperation;
    m[0xD5] = modelViewProjUpdate;
    m[0xD6] = noOperation;
    m[0xD7] = texture;
    m[0xD8] = popMatrix;
    m[0xD9] = geometryMode;
    m[0xDA] = matrix;
    m[0xDB] = moveWordF3DEX2;
    m[0xDC] = moveMemory;
    m[0xDD] = loadMicrocode;
    m[0xDE] = displayList;
    m[0xDF] = endDisplayList;
    m[0xE0] = extendedControl;
    m[0xE1] = rdpHalf1;
    m[0xE2] = setOtherModeLF3DEX2;
    m[0xE3] = setOtherModeHF3DEX2;
    m[0xEF] = rspSetOtherMode;
    m[0xF1] = rdpHalf2;
    m[0xFD] = setTextureImage;
    m[0xFE] = setDepthImage;
    m[0xFF] = setColorImage;
    gbi.resetFromTask = resetF3DEX2;
    gbi.resetFromLoad = resetF3DEX2;
}

void setupF3DZEX2(GBI &gbi) {
    setupF3DEX2(gbi);
    // Must follow setupF3DEX2, which puts branchOnDepth at this id.
    gbi.map[0x04] = branchOnW;
}

void setupL3DEX2(GBI &gbi) { setupF3DEX2(gbi); }

} // namespace DLR::decoders
