/*
 * Serves the game's cartridge transfers: the entry points at the end take arguments from the
 * emulated registers and stack, work out a bus address and pass it on. That address picks the
 * target, cartridge ROM from 0x10000000 up and SRAM from 0x08000000 to there. Copies finish before
 * the call returns, and the message or event that reports completion is posted after them. ROM
 * copies made by DMA also feed a log, which joins consecutive pieces and writes the larger runs to
 * a text file.
 */
#include "kravel/pi.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "kravel/cart_shims.h"
#include "kravel/game.h"
#include "kravel/kravel.h"
#include "kravel/rdram_range.h"
#include "kravel/save.h"
#include "osemu/error_handling.h"
#include "osemu/events.h"
#include "osemu/mesgqueue.h"
#include "osemu/time.h"
#include "platform/folders.h"
#include "rom_state.h"

namespace fs = std::filesystem;

namespace kravel {
namespace {

constexpr std::uint32_t rom_bus_base = 0x10000000;
constexpr std::uint32_t sram_bus_base = 0x08000000;
constexpr std::uint32_t printed_copies = 1500;
constexpr std::uint32_t min_logged_run = 0x1000;
constexpr std::size_t max_log_records = 256;
constexpr std::int64_t rewrite_interval_ms = 2000;

struct LogRecord {
    std::uint32_t rom;
    std::uint32_t ram;
    std::uint32_t size;
};

// mutex guards the fields except printed, which is atomic, and file_mutex, which covers the file
// itself. run is the copy sequence being joined; records holds the runs that have grown large
// enough.
struct DmaLog {
    std::mutex mutex;
    std::atomic<std::uint32_t> printed{0};
    LogRecord run{0, 0, 0};
    std::vector<LogRecord> records;
    bool dirty = false;
    std::size_t count_at_write = 0;
    std::int64_t last_write_ms = 0;
    fs::path folder;
    bool folder_set = false;
    std::mutex file_mutex;   // one writer of the file at a time
};

DmaLog& dma_log() {
    static DmaLog* log = new DmaLog;   // detached writers may still use it at exit
    return *log;
}

// Takes its data by value so that it needs no access to the log's records. It must not lock
// DmaLog::mutex, because log_rom_copy can call it with that mutex held.
void write_log_file(fs::path path, std::vector<LogRecord> records) {
    std::lock_guard lock(dma_log().file_mutex);
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return;
    std::fputs("# rom ram size (ROM -> RAM copies seen while playing)\n", f);
    for (const LogRecord& r : records) std::fprintf(f, "0x%08X 0x%08X 0x%X\n", r.rom, r.ram, r.size);
    std::fclose(f);
}

// A game that reads past the end of its image runs on what was never loaded (stale RDRAM, code
// that is not there) into a crash that looks like ours: the image is cut off or damaged, and
// the user is told so. Ends the process with status 1 (the save written first).
[[noreturn]] void rom_shorter_than_read(std::uint32_t rom_offset, std::uint32_t size, std::size_t image_size) {
    char text[400];
    std::snprintf(text, sizeof text,
                  "The ROM is shorter than the game reads (a cut-off or damaged file): the game reads 0x%X bytes "
                  "at ROM offset 0x%08X, but the image ends at 0x%08zX (%zu bytes).\n\n"
                  "Use a whole copy of the game's ROM.",
                  size, rom_offset, image_size, image_size);
    osemu::report_error(text);
    osemu::fatal_exit("zeduraviv/src/pi", __LINE__, "copy_rom", 1);
}

// Copies ROM bytes [rom_offset, rom_offset + size) to RDRAM with the byte rule, cut to what lies
// inside RDRAM; returns the bytes copied. A read past the image's end ends the program; without
// an image nothing is copied.
std::uint32_t copy_rom(std::uint8_t* rdram, std::uint32_t ram, std::uint32_t rom_offset, std::uint32_t size,
                       const char* what) {
    std::unique_lock lock(pi_internal::rom_mutex());
    const std::vector<std::uint8_t>& rom = pi_internal::rom_image();
    // The sum is taken in 64 bits so that an offset near 4 GiB cannot wrap to a small value and
    // pass.
    if (!rom.empty() && std::uint64_t(rom_offset) + size > rom.size()) {
        const std::size_t image_size = rom.size();
        lock.unlock();
        rom_shorter_than_read(rom_offset, size, image_size);
    }
    std::uint32_t n = rom_offset < rom.size() ? std::uint32_t(std::min<std::size_t>(size, rom.size() - rom_offset)) : 0;
    n = rdram_bytes_inside(ram, n);
    if (n != size) {
        std::fprintf(stderr,
                     "[WARN] %s clamped: rom=0x%08X ram=0x%08X size=0x%X reaches outside the ROM (0x%zX bytes) "
                     "or RDRAM; 0x%X bytes copied\n",
                     what, rom_offset, ram, size, rom.size(), n);
    }
    // Nothing to copy: no image is held at all.
    if (n == 0) return 0;
    const std::uint8_t* src = rom.data() + rom_offset;
    std::uint32_t i = 0;
    // Bytes up to the first 4-byte boundary, then whole words, then the rest: 9 bytes to
    // 0x80000102 go as 2 bytes, 1 word and 3 bytes.
    for (; i < n && ((ram + i) & 3) != 0; i++) mem_b(rdram, ram + i) = src[i];
    for (; i + 4 <= n; i += 4) {
        mem_w(rdram, ram + i) = std::uint32_t(src[i]) << 24 | std::uint32_t(src[i + 1]) << 16 |
                                std::uint32_t(src[i + 2]) << 8 | src[i + 3];
    }
    for (; i < n; i++) mem_b(rdram, ram + i) = src[i];
    return n;
}

void post_pi_message(std::uint32_t queue, std::uint32_t message) {
    osemu::enqueue_event_message(queue, message, false, osemu::MessageSource::Pi);
}

void require_sram(int line) {
    if (!sram_allowed()) {
        osemu::report_error("Attempted to use SRAM saving with other save type");
        osemu::fatal_exit("zeduraviv/src/pi", line, "do_dma", 1);
    }
}

// The raw DMA of the OS library: ROM reads only.
void raw_dma(std::uint8_t* rdram, std::uint32_t direction, std::uint32_t bus, std::uint32_t ram, std::uint32_t size) {
    if (direction != 0 || bus < rom_bus_base) {
        std::fprintf(stderr, "[ZORVA] raw PI DMA dir %u from 0x%08X not supported\n", direction, bus);
    } else {
        read_rom_to_rdram(rdram, ram, bus, size);
    }
    // Posted for a refused transfer too, so a thread waiting for the event goes on.
    osemu::post_pi_event();
}

inline std::uint32_t reg32(std::uint64_t r) { return std::uint32_t(r); }
// The MIPS calling convention passes the first four arguments in r4 to r7; the fifth is at offset
// 0x10 from the stack pointer, r29.
inline std::uint32_t stack_arg(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t offset) {
    return mem_w(rdram, reg32(ctx->r29) + offset);
}

void write_handle(std::uint8_t* rdram, std::uint32_t handle, std::uint8_t type, std::uint32_t base) {
    mem_b(rdram, handle + 4) = type;
    mem_b(rdram, handle + 9) = 0;
    mem_w(rdram, handle + 0xC) = base;
}

} // namespace

void log_rom_copy(std::uint32_t rom, std::uint32_t ram, std::uint32_t size) {
    DmaLog& log = dma_log();
    if (log.printed.fetch_add(1, std::memory_order_relaxed) < printed_copies) {
        std::fprintf(stderr, "[ZORVA] dma rom=0x%06X ram=0x%08X size=0x%X\n", rom, ram, size);
    }
    // An empty copy is printed but must not reach the run: size 0 there marks that no run has
    // begun.
    if (size == 0) return;
    std::unique_lock lock(log.mutex);
    // A copy joins the run when it goes on in both ROM and RAM. 0x800 bytes from ROM 0x1000 to
    // 0x80200000, then 0x800 from 0x1800 to 0x80200800, make one run of 0x1000, which is just
    // large enough to record.
    if (log.run.size != 0 && rom == log.run.rom + log.run.size && ram == log.run.ram + log.run.size) {
        log.run.size += size;
    } else {
        log.run = {rom, ram, size};
    }
    if (log.run.size >= min_logged_run) {
        // A run is known by its two start addresses, so one that grows, or is loaded again,
        // updates its record instead of adding one.
        auto it = std::find_if(log.records.begin(), log.records.end(),
                               [&](const LogRecord& r) { return r.rom == log.run.rom && r.ram == log.run.ram; });
        if (it != log.records.end()) {
            if (log.run.size > it->size) {
                it->size = log.run.size;
                log.dirty = true;
            }
        } else if (log.records.size() < max_log_records) {
            log.records.push_back(log.run);
            log.dirty = true;
        }
    }
    if (!log.dirty) return;
    const std::int64_t now_ms = osemu::time_since_start() / 1000000;
    const bool count_changed = log.records.size() != log.count_at_write;
    // A new record is written at once, a mere growth no sooner than two seconds after the last
    // write. When the write is put off, dirty stays set and a later copy does it.
    if (!count_changed && now_ms - log.last_write_ms < rewrite_interval_ms) return;
    log.count_at_write = log.records.size();
    log.last_write_ms = now_ms;
    log.dirty = false;
    const fs::path folder = log.folder_set ? log.folder : platform::executable_folder();
    fs::path path = folder / "zorva_loads.txt";
    std::vector<LogRecord> copy = log.records;
    // A write for a new record finishes before the call returns; one for growth runs in its own
    // thread, so the game's copy does not wait for the disk.
    if (count_changed) {
        write_log_file(std::move(path), std::move(copy));
    } else {
        std::thread(write_log_file, std::move(path), std::move(copy)).detach();
    }
}

void set_dma_log_folder(const fs::path& folder) {
    DmaLog& log = dma_log();
    std::lock_guard lock(log.mutex);
    log.folder = folder;
    log.folder_set = true;
}

void reset_dma_log_for_tests() {
    DmaLog& log = dma_log();
    std::lock_guard lock(log.mutex);
    log.printed = 0;
    log.run = {0, 0, 0};
    log.records.clear();
    log.dirty = false;
    log.count_at_write = 0;
    log.last_write_ms = 0;
}

// Logs the bytes copied, not the bytes asked for, so a transfer cut at the end of RDRAM is
// recorded at its real size.
std::uint32_t read_rom_to_rdram(std::uint8_t* rdram, std::uint32_t ram, std::uint32_t bus, std::uint32_t size) {
    if (bus < rom_bus_base) {
        std::fprintf(stderr, "[WARN] ROM copy from bus address 0x%08X below the cartridge ROM ignored\n", bus);
        return 0;
    }
    const std::uint32_t rom_offset = bus - rom_bus_base;
    const std::uint32_t copied = copy_rom(rdram, ram, rom_offset, size, "PI DMA");
    log_rom_copy(rom_offset, ram, copied);
    return copied;
}

void pi_read_rom_word(std::uint8_t* rdram, std::uint32_t ram, std::uint32_t bus) {
    if (bus < rom_bus_base) return;
    copy_rom(rdram, ram, bus - rom_bus_base, 4, "PI word read");
}

// The regions are told apart by comparing bus with the two bases: 0x10001000 is ROM offset 0x1000,
// 0x08000100 is SRAM offset 0x100, and an address below 0x08000000 gets a warning and no message.
// Direction 0 reads into RDRAM; other values write, which for ROM throws.
void do_dma(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t ram, std::uint32_t bus, std::uint32_t size,
            std::uint32_t direction, std::uint32_t message) {
    if (direction == 0) {
        if (bus >= rom_bus_base) {
            read_rom_to_rdram(rdram, ram, bus, size);
            post_pi_message(queue, message);
        } else if (bus < sram_bus_base) {
            std::fprintf(stderr, "[WARN] PI DMA read from unknown region, phys address 0x%08X\n", bus);
        } else {
            require_sram(290);
            save_read(rdram, ram, bus - sram_bus_base, size);
            post_pi_message(queue, message);
        }
        return;
    }
    if (bus >= rom_bus_base) {
        throw std::runtime_error("ROM DMA write unimplemented");
    } else if (bus < sram_bus_base) {
        std::fprintf(stderr, "[WARN] PI DMA write to unknown region, phys address 0x%08X\n", bus);
    } else {
        require_sram(307);
        save_write(rdram, ram, bus - sram_bus_base, size);
        post_pi_message(queue, message);
    }
}

} // namespace kravel

using kravel::mem_w;
using kravel::reg32;
using kravel::stack_arg;

// The handle sits at 0x80800000, the first address after 8 MiB of RDRAM. Its base 0xB0000000, once
// masked with 0x1FFFFFFF by the calls that use it, is 0x10000000, the start of ROM.
extern "C" void osCartRomInit_kravel(uint8_t* rdram, kravel_context* ctx) {
    kravel::write_handle(rdram, 0x80800000, 0, 0xB0000000);
    ctx->r2 = kravel::sext32(0x80800000);
}

extern "C" void osPiStartDma_kravel(uint8_t* rdram, kravel_context* ctx) {
    const std::uint32_t direction = reg32(ctx->r6);
    const std::uint32_t device = reg32(ctx->r7);
    const std::uint32_t ram = stack_arg(rdram, ctx, 0x10);
    const std::uint32_t size = stack_arg(rdram, ctx, 0x14);
    const std::uint32_t queue = stack_arg(rdram, ctx, 0x18);
    // The mask and OR force the address into the ROM range, so device addresses 0x1000 and
    // 0xB0001000 both become 0x10001000 and this call never reaches SRAM. The first argument's
    // value is posted as the message.
    kravel::do_dma(rdram, queue, ram, (device & 0x0FFFFFFF) | 0x10000000, size, direction, reg32(ctx->r4));
    ctx->r2 = 0;
}

extern "C" void osEPiRawStartDma_kravel(uint8_t* rdram, kravel_context* ctx) {
    const std::uint32_t handle = reg32(ctx->r4);
    const std::uint32_t bus = (mem_w(rdram, handle + 0xC) | reg32(ctx->r6)) & 0x1FFFFFFF;
    kravel::raw_dma(rdram, reg32(ctx->r5), bus, reg32(ctx->r7), stack_arg(rdram, ctx, 0x10));
    ctx->r2 = 0;
}

extern "C" void pi_drive_handle_init(uint8_t* rdram, kravel_context* ctx) {
    kravel::write_handle(rdram, 0x8080005C, 1, 0xA6000000);
    ctx->r2 = kravel::sext32(0x8080005C);
}

// The request holds the queue at 4, the RAM address at 8, the device address at 0xC and the size
// at 0x10. Its own address is the message posted.
extern "C" void pi_handle_start_dma(uint8_t* rdram, kravel_context* ctx) {
    const std::uint32_t handle = reg32(ctx->r4);
    const std::uint32_t request = reg32(ctx->r5);
    const std::uint32_t bus = (mem_w(rdram, request + 0xC) | mem_w(rdram, handle + 0xC)) & 0x1FFFFFFF;
    kravel::do_dma(rdram, mem_w(rdram, request + 4), mem_w(rdram, request + 8), bus, mem_w(rdram, request + 0x10),
                   reg32(ctx->r6), request);
    ctx->r2 = 0;
}

extern "C" void pi_handle_read_word(uint8_t* rdram, kravel_context* ctx) {
    const std::uint32_t bus = (mem_w(rdram, reg32(ctx->r4) + 0xC) | reg32(ctx->r5)) & 0x1FFFFFFF;
    if (bus >= 0x10000000) kravel::pi_read_rom_word(rdram, reg32(ctx->r6), bus);
    ctx->r2 = 0;
}

// Takes all its arguments in registers and needs no handle; the address is forced into the ROM
// range as in osPiStartDma_kravel.
extern "C" void pi_raw_start_dma(uint8_t* rdram, kravel_context* ctx) {
    const std::uint32_t bus = (reg32(ctx->r5) & 0x0FFFFFFF) | 0x10000000;
    kravel::raw_dma(rdram, reg32(ctx->r4), bus, reg32(ctx->r6), reg32(ctx->r7));
    ctx->r2 = 0;
}

extern "C" void pi_stub_zero(uint8_t*, kravel_context* ctx) { ctx->r2 = 0; }
