// The entry of every graphics task into the interpreter: selects the command table of the
// game's microcode and walks display lists and raw RDP command buffers through it.
#pragma once

#include <array>
#include <cstdint>

#include "dlr/gbi/display_list.h"
#include "dlr/gbi/gbi.h"
#include "dlr/gbi/interpreter_interfaces.h"

namespace DLR {

// Display lists stopped by the command limit or by leaving RDRAM (process-wide; the first 8
// are reported).
extern int32_t displayListOverruns;

class GBIManager {
public:
    // A display list longer than this is taken as one that never ends.
    static constexpr uint32_t CommandLimit = 4000000;
    // The limit this manager walks with (a harness may take a smaller one).
    uint32_t commandLimit = CommandLimit;

    GBIManager();

    void setState(State *state) { this->state = state; }
    // The RDP-only table of raw RDP command buffers.
    GBI *getRDPGBI();
    // Selects the GBI of the microcode whose text and data segments lie at these RDRAM
    // addresses (a lookup only when they changed); runs its reset hook on every call.
    void updateMicrocode(uint32_t textAddress, uint32_t dataAddress, bool fromTask);
    // Walks one display list: `address` is its RDRAM offset, `first` its host pointer.
    void processDisplayList(uint32_t address, DisplayList *first);
    // Runs the raw RDP commands in [begin, end) (null `end`: none); a command cut by the end of
    // the range is completed by the next call.
    void processRDPList(uint32_t address, const DisplayList *begin, const DisplayList *end);
    // The same with host byte pointers (the renderer application's form).
    void processDisplayList(uint32_t address, const uint8_t *first);
    void processRDPList(uint32_t address, const uint8_t *begin, const uint8_t *end);
    const GBI *rdpListDescription() const { return const_cast<GBIManager *>(this)->getRDPGBI(); }
    // The database lookup; the record of the variant found (set up on first use) or null.
    GBI *findGBI(const uint8_t *rdram, uint32_t rdramSize, uint32_t textAddress, uint32_t dataAddress);

    State *state = nullptr;
    std::array<GBI, GBIFamilyCount> gbis;
    GBI *currentGBI = nullptr;
    uint8_t extendedOpCode = 0;  // 0: extended commands off
    GBIFunction extendedFunction = nullptr;
    uint32_t lastTextAddress = 0;
    uint32_t lastDataAddress = 0;

private:
    void initializeGBIs();
    void stopWalk(uint32_t address, const DisplayList *next);
};

} // namespace DLR
