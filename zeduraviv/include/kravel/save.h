// The cartridge save memory (EEPROM, SRAM, flash): one host buffer in the console's byte
// order, mirrored to a file in the data folder by a save thread.
//
// Copies into and out of the buffer happen at once under the buffer lock; the save thread
// writes the whole buffer to disk through the safe replacement about 10 ms after the last
// write of a burst. Accesses past the end of the buffer copy only the part inside and are
// reported on standard error.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "kravel/game.h"

namespace kravel {

// Buffer size and EEPROM probe answer of a save type.
std::size_t save_buffer_size(SaveType type);
std::uint32_t eeprom_probe_answer(SaveType type);

// Sets the save path for the game id (the one the boot read: a quit may clear the current
// game id meanwhile), sizes the buffer for the current save type, loads the file and starts
// the save thread. A second call while a save thread runs is fatal. From the first call on, a
// quick exit (every fatal error) writes what is still pending.
void init_saving(std::uint8_t* rdram, const std::string& game_id);

// RDRAM (N64 address, byte rule) <-> save buffer. save_write and the two host variants
// wake the save thread; save_read does not.
void save_write(std::uint8_t* rdram, std::uint32_t rdram_address, std::uint32_t offset, std::uint32_t count);
void save_read(std::uint8_t* rdram, std::uint32_t rdram_address, std::uint32_t offset, std::uint32_t count);
void save_write_bytes(const void* source, std::uint32_t offset, std::uint32_t count);
void save_fill(std::uint32_t offset, std::uint32_t count, std::uint8_t value);

// A copy of the current save file path.
std::filesystem::path get_save_file_path();

// Writes pending changes to the current file, then switches to
// (data folder)/saves/<mod id>/<name>.bin and loads it. Both parts must be plain file names;
// otherwise nothing changes, the request is reported and the result is false.
bool change_save_file(const std::string& mod_id, const std::string& name);

// Ends the save thread (writing what is still pending) and joins it; writes made after the
// thread ended are written here. Does nothing when no thread was started.
void join_save_thread();

// Writes what has not reached the file yet, now, on the calling thread: for exits that skip
// the orderly shutdown (the quit watchdog, fatal errors). Waits at most `wait` for a write
// in progress on another thread; false when that did not end in time or the write failed.
bool flush_save_file(std::chrono::milliseconds wait = std::chrono::milliseconds(500));

// Makes (data folder)/saves and checks that a file can be written there. An empty string on
// success, else the message for the user naming the folder and the reason (the start ends).
std::string prepare_save_folder();
// True while the save file is being written (from opening the temporary file to the synced
// rename), on whichever thread writes it.
bool save_write_in_progress();

} // namespace kravel
