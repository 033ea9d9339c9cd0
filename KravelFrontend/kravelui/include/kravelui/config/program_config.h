// The program's display name and id, set once at start-up.
#pragma once

#include <string>

namespace kravelui::programconfig {

void set_program_name(const std::string& name);
void set_program_id(const std::string& id);
// Throw std::runtime_error while unset.
const std::string& get_program_name();
const std::string& get_program_id();

} // namespace kravelui::programconfig
