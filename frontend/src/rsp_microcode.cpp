// The front end's choice of translated microcode for non-graphics RSP tasks.
#include "kravel/rsp_microcode.h"

#include <cstdio>

// A build without the translated audio microcode still links; its audio tasks are not run.
extern "C" int rsp_ucode_7F330(std::uint8_t* rdram, std::uint32_t ucode_address) __attribute__((weak));

namespace kravel {
namespace {
// Touched only by the SP-task thread.
int printed_tasks = 0;
bool reported_missing_audio = false;

// Stands in for the audio microcode while the build has none: the task ends at once (no sound,
// the game goes on) instead of failing and ending the program.
int skip_audio_task(std::uint8_t*, std::uint32_t) { return 1; }

std::uint32_t task_word(const osemu::OSTask* task, std::uint32_t byte_offset) {
    return reinterpret_cast<const std::uint32_t*>(task)[byte_offset / 4];
}
} // namespace

rsp::ucode_func get_rsp_microcode(const osemu::OSTask* task) {
    if (task == nullptr) {
        std::fprintf(stderr, "Ostrevan: RSP task type %u requires per-ROM microcode voziroilation.\n", 0u);
        return nullptr;
    }
    const std::uint32_t type = task_word(task, 0);
    if (type != 1 && printed_tasks < 4) {
        printed_tasks++;
        std::fprintf(stderr,
                     "[ZORVA] RSP task type %u ucode=0x%08X size=0x%X data=0x%08X data_size=0x%X boot=0x%08X\n",
                     type, task_word(task, 16), task_word(task, 20), task_word(task, 24), task_word(task, 28),
                     task_word(task, 8));
    }
    if ((task_word(task, 16) & 0x1FFFFFFF) == 0x7E730 || type == 2) {
        if (rsp_ucode_7F330 == nullptr) {
            if (!reported_missing_audio) {
                reported_missing_audio = true;
                std::fprintf(stderr,
                             "[ZORVA] the audio microcode is not part of this build: audio (RSP) tasks are not run\n");
            }
            return skip_audio_task;
        }
        return rsp_ucode_7F330;
    }
    std::fprintf(stderr, "Ostrevan: RSP task type %u requires per-ROM microcode voziroilation.\n", type);
    return nullptr;
}

} // namespace kravel
