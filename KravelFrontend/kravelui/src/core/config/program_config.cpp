/*
 * Keeps the program's name and ID as process-wide strings behind one mutex. The setters copy a
 * value in, the getters throw std::runtime_error while it is empty, and reset_program_config
 * clears both, after which the getters throw again.
 */
#include "kravelui/config/program_config.h"

#include <mutex>
#include <stdexcept>

#include "core/config/tab_state.h"

namespace kravelui::programconfig {

namespace {
std::mutex identity_mutex;
// Written at start-up before anything reads them; the getters hand out references.
std::string program_name;
std::string program_id;
} // namespace

void set_program_name(const std::string& name) {
    std::lock_guard guard(identity_mutex);
    program_name = name;
}

void set_program_id(const std::string& id) {
    std::lock_guard guard(identity_mutex);
    program_id = id;
}

const std::string& get_program_name() {
    std::lock_guard guard(identity_mutex);
    // An empty string counts as not set, so passing one to the setter brings this exception back.
    if (program_name.empty()) {
        throw std::runtime_error(
            "Program name has not been set. Run kravelui::programconfig::set_program_name(...) first.");
    }
    return program_name;
}

const std::string& get_program_id() {
    std::lock_guard guard(identity_mutex);
    if (program_id.empty()) {
        throw std::runtime_error("Program ID has not been set. Run kravelui::programconfig::set_program_id(...) first.");
    }
    return program_id;
}

} // namespace kravelui::programconfig

namespace kravelui::config::detail {

void reset_program_config() {
    // The strings sit in an unnamed namespace, yet the qualified name reaches them from here
    // within the same translation unit.
    std::lock_guard guard(programconfig::identity_mutex);
    programconfig::program_name.clear();
    programconfig::program_id.clear();
}

} // namespace kravelui::config::detail
