// The COUNT register, OS time and OS timers.
#pragma once

#include <cstdint>

#include "osemu/time.h"

namespace osemu {

// OSTimer fields the runtime writes (N64 byte offsets; the 64-bit fields are host 64-bit values).
namespace ostimer {
constexpr std::uint32_t interval = 0x08;
constexpr std::uint32_t value = 0x10;
constexpr std::uint32_t mq = 0x18;
constexpr std::uint32_t msg = 0x1C;
} // namespace ostimer

std::uint32_t osGetCount();
std::uint64_t osGetTime();
void osSetTime(std::uint64_t value);
std::int32_t osSetTimer(std::uint8_t* rdram, std::uint32_t timer, std::uint64_t countdown, std::uint64_t interval,
                        std::uint32_t mq, std::uint32_t msg);
std::int32_t osStopTimer(std::uint32_t timer);

// Starts the timer thread; stop_timers ends and joins it.
void init_timers(std::uint8_t* rdram);
void stop_timers();

// The 64-bit fields of an OSTimer record.
std::uint64_t read_timer_u64(std::uint8_t* rdram, std::uint32_t address);
void write_timer_u64(std::uint8_t* rdram, std::uint32_t address, std::uint64_t value);

} // namespace osemu
