// The debugger window's sections: the frame-wide state, a framebuffer pair's details, a
// projection's viewport and a draw call's render state.
#pragma once

#include <cstdint>
#include <string>

#include "dlr/tools/debugger.h"

namespace DLR {

class Debugger;
class Workload;
struct DrawCall;
struct FramebufferPair;
struct VI;

// Names of image formats, pixel sizes and texture addressing modes ("Unknown (n)" otherwise).
std::string imageFormatName(uint32_t fmt);
std::string pixelSizeName(uint32_t siz);
std::string textureAddressingName(uint32_t mode);
// The label, then the name on the same line.
void named(const char *label, const std::string &name);

void drawFrameSections(Debugger &debugger, const VI &vi, Workload &workload, TextureReplacementPanel &panel);
void drawPairDetails(const FramebufferPair &pair);
void drawViewportBlock(const Workload &workload, uint32_t transformIndex);
void drawRenderState(const FramebufferPair &pair, const DrawCall &call);

} // namespace DLR
