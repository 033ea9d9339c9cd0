#include "dlr/rdp.h"

namespace DLR {

RDP::RDP(State *state) : state(state) {
    commandLengths.fill(1);
    for (uint32_t op = 0x08; op <= 0x0F; op++) {
        commandLengths[op] = uint8_t(4 + ((op & 4) ? 8 : 0) + ((op & 2) ? 8 : 0) + ((op & 1) ? 2 : 0));
    }
    commandLengths[0x24] = 2;
    commandLengths[0x25] = 2;
}

void RDP::reset() {
    rdpCommandCarry.heldBytes = 0;
    rdpCommandCarry.missingBytes = 0;
}

} // namespace DLR
