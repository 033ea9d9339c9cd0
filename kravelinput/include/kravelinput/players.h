// Player slots and player assignment.
#pragma once

#include "kravelinput/types.h"

#include <SDL2/SDL_events.h>
#include <SDL2/SDL_gamecontroller.h>

#include <cstdint>

namespace kravelinput {

struct PlayerSlot {
    SDL_GameController* controller = nullptr;   // not owned
    bool keyboard = false;
    uint64_t assigned_time = 0;                 // ns since start, at the last assignment input
};

inline constexpr uint64_t player_slot_count = 128;

uint64_t get_player_count();            // 1 in single-player mode
uint64_t get_assigned_player_count();   // committed players
bool is_single_player_mode();
void set_single_player_mode(bool single);
void set_required_player_count(uint64_t count);
void set_player_count(uint64_t count);
void set_player_counts(uint64_t required, uint64_t count);

// A copy of a slot of the temporary (true) or committed (false) table; players
// outside 0..127 read an empty slot.
PlayerSlot get_player_slot(int player, bool temporary);
bool is_player_assigned(uint32_t player, bool temporary);
bool are_all_players_assigned();
bool has_enough_players_assigned();
bool is_waiting_for_players();
InputDevice get_player_device(uint32_t player, bool temporary);
bool is_player_assignment_active();
bool is_player_awaiting_assignment(int player);
bool is_keyboard_player_assigned();
uint64_t get_time_since_player_assigned(uint32_t player);
void stamp_player_slot(PlayerSlot& slot);

void start_player_assignment();
void cancel_player_assignment();
void keep_player_assignment();
void confirm_player_assignment();
void add_keyboard_player();
// Called for every SDL event by the event handler.
void handle_player_assignment_event(const SDL_Event& event);

} // namespace kravelinput
