/*
 * Runs display lists held in emulated memory by passing each command to a handler function chosen
 * by its opcode. The state pointer must be set first, and updateMicrocode must have selected a
 * GBI, found by hashing the microcode's text and data, before processDisplayList runs any
 * commands. GBI tables are filled on first use and then reused. processRDPList takes raw RDP
 * commands instead, uses the table held by the RDP, and carries a command cut off at the end of
 * one range over to the next call. Both walks check their position against RDRAM as they go.
 */
#include "dlr/gbi/gbi_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "dlr/gbi/state.h"

namespace DLR {

// Counts the walks that stopWalk cut short, for all managers together. The count also limits how
// many of them are reported.
int32_t displayListOverruns = 0;

// Links the decoders' registration (a static initialiser) into every program with a manager.
[[gnu::used]] static const bool *const decodersLink = &commandDecodersRegistered;

namespace {

// Keeps the low 24 bits and rounds down to 8 bytes: 0x80123457 becomes 0x123450. Addresses that
// differ only in the dropped bits therefore count as the same microcode.
constexpr uint32_t AddressMask = 0xFFFFF8;
constexpr uint32_t ReportedOverruns = 8;

// Here words are 64-bit units, so a length of 2 moves 16 bytes.
DisplayList *nextCommand(DisplayList *command, uint32_t words = 1) {
    return reinterpret_cast<DisplayList *>(reinterpret_cast<uintptr_t>(command) + uintptr_t(words) * 8);
}

uint32_t bigEndianWord(const uint8_t *bytes) {
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
}

uint32_t bigEndianHalf(const uint8_t *bytes) { return (uint32_t(bytes[0]) << 8) | bytes[1]; }

// The name a microcode's data segment carries ("RSP ..."), with the text size it implies.
void printDataDiagnostics(const uint8_t *rdram, uint32_t rdramSize, uint32_t dataAddress) {
    constexpr uint32_t CopySize = 2048;
    const uint32_t available = dataAddress < rdramSize ? rdramSize - dataAddress : 0;
    const uint32_t size = std::min(CopySize, available);
    uint8_t copy[CopySize];
    for (uint32_t i = 0; i < size; i++) {
        // RDRAM keeps each 32-bit word in little-endian host order, so the XOR with 3 puts the
        // bytes back in big-endian order: offsets 0, 1, 2, 3 read bytes 3, 2, 1, 0. Both the text
        // search and the big-endian reads below need this order.
        copy[i] = rdram[(dataAddress + i) ^ 3];
    }
    const std::string_view bytes(reinterpret_cast<const char *>(copy), size);
    const size_t start = bytes.find("RSP");
    if (start == std::string_view::npos) {
        return;
    }
    size_t end = start;
    // The name ends at the first byte of 10 or less, such as a newline or a zero, or at the end of
    // the copy. The cast keeps bytes above 0x7F from comparing as negative where char is signed.
    while (end < bytes.size() && uint8_t(bytes[end]) > 10) {
        end++;
    }
    const std::string_view name = bytes.substr(start, end - start);
    if (name.empty()) {
        return;
    }
    std::fprintf(stderr, "Detected name in data: %.*s\n", int(name.size()), name.data());
    const auto holds = [&](std::string_view text) { return name.find(text) != std::string_view::npos; };
    // The last read below covers bytes 0x414 and 0x415, hence the minimum of 0x416. A shorter copy
    // would leave those bytes of the buffer uninitialised.
    if (name.size() > 4 && holds("F3DEX") && holds("2.") && size >= 0x416) {
        // The halfword is taken as one less than a length and added to the starting word: 0x1000
        // and 0x38F give 0x1000 + 0x38F + 1 = 0x1390.
        const uint32_t textSize = bigEndianWord(copy + 0x410) + bigEndianHalf(copy + 0x414) + 1;
        std::fprintf(stderr, "Detected text size is 0x%X\n", textSize);
        std::fprintf(stderr, "Estimated data size is 0x%X\n", bigEndianHalf(copy + 0x380));
    }
    if (name.size() > 4 && holds("2.") && holds("S2DEX") && size >= 0x322) {
        const uint32_t textSize = bigEndianWord(copy + 0x31C) + bigEndianHalf(copy + 0x320) + 1;
        std::fprintf(stderr, "Detected text size is 0x%X\n", textSize);
    }
}

} // namespace

// state stays null here, and the caller has to set it before updating the microcode or processing
// a list. An extendedOpCode of 0 turns extended commands off, as both walks test for it.
GBIManager::GBIManager() {
    initializeGBIs();
    state = nullptr;
    currentGBI = nullptr;
    extendedOpCode = 0;
    lastTextAddress = 0;
    lastDataAddress = 0;
    extendedFunction = &extendedCommandDispatch;
}

// Resetting each GBI brings its id back to 0, which findGBI and getRDPGBI take to mean not yet
// filled.
void GBIManager::initializeGBIs() {
    for (GBI &gbi : gbis) {
        gbi = GBI();
    }
    std::array<GBIFunction, 52> &extended = extendedCommandTable();
    extended.fill(nullptr);
    if (gbiDecoders().installExtendedCommands != nullptr) {
        gbiDecoders().installExtendedCommands(extended);
    }
}

void GBIManager::processDisplayList(uint32_t address, const uint8_t *first) {
    processDisplayList(address, reinterpret_cast<DisplayList *>(const_cast<uint8_t *>(first)));
}

void GBIManager::processRDPList(uint32_t address, const uint8_t *begin, const uint8_t *end) {
    processRDPList(address, reinterpret_cast<const DisplayList *>(begin), reinterpret_cast<const DisplayList *>(end));
}

// Fills the table on the first call only. processRDPList masks opcodes to six bits, 0x00 to 0x3F,
// so the commands are installed with 0x00, whereas findGBI passes 0xC0 for tables indexed by the
// full opcode byte.
GBI *GBIManager::getRDPGBI() {
    GBI &rdp = gbis[GBIRDP];
    if (rdp.id == 0) {
        rdp.id = GBIRDP;
        if (gbiDecoders().installRDPCommands != nullptr) {
            gbiDecoders().installRDPCommands(rdp.map, 0x00);
        }
    }
    return &rdp;
}

// Returns a pointer to the manager's single GBI for the family, not one per variant, or null after
// printing why the lookup failed.
GBI *GBIManager::findGBI(const uint8_t *rdram, uint32_t rdramSize, uint32_t textAddress, uint32_t dataAddress) {
    const MicrocodeLookup lookup = lookupMicrocode(rdram, rdramSize, textAddress, dataAddress);
    if (!lookup.textFound || !lookup.dataFound) {
        std::fprintf(stderr,
                     "Unable to find a matching GBI in the current database. This game is not supported in HLE.\n");
        printDataDiagnostics(rdram, rdramSize, dataAddress);
        return nullptr;
    }
    if (lookup.variant == nullptr) {
        std::fprintf(stderr, "Unable to find a GBI that is shared between the text and data segment. Is the GBI "
                             "database configured incorrectly?\n");
        return nullptr;
    }
    GBI &gbi = gbis[lookup.variant->gbiId];
    if (gbi.id == 0) {
        gbi.id = lookup.variant->gbiId;
        if (gbiDecoders().installRDPCommands != nullptr) {
            gbiDecoders().installRDPCommands(gbi.map, 0xC0);
        }
        // Family setup comes after the RDP commands and the constants, so it can read or replace
        // what they put in place.
        if (gbi.id >= GBIF3D) {
            setFamilyConstants(gbi);
            if (auto setup = gbiDecoders().setupFamily[gbi.id]) {
                setup(gbi);
            }
        }
    }
    // These are set on every lookup, not just the first, because variants share the family's GBI.
    // Otherwise, going from F3DEX2.NoN.fifo 2.08 to F3DEX2.fifo 2.08 would leave noN at 1.
    gbi.noN = lookup.variant->noN;
    gbi.hVariant = lookup.variant->hVariant;
    gbi.pointLighting = lookup.variant->pointLighting;
    return &gbi;
}

// Selects the GBI for a pair of segments. Hashing is repeated only when a masked address differs
// from the last call, while the reset hook runs every time a GBI is selected. A load from within a
// list flushes first, before the GBI can change.
void GBIManager::updateMicrocode(uint32_t textAddress, uint32_t dataAddress, bool fromTask) {
    if (!fromTask) {
        state->flush();
    }
    textAddress &= AddressMask;
    dataAddress &= AddressMask;
    if (textAddress != lastTextAddress || dataAddress != lastDataAddress) {
        GBI *previous = currentGBI;
        currentGBI = findGBI(state->RDRAM, state->rdramSize, textAddress, dataAddress);
        if (currentGBI == nullptr && previous != nullptr) {
            std::fprintf(stderr, "[ZORVA] DLR: unknown microcode text=0x%06X data=0x%06X; keeping GBI %u\n",
                         textAddress, dataAddress, previous->id);
            currentGBI = previous;
        }
        if (currentGBI != nullptr) {
            state->rsp->setGBI(*currentGBI);
        }
        // The addresses are remembered even when the lookup failed, so an unknown microcode is not
        // hashed and reported again on every call with the same pair.
        lastTextAddress = textAddress;
        lastDataAddress = dataAddress;
    }
    if (currentGBI != nullptr) {
        auto hook = fromTask ? currentGBI->resetFromTask : currentGBI->resetFromLoad;
        if (hook != nullptr) {
            hook(state);
        }
    }
}

// A stopped walk leaves no return addresses behind: the next list's end command must not
// return into it.
void GBIManager::stopWalk(uint32_t address, const DisplayList *next) {
    state->displayListStack.clear();
    const int32_t before = displayListOverruns++;
    // The count before the increment is tested, so values 0 to 7 are reported and later stops only
    // add to the counter.
    if (before < 0 || uint32_t(before) >= ReportedOverruns) {
        return;
    }
    const uint32_t offset = uint32_t(reinterpret_cast<uintptr_t>(next) - reinterpret_cast<uintptr_t>(state->RDRAM));
    // The command words are read only once the pointer is known to lie inside RDRAM, since leaving
    // it is one of the reasons for stopping.
    if (state->insideRDRAM(next, sizeof(DisplayList))) {
        std::fprintf(stderr, "[ZORVA] DLR: display list from 0x%X never ended (now at 0x%X: %08X %08X); stopped it\n",
                     address, offset, next->w0, next->w1);
    }
    else {
        std::fprintf(stderr, "[ZORVA] DLR: display list from 0x%X left RDRAM (now at 0x%X); stopped it\n", address,
                     offset);
    }
}

void GBIManager::processDisplayList(uint32_t address, DisplayList *first) {
    state->displayListTimer.start();
    state->displayListAddress = address;
    state->displayListCount++;
    state->beginDisplayList();
    // Without a selected microcode there is no table to run the commands through.
    if (first != nullptr && currentGBI != nullptr) {
        const uintptr_t rdramBase = reinterpret_cast<uintptr_t>(state->RDRAM);
        // With less memory than one command, the subtraction on the next line would wrap to a huge
        // limit. The flag stops the walk at once instead.
        const bool holdsCommand = state->rdramSize >= sizeof(DisplayList);
        const uintptr_t lastCommand = holdsCommand ? state->rdramSize - sizeof(DisplayList) : 0;
        DisplayList *command = first;
        // Bounds lists that branch back on themselves. With a limit of 3, the third command still
        // runs and the walk is then stopped, unless that command ended the list.
        uint32_t budget = commandLimit;
        while (true) {
            // Inside RDRAM (unsigned: a pointer below it wraps to a large offset).
            const uintptr_t offset = reinterpret_cast<uintptr_t>(command) - rdramBase;
            if (offset > lastCommand || !holdsCommand) {
                stopWalk(address, command);
                break;
            }
            const uint8_t opcode = command->opcode();
            if (extendedOpCode != 0 && opcode == extendedOpCode) {
                extendedFunction(state, &command);
            }
            // The table is read per command: a microcode load inside the list changes it.
            else if (GBIFunction handler = currentGBI->map[opcode]) {
                handler(state, &command);
            }
            // A handler ends the list by setting the pointer to null, which must be tested before
            // advancing, as the step would turn null into address 8. A handler that jumps must
            // leave the pointer one command before its target, because the step below is still
            // added.
            if (command == nullptr) {
                break;
            }
            command = nextCommand(command);
            if (--budget == 0) {
                stopWalk(address, command);
                break;
            }
        }
    }
    state->displayListTimer.end();
}

void GBIManager::processRDPList(uint32_t address, const DisplayList *begin, const DisplayList *end) {
    state->displayListTimer.start();
    state->displayListAddress = address;
    state->displayListCount++;
    state->beginDisplayList();
    // The range is limited to RDRAM.
    const uintptr_t rdramBegin = reinterpret_cast<uintptr_t>(state->RDRAM);
    const uintptr_t rdramEnd = rdramBegin + state->rdramSize;
    uintptr_t from = reinterpret_cast<uintptr_t>(begin);
    // A range running past the end of RDRAM is cut there, while one that starts outside or is
    // empty is dropped. Each early return ends the timer that was started above.
    uintptr_t to = std::min(reinterpret_cast<uintptr_t>(end), rdramEnd);
    if (begin == nullptr || end == nullptr || from < rdramBegin || from >= to) {
        state->displayListTimer.end();
        return;
    }
    RDP &rdp = *state->rdp;
    RDP::CommandCarry &carry = rdp.rdpCommandCarry;
    const GBI *gbi = rdp.gbi;
    const auto handlerOf = [gbi](uint32_t opcode) -> GBIFunction { return gbi ? gbi->map[opcode] : nullptr; };

    // Completes a command whose first part arrived in an earlier call. With 8 of 16 bytes held,
    // the next 8 are appended and the whole command runs from the buffer.
    if (carry.missingBytes > 0) {
        const uint32_t n = uint32_t(std::min<uintptr_t>(to - from, carry.missingBytes));
        std::memcpy(carry.buffer + carry.heldBytes, reinterpret_cast<const void *>(from), n);
        from += n;
        // Still too short: the counts shift by the bytes received, so held plus missing stays
        // equal to the command's full length.
        if (n < carry.missingBytes) {
            carry.heldBytes += n;
            carry.missingBytes -= n;
            state->displayListTimer.end();
            return;
        }
        DisplayList *buffered = reinterpret_cast<DisplayList *>(carry.buffer);
        if (GBIFunction handler = handlerOf((buffered->w0 >> 24) & 0x3F)) {
            handler(state, &buffered);
        }
        carry.heldBytes = 0;
        carry.missingBytes = 0;
    }

    DisplayList *walk = reinterpret_cast<DisplayList *>(from);
    // Both bounds are tested on each pass because an extended handler works on walk itself and may
    // move it backwards as well as forwards.
    while (walk != nullptr && reinterpret_cast<uintptr_t>(walk) < to && reinterpret_cast<uintptr_t>(walk) >= rdramBegin) {
        const uint32_t opcode = (walk->w0 >> 24) & 0x3F;
        uint32_t length = 1;
        if (extendedOpCode != 0 && opcode == extendedOpCode) {
            extendedFunction(state, &walk);
        }
        else {
            length = rdp.commandLength(uint8_t(opcode));
            const uintptr_t at = reinterpret_cast<uintptr_t>(walk);
            // The command continues beyond this range. If it needs 16 bytes and 8 remain, those 8
            // are saved and 8 are recorded as missing for the next call.
            if (to - at < uintptr_t(length) * 8) {
                const uint32_t bytes = uint32_t(to - at);
                std::memcpy(carry.buffer, walk, bytes);
                carry.heldBytes = bytes;
                carry.missingBytes = length * 8 - bytes;
                break;
            }
            if (GBIFunction handler = handlerOf(opcode)) {
                // The handler gets a copy of the pointer, so the walk moves on by the command's
                // own length whatever the handler does with it.
                DisplayList *copy = walk;
                handler(state, &copy);
            }
        }
        if (walk == nullptr) {
            break;
        }
        walk = nextCommand(walk, length);
    }
    state->displayListTimer.end();
}

} // namespace DLR
