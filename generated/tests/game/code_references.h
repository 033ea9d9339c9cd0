// A scan of translated-code sources for the N64 addresses they reach through the function
// lookup. What it reads:
//  - the target T of call_at(rdram, ctx, T, ...), jump_to(rdram, ctx, T) and get_function(T):
//    a hex literal, or the name of a constant (`constexpr`/`const` <type> name = 0x...;) of the
//    same file or of a header the file can see, qualified directly or through the file's
//    namespace aliases; in parentheses or as the branches of `condition ? a : b`, each branch;
//  - every other use of such a literal or constant whose value lies in the game's code section:
//    thread entries, handlers stored into records, routines passed as arguments. The argument of
//    do_break (the address of a trap inside a function) is not a code pointer.
// A target read from RDRAM or a register (an expression with mem_*, load_*, arg or ctx, a local
// variable or a parameter) is counted, not checked. A target the scan cannot tell (a qualified
// name it does not find, a constant whose value is not a literal, any other expression) is an
// error with its place: write the constant as `constexpr std::uint32_t name = 0x8XXXXXXX;`, or
// teach classify_target() in code_references.cpp the new form.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kravel_test::closure {

struct SourceFile {
    std::string path;   // relative to the scanned folder, e.g. "system/boot.cpp"
    std::string text;
};

struct CodeReferences {
    // Every address a call site or a code pointer names, with the places ("file:line") naming it.
    std::map<std::uint32_t, std::vector<std::string>> addresses;
    // The places of the call sites whose target is read from RDRAM or a register.
    std::vector<std::string> computed;
    // Sites the scan cannot tell, each "file:line: what".
    std::vector<std::string> errors;
};

// Scans the files; code pointers are the values in [code_start, code_end).
CodeReferences scan(const std::vector<SourceFile>& files, std::uint32_t code_start, std::uint32_t code_end);

} // namespace kravel_test::closure
