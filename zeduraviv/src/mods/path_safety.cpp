#include "path_safety.h"

#include <system_error>

namespace fs = std::filesystem;

namespace kravel::mods {

bool is_contained_relative_name(const fs::path& name) {
    if (name.empty() || name.has_root_name() || name.has_root_directory()) {
        return false;
    }
    for (const fs::path& part : name) {
        if (part == "..") {
            return false;
        }
    }
    return true;
}

bool resolves_inside(const fs::path& base, const fs::path& p) {
    std::error_code ec;
    fs::path b = fs::weakly_canonical(fs::absolute(base, ec), ec);
    if (ec) {
        return false;
    }
    fs::path q = fs::weakly_canonical(fs::absolute(p, ec), ec);
    if (ec) {
        return false;
    }
    auto bi = b.begin();
    auto qi = q.begin();
    for (; bi != b.end(); ++bi, ++qi) {
        if (bi->empty() && std::next(bi) == b.end()) {
            break; // trailing separator of base
        }
        if (qi == q.end() || *bi != *qi) {
            return false;
        }
    }
    return true;
}

} // namespace kravel::mods
