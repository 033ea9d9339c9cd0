// Decoders shared by the command tables of the microcode families. A decoder extracts the fields
// of a command and calls the RSP, the RDP or the State; range checks belong to those operations.
#pragma once

#include <array>
#include <cstdint>

#include "dlr/gbi/display_list.h"
#include "dlr/gbi/gbi.h"
#include "dlr/gbi/state.h"

namespace DLR::decoders {

constexpr uint32_t field(uint32_t word, uint32_t low, uint32_t high) {
    return commandField(word, low, high - low + 1);
}

// The command `k` commands after this one, or null when it lies outside RDRAM.
inline DisplayList *following(const State *state, DisplayList *command, uint32_t k) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(state->RDRAM);
    const uintptr_t at = reinterpret_cast<uintptr_t>(command) + uintptr_t(k) * sizeof(DisplayList);
    if (at < base || state->rdramSize < sizeof(DisplayList) || at - base > state->rdramSize - sizeof(DisplayList)) {
        return nullptr;
    }
    return reinterpret_cast<DisplayList *>(at);
}

// Moves the walk over `k` further commands; false (and the walk ends) when they leave RDRAM.
inline bool consume(State *state, DisplayList **command, uint32_t k) {
    DisplayList *last = following(state, *command, k);
    if (last == nullptr) {
        *command = nullptr;
        return false;
    }
    *command = last;
    return true;
}

// The walk continues at an RDRAM address (the pointer one command before it).
inline void jumpTo(State *state, DisplayList **command, uint32_t physical) {
    *command = reinterpret_cast<DisplayList *>(reinterpret_cast<uintptr_t>(state->RDRAM) + physical -
                                               sizeof(DisplayList));
}

void noOperation(State *state, DisplayList **command);
void rdpHalf1(State *state, DisplayList **command);
void rdpHalf2(State *state, DisplayList **command);
void displayList(State *state, DisplayList **command);
void endDisplayList(State *state, DisplayList **command);
void loadMicrocode(State *state, DisplayList **command);
void setTextureImage(State *state, DisplayList **command);
void setDepthImage(State *state, DisplayList **command);
void setColorImage(State *state, DisplayList **command);
void setOtherModeL(State *state, DisplayList **command);
void setOtherModeH(State *state, DisplayList **command);
void moveWordF3D(State *state, DisplayList **command);
void moveWordWithoutFog(State *state, DisplayList **command);
void modifyVertexF3DEX(State *state, DisplayList **command);
void moveWordF3DEX2(State *state, DisplayList **command);
void moveWordF3DEX2WithoutFog(State *state, DisplayList **command);
void setOtherModeLF3DEX2(State *state, DisplayList **command);
void setOtherModeHF3DEX2(State *state, DisplayList **command);
// Other mode through the RSP's stack (F3DEX2 families).
void rspSetOtherMode(State *state, DisplayList **command);
// The in-display-list texture rectangle (three commands).
void textureRectangle(State *state, DisplayList **command);
void textureRectangleFlip(State *state, DisplayList **command);
// The control command of the extended set at each family's no-operation opcode.
void extendedControl(State *state, DisplayList **command);

// The RDP command set into a table: at 0xC0 | opcode (in display lists) or at opcode & 0x3F
// with the triangle commands (raw RDP buffers).
void installRDPCommands(std::array<GBIFunction, 256> &map, uint32_t base);
void installExtendedCommands(std::array<GBIFunction, 52> &table);
void setupF3D(GBI &gbi);
void setupF3DGE007(GBI &gbi);
void setupF3DPD(GBI &gbi);
void setupF3DWaveRace(GBI &gbi);
void setupF3DEX(GBI &gbi);
void setupF3DEX2(GBI &gbi);
void setupF3DZEX2(GBI &gbi);
void setupL3DEX2(GBI &gbi);
void setupS2DEX(GBI &gbi);
void setupS2DEX2(GBI &gbi);

} // namespace DLR::decoders
