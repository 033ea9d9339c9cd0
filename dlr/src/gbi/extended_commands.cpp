// The extended command set: the control command at each family's no-operation opcode and the 52
// sub-commands of the extended opcode.
#include <cstring>

#include "command_decoders.h"
#include "dlr/gbi/rdp.h"
#include "dlr/gbi/rsp.h"
#include "rdram_access.h"

namespace DLR::decoders {

namespace {

// Decodes the extended command set, whose handlers unpack bit fields and pass them to the RSP, the
// RDP or the State. extendedControl answers at a no-operation opcode and can set or clear the
// opcode under which the other commands are reached; installExtendedCommands fills the table that
// maps their numbers to handlers. Commands with more data than fits in two words are followed by
// one or two parameter commands, which the parameters helper fetches while moving the walk past
// them. A handler therefore has to read its own words before it calls that helper.
constexpr uint32_t Marker = 0x525464;

RSP &rspOf(State *state) { return *state->rsp; }
RDP &rdpOf(State *state) { return *state->rdp; }

// Sets the two origins and leaves the offsets and bounds at their defaults; the align commands
// fill those in afterwards.
RDP::ExtendedAlignment origins(uint32_t left, uint32_t right) {
    RDP::ExtendedAlignment a;
    a.leftOrigin = uint16_t(left);
    a.rightOrigin = uint16_t(right);
    return a;
}

// The commands after this one that carry the parameters; null (and the walk ends) outside RDRAM.
DisplayList *parameters(State *state, DisplayList **command, uint32_t k) {
    // The first parameter is looked up before consume moves the walk to the last one. With k = 2
    // the result points at the first parameter while *command is left on the second. Both ends are
    // checked against RDRAM, so the commands between them lie inside as well.
    DisplayList *first = following(state, *command, 1);
    if (first == nullptr || !consume(state, command, k)) {
        *command = nullptr;
        return nullptr;
    }
    return first;
}

// Sign-extends the low 16 bits and ignores the rest, so 0xFFFC becomes -4 and callers can pass a
// whole word to get its lower half.
int32_t s16(uint32_t v) { return int32_t(int16_t(uint16_t(v))); }

void texRect(State *state, DisplayList **command) {
    // Saved first, because parameters moves *command and w1 would then be read from another
    // command.
    const uint32_t w1 = (*command)->w1;
    DisplayList *p = parameters(state, command, 2);
    if (p == nullptr) {
        return;
    }
    // The first parameter holds the four rectangle coordinates and the second four more signed
    // 16-bit values, each word carrying its first value in the upper half.
    rdpOf(state).texRectAligned(s16(p[0].w0 >> 16), s16(p[0].w0), s16(p[0].w1 >> 16), s16(p[0].w1),
                                uint8_t(field(w1, 0, 2)), int16_t(p[1].w0 >> 16), int16_t(p[1].w0),
                                int16_t(p[1].w1 >> 16), int16_t(p[1].w1), field(w1, 7, 7) != 0,
                                origins(field(w1, 3, 14), field(w1, 15, 26)));
}

void fillRect(State *state, DisplayList **command) {
    const uint32_t w1 = (*command)->w1;
    DisplayList *p = parameters(state, command, 1);
    if (p == nullptr) {
        return;
    }
    // The coordinates are signed, so an edge may lie left of or above its origin. The origins take
    // 12 bits each: w1 = 0x400200 gives left 0x200 and right 0x400.
    rdpOf(state).fillRectAligned(s16(p->w0 >> 16), s16(p->w0), s16(p->w1 >> 16), s16(p->w1),
                                 origins(field(w1, 0, 11), field(w1, 12, 23)));
}

void viewport(State *state, DisplayList **command) {
    const uint32_t w1 = (*command)->w1;
    DisplayList *p = parameters(state, command, 1);
    if (p != nullptr) {
        // The data address is in the parameter's second word; its first word is not read.
        rspOf(state).setViewport(p->w1, uint16_t(field(w1, 0, 11)), 0, 0);
    }
}

void scissor(State *state, DisplayList **command) {
    const uint32_t w1 = (*command)->w1;
    DisplayList *p = parameters(state, command, 1);
    if (p != nullptr) {
        // The mode takes the two lowest bits, so the origins start at bit 2 here instead of bit 0
        // as in fillRect.
        rdpOf(state).setScissorAligned(uint8_t(field(w1, 0, 1)), s16(p->w0 >> 16), s16(p->w0), s16(p->w1 >> 16),
                                       s16(p->w1), origins(field(w1, 2, 13), field(w1, 14, 25)));
    }
}

void rectAlign(State *state, DisplayList **command) {
    const uint32_t w1 = (*command)->w1;
    DisplayList *p = parameters(state, command, 1);
    if (p == nullptr) {
        return;
    }
    // Draws nothing itself: the origins and four signed offsets are handed to the RDP as its
    // rectangle alignment.
    RDP::ExtendedAlignment a = origins(field(w1, 0, 11), field(w1, 12, 23));
    a.ulxOffset = s16(p->w0 >> 16);
    a.ulyOffset = s16(p->w0);
    a.lrxOffset = s16(p->w1 >> 16);
    a.lryOffset = s16(p->w1);
    rdpOf(state).setRectAlign(a);
}

void viewportAlign(State *state, DisplayList **command) {
    const uint32_t w1 = (*command)->w1;
    DisplayList *p = parameters(state, command, 1);
    if (p != nullptr) {
        // A viewport has a single origin and two offsets, so the parameter's second word goes
        // unread.
        rspOf(state).setViewportAlign(uint16_t(field(w1, 0, 11)), int16_t(p->w0 >> 16), int16_t(p->w0));
    }
}

void scissorAlign(State *state, DisplayList **command) {
    const uint32_t w1 = (*command)->w1;
    DisplayList *p = parameters(state, command, 2);
    if (p == nullptr) {
        return;
    }
    RDP::ExtendedAlignment a = origins(field(w1, 0, 11), field(w1, 12, 23));
    a.ulxOffset = s16(p[0].w0 >> 16);
    a.ulyOffset = s16(p[0].w0);
    a.lrxOffset = s16(p[0].w1 >> 16);
    a.lryOffset = s16(p[0].w1);
    // The bounds are read unsigned, unlike the offsets above: 0xFFFF is 65535 here but -1 there.
    a.minX = int32_t(p[1].w0 >> 16);
    a.minY = int32_t(p[1].w0 & 0xFFFF);
    a.maxX = int32_t(p[1].w1 >> 16);
    a.maxY = int32_t(p[1].w1 & 0xFFFF);
    rdpOf(state).setScissorAlign(a);
}

void refreshRate(State *state, DisplayList **command) {
    state->setRefreshRateOverride(uint16_t(field((*command)->w1, 0, 15)));
}
void vertexTest(State *state, DisplayList **command) { rspOf(state).beginVertexTest(field((*command)->w1, 0, 7)); }
void endVertexTest(State *state, DisplayList **) { rspOf(state).endVertexTest(); }

// The group's id is the command's own second word, and the flags come from the first word of the
// parameter. Both table entries share this decoder and differ in byAddress, which fills the last
// two arguments.
void matrixGroup(State *state, DisplayList **command, bool byAddress) {
    const uint32_t id = (*command)->w1;
    DisplayList *p = parameters(state, command, 1);
    if (p == nullptr) {
        return;
    }
    const uint32_t w = p->w0;
    // The order is the one setMatrixGroup takes, not the order of the bits: entry 7 comes from
    // bits 22 and 23, and entry 12 from bit 19. With w = 0x00C00001, bit 0 is set and modes[7] is
    // 3. Sorting the list by bit would hand the modes to the wrong parts.
    const uint8_t modes[13] = {uint8_t(field(w, 2, 2)),   uint8_t(field(w, 3, 4)),   uint8_t(field(w, 5, 6)),
                               uint8_t(field(w, 7, 8)),   uint8_t(field(w, 9, 10)),  uint8_t(field(w, 11, 12)),
                               uint8_t(field(w, 13, 14)), uint8_t(field(w, 22, 23)), uint8_t(field(w, 15, 16)),
                               uint8_t(field(w, 24, 25)), uint8_t(field(w, 17, 18)), uint8_t(field(w, 20, 21)),
                               uint8_t(field(w, 19, 19))};
    rspOf(state).setMatrixGroup(id, field(w, 0, 0) != 0, field(w, 1, 1) != 0, modes, byAddress, byAddress);
}
void matrixGroupFirst(State *state, DisplayList **command) { matrixGroup(state, command, false); }
void matrixGroupSecond(State *state, DisplayList **command) { matrixGroup(state, command, true); }

void popMatrixGroup(State *state, DisplayList **command) {
    // The count is in the second word, but the flag is bit 8 of the first, just above the low
    // byte.
    rspOf(state).popMatrixGroup(field((*command)->w1, 0, 7), field((*command)->w0, 8, 8) != 0);
}

// This switch and those after it carry their value in the low bits of their own second word, so
// they take no parameter command and leave the walk where it is.
void upscale2D(State *state, DisplayList **command) { rdpOf(state).forceUpscale2D(((*command)->w1 & 1) != 0); }
void trueBilerp(State *state, DisplayList **command) { rdpOf(state).forceTrueBilerp(uint8_t((*command)->w1 & 3)); }
void scaleLOD(State *state, DisplayList **command) { rdpOf(state).forceScaleLOD(((*command)->w1 & 1) != 0); }
void forceBranch(State *state, DisplayList **command) { rspOf(state).setForceBranch(((*command)->w1 & 1) != 0); }
void renderToRAM(State *state, DisplayList **command) {
    state->setRenderToRAMOverride(uint8_t((*command)->w1 & 1));
}

void verticesWithSecondPosition(State *state, DisplayList **command) {
    const uint32_t w1 = (*command)->w1;
    DisplayList *p = parameters(state, command, 1);
    if (p != nullptr) {
        // Bits 8 to 15 come first and bits 0 to 7 second: w1 = 0x1004 passes 16, then 4.
        rspOf(state).loadVerticesWithSecondPosition(p->w1, field(w1, 8, 15), field(w1, 0, 7));
    }
}

// The push and pop handlers carry no operands and forward to the stack of the unit that owns the
// state.
void pushViewport(State *state, DisplayList **) { rspOf(state).pushViewport(); }
void popViewport(State *state, DisplayList **) { rspOf(state).popViewport(); }
void pushScissor(State *state, DisplayList **) { rdpOf(state).pushScissor(); }
void popScissor(State *state, DisplayList **) { rdpOf(state).popScissor(); }
// Other mode goes through the RSP, while the combiner next to it goes through the RDP.
void pushOtherMode(State *state, DisplayList **) { rspOf(state).pushOtherMode(); }
void popOtherMode(State *state, DisplayList **) { rspOf(state).popOtherMode(); }
void pushCombine(State *state, DisplayList **) { rdpOf(state).pushCombine(); }
void popCombine(State *state, DisplayList **) { rdpOf(state).popCombine(); }
void pushProjection(State *state, DisplayList **) { rspOf(state).pushProjectionMatrix(); }
void popProjection(State *state, DisplayList **) { rspOf(state).popProjectionMatrix(); }
void pushEnvColor(State *state, DisplayList **) { rdpOf(state).pushEnvColor(); }
void popEnvColor(State *state, DisplayList **) { rdpOf(state).popEnvColor(); }
void pushBlendColor(State *state, DisplayList **) { rdpOf(state).pushBlendColor(); }
void popBlendColor(State *state, DisplayList **) { rdpOf(state).popBlendColor(); }
void pushFogColor(State *state, DisplayList **) { rdpOf(state).pushFogColor(); }
void popFogColor(State *state, DisplayList **) { rdpOf(state).popFogColor(); }
void pushFillColor(State *state, DisplayList **) { rdpOf(state).pushFillColor(); }
void popFillColor(State *state, DisplayList **) { rdpOf(state).popFillColor(); }
// updateDrawCall reads the primitive colour and its LOD values at the same stack index, so the two
// have to move together.
void pushPrimColor(State *state, DisplayList **) { rdpOf(state).pushPrimColor(); }
void popPrimColor(State *state, DisplayList **) { rdpOf(state).popPrimColor(); }
void pushGeometryMode(State *state, DisplayList **) { rspOf(state).pushGeometryMode(); }
void popGeometryMode(State *state, DisplayList **) { rspOf(state).popGeometryMode(); }

void ditherNoise(State *state, DisplayList **command) {
    // The strength is fixed point with 10 fractional bits: 512 gives 0.5, 1024 gives 1.0, and the
    // largest value, 65535, gives just under 64.
    state->setDitherNoiseStrength(float(field((*command)->w1, 0, 15)) / 1024.0f);
}
void extendedRDRAM(State *state, DisplayList **command) { state->setExtendedRDRAM(((*command)->w1 & 1) != 0); }
void extendedMatrixB(State *state, DisplayList **command) { rspOf(state).setExtendedMatrixB((*command)->w1); }
void extendedMatrixA(State *state, DisplayList **command) { rspOf(state).setExtendedMatrixA((*command)->w1); }
// The sense is inverted: a set bit asks for near clipping and so turns NoN off. flush copies the
// RSP's NoN into each call it adds.
void nearClipping(State *state, DisplayList **command) { rspOf(state).setNoN(((*command)->w1 & 1) == 0 ? 1 : 0); }

void floatMatrix(State *state, DisplayList **command) {
    const uint32_t w1 = (*command)->w1;
    DisplayList *p = parameters(state, command, 1);
    if (p != nullptr) {
        RSP &rsp = rspOf(state);
        // The XOR flips the push bit for families whose mtxPushBit is set, because they encode it
        // the other way round. With mtxPushBit 1, flags 0x03 become 0x02; with 0 they pass
        // unchanged.
        rsp.matrixFloat(p->w1, uint8_t(field(w1, 0, 7) ^ rsp.mtxPushBit));
    }
}

void vertexArrays(State *state, DisplayList **command) {
    const uint32_t w1 = (*command)->w1;
    DisplayList *p = parameters(state, command, 1);
    if (p != nullptr) {
        // Bits 1 to 4 select one of 16 numbers and bit 0 is a separate switch. Both parameter
        // words are passed on.
        rspOf(state).setVertexArray((w1 & 1) != 0, field(w1, 1, 4), p->w0, p->w1);
    }
}

void texcoordWrap(State *state, DisplayList **command) {
    state->setTexcoordWrap(uint16_t((*command)->w1 >> 16), uint16_t((*command)->w1));
}
void rectMode(State *state, DisplayList **command) { rdpOf(state).setRectMode(uint8_t((*command)->w1 & 3)); }

} // namespace

void extendedControl(State *state, DisplayList **command) {
    const DisplayList &c = **command;
    // The opcode is shared with the plain no-operation, so a command whose low 24 bits differ from
    // the marker is ignored.
    if (field(c.w0, 0, 23) != Marker) {
        return;
    }
    // The top four bits of w1 pick the operation and the low 28 are its operand, which leaves room
    // for a segmented address with its segment number. 0x36001000 is operation 3 with address
    // 0x06001000.
    const uint32_t a = field(c.w1, 0, 27);
    switch (c.w1 >> 28) {
    case 0: {
        // Query: a word outside RDRAM is not written.
        const uint32_t address = rspOf(state).fromSegmentedMasked(a);
        if (rdramInside(state, address, 4)) {
            // Writing 1 lets the program that built the display list find out that the extended
            // commands are understood.
            const uint32_t one = 1;
            std::memcpy(state->rdramPointer(address), &one, 4);
        }
        break;
    }
    case 1: state->setExtendedOpCode(uint8_t(a & 0xFF)); break;
    case 2: state->clearExtendedOpCode(); break;
    case 3:
        // The return address is saved before jumpTo overwrites *command. Operation 4 makes the
        // same jump without saving one, so it does not come back.
        state->pushReturnAddress(*command);
        jumpTo(state, command, rspOf(state).fromSegmentedMasked(a));
        break;
    case 4: jumpTo(state, command, rspOf(state).fromSegmentedMasked(a)); break;
    // Unknown operations are skipped and the walk goes on with the next command.
    default: break;
    }
}

// The index is the sub-command number found in display lists, so entries must not be reordered and
// new commands have to go at the end, with the array size raised to match. Slots 0 to 51 are all
// assigned below.
void installExtendedCommands(std::array<GBIFunction, 52> &t) {
    t.fill(nullptr);
    t[0] = noOperation;
    t[1] = noOperation;
    t[2] = texRect;
    t[3] = fillRect;
    t[4] = viewport;
    t[5] = scissor;
    t[6] = rectAlign;
    t[7] = viewportAlign;
    t[8] = scissorAlign;
    t[9] = refreshRate;
    t[10] = vertexTest;
    t[11] = endVertexTest;
    t[12] = matrixGroupFirst;
    t[13] = popMatrixGroup;
    t[14] = upscale2D;
    t[15] = trueBilerp;
    t[16] = scaleLOD;
    t[17] = forceBranch;
    t[18] = renderToRAM;
    // The variant that sets byAddress sits apart from slot 12, its counterpart without it.
    t[19] = matrixGroupSecond;
    t[20] = verticesWithSecondPosition;
    t[21] = pushViewport;
    t[22] = popViewport;
    t[23] = pushScissor;
    t[24] = popScissor;
    t[25] = pushOtherMode;
    t[26] = popOtherMode;
    t[27] = pushCombine;
    t[28] = popCombine;
    t[29] = pushProjection;
    t[30] = popProjection;
    t[31] = pushEnvColor;
    t[32] = popEnvColor;
    t[33] = pushBlendColor;
    t[34] = popBlendColor;
    t[35] = pushFogColor;
    t[36] = popFogColor;
    t[37] = pushFillColor;
    t[38] = popFillColor;
    t[39] = pushPrimColor;
    t[40] = popPrimColor;
    t[41] = pushGeometryMode;
    t[42] = popGeometryMode;
    t[43] = ditherNoise;
    t[44] = extendedRDRAM;
    // B comes before A in the numbering, so these two slots are not in alphabetical order.
    t[45] = extendedMatrixB;
    t[46] = extendedMatrixA;
    t[47] = nearClipping;
    t[48] = floatMatrix;
    t[49] = vertexArrays;
    t[50] = texcoordWrap;
    t[51] = rectMode;
}

} // namespace DLR::decoders
