// The F3D family (ids 2 to 5) and F3DEX (id 6), with the decoders other families share.
#include "command_decoders.h"
#include "dlr/gbi/gbi_manager.h"
#include "dlr/gbi/rsp.h"

namespace DLR::decoders {

namespace {

RSP &rspOf(State *state) { return *state->rsp; }

// The parameter byte sits in bits 16 to 23 of w0 and goes to the RSP unchanged, whereas the F3DEX2
// decoder has to flip the push bit first.
void matrix(State *state, DisplayList **command) {
    rspOf(state).matrix((*command)->w1, uint8_t(field((*command)->w0, 16, 23)));
}

// One forced matrix arrives as four consecutive move-memory commands. The address in the first is
// enough, so the other three are consumed. It is read before consume is given the command pointer.
void forceMatrixF3D(State *state, DisplayList **command) {
    rspOf(state).forceMatrix((*command)->w1);
    consume(state, command, 3);
}

// The index picks the destination, and an index outside the listed ones is ignored.
void moveMemoryF3D(State *state, DisplayList **command) {
    const uint32_t index = field((*command)->w0, 16, 23);
    const uint32_t address = (*command)->w1;
    RSP &rsp = rspOf(state);
    if (index == 0x80) {
        rsp.setViewportDefault(address);
    } else if (index == 0x82) {
        // The look-at numbers run against the index order: 0x82 fills number 1 and 0x84 fills
        // number 0.
        rsp.setLookAt(1, address);
    } else if (index == 0x84) {
        rsp.setLookAt(0, address);
    } else if (index >= 0x86 && index <= 0x94 && (index & 1) == 0) {
        // Lights use the even indices from 0x86 to 0x94, which gives lights 0 to 7. Index 0x8A,
        // for example, is (0x8A - 0x86) / 2 = light 2.
        rsp.setLight((index - 0x86) / 2, address);
    } else if (index == 0x9E) {
        forceMatrixF3D(state, command);
    }
}

// Shared by the variants with and without fog. When fog is false, index 8 is accepted but changes
// nothing. Here the index is the low byte and the offset lies above it; F3DEX2 has its own layout
// and decoder.
void moveWord(State *state, DisplayList **command, bool fog) {
    const DisplayList &c = **command;
    const uint32_t index = field(c.w0, 0, 7);
    const uint32_t offset = field(c.w0, 8, 23);
    RSP &rsp = rspOf(state);
    switch (index) {
    // The word holds (count + 1) * 32 with a high flag bit, which the mask removes: 0x80000040
    // gives 2 - 1 = 1 light.
    case 2: rsp.setLightCount(((c.w1 >> 5) - 1) & 0xFF); break;
    // The four ratios sit 8 bytes apart starting at offset 4, so offset 0x14 is ratio 2.
    case 4: rsp.setClipRatio(((offset - 4) >> 3) & 0xFF, int16_t(c.w1 & 0xFFFF)); break;
    // Bits 10 to 13 of w0 are the offset divided by 4, so offset 0x18 selects segment 6.
    case 6: rsp.setSegment(field(c.w0, 10, 13), c.w1); break;
    case 8:
        if (fog) {
            // Both halves are signed; the casts keep negative values negative.
            rsp.setFog(int16_t(c.w1 >> 16), int16_t(c.w1 & 0xFFFF));
        }
        break;
    // Each light takes 32 bytes, and the shift drops the position inside it: offset 0x24 is light
    // 1.
    case 10: rsp.setLightColor(offset >> 5, c.w1); break;
    // A vertex takes 40 bytes, so offset 56 means byte 16 of vertex 1.
    case 12: rsp.modifyVertex(offset / 40, offset % 40, c.w1); break;
    default: break;
    }
}

// The count is stored minus one in four bits, so a command loads 1 to 16 vertices and never none.
void vertexF3D(State *state, DisplayList **command) {
    const DisplayList &c = **command;
    rspOf(state).loadVertices(c.w1, field(c.w0, 20, 23) + 1, field(c.w0, 16, 19));
}

// Slots are stored multiplied by 10, so byte 30 means slot 3.
void triangleF3D(State *state, DisplayList **command) {
    const uint32_t w1 = (*command)->w1;
    rspOf(state).drawTriangleSlots(field(w1, 16, 23) / 10, field(w1, 8, 15) / 10, field(w1, 0, 7) / 10);
}

// The quadrangle is split along the diagonal from a to c, and both halves keep the winding order.
void quadrangleF3D(State *state, DisplayList **command) {
    const uint32_t w1 = (*command)->w1;
    const uint32_t a = field(w1, 24, 31) / 10, b = field(w1, 16, 23) / 10, c = field(w1, 8, 15) / 10,
                   d = field(w1, 0, 7) / 10;
    rspOf(state).drawTriangleSlots(a, b, c);
    rspOf(state).drawTriangleSlots(a, c, d);
}

void clearGeometryMode(State *state, DisplayList **command) { rspOf(state).clearGeometryMode((*command)->w1); }
void setGeometryMode(State *state, DisplayList **command) { rspOf(state).setGeometryMode((*command)->w1); }

void texture(State *state, DisplayList **command) {
    const DisplayList &c = **command;
    rspOf(state).setTexture(uint8_t(field(c.w0, 8, 10)), uint8_t(field(c.w0, 11, 13)), uint8_t(field(c.w0, 0, 7)),
                            uint16_t(field(c.w1, 16, 31)), uint16_t(field(c.w1, 0, 15)));
}

// Pops one matrix, and only when w1 is zero; any other value is ignored.
void popMatrix(State *state, DisplayList **command) {
    if ((*command)->w1 == 0) {
        rspOf(state).popMatrix(1);
    }
}

void moveWordWithFog(State *state, DisplayList **command) { moveWord(state, command, true); }

// Up to four triangles with 4-bit slots: w1 gives two slots for each triangle and w0 the third.
// The loop stops once the rest of w1 is zero, which drops unused trailing entries. With w1 = 0x21
// and a low w0 digit of 3, it draws slots 1, 2, 3 and ends.
void fourTriangles(State *state, DisplayList **command) {
    uint32_t a = (*command)->w1;
    uint32_t b = (*command)->w0;
    while (a != 0) {
        rspOf(state).drawTriangleSlots(a & 0xF, (a >> 4) & 0xF, b & 0xF);
        a >>= 8;
        b >>= 4;
    }
}

void vertexColorIndexed(State *state, DisplayList **command) {
    const DisplayList &c = **command;
    rspOf(state).loadVerticesColorIndexed(c.w1, field(c.w0, 20, 23) + 1, field(c.w0, 16, 19));
}

void colorTable(State *state, DisplayList **command) { rspOf(state).setColorTable((*command)->w1); }

// Unlike vertexF3D, the count is stored as it is, while the slot is multiplied by 5: a byte of 15
// means slot 3.
void vertexWaveRace(State *state, DisplayList **command) {
    const DisplayList &c = **command;
    rspOf(state).loadVertices(c.w1, field(c.w0, 9, 15), field(c.w0, 16, 23) / 5);
}

void triangleWaveRace(State *state, DisplayList **command) {
    const uint32_t w1 = (*command)->w1;
    rspOf(state).drawTriangleSlots(field(w1, 16, 23) / 5, field(w1, 8, 15) / 5, field(w1, 0, 7) / 5);
}

// Each word carries one triangle in its low 24 bits; the top byte of w0 is the command id and is
// not read.
void twoTrianglesWaveRace(State *state, DisplayList **command) {
    for (uint32_t w : {(*command)->w0, (*command)->w1}) {
        rspOf(state).drawTriangleSlots(field(w, 16, 23) / 5, field(w, 8, 15) / 5, field(w, 0, 7) / 5);
    }
}

void quadrangleWaveRace(State *state, DisplayList **command) {
    const uint32_t w1 = (*command)->w1;
    const uint32_t a = field(w1, 24, 31) / 5, b = field(w1, 16, 23) / 5, c = field(w1, 8, 15) / 5,
                   d = field(w1, 0, 7) / 5;
    rspOf(state).drawTriangleSlots(a, b, c);
    rspOf(state).drawTriangleSlots(a, c, d);
}

// The slot is stored doubled, so its field starts at bit 17: a byte of 8 in bits 16 to 23 means
// slot 4.
void vertexF3DEX(State *state, DisplayList **command) {
    const DisplayList &c = **command;
    rspOf(state).loadVertices(c.w1, field(c.w0, 10, 15), field(c.w0, 17, 23));
}

// Needs an earlier rdpHalf1 command, whose word is the branch target. The command pointer is
// passed on so that a taken branch can redirect it.
void branchOnDepth(State *state, DisplayList **command) {
    const DisplayList &c = **command;
    rspOf(state).branchOnDepth(state->rdpHalf1, field(c.w0, 1, 11), c.w1, command);
}

// Slots are stored doubled; starting each field at bit 1 of its byte halves them, so byte 6 is
// slot 3.
void triangleF3DEX(State *state, DisplayList **command) {
    const uint32_t w1 = (*command)->w1;
    rspOf(state).drawTriangleSlots(field(w1, 17, 23), field(w1, 9, 15), field(w1, 1, 7));
}

void twoTrianglesF3DEX(State *state, DisplayList **command) {
    for (uint32_t w : {(*command)->w0, (*command)->w1}) {
        rspOf(state).drawTriangleSlots(field(w, 17, 23), field(w, 9, 15), field(w, 1, 7));
    }
}

void quadrangleF3DEX(State *state, DisplayList **command) {
    const uint32_t w1 = (*command)->w1;
    const uint32_t a = field(w1, 25, 31), b = field(w1, 17, 23), c = field(w1, 9, 15), d = field(w1, 1, 7);
    rspOf(state).drawTriangleSlots(a, b, c);
    rspOf(state).drawTriangleSlots(a, c, d);
}

// Starting values for look-at and fog. The whole family uses it for a new task, and F3DEX also for
// a microcode load.
void resetF3D(State *state) {
    rspOf(state).setLookAtVectors({0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f});
    rspOf(state).setFog(256, 0);
}

} // namespace

// Keeps the word for a later command: the branch decoders and loadMicrocode read it, so it has to
// come before them in the list.
void rdpHalf1(State *state, DisplayList **command) { state->rdpHalf1 = (*command)->w1; }
void rdpHalf2(State *state, DisplayList **command) { state->rdpHalf2 = (*command)->w1; }

// With bit 16 clear this is a call, so the current position is pushed for endDisplayList to pop.
// With the bit set it is a plain jump and nothing is pushed. The push comes first because jumpTo
// receives the pointer to change.
void displayList(State *state, DisplayList **command) {
    const DisplayList &c = **command;
    if (field(c.w0, 16, 16) == 0) {
        state->pushReturnAddress(*command);
    }
    jumpTo(state, command, rspOf(state).fromSegmentedMasked(c.w1));
}

void endDisplayList(State *state, DisplayList **command) { *command = state->popReturnAddress(); }

// Takes one address from w1 and the other from the preceding rdpHalf1 command. Without a manager
// the command does nothing.
void loadMicrocode(State *state, DisplayList **command) {
    if (GBIManager *manager = state->gbiManager()) {
        manager->updateMicrocode((*command)->w1, state->rdpHalf1, false);
    }
}

// The width is stored minus one, so a field of 319 means 320 texels.
void setTextureImage(State *state, DisplayList **command) {
    const DisplayList &c = **command;
    rspOf(state).setTextureImage(uint8_t(field(c.w0, 21, 23)), uint8_t(field(c.w0, 19, 20)),
                                 uint16_t(field(c.w0, 0, 11) + 1), c.w1);
}

void setDepthImage(State *state, DisplayList **command) { rspOf(state).setDepthImage((*command)->w1); }

void setColorImage(State *state, DisplayList **command) {
    const DisplayList &c = **command;
    rspOf(state).setColorImage(uint8_t(field(c.w0, 21, 23)), uint8_t(field(c.w0, 19, 20)),
                               uint16_t(field(c.w0, 0, 11) + 1), c.w1);
}

// Length and shift are stored plainly here; the F3DEX2 version has to derive the shift.
void setOtherModeL(State *state, DisplayList **command) {
    const DisplayList &c = **command;
    rspOf(state).setOtherModeL(field(c.w0, 0, 7), field(c.w0, 8, 15), c.w1);
}

void setOtherModeH(State *state, DisplayList **command) {
    const DisplayList &c = **command;
    rspOf(state).setOtherModeH(field(c.w0, 0, 7), field(c.w0, 8, 15), c.w1);
}

void moveWordF3D(State *state, DisplayList **command) { moveWord(state, command, true); }
void moveWordWithoutFog(State *state, DisplayList **command) { moveWord(state, command, false); }

// The slot is stored doubled and bits 16 to 23 name the attribute. The F3DEX2 table uses this
// decoder too.
void modifyVertexF3DEX(State *state, DisplayList **command) {
    const DisplayList &c = **command;
    rspOf(state).modifyVertex(field(c.w0, 1, 15), field(c.w0, 16, 23), c.w1);
}

// Base table of the family. The variants call it first and then replace entries, so an override
// placed before the call would be lost.
void setupF3D(GBI &gbi) {
    auto &m = gbi.map;
    m[0x00] = extendedControl;
    m[0x01] = matrix;
    m[0x03] = moveMemoryF3D;
    m[0x04] = vertexF3D;
    m[0x06] = displayList;
    m[0x09] = noOperation;
    m[0xB3] = rdpHalf2;
    m[0xB4] = rdpHalf1;
    m[0xB5] = quadrangleF3D;
    m[0xB6] = clearGeometryMode;
    m[0xB7] = setGeometryMode;
    m[0xB8] = endDisplayList;
    m[0xB9] = setOtherModeL;
    m[0xBA] = setOtherModeH;
    m[0xBB] = texture;
    m[0xBC] = moveWordF3D;
    m[0xBD] = popMatrix;
    m[0xBE] = noOperation;
    m[0xBF] = triangleF3D;
    m[0xC0] = noOperation;
    m[0xFD] = setTextureImage;
    m[0xFE] = setDepthImage;
    m[0xFF] = setColorImage;
    gbi.resetFromTask = resetF3D;
}

void setupF3DGE007(GBI &gbi) {
    setupF3D(gbi);
    gbi.map[0xB1] = fourTriangles;
    gbi.map[0xBD] = moveWordWithFog;
}

void setupF3DPD(GBI &gbi) {
    setupF3D(gbi);
    gbi.map[0x04] = vertexColorIndexed;
    gbi.map[0x07] = colorTable;
    gbi.map[0xB1] = fourTriangles;
}

void setupF3DWaveRace(GBI &gbi) {
    setupF3D(gbi);
    gbi.map[0x04] = vertexWaveRace;
    gbi.map[0xBF] = triangleWaveRace;
    gbi.map[0xB1] = twoTrianglesWaveRace;
    gbi.map[0xB5] = quadrangleWaveRace;
    // This variant has both half-word commands one id lower, so the base entry at 0xB4 is removed.
    gbi.map[0xB4] = nullptr;
    gbi.map[0xB3] = rdpHalf1;
    gbi.map[0xB2] = rdpHalf2;
}

void setupF3DEX(GBI &gbi) {
    setupF3D(gbi);
    auto &m = gbi.map;
    m[0x04] = vertexF3DEX;
    m[0xAF] = loadMicrocode;
    m[0xB0] = branchOnDepth;
    m[0xB1] = twoTrianglesF3DEX;
    m[0xB2] = modifyVertexF3DEX;
    m[0xB5] = quadrangleF3DEX;
    m[0xBE] = noOperation;
    m[0xBF] = triangleF3DEX;
    // Set only here: setupF3D itself registers just the task reset.
    gbi.resetFromLoad = resetF3D;
}

} // namespace DLR::decoders
