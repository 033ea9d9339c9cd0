#include "dlr/rsp.h"

#include "dlr/gbi.h"
#include "dlr/state.h"

namespace DLR {

RSP::RSP(State *state) : state(state) { reset(); }

void RSP::reset() { segments.fill(0); }

void RSP::setGBI(const GBI &gbi) {
    NoN = gbi.noN;
    cullBothMask = gbi.constant(GeometryCullBoth);
    cullFrontValue = gbi.constant(GeometryCullFront);
    mtxProjectionBit = gbi.constant(MtxProjection);
    mtxLoadBit = gbi.constant(MtxLoad);
    mtxPushBit = gbi.constant(MtxPush);
    shadingSmoothBit = gbi.constant(GeometryShadingSmooth);
}

void RSP::setNoN(uint8_t value) {
    if (value != NoN) {
        state->flush();
        NoN = value;
    }
}

} // namespace DLR
