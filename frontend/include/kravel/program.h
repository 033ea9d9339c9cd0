// The program: start-up in order, the game's registration and the hand-over to the runtime.
#pragma once

#include <cstdint>
#include <memory>

#include "kravel/game_code.h"
#include "osemu/window_handle.h"
#include "osemu/renderer/renderer_context.h"

namespace kravel {

inline constexpr const char* game_id = "universal.n64.project";
inline constexpr std::uint32_t game_entry_address = 0x80000400;

// The program's main function. `code` is the translated game code (null when the build has
// none: the program then reports that the game code is missing). Returns the exit status.
int program_main(int argc, char** argv, const GameCode* code);

// The same with another renderer for the graphics thread than the program's own.
using RendererFactory = std::unique_ptr<osemu::renderer::RendererContext> (*)(std::uint8_t* rdram,
                                                                              WindowHandle window,
                                                                              bool developer_mode);
int program_main(int argc, char** argv, const GameCode* code, RendererFactory create_renderer);

// Test builds: no automatic game start, so that the launcher's options can be used.
void disable_auto_start_for_testing();

} // namespace kravel
