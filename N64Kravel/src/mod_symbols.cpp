// Reader and writer of the mod symbol file.
#include "N64Kravel/mod_symbols.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace N64Kravel {
namespace {

// Parses the binary mod symbol file into a CodeContext and writes a CodeContext back in the same
// layout: a header of little-endian words, the string data, each section with its functions and
// relocs, then the flat record lists. Reading has two stages: parse_v1 checks and stores the
// records in file order while collecting function byte sizes on the side, then its callers turn
// those sizes into instruction words. Later records refer to earlier ones by index, so the order
// of the lists matters on both sides.
constexpr size_t header_size = 52;
// Each record size is 4 times the number of words the parser reads for one record, here seven:
// flags, three addresses and sizes, bss size and two counts. The bounds checks rely on these
// constants, so a new field means changing the constant, the parser and the writer together.
constexpr size_t section_record_size = 28;
constexpr size_t function_record_size = 8;
constexpr size_t reloc_record_size = 16;
constexpr size_t dependency_record_size = 12;
constexpr size_t import_record_size = 12;
constexpr size_t dependency_event_record_size = 12;
constexpr size_t replacement_record_size = 16;
constexpr size_t export_record_size = 12;
constexpr size_t callback_record_size = 8;
constexpr size_t event_record_size = 8;
constexpr size_t hook_record_size = 16;

// Forward-only reader over the file bytes. Neither u32() nor skip() checks bounds, so the caller
// must first compare against remaining() or call fits(). The position must never pass the end:
// remaining() is an unsigned subtraction and would wrap to a huge value, which would let later
// checks pass.
class Cursor {
public:
    explicit Cursor(std::span<const uint8_t> data) : data_(data) {}

    size_t position() const { return pos_; }
    size_t remaining() const { return data_.size() - pos_; }
    // Whether `count` records of `size` bytes lie in the bytes left (no 32-bit wraparound).
    bool fits(uint64_t count, size_t size) const { return count * size <= remaining(); }

    // Builds the value byte by byte, lowest first, so the result depends on neither the host's
    // byte order nor the alignment of the data. The bytes 34 00 00 00 (hex) give 52.
    uint32_t u32() {
        const uint8_t* p = data_.data() + pos_;
        pos_ += 4;
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    }
    void skip(size_t bytes) { pos_ += bytes; }

private:
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
};

// View of the string data, where names lie back to back without terminators and are found by start
// and size. With 8 bytes of data, start 6 with size 2 passes contains() and size 3 does not.
struct Strings {
    std::span<const uint8_t> data;
    // The name check: start plus size inside the string data, computed without wraparound.
    bool contains(uint32_t start, uint32_t size) const { return uint64_t(start) + size <= data.size(); }
    // Copies the name out, so it does not depend on the input buffer afterwards. It checks nothing
    // itself; contains() must have accepted the same pair first.
    std::string get(uint32_t start, uint32_t size) const {
        return std::string(reinterpret_cast<const char*>(data.data()) + start, size);
    }
};

// Why a file is refused: printed on standard output, and kept for the caller when it asks.
// Returns false, for `return fail(...)`.
class Refusal {
public:
    // A null reason is allowed: the message is then only printed.
    explicit Refusal(std::string* reason) : reason_(reason) {}

    // The format attribute counts the implicit `this` as argument 1, which makes the format string
    // number 2 and the first variadic argument number 3.
    [[gnu::format(printf, 2, 3)]] bool operator()(const char* format, ...) const {
        va_list args;
        va_start(args, format);
        // The message is formatted twice, once to measure and once to write. A va_list cannot be
        // reused after vsnprintf has consumed it, so the measuring pass gets its own copy.
        va_list copy;
        va_copy(copy, args);
        const int length = std::vsnprintf(nullptr, 0, format, copy);
        va_end(copy);
        std::string text(length > 0 ? size_t(length) : 0, '\0');
        // The extra byte is the string's own terminator slot, where vsnprintf puts its final zero.
        // Without it the last character of the message would be cut off.
        if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
        va_end(args);
        std::fputs(text.c_str(), stdout);
        // The caller's copy loses its trailing newlines; this happens after printing, so standard
        // output still gets them.
        if (reason_ != nullptr) {
            while (!text.empty() && text.back() == '\n') text.pop_back();
            *reason_ = std::move(text);
        }
        return false;
    }

private:
    std::string* reason_;
};

// The version 1 body. Functions get no words here: their byte sizes go to `function_sizes`,
// so that nothing is allocated for a size before it is checked against the code image.
bool parse_v1(std::span<const uint8_t> symbols, const GameSectionMap& game_sections, CodeContext& out,
              std::vector<uint32_t>& function_sizes, std::string* reason) {
    const Refusal fail(reason);
    // Must come before the first read, because the header words below are taken without further
    // checks.
    if (symbols.size() < header_size) {
        return fail("The symbol file has %zu bytes, fewer than its %zu-byte header\n", symbols.size(), header_size);
    }
    Cursor in(symbols);
    // Steps over the magic and the version, which this function does not look at; read_mod_symbols
    // examines both before calling it. The ten words that follow end at byte 52, exactly the
    // header size.
    in.skip(12);
    const uint32_t num_sections = in.u32();
    const uint32_t num_dependencies = in.u32();
    const uint32_t num_imports = in.u32();
    const uint32_t num_dependency_events = in.u32();
    const uint32_t num_replacements = in.u32();
    const uint32_t num_exports = in.u32();
    const uint32_t num_callbacks = in.u32();
    const uint32_t num_events = in.u32();
    const uint32_t num_hooks = in.u32();
    const uint32_t string_size = in.u32();

    // Keeps the records after the strings at offsets that are multiples of 4; the writer pads its
    // string data to match.
    if (string_size % 4 != 0) {
        return fail("String data size of %zu is not a multiple of 4\n", size_t(string_size));
    }
    if (string_size > in.remaining()) {
        return fail("String data size of %zu extends beyond the file's %zu bytes\n", size_t(string_size),
                    symbols.size());
    }
    // Name starts count from the end of the header, not from the start of the file.
    const Strings strings{symbols.subspan(header_size, string_size)};
    in.skip(string_size);

    // Section indices are 16 bits, and the top four values are special.
    if (num_sections > absolute_section_index) {
        return fail("Section count of %u exceeds the number of section indices\n", num_sections);
    }
    // Lists are sized or reserved only for records that lie in the bytes left.
    out.sections.reserve(std::min<size_t>(num_sections, in.remaining() / section_record_size));
    // A section's functions and relocs follow its record directly, so the place of the next
    // section is known only once this one is read. That is why the space is checked per section
    // rather than once for the whole list.
    for (size_t i = 0; i < num_sections; i++) {
        if (!in.fits(1, section_record_size)) {
            return fail("Failed to read section %zu (count: %zu)\n", i, size_t(num_sections));
        }
        const uint32_t flags = in.u32();
        Section& section = out.sections.emplace_back();
        section.rom_addr = in.u32();
        section.ram_addr = in.u32();
        section.size = in.u32();
        section.bss_size = in.u32();
        const uint32_t num_funcs = in.u32();
        const uint32_t num_relocs = in.u32();
        // The file holds no section names, so one is made from the index: the third section
        // becomes mod_section_2.
        section.name = "mod_section_" + std::to_string(i);
        section.relocatable = true;
        section.fixed_address = (flags & 1) != 0;
        section.globally_loaded = (flags & 2) != 0;
        // The two flags must agree, so only low bits 0 or 3 get through: 1 is refused here and 2
        // by the next check. Higher bits are ignored.
        if (section.fixed_address && !section.globally_loaded) {
            return fail("Fixed address sections that aren't globally loaded aren't currently supported\n");
        }
        if (section.globally_loaded && !section.fixed_address) {
            return fail("A globally loaded section must have a fixed address\n");
        }
        if (!in.fits(num_funcs, function_record_size)) {
            return fail("Failed to read funcs (count: %d)\n", int(num_funcs));
        }
        // Both lists are checked together before either is reserved or read, so the reads below
        // need no checks and the reservations stay bounded by the file's size. Three functions and
        // two relocs need 24 + 32 = 56 bytes. The products are 64-bit because a large 32-bit count
        // times 16 would wrap.
        if (uint64_t(num_funcs) * function_record_size + uint64_t(num_relocs) * reloc_record_size > in.remaining()) {
            return fail("Failed to read relocs (count: %d)\n", int(num_relocs));
        }

        out.functions.reserve(out.functions.size() + num_funcs);
        function_sizes.reserve(function_sizes.size() + num_funcs);
        for (size_t k = 0; k < num_funcs; k++) {
            const uint32_t offset = in.u32();
            const uint32_t size = in.u32();
            // The alignment rule applies to the sum, the function's place in the code image, not
            // to the offset alone: offset 6 in a section at 0x1002 gives 0x1008 and passes.
            if ((offset + section.rom_addr) % 4 != 0) {
                return fail("Function %zu in section %zu file offset is not a multiple of 4\n", k, i);
            }
            if (size % 4 != 0) {
                return fail("Function %zu in section %zu size is not a multiple of 4\n", k, i);
            }
            // Taken before emplace_back, so it is the index of the function about to be added.
            const size_t index = out.functions.size();
            Function& function = out.functions.emplace_back();
            function.vram = offset + section.ram_addr;
            function.rom = offset + section.rom_addr;
            // The cast loses nothing, since the section count was limited to the 16-bit index
            // range above.
            function.section_index = uint16_t(i);
            // Pushed once per function so that function_sizes[n] belongs to out.functions[n]. The
            // callers pair them by index, which requires both lists to start out empty.
            function_sizes.push_back(size);
            // The map holds a list per address because several functions may share one vram.
            out.functions_by_vram[function.vram].push_back(index);
        }

        section.relocs.reserve(num_relocs);
        for (size_t j = 0; j < num_relocs; j++) {
            Reloc& reloc = section.relocs.emplace_back();
            // The file stores the address relative to the section, and the context stores it
            // absolute. The four words must be read in this order, as each u32() call advances the
            // cursor.
            reloc.address = in.u32() + section.ram_addr;
            reloc.type = RelocType(uint8_t(in.u32()));
            const uint32_t target = in.u32();
            const uint32_t target_section = in.u32();
            // These two special values are compared whole before the flag bit is tested, so they
            // are never taken for local sections whatever bits they contain. For them the target
            // word is a symbol index; in the other two cases it is an offset into the target
            // section.
            if (target_section == event_section_vrom || target_section == import_section_vrom) {
                reloc.target_section = target_section == event_section_vrom ? event_section_index : import_section_index;
                reloc.symbol_index = target;
                reloc.target_section_offset = 0;
                reloc.reference_symbol = true;
            } else if (target_section & local_section_flag) {
                // The low 16 bits hold the local index. It is compared with the declared section
                // count rather than the sections read so far, so a reloc may point to a section
                // that comes later in the file.
                const uint16_t local = uint16_t(target_section);
                if (local >= num_sections) {
                    return fail("Reloc %zu in section %zu references local section %u, but only %zu exist\n", j, i,
                                unsigned(local), size_t(num_sections));
                }
                reloc.target_section = local;
                reloc.target_section_offset = target;
                reloc.reference_symbol = false;
            } else {
                // Without the local flag, the word is the ROM address of a section of the game,
                // which the map turns into that section's index.
                auto found = game_sections.find(target_section);
                if (found == game_sections.end()) {
                    return fail("Reloc %zu in section %zu has a target section vrom (%08X) that doesn't match any "
                                "original section\n",
                                j, i, target_section);
                }
                reloc.target_section = found->second;
                reloc.target_section_offset = target;
                reloc.reference_symbol = true;
            }
        }
    }

    // Shared refusal for names outside the string data. It returns false like fail, so callers can
    // return its result directly.
    auto name_message = [&](const char* what, size_t n, uint32_t start, uint32_t size) {
        return fail("%s %zu has a name start of %u and size of %u, which extend beyond the string data's total size "
                    "of %zu\n",
                    what, n, start, size, size_t(string_size));
    };

    // From here on the records have a fixed size, so one check before each list covers all of its
    // reads and also bounds the allocation.
    if (!in.fits(num_dependencies, dependency_record_size)) {
        return fail("Failed to read dependencies (count: %zu)\n", size_t(num_dependencies));
    }
    out.dependencies.reserve(num_dependencies);
    for (size_t n = 0; n < num_dependencies; n++) {
        // The first word of a dependency record is ignored; the writer puts 0 there.
        in.skip(4);
        const uint32_t start = in.u32();
        const uint32_t size = in.u32();
        if (!strings.contains(start, size)) {
            return name_message("Dependency", n, start, size);
        }
        out.add_dependency(strings.get(start, size));
    }

    if (!in.fits(num_imports, import_record_size)) {
        return fail("Failed to read imports (count: %zu)\n", size_t(num_imports));
    }
    out.imports.reserve(num_imports);
    for (size_t n = 0; n < num_imports; n++) {
        const uint32_t start = in.u32();
        const uint32_t size = in.u32();
        const uint32_t dependency = in.u32();
        if (!strings.contains(start, size)) {
            return name_message("Import", n, start, size);
        }
        // Works only because dependencies come before imports in the file, so their list is
        // complete by now.
        if (dependency >= out.dependencies.size()) {
            return fail("Import %zu belongs to dependency %u, but only %zu dependencies were specified\n", n, dependency,
                        out.dependencies.size());
        }
        out.add_import(strings.get(start, size), dependency);
    }

    if (!in.fits(num_dependency_events, dependency_event_record_size)) {
        return fail("Failed to read dependency events (count: %zu)\n", size_t(num_dependency_events));
    }
    out.dependency_events.reserve(num_dependency_events);
    for (size_t n = 0; n < num_dependency_events; n++) {
        const uint32_t start = in.u32();
        const uint32_t size = in.u32();
        const uint32_t dependency = in.u32();
        if (!strings.contains(start, size)) {
            return name_message("Dependency event", n, start, size);
        }
        size_t index = 0;
        out.add_dependency_event(strings.get(start, size), dependency, index);
    }

    if (!in.fits(num_replacements, replacement_record_size)) {
        return fail("Failed to read replacements (count: %zu)\n", size_t(num_replacements));
    }
    out.replacements.resize(num_replacements);
    for (Replacement& replacement : out.replacements) {
        replacement.function_index = in.u32();
        replacement.target_section_rom = in.u32();
        replacement.target_vram = in.u32();
        replacement.flags = in.u32();
    }

    if (!in.fits(num_exports, export_record_size)) {
        return fail("Failed to read exports (count: %zu)\n", size_t(num_exports));
    }
    out.exported_functions.resize(num_exports);
    for (size_t n = 0; n < num_exports; n++) {
        const uint32_t function_index = in.u32();
        const uint32_t start = in.u32();
        const uint32_t size = in.u32();
        // Must precede the lookup below, which indexes the function list with this value.
        if (function_index >= out.functions.size()) {
            return fail("Export %zu has a function index of %u, but the symbol file only has %zu functions\n", n,
                        function_index, out.functions.size());
        }
        if (!strings.contains(start, size)) {
            return name_message("Export", n, start, size);
        }
        Function& function = out.functions[function_index];
        std::string name = strings.get(start, size);
        // Function records carry no name, so an export is what names a function here. A name that
        // is already set therefore means an earlier export of the same function.
        if (!function.name.empty()) {
            return fail("Function %u is exported twice (%s and %s)\n", function_index, function.name.c_str(),
                        name.c_str());
        }
        out.exported_functions[n] = function_index;
        function.name = std::move(name);
    }

    if (!in.fits(num_callbacks, callback_record_size)) {
        return fail("Failed to read callbacks (count: %zu)\n", size_t(num_callbacks));
    }
    out.callbacks.reserve(num_callbacks);
    for (size_t n = 0; n < num_callbacks; n++) {
        const uint32_t dependency_event = in.u32();
        const uint32_t function_index = in.u32();
        // A callback ties a dependency event to a function of this mod. Both lists were filled
        // earlier, so both indices can be checked against their final sizes.
        if (dependency_event >= out.dependency_events.size()) {
            return fail("Callback %zu is connected to dependency event %u, but only %zu dependency events were "
                        "specified\n",
                        n, dependency_event, out.dependency_events.size());
        }
        if (function_index >= out.functions.size()) {
            return fail("Callback %zu uses function %u, but only %zu functions were specified\n", n, function_index,
                        out.functions.size());
        }
        // A callback that the context rejects makes the whole file refused, rather than being
        // dropped.
        if (!out.add_callback(dependency_event, function_index)) {
            return fail("Failed to add callback %zu\n", n);
        }
    }

    if (!in.fits(num_events, event_record_size)) {
        return fail("Failed to read events (count: %zu)\n", size_t(num_events));
    }
    out.events.reserve(num_events);
    for (size_t n = 0; n < num_events; n++) {
        const uint32_t start = in.u32();
        const uint32_t size = in.u32();
        if (!strings.contains(start, size)) {
            return name_message("Event", n, start, size);
        }
        out.add_event(strings.get(start, size));
    }

    if (!in.fits(num_hooks, hook_record_size)) {
        return fail("Failed to read hooks (count: %zu)\n", size_t(num_hooks));
    }
    out.hooks.resize(num_hooks);
    for (Hook& hook : out.hooks) {
        hook.function_index = in.u32();
        hook.target_section_rom = in.u32();
        hook.target_vram = in.u32();
        hook.flags = in.u32();
    }

    // The counts must account for every byte; leftovers mean that they disagree with the contents.
    if (in.remaining() != 0) {
        return fail("Unread bytes follow the last record (%zu)\n", in.remaining());
    }
    return true;
}

} // namespace

// The size is tested first, so memcmp never reads past the end of a short input.
bool is_mod_symbol_file(std::span<const uint8_t> data) {
    return data.size() >= sizeof(mod_symbols_magic) &&
           std::memcmp(data.data(), mod_symbols_magic, sizeof(mod_symbols_magic)) == 0;
}

// Reads the symbols without a code image: each function gets the right number of words, all zero,
// so a size of 12 gives three. On failure, out may still hold what was parsed before the refusal.
bool read_mod_symbols_v1(std::span<const uint8_t> symbols, const GameSectionMap& game_sections,
                         CodeContext& out) {
    std::vector<uint32_t> sizes;
    if (!parse_v1(symbols, game_sections, out, sizes, nullptr)) {
        return false;
    }
    for (size_t i = 0; i < out.functions.size(); i++) {
        out.functions[i].words.assign(sizes[i] / 4, 0);
    }
    return true;
}

// Full read, with the code image. Results other than Good leave out empty, and reason is written
// only for CorruptSymbolFile, where parse_v1 fills it.
ModSymbolsResult read_mod_symbols(std::span<const uint8_t> symbols, std::span<const uint8_t> code_image,
                                  const GameSectionMap& game_sections, CodeContext& out, std::string* reason) {
    out = CodeContext();
    // Twelve bytes cover the magic and the version word, which is read from bytes 8 to 11 just
    // below.
    if (symbols.size() < 12 || !is_mod_symbol_file(symbols)) {
        return ModSymbolsResult::NotASymbolFile;
    }
    const uint32_t version = uint32_t(symbols[8]) | (uint32_t(symbols[9]) << 8) | (uint32_t(symbols[10]) << 16) |
                             (uint32_t(symbols[11]) << 24);
    if (version != 1) {
        return ModSymbolsResult::UnsupportedVersion;
    }
    std::vector<uint32_t> sizes;
    if (!parse_v1(symbols, game_sections, out, sizes, reason)) {
        out = CodeContext();
        return ModSymbolsResult::CorruptSymbolFile;
    }
    // Every function is checked against the code image before any words are allocated or copied.
    // The sum is 64-bit: rom 0xFFFFFFF0 plus size 0x20 gives 0x100000010 and is refused, where 32
    // bits would wrap to 0x10.
    for (size_t i = 0; i < out.functions.size(); i++) {
        if (uint64_t(out.functions[i].rom) + sizes[i] > code_image.size()) {
            out = CodeContext();
            return ModSymbolsResult::FunctionOutOfBounds;
        }
    }
    for (size_t i = 0; i < out.functions.size(); i++) {
        Function& function = out.functions[i];
        // The parser accepted only sizes that are multiples of 4, so these words hold exactly the
        // bytes copied below. The bytes are copied as they are, which leaves the words in the
        // image's byte order.
        function.words.resize(sizes[i] / 4);
        if (sizes[i] != 0) {  // an empty function's words may have a null data(), which memcpy must not get
            std::memcpy(function.words.data(), code_image.data() + function.rom, sizes[i]);
        }
    }
    return ModSymbolsResult::Good;
}

// Writes the header, then the strings, then the records in the order parse_v1 reads them. An
// inconsistent context prints a message and yields an empty vector, so callers must check for that
// before using the result.
std::vector<uint8_t> write_mod_symbols_v1(const CodeContext& context) {
    std::vector<uint8_t> bytes;
    bytes.reserve(1024);
    auto put = [&](uint32_t value) {
        for (int i = 0; i < 4; i++) {
            bytes.push_back(uint8_t(value >> (8 * i)));
        }
    };
    // Overwrites four bytes that must already exist; it does not grow the buffer.
    auto put_at = [&](size_t offset, uint32_t value) {
        for (int i = 0; i < 4; i++) {
            bytes[offset + i] = uint8_t(value >> (8 * i));
        }
    };
    bytes.insert(bytes.end(), mod_symbols_magic, mod_symbols_magic + sizeof(mod_symbols_magic));
    put(1);
    put(uint32_t(context.sections.size()));
    put(uint32_t(context.dependency_index_by_name.size()));
    put(uint32_t(context.imports.size()));
    put(uint32_t(context.dependency_events.size()));
    put(uint32_t(context.replacements.size()));
    put(uint32_t(context.exported_functions.size()));
    put(uint32_t(context.callbacks.size()));
    put(uint32_t(context.events.size()));
    put(uint32_t(context.hooks.size()));
    // Placeholder for the string data size at offset 48, filled in once the strings have been
    // written.
    put(0);

    // Appends a name without terminator or padding and returns its start relative to the end of
    // the header, as the reader expects. After a first name "abc" at 0, the next one starts at 3.
    auto add_string = [&](const std::string& text) {
        const uint32_t start = uint32_t(bytes.size() - header_size);
        bytes.insert(bytes.end(), text.begin(), text.end());
        return start;
    };
    // Strings come before the records that refer to them, so the starts are remembered here, in
    // list order, until the records are written.
    std::vector<uint32_t> dependency_starts, import_starts, dependency_event_starts, export_starts, event_starts;
    for (size_t n = 0; n < context.dependency_index_by_name.size() && n < context.dependencies.size(); n++) {
        dependency_starts.push_back(add_string(context.dependencies[n]));
    }
    for (const ModImport& import : context.imports) {
        import_starts.push_back(add_string(import.name));
    }
    for (const DependencyEvent& event : context.dependency_events) {
        dependency_event_starts.push_back(add_string(event.name));
    }
    // Checking the index here also covers the export records further down, which look up the same
    // functions again without a check.
    for (size_t function_index : context.exported_functions) {
        if (function_index >= context.functions.size()) {
            std::printf("Internal error: export of function %zu, but only %zu functions exist. Please report this "
                        "issue.\n",
                        function_index, context.functions.size());
            return {};
        }
        export_starts.push_back(add_string(context.functions[function_index].name));
    }
    for (const ModEvent& event : context.events) {
        event_starts.push_back(add_string(event.name));
    }
    // The padding counts as string data, so the stored size is a multiple of 4, as the reader
    // demands. The header is itself a multiple of 4 long, so the total size can be tested: 5 bytes
    // of names make 57, three zeros bring it to 60, and 8 is stored.
    while (bytes.size() % 4 != 0) {
        bytes.push_back(0);
    }
    put_at(48, uint32_t(bytes.size() - header_size));

    // The loop below indexes section_functions by section number, so each section needs its own
    // list, even an empty one.
    if (context.section_functions.size() < context.sections.size()) {
        std::printf("Internal error: %zu sections but function lists for only %zu. Please report this issue.\n",
                    context.sections.size(), context.section_functions.size());
        return {};
    }
    for (size_t i = 0; i < context.sections.size(); i++) {
        const Section& section = context.sections[i];
        const std::vector<size_t>& functions = context.section_functions[i];
        // Bit 0 is the fixed address and bit 1 is globally loaded, the same bits that the parser
        // tests.
        put(uint32_t(section.fixed_address) + 2 * uint32_t(section.globally_loaded));
        put(section.rom_addr);
        put(section.ram_addr);
        put(section.size);
        put(section.bss_size);
        put(uint32_t(functions.size()));
        put(uint32_t(section.relocs.size()));
        for (size_t function_index : functions) {
            if (function_index >= context.functions.size()) {
                std::printf("Internal error: section %zu lists function %zu, but only %zu functions exist. Please "
                            "report this issue.\n",
                            i, function_index, context.functions.size());
                return {};
            }
            const Function& function = context.functions[function_index];
            // Stored relative to the section: 0x80100040 in a section at 0x80100000 becomes 0x40.
            // function.rom is not written; the reader rebuilds it as this offset plus the
            // section's rom_addr, so the two must agree for a function to survive a round trip.
            put(function.vram - section.ram_addr);
            put(uint32_t(4 * function.words.size()));
        }
        for (size_t j = 0; j < section.relocs.size(); j++) {
            const Reloc& reloc = section.relocs[j];
            put(reloc.address - section.ram_addr);
            put(uint32_t(reloc.type));
            // Event and import indices are markers, not positions in a section list, so they must
            // be handled before the branches that use target_section as an index.
            if (reloc.target_section == event_section_index || reloc.target_section == import_section_index) {
                put(reloc.symbol_index);
                put(reloc.target_section == event_section_index ? event_section_vrom : import_section_vrom);
            } else if (reloc.target_section == absolute_section_index) {
                std::printf("Internal error: reloc %zu in section %zu references an absolute symbol and should have "
                            "been relocated already. Please report this issue.\n",
                            j, i);
                return {};
            } else if (reloc.reference_symbol) {
                if (reloc.target_section >= context.reference_sections.size()) {
                    std::printf("Internal error: reloc %zu in section %zu references game section %u, but only %zu "
                                "are known. Please report this issue.\n",
                                j, i, unsigned(reloc.target_section), context.reference_sections.size());
                    return {};
                }
                put(reloc.target_section_offset);
                // A game section is identified by its ROM address instead of its index, so the
                // reader can map it to whatever index its own section map uses.
                put(context.reference_sections[reloc.target_section].rom_addr);
            } else {
                if (reloc.target_section >= context.sections.size()) {
                    std::printf("Internal error: reloc %zu in section %zu references section %u, but only %zu exist. "
                                "Please report this issue.\n",
                                j, i, unsigned(reloc.target_section), context.sections.size());
                    return {};
                }
                put(reloc.target_section_offset);
                // Puts the index in the low 16 bits beside the flag, which is how the parser takes
                // it apart.
                put(local_section_flag | reloc.target_section);
            }
        }
    }

    const size_t num_dependencies = std::min(context.dependency_index_by_name.size(), context.dependencies.size());
    for (size_t n = 0; n < num_dependencies; n++) {
        put(0);
        put(dependency_starts[n]);
        put(uint32_t(context.dependencies[n].size()));
    }
    // The lists carry no tags or offsets, so their order alone tells the reader which is which.
    // Moving one here means moving it in parse_v1 too.
    for (size_t n = 0; n < context.imports.size(); n++) {
        put(import_starts[n]);
        put(uint32_t(context.imports[n].name.size()));
        put(uint32_t(context.imports[n].dependency_index));
    }
    for (size_t n = 0; n < context.dependency_events.size(); n++) {
        put(dependency_event_starts[n]);
        put(uint32_t(context.dependency_events[n].name.size()));
        put(uint32_t(context.dependency_events[n].dependency_index));
    }
    for (const Replacement& replacement : context.replacements) {
        put(replacement.function_index);
        put(replacement.target_section_rom);
        put(replacement.target_vram);
        // Only bit 0 of the flags is written, although the parser keeps the whole word; the hooks
        // below are treated the same way.
        put(replacement.flags & 1);
    }
    for (size_t n = 0; n < context.exported_functions.size(); n++) {
        put(uint32_t(context.exported_functions[n]));
        put(export_starts[n]);
        put(uint32_t(context.functions[context.exported_functions[n]].name.size()));
    }
    for (const EventCallback& callback : context.callbacks) {
        put(uint32_t(callback.dependency_event_index));
        put(uint32_t(callback.function_index));
    }
    for (size_t n = 0; n < context.events.size(); n++) {
        put(event_starts[n]);
        put(uint32_t(context.events[n].name.size()));
    }
    for (const Hook& hook : context.hooks) {
        put(hook.function_index);
        put(hook.target_section_rom);
        put(hook.target_vram);
        put(hook.flags & 1);
    }
    return bytes;
}

} // namespace N64Kravel
