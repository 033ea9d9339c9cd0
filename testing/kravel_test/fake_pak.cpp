/*
 * Plays the OS library's Controller Pak routines against a pak held in memory. Each table entry is
 * a plain function that finds the latest constructed pak and forwards to one of its act methods.
 * An act method first uses up any scripted answer, then checks that the pak is inserted, and only
 * then reads or changes `files`. Arguments come from the context's registers and the stack in
 * RDRAM, and the code returns in r2.
 */
#include "kravel_test/fake_pak.h"

#include <algorithm>
#include <atomic>

namespace kravel_test {

namespace {

using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;

enum : std::int32_t { no_pak = 1, invalid = 5, data_full = 7, dir_full = 8, exists = 9 };

// Plain function pointers carry no object, so the routines find their pak here. While it is null
// they answer no_pak.
std::atomic<FakePak*> latest{nullptr};

// Argument n as the low 32 bits of register 4 + n. This indexes the context as an array of 64-bit
// registers, so it relies on the general registers lying first and in order.
std::uint32_t a(const kravel_context* ctx, int n) { return std::uint32_t(reinterpret_cast<const std::uint64_t*>(ctx)[4 + n]); }
// Arguments past the fourth lie on the caller's stack: the fifth at offset 0x10, the sixth at
// 0x14, the seventh at 0x18.
std::uint32_t stack(std::uint8_t* rdram, const kravel_context* ctx, std::uint32_t offset) {
    return mem_w(rdram, std::uint32_t(ctx->r29) + offset);
}
void result(kravel_context* ctx, std::int32_t v) { ctx->r2 = std::int64_t(v); }

} // namespace

FakePak::FakePak() { latest.store(this); }
FakePak::~FakePak() {
    FakePak* self = this;
    // Clears the pointer only if it still names this pak, so destroying an older pak leaves a
    // newer one in place. Destroying the newer one does not bring the older back.
    latest.compare_exchange_strong(self, nullptr);
}

void FakePak::answer(std::uint32_t vram, std::int32_t code, int times) {
    for (int i = 0; i < times; i++) answers_[vram].push_back(code);
}

// Takes one scripted answer off the routine's queue. True means r2 is set and the caller must
// return at once. An `acts` entry is used up too but gives false: after answer(find_file, acts, 2)
// and answer(find_file, 5), two calls act and the third answers 5.
bool FakePak::answered(std::uint32_t vram, kravel_context* ctx) {
    auto it = answers_.find(vram);
    if (it == answers_.end() || it->second.empty()) return false;
    const std::int32_t code = it->second.front();
    it->second.pop_front();
    if (code == acts) return false;
    result(ctx, code);
    return true;
}

// Gives -1 when no entry is free. An explicit `at` must be below 16 and replaces whatever is
// there. Free pages are not checked here; act_allocate_file does that before it calls.
int FakePak::add_file(const File& file, int at) {
    if (at < 0) {
        for (int i = 0; i < int(entries) && at < 0; i++) {
            if (!files[std::size_t(i)]) at = i;
        }
    }
    if (at >= 0) files[std::size_t(at)] = file;
    return at;
}

// Counted afresh from the files each time: with other_pages 3 and one file of 512 bytes, 123 - 3 -
// 2 leaves 118.
int FakePak::free_pages() const {
    int used = other_pages;
    for (const auto& f : files) {
        if (f) used += int(f->pages());
    }
    return int(pages) - used;
}

int FakePak::used_entries() const {
    return int(std::count_if(files.begin(), files.end(), [](const auto& f) { return f.has_value(); }));
}

// The name and extension are RDRAM addresses. All 16 and 4 bytes must match, including whatever
// follows a shorter name, and the first matching entry wins.
int FakePak::find(std::uint8_t* rdram, std::uint16_t company, std::uint32_t game_code, std::uint32_t name,
                  std::uint32_t extension) const {
    for (std::size_t i = 0; i < entries; i++) {
        const auto& f = files[i];
        if (!f || f->company != company || f->game_code != game_code) continue;
        bool same = true;
        for (std::uint32_t c = 0; c < 16; c++) same = same && f->name[c] == mem_b(rdram, name + c);
        for (std::uint32_t c = 0; c < 4; c++) same = same && f->extension[c] == mem_b(rdram, extension + c);
        if (same) return int(i);
    }
    return -1;
}

void FakePak::num_files(std::uint8_t* rdram, kravel_context* ctx) {
    FakePak* pak = latest.load();
    if (pak == nullptr) return result(ctx, no_pak);
    // Counts scripted answers and calls without a pak inserted as well.
    pak->num_files_calls++;
    if (pak->answered(num_files_key, ctx)) return;
    if (!pak->inserted) return result(ctx, no_pak);
    mem_w(rdram, a(ctx, 1)) = entries;
    mem_w(rdram, a(ctx, 2)) = std::uint32_t(pak->used_entries());
    result(ctx, 0);
}

void FakePak::install(FunctionTable& table) {
    for (const kravel::TranslatedFunction& f : routines()) table.record(f.vram, f.func);
}

namespace {
// Each act method gets its own instantiation, which gives it a distinct address with the signature
// the table needs.
template <void (FakePak::*act)(std::uint8_t*, kravel_context*)>
void routine(std::uint8_t* rdram, kravel_context* ctx) {
    FakePak* pak = latest.load();
    if (pak == nullptr) return result(ctx, no_pak);
    (pak->*act)(rdram, ctx);
}
} // namespace

std::span<const kravel::TranslatedFunction> FakePak::routines() {
    // Static, because the returned span only points at these entries.
    static const kravel::TranslatedFunction table[] = {
        {init_pak, routine<&FakePak::act_init_pak>, "fake osPfsInitPak"},
        {free_blocks, routine<&FakePak::act_free_blocks>, "fake osPfsFreeBlocks"},
        {file_state, routine<&FakePak::act_file_state>, "fake osPfsFileState"},
        {find_file, routine<&FakePak::act_find_file>, "fake osPfsFindFile"},
        {allocate_file, routine<&FakePak::act_allocate_file>, "fake osPfsAllocateFile"},
        {delete_file, routine<&FakePak::act_delete_file>, "fake osPfsDeleteFile"},
        {read_write_file, routine<&FakePak::act_read_write_file>, "fake osPfsReadWriteFile"},
    };
    return table;
}

void FakePak::act_init_pak(std::uint8_t*, kravel_context* ctx) {
    if (answered(init_pak, ctx)) return;
    result(ctx, inserted ? 0 : no_pak);
}

void FakePak::act_free_blocks(std::uint8_t* rdram, kravel_context* ctx) {
    if (answered(free_blocks, ctx)) return;
    if (!inserted) return result(ctx, no_pak);
    // The answer is in bytes, not pages: 118 free pages give 30208.
    mem_w(rdram, a(ctx, 1)) = std::uint32_t(free_pages()) * page_size;
    result(ctx, 0);
}

void FakePak::act_file_state(std::uint8_t* rdram, kravel_context* ctx) {
    if (answered(file_state, ctx)) return;
    if (!inserted) return result(ctx, no_pak);
    const std::uint32_t n = a(ctx, 1), state = a(ctx, 2);
    // The number is unsigned, so a negative one from the game also fails the range test.
    if (n >= entries || !files[n]) return result(ctx, invalid);
    const File& f = *files[n];
    mem_w(rdram, state) = std::uint32_t(f.data.size());
    mem_w(rdram, state + 4) = f.game_code;
    mem_h(rdram, state + 8) = f.company;
    for (std::uint32_t c = 0; c < 4; c++) mem_b(rdram, state + 0xA + c) = f.extension[c];
    for (std::uint32_t c = 0; c < 16; c++) mem_b(rdram, state + 0xE + c) = f.name[c];
    result(ctx, 0);
}

void FakePak::act_find_file(std::uint8_t* rdram, kravel_context* ctx) {
    if (answered(find_file, ctx)) return;
    if (!inserted) return result(ctx, no_pak);
    const int n = find(rdram, std::uint16_t(a(ctx, 1)), a(ctx, 2), a(ctx, 3), stack(rdram, ctx, 0x10));
    if (n < 0) return result(ctx, invalid);
    mem_w(rdram, stack(rdram, ctx, 0x14)) = std::uint32_t(n);
    result(ctx, 0);
}

// All checks come before the first change, so a refused call leaves the pak as it was. Their order
// decides the code when several apply: an existing file is reported before a full directory, and
// that before a lack of pages.
void FakePak::act_allocate_file(std::uint8_t* rdram, kravel_context* ctx) {
    if (answered(allocate_file, ctx)) return;
    if (!inserted) return result(ctx, no_pak);
    const std::uint32_t name = a(ctx, 3), extension = stack(rdram, ctx, 0x10), length = stack(rdram, ctx, 0x14);
    if (find(rdram, std::uint16_t(a(ctx, 1)), a(ctx, 2), name, extension) >= 0) return result(ctx, exists);
    if (used_entries() == int(entries)) return result(ctx, dir_full);
    // Rounds up to whole pages: 300 bytes need 2 pages, and the file then holds 512 zeroed bytes.
    const std::uint32_t need = (length + page_size - 1) / page_size;
    if (int(need) > free_pages()) return result(ctx, data_full);
    File f;
    f.company = std::uint16_t(a(ctx, 1));
    f.game_code = a(ctx, 2);
    for (std::uint32_t c = 0; c < 16; c++) f.name[c] = mem_b(rdram, name + c);
    for (std::uint32_t c = 0; c < 4; c++) f.extension[c] = mem_b(rdram, extension + c);
    f.data.assign(need * page_size, 0);
    // add_file finds an entry here, since a full directory was ruled out above.
    mem_w(rdram, stack(rdram, ctx, 0x18)) = std::uint32_t(add_file(f));
    result(ctx, 0);
}

void FakePak::act_delete_file(std::uint8_t* rdram, kravel_context* ctx) {
    if (answered(delete_file, ctx)) return;
    if (!inserted) return result(ctx, no_pak);
    const int n = find(rdram, std::uint16_t(a(ctx, 1)), a(ctx, 2), a(ctx, 3), stack(rdram, ctx, 0x10));
    if (n < 0) return result(ctx, invalid);
    // Emptying the entry also gives back its pages, as both counts are taken from `files`.
    files[std::size_t(n)].reset();
    result(ctx, 0);
}

void FakePak::act_read_write_file(std::uint8_t* rdram, kravel_context* ctx) {
    if (answered(read_write_file, ctx)) return;
    if (!inserted) return result(ctx, no_pak);
    const std::uint32_t n = a(ctx, 1), write = a(ctx, 2), offset = a(ctx, 3);
    const std::uint32_t size = stack(rdram, ctx, 0x10), buffer = stack(rdram, ctx, 0x14);
    // The sum is taken in 64 bits so that a large offset cannot wrap round to a small one. A
    // transfer may end exactly at the file's end.
    if (n >= entries || !files[n] || std::uint64_t(offset) + size > files[n]->data.size()) return result(ctx, invalid);
    std::vector<std::uint8_t>& data = files[n]->data;
    for (std::uint32_t i = 0; i < size; i++) {
        if (write != 0) {
            data[offset + i] = mem_b(rdram, buffer + i);
        } else {
            mem_b(rdram, buffer + i) = data[offset + i];
        }
    }
    result(ctx, 0);
}

} // namespace kravel_test
