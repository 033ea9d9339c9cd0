// A program whose data folder is a small tmpfs of its own, in a mount namespace of the program's
// own, that the test fills while the program runs: the program's writes there then fail for want
// of room, as on a full disk.
#pragma once

#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kravel_test/process.h"
#include "process_harness.h"

namespace program_test::small_disk {

inline constexpr long tmpfs_magic = 0x01021994;

// Fills the file system of `folder` (which must be a tmpfs) with one file, "filler", `limit`
// bytes at most, until a write fails for want of room; false when it is no tmpfs or room never
// ran out.
inline bool fill(const fs::path& folder, std::size_t limit) {
    struct statfs fs_info {};
    if (statfs(folder.c_str(), &fs_info) != 0 || fs_info.f_type != tmpfs_magic) return false;
    FILE* file = std::fopen((folder / "filler").c_str(), "wb");
    if (!file) return false;
    const std::vector<char> block(64 << 10, 'x');
    bool full = false;
    for (std::size_t written = 0; written < limit && !full; written += block.size()) {
        full = std::fwrite(block.data(), 1, block.size(), file) != block.size() || std::fflush(file) != 0;
    }
    full = full && errno == ENOSPC;
    std::fclose(file);
    return full;
}

// A wrapper that runs the program in a mount namespace of its own (one of a user namespace's
// own where only that is allowed), with a tmpfs of `megabytes` over the install's data folder
// holding a copy of `staging`; empty when this system allows none. `env` gets what it reads.
inline std::vector<std::string> on_a_small_disk(const Install& install, const fs::path& staging, int megabytes,
                                                std::map<std::string, std::string>& env) {
    std::vector<std::string> unshare = {"unshare", "-m", "--propagation", "private"};
    if (geteuid() != 0) unshare.insert(unshare.begin() + 1, "-r");
    std::vector<std::string> probe = unshare;
    for (const char* a : {"sh", "-c", "mount -t tmpfs -o size=1m tmpfs /mnt"}) probe.push_back(a);
    if (kravel_test::run_process(probe).status != 0) return {};
    env["KRAVEL_TEST_USERDATA"] = (install.dir / "userdata").string();
    env["KRAVEL_TEST_STAGING"] = staging.string();
    std::vector<std::string> wrapper = unshare;
    wrapper.push_back("sh");
    wrapper.push_back("-c");
    wrapper.push_back("mkdir -p \"$KRAVEL_TEST_USERDATA\" && mount -t tmpfs -o size=" + std::to_string(megabytes) +
                      "m tmpfs \"$KRAVEL_TEST_USERDATA\" && cp -a \"$KRAVEL_TEST_STAGING\"/. \"$KRAVEL_TEST_USERDATA\"/ && "
                      "exec \"$0\" \"$@\"");
    return wrapper;
}

// `folder` as the program `pid` sees it (its own mount of the data folder).
inline fs::path seen_by(pid_t pid, const fs::path& folder) {
    return fs::path("/proc/" + std::to_string(pid) + "/root") / folder.relative_path();
}

// The modification time of `file` in nanoseconds; -1 when it cannot be read.
inline long long modified_at(const fs::path& file) {
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) return -1;
    return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000ll + st.st_mtim.tv_nsec;
}

} // namespace program_test::small_disk
