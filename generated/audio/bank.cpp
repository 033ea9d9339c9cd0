// Instrument bank files and sequence bank files: their offsets become addresses in place.
#include "audio/records.h"

using namespace kravel;
using namespace kravel::audio;

namespace {
// Turns the offsets in a loaded bank file into addresses by adding the file's own address in
// place. alBnkfNew walks the banks and hands each instrument to __bnkfPatchInst, which goes on to
// its sounds and wave tables. Two parents may share a record, so banks, instruments, sounds and
// wave tables carry a flag byte that stops a second addition. alSeqFileNew does the same job for a
// sequence bank, without flags.
constexpr std::int16_t bank_revision = 0x4231;

namespace bankfile {
constexpr std::uint32_t revision = 0x0, bank_count = 0x2, banks = 0x4;
}
namespace bank {
constexpr std::uint32_t inst_count = 0x0, flags = 0x2, percussion = 0x8, insts = 0xC;
}
namespace inst {
constexpr std::uint32_t flags = 0x3, sound_count = 0xE, sounds = 0x10;
}
namespace sound {
constexpr std::uint32_t envelope = 0x0, key_map = 0x4, wavetable = 0x8, flags = 0xE;
}

// Counts read through here are signed: 0xFFFF is -1, and its loop runs zero times.
std::int16_t half(std::uint8_t* rdram, std::uint32_t address) { return std::int16_t(mem_h(rdram, address)); }

void patch_instrument(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t instrument, std::uint32_t file,
                      std::uint32_t wave_base) {
    call(rdram, ctx, __bnkfPatchInst, instrument, file, 0, wave_base);
}

} // namespace

KRAVEL_FUNC(alBnkfNew) {
    const std::uint32_t file = arg(ctx, 0);
    const std::uint32_t wave_base = arg(ctx, 1);
    if (half(rdram, file + bankfile::revision) != bank_revision) return;
    Frame frame(ctx, 0x28);
    for (std::int32_t i = 0; i < half(rdram, file + bankfile::bank_count); i++) {
        const std::uint32_t slot = file + bankfile::banks + 4 * std::uint32_t(i);
        if (mem_w(rdram, slot) == 0) continue;
        const std::uint32_t b = file + mem_w(rdram, slot);
        // The slot is rewritten even when its bank was already patched through an earlier slot.
        // Slots have no flag, so a file goes through here once: offset 0x40 in a file at
        // 0x80200000 becomes 0x80200040, and a second pass would add the base again.
        mem_w(rdram, slot) = b;
        if (mem_b(rdram, b + bank::flags) != 0) continue;
        mem_b(rdram, b + bank::flags) = 1;
        if (mem_w(rdram, b + bank::percussion) != 0) {
            mem_w(rdram, b + bank::percussion) += file;
            patch_instrument(rdram, ctx, mem_w(rdram, b + bank::percussion), file, wave_base);
        }
        for (std::int32_t j = 0; j < half(rdram, b + bank::inst_count); j++) {
            const std::uint32_t inst_slot = b + bank::insts + 4 * std::uint32_t(j);
            if (mem_w(rdram, inst_slot) == 0) continue;
            mem_w(rdram, inst_slot) += file;
            patch_instrument(rdram, ctx, mem_w(rdram, inst_slot), file, wave_base);
        }
    }
}

KRAVEL_FUNC(__bnkfPatchInst) {
    const std::uint32_t instrument = arg(ctx, 0);
    const std::uint32_t file = arg(ctx, 1);
    const std::uint32_t wave_base = arg(ctx, 3);
    if (mem_b(rdram, instrument + inst::flags) != 0) return;
    mem_b(rdram, instrument + inst::flags) = 1;
    for (std::int32_t k = 0; k < half(rdram, instrument + inst::sound_count); k++) {
        const std::uint32_t slot = instrument + inst::sounds + 4 * std::uint32_t(k);
        // Sound slots are not tested for 0 as instrument slots are, so sound_count must cover
        // filled slots only.
        mem_w(rdram, slot) += file;
        const std::uint32_t s = mem_w(rdram, slot);
        if (mem_b(rdram, s + sound::flags) != 0) continue;
        mem_w(rdram, s + sound::envelope) += file;
        mem_b(rdram, s + sound::flags) = 1;
        mem_w(rdram, s + sound::key_map) += file;
        mem_w(rdram, s + sound::wavetable) += file;
        const std::uint32_t w = mem_w(rdram, s + sound::wavetable);
        if (mem_b(rdram, w + wave::flags) != 0) continue;
        // Sample offsets count from wave_base, not from the file.
        mem_w(rdram, w + wave::base) += wave_base;
        mem_b(rdram, w + wave::flags) = 1;
        const std::uint8_t type = mem_b(rdram, w + wave::type);
        if (type == wave::adpcm) {
            mem_w(rdram, w + wave::book) += file;
            // A loop offset of 0 has to stay 0, or a wave without a loop would seem to have one.
            if (mem_w(rdram, w + wave::loop) != 0) mem_w(rdram, w + wave::loop) += file;
        } else if (type == wave::raw16) {
            if (mem_w(rdram, w + wave::loop) != 0) mem_w(rdram, w + wave::loop) += file;
        }
    }
}

KRAVEL_FUNC(alSeqFileNew) {
    const std::uint32_t file = arg(ctx, 0);
    const std::uint32_t base = arg(ctx, 1);
    // Entries are 8 bytes long from offset 4; only the first word of each is an offset.
    for (std::int32_t i = 0; i < half(rdram, file + 2); i++) mem_w(rdram, file + 4 + 8 * std::uint32_t(i)) += base;
}
