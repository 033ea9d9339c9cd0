// Assembles MIPS snippets with the cross assembler: the words of .text, its symbols and
// its relocations (as readelf -r lists them).
#pragma once

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kravel_test/process.h"
#include "kravel_test/temp_folder.h"

namespace kravel_test {

enum class MipsAbi {
    o32,  // 32-bit registers and FR=0, as N64 code is built
    n32,  // 64-bit registers and FR=1, so that ld/sd and the like stay single instructions
};

struct AsmReloc {
    uint32_t offset = 0;     // from the start of .text
    uint32_t type = 0;       // MIPS ELF number
    std::string type_name;   // "R_MIPS_26"
    std::string symbol;      // the symbol, or the section name for a local target
    int64_t addend = 0;      // RELA addend (n32); REL keeps it in the instruction (o32)
};

struct Assembled {
    bool ok = false;
    std::string errors;                       // the assembler's messages
    std::vector<uint8_t> bytes;               // .text as stored (big-endian)
    std::vector<uint32_t> words;              // .text words in host order (decoded big-endian)
    std::map<std::string, uint32_t> symbols;  // .text symbols by name, value = offset
    std::vector<AsmReloc> relocs;             // of .text, in offset order

    // The words as a code context stores them (the image's bytes unswapped).
    std::vector<uint32_t> image_words() const {
        std::vector<uint32_t> out;
        for (uint32_t w : words) {
            out.push_back(__builtin_bswap32(w));
        }
        return out;
    }
};

inline uint32_t mips_reloc_number(const std::string& name) {
    static const std::map<std::string, uint32_t> numbers = {
        {"R_MIPS_NONE", 0}, {"R_MIPS_16", 1},   {"R_MIPS_32", 2},      {"R_MIPS_REL32", 3},
        {"R_MIPS_26", 4},   {"R_MIPS_HI16", 5}, {"R_MIPS_LO16", 6},    {"R_MIPS_GPREL16", 7},
        {"R_MIPS_LITERAL", 8}, {"R_MIPS_GOT16", 9}, {"R_MIPS_PC16", 10}, {"R_MIPS_CALL16", 11},
    };
    auto found = numbers.find(name);
    return found == numbers.end() ? 0xFF : found->second;
}

// Assembles `source` (`.set noreorder` and `.set noat` are in force) for the VR4300.
inline Assembled assemble_mips(const std::string& source, MipsAbi abi = MipsAbi::o32) {
    Assembled result;
    TempFolder folder("kravel_asm");
    const std::string src = (folder.path() / "snippet.s").string();
    const std::string obj = (folder.path() / "snippet.o").string();
    const std::string bin = (folder.path() / "snippet.bin").string();
    {
        std::ofstream out(src);
        out << "\t.set noreorder\n\t.set noat\n\t.text\n" << source << "\n";
    }
    std::vector<std::string> as = {"mips-linux-gnu-as", "-march=vr4300", "-EB"};
    if (abi == MipsAbi::n32) {
        as.push_back("-mabi=n32");
    }
    as.insert(as.end(), {"-o", obj, src});
    ProcessResult assembled = run_process(as);
    result.errors = assembled.err;
    if (assembled.status != 0) {
        return result;
    }
    if (run_process({"mips-linux-gnu-objcopy", "-O", "binary", "-j", ".text", obj, bin}).status != 0) {
        result.errors += "objcopy failed";
        return result;
    }
    const std::string text = read_file(bin);
    result.bytes.assign(text.begin(), text.end());
    for (size_t i = 0; i + 4 <= result.bytes.size(); i += 4) {
        result.words.push_back((uint32_t(result.bytes[i]) << 24) | (uint32_t(result.bytes[i + 1]) << 16) |
                               (uint32_t(result.bytes[i + 2]) << 8) | uint32_t(result.bytes[i + 3]));
    }

    // Symbols of .text: "value type name" lines from nm.
    ProcessResult nm = run_process({"mips-linux-gnu-nm", "--defined-only", obj});
    std::istringstream symbols(nm.out);
    std::string line;
    while (std::getline(symbols, line)) {
        std::istringstream fields(line);
        std::string value, type, name;
        if (fields >> value >> type >> name && (type == "t" || type == "T")) {
            result.symbols[name] = uint32_t(std::stoul(value, nullptr, 16));
        }
    }

    // Relocations of .text from readelf -r.
    ProcessResult readelf = run_process({"mips-linux-gnu-readelf", "-r", "-W", obj});
    std::istringstream relocs(readelf.out);
    bool in_text = false;
    while (std::getline(relocs, line)) {
        if (line.rfind("Relocation section", 0) == 0) {
            in_text = line.find("'.rel.text'") != std::string::npos || line.find("'.rela.text'") != std::string::npos;
            continue;
        }
        if (!in_text) {
            continue;
        }
        std::istringstream fields(line);
        std::string offset, info, type, value, name, sign, addend;
        if (!(fields >> offset >> info >> type) || type.rfind("R_MIPS_", 0) != 0) {
            continue;
        }
        AsmReloc reloc;
        reloc.offset = uint32_t(std::stoul(offset, nullptr, 16));
        reloc.type_name = type;
        reloc.type = mips_reloc_number(type);
        if (fields >> value >> name) {
            reloc.symbol = name;
            if (fields >> sign >> addend) {
                reloc.addend = int64_t(std::stoll(addend, nullptr, 16)) * (sign == "-" ? -1 : 1);
            }
        }
        result.relocs.push_back(reloc);
    }
    result.ok = true;
    return result;
}

} // namespace kravel_test
