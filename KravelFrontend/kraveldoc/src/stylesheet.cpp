// Style sheet text: selectors, rules and declarations; selector matching.
#include <kraveldoc/Core.h>

#include "doc_limits.h"
#include "text_util.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace Rml {
namespace {

// Bytes from 0x80 up count as name characters, so UTF-8 names stay in one piece. The cast matters
// because isalnum is undefined for negative char values.
bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// Parses one compound selector at text[pos...]; stops at whitespace, '>', ',' or the end.
bool ParseCompound(const String& s, size_t& pos, SimpleSelector& out, bool& pseudo_element, int& spec, int depth) {
  // Kept so the return can tell whether anything was consumed: "> a" stops at once and fails, as a
  // selector may not begin with '>'.
  size_t start = pos;
  if (pos < s.size() && s[pos] == '*') {
    out.tag = "*";
    ++pos;
  } else {
    while (pos < s.size() && IsNameChar(s[pos])) ++pos;
    // Tags are lowered here, while classes and ids keep their case. A selector such as ".a" leaves
    // the tag empty, which matches any tag and adds no weight.
    out.tag = text::ToLower(s.substr(start, pos - start));
    if (!out.tag.empty()) spec += 1;
  }
  while (pos < s.size()) {
    char c = s[pos];
    if (c == '.' || c == '#') {
      size_t b = ++pos;
      while (pos < s.size() && IsNameChar(s[pos])) ++pos;
      if (pos == b) return false;
      // Weights are 1 for a tag, 100 for a class or pseudo-class and 10000 for an id, so "div.a#b"
      // gets 1 + 100 + 10000 = 10101.
      if (c == '.') out.classes.push_back(s.substr(b, pos - b)), spec += 100;
      else out.id = s.substr(b, pos - b), spec += 10000;
    } else if (c == ':') {
      ++pos;
      if (pos < s.size() && s[pos] == ':') ++pos;
      size_t b = pos;
      while (pos < s.size() && IsNameChar(s[pos])) ++pos;
      if (pos == b) return false;
      String name = text::ToLower(s.substr(b, pos - b));
      if (name == "not") {
        if (pos >= s.size() || s[pos] != '(' || depth > 4) return false;
        size_t close = s.find(')', pos);
        if (close == String::npos) return false;
        String inner = text::Trim(s.substr(pos + 1, close - pos - 1));
        SimpleSelector neg;
        size_t ip = 0;
        bool pe = false;
        // The argument must be exactly one compound: ":not(a b)" stops before its end and is
        // rejected. spec is passed through, so the argument's weight counts and :not itself adds
        // none: "div:not(.a)" gets 101.
        if (inner.empty() || !ParseCompound(inner, ip, neg, pe, spec, depth + 1) || ip != inner.size() || pe)
          return false;
        out.negations.push_back(std::move(neg));
        pos = close + 1;
      } else if (name == "before" || name == "after") {
        pseudo_element = true;
        spec += 1;
      } else {
        out.pseudo_classes.push_back(name);
        spec += 100;
      }
    } else {
      break;
    }
  }
  return pos > start;
}

// Fills parts from left to right, with combinators[i] standing between parts[i] and parts[i + 1].
// "ul > li a" gives three parts and the combinators '>' and ' '. MatchFrom relies on there being
// one combinator fewer than parts.
bool ParseSelector(const String& raw, StyleRule& rule) {
  String s = text::Trim(raw);
  if (s.empty()) return false;
  size_t pos = 0;
  bool pseudo_element = false;
  rule.specificity = 0;
  while (pos < s.size()) {
    // Also bounds how deep MatchFrom recurses, since it goes down one level per part.
    if (rule.parts.size() >= limits::kMaxSelectorParts) return false;
    SimpleSelector part;
    if (!ParseCompound(s, pos, part, pseudo_element, rule.specificity, 0)) return false;
    rule.parts.push_back(std::move(part));
    char comb = ' ';
    bool any = false;
    // The whole run between two compounds is one combinator; a '>' anywhere in it overrides the
    // spaces around it.
    while (pos < s.size() && (std::isspace(static_cast<unsigned char>(s[pos])) || s[pos] == '>')) {
      if (s[pos] == '>') comb = '>';
      ++pos;
      any = true;
    }
    if (pos < s.size()) {
      // The compound ended at a character that neither belongs to it nor separates parts, as in
      // "a+b".
      if (!any) return false;
      rule.combinators.push_back(comb);
    } else if (comb == '>') {
      return false;
    }
  }
  // Pseudo-elements are accepted but draw nothing: such a rule matches no element.
  if (pseudo_element) rule.parts.clear();
  return true;
}

// Every condition present must hold; empty ones are skipped. Negations are compounds too, so they
// go through this same function, and one that matches rejects the element.
bool MatchCompound(const SimpleSelector& sel, const Element& e) {
  if (!sel.tag.empty() && sel.tag != "*" && sel.tag != e.GetTagName()) return false;
  if (!sel.id.empty() && sel.id != e.GetId()) return false;
  for (auto& c : sel.classes)
    if (!e.IsClassSet(c)) return false;
  for (auto& p : sel.pseudo_classes)
    if (!e.IsPseudoClassSet(p)) return false;
  for (auto& n : sel.negations)
    if (MatchCompound(n, e)) return false;
  return true;
}

// Matches from the right: the element must fit parts[index], then an ancestor must fit what is
// left. Trying further ancestors is needed for mixed combinators. Take "ul > li a" and an a inside
// li, div, li, ul: the inner li fails because its parent is the div, and the search goes on to the
// outer li, whose parent is the ul.
bool MatchFrom(const StyleRule& rule, int index, const Element* e) {
  if (!MatchCompound(rule.parts[index], *e)) return false;
  if (index == 0) return true;
  char comb = rule.combinators[index - 1];
  for (const Element* a = e->GetParentNode(); a; a = a->GetParentNode()) {
    if (MatchFrom(rule, index - 1, a)) return true;
    // A child combinator gets one try, with the direct parent.
    if (comb == '>') return false;
  }
  return false;
}

// Separators inside quotes or parentheses stay in the piece. Empty pieces are kept, so "a,,b"
// gives three and ParseSelectorList rejects the list.
StringList SplitTopLevel(const String& s, char sep) {
  StringList out;
  String cur;
  int depth = 0;
  char quote = 0;
  for (char c : s) {
    if (quote) {
      if (c == quote) quote = 0;
      cur += c;
      continue;
    }
    if (c == '"' || c == '\'') quote = c;
    else if (c == '(') ++depth;
    else if (c == ')' && depth > 0) --depth;
    if (c == sep && depth == 0) {
      out.push_back(cur);
      cur.clear();
      continue;
    }
    cur += c;
  }
  out.push_back(cur);
  return out;
}

// Reports problems of one sheet, each kind of message once, at most a few in all.
class Reporter {
 public:
  explicit Reporter(const String& source) : source_(source) {}
  void Report(int line, const String& what) {
    // The line is not part of the key, so a problem repeated further down is logged for its first
    // place only. Testing the count first keeps seen_ from growing once the limit has been passed.
    if (count_ > limits::kMaxReportsPerSource || !seen_.insert(what).second) return;
    // With a limit of 3, the first three distinct messages are logged, the fourth is replaced by
    // the closing notice, and later ones return above.
    if (count_++ >= limits::kMaxReportsPerSource) {
      if (count_ == limits::kMaxReportsPerSource + 1)
        Log::Message(Log::LT_WARNING, "%s: further problems not reported", source_.c_str());
      return;
    }
    Log::Message(Log::LT_WARNING, "%s:%d: %s", source_.c_str(), line, what.c_str());
  }

 private:
  String source_;
  std::set<String> seen_;
  int count_ = 0;
};

String Clip(const String& s) {
  if (s.size() <= 64) return s;
  // Reserved, then appended: GCC 12 at -O2 takes substr() + "..." for a write past the
  // temporary's in-place buffer.
  String clipped;
  clipped.reserve(64 + 3);
  clipped.append(s, 0, 64).append("...");
  return clipped;
}

}  // namespace

// Elements whose tag is empty or begins with '#' match nothing, not even "*". The check on parts
// also keeps the start index passed to MatchFrom from being -1.
bool MatchesSelector(const StyleRule& rule, const Element& element) {
  if (rule.parts.empty() || element.GetTagName().empty() || element.GetTagName()[0] == '#') return false;
  return MatchFrom(rule, static_cast<int>(rule.parts.size()) - 1, &element);
}

// One bad selector fails the whole list. Those parsed before it remain in out, so a caller must
// not use out after false.
bool ParseSelectorList(const String& text, std::vector<StyleRule>& out) {
  for (auto& part : SplitTopLevel(text, ',')) {
    StyleRule r;
    if (!ParseSelector(part, r)) return false;
    out.push_back(std::move(r));
  }
  return true;
}

// Appends to the rules already held. Only an oversized sheet returns false; syntax problems are
// reported, the faulty piece is dropped and reading goes on.
bool StyleSheetContainer::LoadStyleSheetContainer(Stream* stream, int begin_line_number) {
  const String source = stream->GetSourceURL().empty() ? String("[style sheet]") : stream->GetSourceURL();
  Reporter reporter(source);
  if (stream->Length() > limits::kMaxSourceBytes) {
    reporter.Report(begin_line_number, "style sheet too large");
    return false;
  }
  const String s(reinterpret_cast<const char*>(stream->GetData()), stream->Length());
  int line = begin_line_number;
  size_t pos = 0;
  const size_t n = s.size();
  // Continues after the last rule, so a second sheet loaded here wins ties against the first.
  int order = rules_.empty() ? 0 : rules_.back().order + 1;

  // Copies text up to one of the stop characters at nesting depth 0, dropping comments.
  auto read_until = [&](const char* stops, String& out) -> char {
    // Leaves pos on the stop character, which the caller has to step over, and returns 0 at the
    // end of the text. Quoted text is copied whole, so a brace or semicolon in a string ends
    // nothing.
    out.clear();
    char quote = 0;
    while (pos < n) {
      char c = s[pos];
      if (c == '\n') ++line;
      if (quote) {
        out += c;
        if (c == quote) quote = 0;
        ++pos;
        continue;
      }
      if (c == '/' && pos + 1 < n && s[pos + 1] == '*') {
        size_t e = s.find("*/", pos + 2);
        size_t stop = e == String::npos ? n : e + 2;
        // The jump over a comment bypasses the newline count above, so its lines are added here to
        // keep reported line numbers right.
        line += static_cast<int>(std::count(s.begin() + pos, s.begin() + stop, '\n'));
        pos = stop;
        continue;
      }
      if (std::strchr(stops, c)) return c;
      if (c == '"' || c == '\'') quote = c;
      out += c;
      ++pos;
    }
    return 0;
  };
  // Skips a block whose '{' is at pos, nested blocks included.
  auto skip_block = [&]() {
    // For "{ a { } }" the depth runs 1, 2, 1, 0 and pos ends just after the last '}'. Going
    // through read_until keeps braces in strings and comments out of the count.
    int depth = 0;
    String ignored;
    while (pos < n) {
      char c = read_until("{}", ignored);
      if (!c) return;
      ++pos;
      if (c == '{') ++depth;
      else if (--depth <= 0) return;
    }
  };

  String selector_text, body;
  while (pos < n) {
    int rule_line = line;
    char c = read_until("{}", selector_text);
    if (!c) {
      if (!text::Trim(selector_text).empty()) reporter.Report(rule_line, "rule without a block: " + Clip(text::Trim(selector_text)));
      break;
    }
    if (c == '}') {
      reporter.Report(line, "stray '}'");
      ++pos;
      continue;
    }
    String sel = text::Trim(selector_text);
    if (!sel.empty() && sel[0] == '@') {
      reporter.Report(rule_line, "at-rule not supported: " + Clip(sel));
      skip_block();
      continue;
    }
    ++pos;  // '{'
    std::vector<StyleRule> selectors;
    // The block is read even when the selector is bad: pos has to get past it, and its
    // declarations are still checked. The rule is dropped after the block.
    bool selectors_ok = ParseSelectorList(sel, selectors);
    if (!selectors_ok) reporter.Report(rule_line, "bad selector: " + Clip(sel));
    std::vector<std::pair<PropertyId, Property>> declarations;
    bool closed = false;
    while (pos < n) {
      int decl_line = line;
      char stop = read_until(";{}", body);
      String decl = text::Trim(body);
      if (!decl.empty()) {
        // Only the first colon separates, so a value may contain colons itself.
        size_t colon = decl.find(':');
        if (colon == String::npos) {
          reporter.Report(decl_line, "declaration without a value: " + Clip(decl));
        } else {
          String name = text::ToLower(text::Trim(decl.substr(0, colon)));
          String value = text::Trim(decl.substr(colon + 1));
          if (!StyleSheetSpecification::ParsePropertyDeclaration(declarations, name, value)) {
            bool known = StyleSheetSpecification::GetPropertyId(name) != PropertyId::Invalid ||
                         !StyleSheetSpecification::GetShorthandIds(name).empty();
            reporter.Report(decl_line, known ? "invalid value for '" + Clip(name) + "': " + Clip(value)
                                             : "unknown property '" + Clip(name) + "'");
          }
        }
      }
      // End of text inside the block. The declarations read so far are still used, along with the
      // "unclosed block" report.
      if (!stop) break;
      if (stop == ';') {
        ++pos;
        continue;
      }
      // The text before the '{' has already been handled as a declaration. After the nested block,
      // reading goes on with the outer block's next declaration.
      if (stop == '{') {
        reporter.Report(line, "nested block skipped");
        skip_block();
        continue;
      }
      ++pos;  // '}'
      closed = true;
      break;
    }
    if (!closed) reporter.Report(line, "unclosed block");
    if (!selectors_ok) continue;
    for (auto& r : selectors) {
      if (rules_.size() >= limits::kMaxRules) {
        reporter.Report(line, "too many rules");
        break;
      }
      r.declarations = declarations;
      // Each selector of a list becomes a rule of its own: "h1, .a" gives two rules with weights 1
      // and 100, so the shared declarations are copied and stamped per rule.
      for (auto& d : r.declarations) d.second.specificity = r.specificity;
      r.order = order++;
      rules_.push_back(std::move(r));
    }
  }
  return true;
}

// Renumbers the added rules: own orders 0, 1 and other orders 0, 1 end up as 0 to 3. With equal
// specificity, the rules of other therefore win.
void StyleSheetContainer::MergeStyleSheetContainer(const StyleSheetContainer& other) {
  int order = rules_.empty() ? 0 : rules_.back().order + 1;
  for (const auto& r : other.rules_) {
    rules_.push_back(r);
    rules_.back().order = order++;
  }
}

SharedPtr<StyleSheetContainer> StyleSheetContainer::CombineStyleSheetContainer(const StyleSheetContainer& other) const {
  auto combined = std::make_shared<StyleSheetContainer>(*this);
  combined->MergeStyleSheetContainer(other);
  return combined;
}

// Weakest rule first, strongest last. The pointers lead into rules_, so loading or merging into
// this container can invalidate them.
std::vector<const StyleRule*> StyleSheetContainer::GetMatchingRules(const Element& element) const {
  std::vector<const StyleRule*> out;
  for (const auto& r : rules_)
    if (MatchesSelector(r, element)) out.push_back(&r);
  std::stable_sort(out.begin(), out.end(), [](const StyleRule* a, const StyleRule* b) {
    return a->specificity != b->specificity ? a->specificity < b->specificity : a->order < b->order;
  });
  return out;
}

}  // namespace Rml
