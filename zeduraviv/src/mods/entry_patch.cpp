// Rewriting the entry of a host function with a jump. The bytes go through the process's
// memory file, a writable alias of every mapping: the page keeps its protection (executable,
// never writable), so code running on it meanwhile, on this thread or another, does not fault.
#include <cstdio>
#include <cstring>

#include "kravel/mods/code_handle.h"

namespace kravel::mods {
namespace {

bool write_code(void* address, const uint8_t* bytes, size_t size) {
    std::FILE* memory = std::fopen("/proc/self/mem", "r+b");
    if (memory == nullptr) return false;
    std::setvbuf(memory, nullptr, _IONBF, 0);
    const bool written = std::fseek(memory, long(reinterpret_cast<uintptr_t>(address)), SEEK_SET) == 0 &&
                         std::fwrite(bytes, 1, size, memory) == size;
    return std::fclose(memory) == 0 && written;
}

} // namespace

FunctionEntryBytes save_function_entry(const void* address) {
    FunctionEntryBytes bytes;
    std::memcpy(bytes.data(), address, bytes.size());
    return bytes;
}

bool patch_function_entry(void* address, const ModFunctionRef& target) {
    const uint64_t to = reinterpret_cast<uint64_t>(std::get<kravel_func>(target));
    if (to == 0) return false;  // a jump to nowhere
    // movabs rax, target; jmp rax
    uint8_t jump[12] = {0x48, 0xB8};
    std::memcpy(jump + 2, &to, sizeof(to));
    jump[10] = 0xFF;
    jump[11] = 0xE0;
    return write_code(address, jump, sizeof(jump));
}

bool restore_function_entry(void* address, const FunctionEntryBytes& saved) {
    return write_code(address, saved.data(), saved.size());
}

} // namespace kravel::mods
