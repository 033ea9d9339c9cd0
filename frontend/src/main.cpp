// The program "ostrevan".
#include "kravel/program.h"

// The translated game code provides its tables here; a build without it reports the missing
// game code at start-up.
extern "C" const kravel::GameCode* kravel_game_code() __attribute__((weak));

int main(int argc, char** argv) {
    return kravel::program_main(argc, argv, kravel_game_code ? kravel_game_code() : nullptr);
}
