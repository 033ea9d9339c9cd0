// Assembles MIPS snippets with the cross assembler: the words of .text, its symbols and
// its relocations (as readelf -r lists them).
#pragma once

#include <algorithm>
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
    std::map<std::string, uint32_t> symbols;  // .text symbols by name, value = offset in .text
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

// Fills `result` from the .text section of an object or executable: its bytes, words,
// symbols and relocations; `ok` tells whether readelf could read it.
inline void read_elf_text(const std::string& obj, Assembled& result) {
    // One readelf run: section headers (the index of .text), symbols, relocations, and
    // the bytes of .text.
    ProcessResult readelf = run_process({"mips-linux-gnu-readelf", "-W", "-S", "-s", "-r", "-x", ".text", obj});
    if (readelf.status != 0) {
        result.errors += readelf.err;
        return;
    }
    std::istringstream lines(readelf.out);
    std::string line;
    std::string text_index;
    size_t text_size = 0;
    uint32_t text_address = 0;
    enum class Part { none, sections, symbols, relocs, hex } part = Part::none;
    while (std::getline(lines, line)) {
        if (line.rfind("Section Headers:", 0) == 0) {
            part = Part::sections;
            continue;
        }
        if (line.rfind("Symbol table", 0) == 0) {
            part = Part::symbols;
            continue;
        }
        if (line.rfind("Relocation section", 0) == 0) {
            const bool text = line.find("'.rel.text'") != std::string::npos || line.find("'.rela.text'") != std::string::npos;
            part = text ? Part::relocs : Part::none;
            continue;
        }
        if (line.rfind("Hex dump of section '.text'", 0) == 0) {
            part = Part::hex;
            continue;
        }
        std::istringstream fields(line);
        if (part == Part::sections) {
            // "  [ 1] .text  PROGBITS ..."
            const size_t open = line.find('['), close = line.find(']');
            if (open != std::string::npos && close != std::string::npos) {
                std::istringstream rest(line.substr(close + 1));
                std::string name, type, addr, off, size;
                rest >> name >> type >> addr >> off >> size;
                if (name == ".text") {
                    text_size = std::stoul(size, nullptr, 16);
                    text_address = uint32_t(std::stoul(addr, nullptr, 16));
                    text_index = line.substr(open + 1, close - open - 1);
                    text_index.erase(0, text_index.find_first_not_of(' '));
                }
            }
        } else if (part == Part::symbols) {
            // "     1: 00000000     0 NOTYPE  LOCAL  DEFAULT    1 fn_f"
            std::string num, value, size, type, bind, vis, ndx, name;
            if (fields >> num >> value >> size >> type >> bind >> vis >> ndx >> name && ndx == text_index &&
                (type == "NOTYPE" || type == "FUNC")) {
                result.symbols[name] = uint32_t(std::stoul(value, nullptr, 16)) - text_address;
            }
        } else if (part == Part::relocs) {
            std::string offset, info, type, value, name, sign, addend;
            if (!(fields >> offset >> info >> type) || type.rfind("R_MIPS_", 0) != 0) {
                continue;
            }
            AsmReloc reloc;
            reloc.offset = uint32_t(std::stoul(offset, nullptr, 16)) - text_address;
            reloc.type_name = type;
            reloc.type = mips_reloc_number(type);
            if (fields >> value >> name) {
                reloc.symbol = name;
                if (fields >> sign >> addend) {
                    reloc.addend = int64_t(std::stoll(addend, nullptr, 16)) * (sign == "-" ? -1 : 1);
                }
            }
            result.relocs.push_back(reloc);
        } else if (part == Part::hex) {
            // "  0x00000000 3c048010 24841230 00000000 00000000 <ascii>"
            std::string address, group;
            if (!(fields >> address) || address.rfind("0x", 0) != 0) {
                continue;
            }
            for (int g = 0; g < 4 && fields >> group; g++) {
                if (group.size() % 2 != 0 || group.find_first_not_of("0123456789abcdef") != std::string::npos) {
                    break;
                }
                for (size_t i = 0; i < group.size(); i += 2) {
                    result.bytes.push_back(uint8_t(std::stoul(group.substr(i, 2), nullptr, 16)));
                }
                if (group.size() < 8) {
                    break;
                }
            }
        }
    }
    result.bytes.resize(std::min(result.bytes.size(), text_size));
    for (size_t i = 0; i + 4 <= result.bytes.size(); i += 4) {
        result.words.push_back((uint32_t(result.bytes[i]) << 24) | (uint32_t(result.bytes[i + 1]) << 16) |
                               (uint32_t(result.bytes[i + 2]) << 8) | uint32_t(result.bytes[i + 3]));
    }
    result.ok = true;
}

// A label after the snippet: the end of its code before the section's alignment padding.
inline constexpr const char* end_label = "kravel_test_end";

// Assembles `source` (`.set noreorder` and `.set noat` are in force) for the VR4300.
inline Assembled assemble_mips(const std::string& source, MipsAbi abi = MipsAbi::o32) {
    Assembled result;
    TempFolder folder("kravel_asm");
    const std::string src = (folder.path() / "snippet.s").string();
    const std::string obj = (folder.path() / "snippet.o").string();
    {
        std::ofstream out(src);
        out << "\t.set noreorder\n\t.set noat\n\t.text\n" << source << "\n" << end_label << ":\n";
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
    read_elf_text(obj, result);
    return result;
}

} // namespace kravel_test
