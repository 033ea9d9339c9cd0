/*
 * Splits each source into tokens, records its namespaces, aliases and constants, then goes over
 * the tokens again to sort what it finds into named addresses, targets read at run time, and
 * errors. The work is purely textual, without preprocessing or arithmetic, so a constant target
 * has to be a literal or a name whose initialiser is one literal. The declarations of all files
 * are read before the first use is resolved, because a use may name a constant of any header.
 * Within a file, call targets are classified and marked first, and the unmarked tokens are then
 * searched for code pointers. A target expression in a form the scan does not handle becomes an
 * error with its place, so that it is not silently lost.
 */
#include "code_references.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>

namespace kravel_test::closure {

namespace {

using Path = std::vector<std::string>;   // a qualified name or a namespace, by component

// The unit that the later passes work on. Whole qualified names are single ident tokens, so a test
// on the token before or after a name sees its real neighbour, not a piece of the name.
struct Token {
    enum Kind { ident, number, punct } kind;
    std::string text;
    int line;
};

// The text with comments and the insides of string and character literals blanked (newlines
// kept), so that braces and names in them count for nothing.
std::string blank_comments_and_literals(const std::string& s) {
    // Decisions are made on s while the blanks go into out. Both keep the same length and the same
    // newlines, so the line numbers counted later are those of the source.
    std::string out = s;
    const auto blank = [&](std::size_t from, std::size_t to) {
        // The second bound matters for a literal that ends the text in a backslash: the scan below
        // steps two characters at a time there and can pass the end.
        for (std::size_t k = from; k < to && k < out.size(); k++) {
            if (out[k] != '\n') out[k] = ' ';
        }
    };
    std::size_t i = 0;
    while (i < s.size()) {
        if (s.compare(i, 2, "//") == 0) {
            const std::size_t end = s.find('\n', i);
            blank(i, end == std::string::npos ? s.size() : end);
            i = end == std::string::npos ? s.size() : end;
        } else if (s.compare(i, 2, "/*") == 0) {
            const std::size_t end = s.find("*/", i + 2);
            const std::size_t stop = end == std::string::npos ? s.size() : end + 2;
            blank(i, stop);
            i = stop;
        } else if (s[i] == 'R' && i + 1 < s.size() && s[i + 1] == '"' &&
                   (i == 0 || !(std::isalnum(static_cast<unsigned char>(s[i - 1])) || s[i - 1] == '_'))) {
            // A raw string ends at its own delimiter, and neither backslashes nor newlines end or
            // escape anything in it. For R"x(a")x" the text between the quote and the bracket is
            // x, so the search is for )x" and the inner quote is passed over.
            const std::size_t open = s.find('(', i + 2);
            if (open == std::string::npos) break;
            const std::string close = ")" + s.substr(i + 2, open - i - 2) + "\"";
            const std::size_t end = s.find(close, open);
            const std::size_t stop = end == std::string::npos ? s.size() : end + close.size();
            blank(i + 1, stop);
            i = stop;
        } else if (s[i] == '"' || (s[i] == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(s[i - 1])) &&
                                                     i + 1 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1]))))) {
            // An apostrophe between two hex digits, as in 0x8007'0000, did not get here: it is a
            // digit separator, and taking it for a quote would blank the rest of the number. The
            // loop below also stops at a newline, so an unpaired quote costs the rest of its line
            // and not the rest of the file.
            const char quote = s[i];
            std::size_t k = i + 1;
            while (k < s.size() && s[k] != quote && s[k] != '\n') k += s[k] == '\\' ? 2 : 1;
            blank(i + 1, k);
            i = k + 1;
        } else {
            i++;
        }
    }
    return out;
}

bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::vector<Token> tokenize(const std::string& text) {
    const std::string s = blank_comments_and_literals(text);
    std::vector<Token> tokens;
    int line = 1;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\n') {
            line++;
            i++;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            i++;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            // Takes suffixes, separators and decimal points along, so 0x8007'0000u is one token;
            // number_value decides later whether it is a usable integer.
            std::size_t k = i;
            while (k < s.size() && (ident_char(s[k]) || s[k] == '\'' || s[k] == '.')) k++;
            tokens.push_back({Token::number, s.substr(i, k - i), line});
            i = k;
        } else if (ident_char(c) || (c == ':' && i + 2 < s.size() && s[i + 1] == ':' && ident_char(s[i + 2]) &&
                                     (tokens.empty() || tokens.back().kind == Token::punct))) {
            // A qualified name is one token: kravel::os_routine::osRecvMesg, ::abs.
            std::size_t k = i;
            for (;;) {
                if (s.compare(k, 2, "::") == 0) k += 2;
                while (k < s.size() && ident_char(s[k])) k++;
                // Looks past spaces for a further "::", so that `a ::b` is joined as a::b. Only
                // spaces are skipped, not newlines, so the line stored with the token holds for
                // the whole name.
                std::size_t next = k;
                while (next < s.size() && s[next] == ' ') next++;
                if (s.compare(next, 2, "::") == 0 && next + 2 < s.size() && ident_char(s[next + 2])) {
                    k = next;
                    continue;
                }
                break;
            }
            std::string name;
            for (std::size_t n = i; n < k; n++) {
                if (s[n] != ' ') name += s[n];
            }
            tokens.push_back({Token::ident, name, line});
            i = k;
        } else if (s.compare(i, 2, "->") == 0 || s.compare(i, 2, "::") == 0) {
            // These two are the only punctuation kept as pairs. It lets a member access be
            // recognised by one token, and it means that a lone ":" is not half of a scope
            // operator. Other operators come out character by character: `!=` is "!" and then "=".
            tokens.push_back({Token::punct, s.substr(i, 2), line});
            i += 2;
        } else {
            tokens.push_back({Token::punct, std::string(1, c), line});
            i++;
        }
    }
    return tokens;
}

// Empty parts are dropped, so ::abs gives {abs} and a leading "::" has no effect on the lookup.
Path split(const std::string& name) {
    Path parts;
    std::size_t at = 0;
    while (at <= name.size()) {
        const std::size_t next = name.find("::", at);
        const std::string part = name.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (!part.empty()) parts.push_back(part);
        if (next == std::string::npos) break;
        at = next + 2;
    }
    return parts;
}

// The value of an integer literal that fits 32 bits, or nothing. 0x8007'0000u loses its separator
// and its suffix and gives 0x80070000; 1.5 and 0x123456789 give nothing.
std::optional<std::uint32_t> number_value(const std::string& text) {
    std::string digits;
    for (const char c : text) {
        if (c != '\'') digits += c;
    }
    while (!digits.empty() && (digits.back() == 'u' || digits.back() == 'U' || digits.back() == 'l' || digits.back() == 'L')) {
        digits.pop_back();
    }
    if (digits.find('.') != std::string::npos) return std::nullopt;
    const bool hex = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    const std::string body = hex ? digits.substr(2) : digits;
    // The length limits come before the conversion so that std::stoull cannot overflow and throw:
    // ten decimal digits fit its 64 bits. They can still exceed 32 bits, which the check after the
    // conversion rejects.
    if (body.empty() || body.size() > (hex ? 8u : 10u)) return std::nullopt;
    for (const char c : body) {
        if (!(hex ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c)))) {
            return std::nullopt;
        }
    }
    const unsigned long long v = std::stoull(body, nullptr, hex ? 16 : 10);
    if (v > 0xFFFFFFFFull) return std::nullopt;
    return std::uint32_t(v);
}

// Compares from the back, so a partly qualified routines::osThing matches a constant of
// kravel::routines. An empty suffix matches every path, which is how an unqualified name passes
// this test.
bool ends_with(const Path& path, const Path& suffix) {
    return suffix.size() <= path.size() && std::equal(suffix.rbegin(), suffix.rend(), path.rbegin());
}

bool starts_with(const Path& path, const Path& prefix) {
    return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

// One name from a const or constexpr declaration. A definition without a literal is kept too,
// because resolve has to tell a name with an unreadable value from one that is not declared at
// all.
struct Definition {
    std::size_t file;
    Path ns;
    std::string name;
    bool is_constexpr;
    std::optional<std::uint32_t> value;   // when the initialiser is one literal
};

// A source with what the declaration pass learned about it. scope and in_definition run parallel
// to tokens, with one entry per token index.
struct File {
    std::string path;
    bool header;
    bool registration_list;
    std::vector<Token> tokens;
    std::vector<Path> scope;           // the namespace around each token
    std::vector<bool> in_definition;   // the tokens of a constant's definition
    std::map<std::string, Path> aliases;
    std::vector<Path> usings;
};

// The candidates for a name used in file f at token t: the file's own definitions if it has
// any, otherwise those of the headers that the use can see.
struct Resolution {
    // Pointers into the scanner's definitions, which stay valid because that vector is complete
    // before the first name is resolved.
    std::vector<const Definition*> candidates;
    bool qualified = false;
    std::set<std::uint32_t> values;   // the distinct literal values
    bool unknown_constexpr = false;   // a constexpr candidate whose value is not one literal
};

// Runs in two phases: the constructor reads every declaration, and run collects the uses. run
// moves the result out, so a scanner serves for one scan.
class Scanner {
public:
    Scanner(const std::vector<SourceFile>& sources, std::uint32_t code_start, std::uint32_t code_end)
        : code_start(code_start), code_end(code_end) {
        for (const SourceFile& s : sources) {
            File f;
            f.path = s.path;
            f.header = s.path.size() > 2 && s.path.compare(s.path.size() - 2, 2, ".h") == 0;
            const std::size_t slash = s.path.find_last_of('/');
            // The file that registers the functions names addresses without using them. Were it
            // scanned for uses, every entry in its table would count as a code pointer. Its
            // constants are still read.
            f.registration_list = s.path.substr(slash == std::string::npos ? 0 : slash + 1) == "functions.cpp";
            f.tokens = tokenize(s.text);
            files.push_back(std::move(f));
        }
        // A second loop, started once files has stopped growing, since read_declarations holds
        // references into it.
        for (std::size_t i = 0; i < files.size(); i++) read_declarations(i);
    }

    CodeReferences run() {
        for (std::size_t i = 0; i < files.size(); i++) {
            if (!files[i].registration_list) read_uses(i);
        }
        // Places are sorted as text, so a.cpp:13 comes before a.cpp:9. Errors keep the order of
        // the scan: by file, and in a file the call targets before the code pointers.
        std::sort(result.computed.begin(), result.computed.end());
        for (auto& entry : result.addresses) std::sort(entry.second.begin(), entry.second.end());
        return std::move(result);
    }

private:
    std::uint32_t code_start, code_end;
    std::vector<File> files;
    std::vector<Definition> definitions;
    CodeReferences result;

    static bool is(const Token& t, const char* text) { return t.text == text; }

    std::string place(const File& f, const Token& t) const { return f.path + ":" + std::to_string(t.line); }

    // Namespaces, aliases, using-directives and constants of one file.
    void read_declarations(std::size_t index) {
        File& f = files[index];
        const std::vector<Token>& tk = f.tokens;
        f.scope.assign(tk.size(), {});
        f.in_definition.assign(tk.size(), false);
        std::vector<Path> stack;   // one entry per open brace: the namespace names it opens
        // The name after `namespace` waits here for its brace. A brace without a waiting name,
        // such as that of a function or a class, pushes an empty path: the stack stays balanced,
        // and code in a function body keeps the scope of the namespace around it.
        std::optional<Path> opening;
        const auto current = [&] {
            Path p;
            for (const Path& s : stack) p.insert(p.end(), s.begin(), s.end());
            return p;
        };
        for (std::size_t i = 0; i < tk.size(); i++) {
            // Stored before the token is acted on, so an opening brace still has the outer scope.
            f.scope[i] = current();
            const Token& t = tk[i];
            if (is(t, "namespace") && i + 1 < tk.size()) {
                if (tk[i + 1].kind == Token::ident && i + 3 < tk.size() && is(tk[i + 2], "=")) {
                    f.aliases[tk[i + 1].text] = split(tk[i + 3].text);
                } else if (tk[i + 1].kind == Token::ident) {
                    opening = split(tk[i + 1].text);
                } else if (is(tk[i + 1], "{")) {
                    opening = Path{};
                }
            } else if (is(t, "using") && i + 2 < tk.size() && is(tk[i + 1], "namespace")) {
                // Aliases are expanded as known at this point, so an alias has to be declared
                // before the directive that uses it.
                f.usings.push_back(expand(f, split(tk[i + 2].text)));
            } else if (is(t, "{")) {
                stack.push_back(opening.value_or(Path{}));
                opening.reset();
            } else if (is(t, "}")) {
                if (!stack.empty()) stack.pop_back();
            } else if (is(t, "constexpr") || is(t, "const")) {
                // The loop does not jump over what read_definition reads, so braces in an
                // initialiser are still pushed and popped.
                read_definition(index, i, current());
            }
        }
    }

    // `constexpr|const <type> name = init[, name = init]...;` from token i.
    void read_definition(std::size_t index, std::size_t i, const Path& ns) {
        File& f = files[index];
        const std::vector<Token>& tk = f.tokens;
        const bool is_constexpr = is(tk[i], "constexpr");
        std::size_t j = i + 1;
        while (j < tk.size() && !is(tk[j], "=")) {
            const std::string& x = tk[j].text;
            if (x == ";" || x == "(" || x == ")" || x == "[" || x == "{" || x == "}" || x == "," || x == ":" ||
                x == "<") {
                // One of these before the "=" means that this is not a plain `type name = value`:
                // a function, a parameter, an array, a range-for or a template type, for example.
                // No constant is recorded, and literals in it are left to read_uses as possible
                // code pointers.
                return;
            }
            j++;
        }
        if (j >= tk.size() || j == i + 1 || tk[j - 1].kind != Token::ident) return;
        std::size_t name_at = j - 1;
        for (;;) {
            // The initialiser: up to a comma or semicolon outside brackets.
            std::size_t k = name_at + 2;
            int depth = 0;
            const std::size_t init = k;
            while (k < tk.size()) {
                const std::string& x = tk[k].text;
                if (depth == 0 && (x == "," || x == ";")) break;
                if (x == "(" || x == "[" || x == "{") depth++;
                if (x == ")" || x == "]" || x == "}") {
                    if (depth == 0) break;
                    depth--;
                }
                k++;
            }
            Definition d{index, ns, tk[name_at].text, is_constexpr, std::nullopt};
            // The name and a literal value belong to the definition; any other initialiser is a
            // use of what it names.
            f.in_definition[name_at] = true;
            // In `entry = 0x80010000` the literal is marked, so the declaration alone does not
            // count as a use of that address. In `sum = base + 8` only sum is marked, so base is
            // reported at that line and sum stays without a value.
            if (k == init + 1 && tk[init].kind == Token::number) {
                d.value = number_value(tk[init].text);
                f.in_definition[init] = true;
            }
            definitions.push_back(d);
            // Goes on only when a name and "=" follow the comma, as in `entry = 0x80010000,
            // handler = 0x80010040`.
            if (k + 3 < tk.size() && is(tk[k], ",") && tk[k + 1].kind == Token::ident && is(tk[k + 2], "=")) {
                name_at = k + 1;
                continue;
            }
            return;
        }
    }

    // With `namespace r = kravel::routines`, r::osThing becomes kravel::routines::osThing.
    // One-part names are returned unchanged, since the alias table is for the qualifier and not
    // for the constant's own name.
    Path expand(const File& f, Path name) const {
        if (name.size() > 1) {
            const auto alias = f.aliases.find(name.front());
            if (alias != f.aliases.end()) {
                name.erase(name.begin());
                name.insert(name.begin(), alias->second.begin(), alias->second.end());
            }
        }
        return name;
    }

    Resolution resolve(std::size_t index, std::size_t at) const {
        const File& f = files[index];
        Path name = expand(f, split(f.tokens[at].text));
        Resolution r;
        if (name.empty()) return r;
        r.qualified = name.size() > 1;
        const std::string base = name.back();
        name.pop_back();
        const Path& scope = f.scope[at];
        std::vector<const Definition*> own, seen;
        for (const Definition& d : definitions) {
            if (d.name != base || !ends_with(d.ns, name)) continue;
            // Definitions in the using file take precedence over those of headers, whatever block
            // they stand in. A header's constant counts when the name is qualified, when the use
            // lies inside the constant's namespace, or when a using-directive names exactly that
            // namespace. Includes are not consulted.
            if (d.file == index) {
                own.push_back(&d);
            } else if (files[d.file].header) {
                bool visible = r.qualified || starts_with(scope, d.ns);
                for (const Path& u : f.usings) visible = visible || d.ns == u;
                if (visible) seen.push_back(&d);
            }
        }
        r.candidates = own.empty() ? seen : own;
        for (const Definition* d : r.candidates) {
            if (d->value) {
                // A set, so two definitions with the same value agree and only different values
                // make a name ambiguous.
                r.values.insert(*d->value);
            } else if (d->is_constexpr) {
                r.unknown_constexpr = true;
            }
        }
        return r;
    }

    bool in_code(std::uint32_t v) const { return v >= code_start && v < code_end; }

    static bool names_call(const Token& t, const char* name) {
        const Path p = split(t.text);
        return t.kind == Token::ident && !p.empty() && p.back() == name;
    }

    // Names that mark an expression as dependent on memory or registers, so that its value exists
    // only at run time. The rfind tests with position 0 are prefix tests.
    static bool reads_state(const Token& t) {
        if (t.kind != Token::ident) return false;
        const std::string base = split(t.text).back();
        return base.rfind("mem_", 0) == 0 || base.rfind("load_", 0) == 0 || base == "arg" || base == "ctx" ||
               base == "s32" || base == "u32";
    }

    // The argument ranges [begin, end) of the call whose '(' is at `open`, and the index of its ')'.
    static std::vector<std::pair<std::size_t, std::size_t>> arguments(const std::vector<Token>& tk, std::size_t open,
                                                                      std::size_t& close) {
        std::vector<std::pair<std::size_t, std::size_t>> args;
        int depth = 0;
        std::size_t start = open + 1;
        for (std::size_t k = open + 1; k < tk.size(); k++) {
            const std::string& x = tk[k].text;
            if (x == "(" || x == "[" || x == "{") depth++;
            if (x == ")" || x == "]" || x == "}") {
                if (depth == 0) {
                    // Leaves an empty argument list with no ranges, while an empty argument before
                    // a comma still gives an empty range, which classify_target reports.
                    if (k > start) args.push_back({start, k});
                    close = k;
                    return args;
                }
                depth--;
            }
            if (depth == 0 && x == ",") {
                args.push_back({start, k});
                start = k + 1;
            }
        }
        close = tk.size();
        return args;
    }

    void add(std::uint32_t address, const File& f, const Token& t) { result.addresses[address].push_back(place(f, t)); }

    // The index of the bracket that closes the one at `open`, or tk.size().
    static std::size_t closing(const std::vector<Token>& tk, std::size_t open) {
        int depth = 0;
        for (std::size_t k = open; k < tk.size(); k++) {
            const std::string& x = tk[k].text;
            if (x == "(" || x == "[" || x == "{") depth++;
            if ((x == ")" || x == "]" || x == "}") && --depth == 0) return k;
        }
        return tk.size();
    }

    // The '?' and its ':' of a conditional expression at the top level of [begin, end), or
    // {end, end}.
    static std::pair<std::size_t, std::size_t> conditional(const std::vector<Token>& tk, std::size_t begin,
                                                           std::size_t end) {
        int depth = 0, pending = 0;
        std::size_t q = end;
        for (std::size_t k = begin; k < end; k++) {
            const std::string& x = tk[k].text;
            if (x == "(" || x == "[" || x == "{") depth++;
            if (x == ")" || x == "]" || x == "}") depth--;
            if (depth != 0) continue;
            if (x == "?") {
                if (q == end) q = k;
                pending++;
            } else if (x == ":" && q != end && --pending == 0) {
                // Counting the nested "?" pairs the first one with its own colon: in `a ? b ? c :
                // d : e` the first ":" lowers the count from 2 to 1, and the second, which is
                // returned, to 0.
                return {q, k};
            }
        }
        return {end, end};
    }

    // Decides what one target expression [begin, end) is, calling itself for brackets and for the
    // branches of a conditional. A constant target is recorded wherever it points; the code range
    // is applied only to the code pointers in read_uses.
    void classify_target(std::size_t index, std::size_t begin, std::size_t end) {
        if (begin >= end) {
            result.errors.push_back(place(files[index], files[index].tokens[std::min(begin, files[index].tokens.size() - 1)]) +
                                    ": a call without a target");
            return;
        }
        const File& f = files[index];
        const std::vector<Token>& tk = f.tokens;
        const Token& first = tk[begin];
        if (end == begin + 1 && first.kind == Token::number) {
            if (const auto v = number_value(first.text)) {
                add(*v, f, first);
                return;
            }
        } else if (end == begin + 1 && first.kind == Token::ident) {
            const Resolution r = resolve(index, begin);
            if (r.candidates.empty()) {
                if (!r.qualified) {
                    result.computed.push_back(place(f, first));   // a local variable or a parameter
                    return;
                }
                // A qualified name cannot be a local variable or a parameter, so failing to find
                // it means that a constant escaped the declaration pass. Counting it as computed
                // would hide an address.
                result.errors.push_back(place(f, first) + ": no constant named " + first.text);
                return;
            }
            if (r.values.size() > 1) {
                result.errors.push_back(place(f, first) + ": " + first.text + " names constants of different values");
                return;
            }
            if (r.unknown_constexpr) {
                result.errors.push_back(place(f, first) + ": the value of " + first.text + " is not one literal");
                return;
            }
            if (r.values.size() == 1) {
                add(*r.values.begin(), f, first);
            } else {
                result.computed.push_back(place(f, first));   // a const variable read at run time
            }
            return;
        } else if (is(first, "(") && closing(tk, begin) == end - 1) {
            classify_target(index, begin + 1, end - 1);
            return;
        } else if (const auto [q, c] = conditional(tk, begin, end); q != end) {
            // `condition ? a : b`: both branches are targets.
            classify_target(index, q + 1, c);
            // Conditionals are handled before the test for state reads. In `arg(ctx, 0) != 0 ?
            // 0x80031000 : (base)` the condition reads state, and testing that first would file
            // the whole target as computed and lose both addresses.
            classify_target(index, c + 1, end);
            return;
        } else if (std::any_of(tk.begin() + std::ptrdiff_t(begin), tk.begin() + std::ptrdiff_t(end), reads_state)) {
            result.computed.push_back(place(f, first));
            return;
        }
        std::string expression;
        // What is left is arithmetic on constants and the like. `base + 4` ends here, since
        // neither token reads state and the scan does no sums.
        for (std::size_t k = begin; k < end; k++) expression += (k > begin ? " " : "") + tk[k].text;
        result.errors.push_back(place(f, first) + ": cannot tell the target `" + expression + "`");
    }

    void read_uses(std::size_t index) {
        const File& f = files[index];
        const std::vector<Token>& tk = f.tokens;
        std::vector<bool> skip(tk.size(), false);
        // Call sites through the lookup, and the traps' addresses.
        for (std::size_t i = 0; i + 1 < tk.size(); i++) {
            if (!is(tk[i + 1], "(")) continue;
            const bool lookup_call = names_call(tk[i], "call_at") || names_call(tk[i], "jump_to");
            const bool lookup = names_call(tk[i], "get_function");
            // A trap's address, and the jump of a guarded table (switch_error's second argument),
            // lie inside functions: no code pointers.
            const bool trap = names_call(tk[i], "do_break") || names_call(tk[i], "switch_error");
            if (!lookup_call && !lookup && !trap) continue;
            // `void jump_to(...)` declares: the name follows a type.
            if (i > 0 && tk[i - 1].kind == Token::ident && !is(tk[i - 1], "return")) continue;
            std::size_t close = 0;
            const auto args = arguments(tk, i + 1, close);
            // call_at and jump_to take the target after rdram and ctx; get_function takes it
            // first.
            const std::size_t target = lookup_call ? 2 : 0;
            if (args.size() <= target) continue;
            const auto [b, e] = args[target];
            if (trap) {
                for (const auto& [ab, ae] : args) {
                    // All arguments are marked. The trap address 0x80010044 in `do_break(trap)`
                    // lies in the code range, and the pass below would otherwise report it as a
                    // code pointer.
                    for (std::size_t k = ab; k < ae; k++) skip[k] = true;
                }
                continue;
            }
            classify_target(index, b, e);
            // The target has been dealt with, and leaving it unmarked would record its address a
            // second time. The other arguments stay open, since a code pointer may be passed in
            // one of them.
            for (std::size_t k = b; k < e; k++) skip[k] = true;
        }
        // Code pointers: any other use of a code address.
        for (std::size_t i = 0; i < tk.size(); i++) {
            const Token& t = tk[i];
            if (skip[i] || f.in_definition[i] || t.kind == Token::punct) continue;
            // A member's name may equal that of a constant without referring to it.
            if (i > 0 && (is(tk[i - 1], ".") || is(tk[i - 1], "->"))) continue;
            if (t.kind == Token::number) {
                const auto v = number_value(t.text);
                if (v && in_code(*v)) add(*v, f, t);
                continue;
            }
            if (i + 1 < tk.size() && is(tk[i + 1], "(")) continue;   // a call or a macro
            const Resolution r = resolve(index, i);
            // Identifiers without a value in the code range, which includes local variables and
            // data addresses, are passed over here without an error. A name with conflicting
            // values matters only if one of them lies in the code.
            const bool code = std::any_of(r.values.begin(), r.values.end(), [&](std::uint32_t v) { return in_code(v); });
            if (!code) continue;
            if (r.values.size() > 1) {
                result.errors.push_back(place(f, t) + ": " + t.text + " names constants of different values");
            } else {
                add(*r.values.begin(), f, t);
            }
        }
    }
};

} // namespace

// code_end is exclusive. The order of the files decides the order of the errors.
CodeReferences scan(const std::vector<SourceFile>& files, std::uint32_t code_start, std::uint32_t code_end) {
    return Scanner(files, code_start, code_end).run();
}

} // namespace kravel_test::closure
