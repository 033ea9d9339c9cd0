// Writes the whole game's synthetic ROM and its manifest (one entry a line: begin, end, kind,
// what; tab-separated, hex ROM offsets) for check_rom.py.
//
//   write_whole_game_rom ROM MANIFEST [UNWRITTEN]   (UNWRITTEN: the fill byte, hex; default 0)
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>

#include "kravel_test/game_data/whole_game.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s ROM MANIFEST [UNWRITTEN]\n", argv[0]);
        return 2;
    }
    try {
        const unsigned long fill = argc == 4 ? std::strtoul(argv[3], nullptr, 16) : 0;
        if (fill > 0xFF) throw std::invalid_argument("the fill is one byte");
        const auto game = kravel_test::game_data::whole_game_rom(KRAVEL_EXPECTED_CRC_PAIR, std::uint8_t(fill));
        std::ofstream rom(argv[1], std::ios::binary);
        rom.write(reinterpret_cast<const char*>(game.image.data()), std::streamsize(game.image.size()));
        std::ofstream manifest(argv[2]);
        for (const auto& e : game.manifest.entries()) {
            char range[32];
            std::snprintf(range, sizeof range, "%08X\t%08X\t", e.begin, e.end);
            manifest << range << e.kind << "\t" << e.what << "\n";
        }
        if (!rom || !manifest) throw std::runtime_error("cannot write the files");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
