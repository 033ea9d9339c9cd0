// RML markup: tags, attributes, text and entities, into element trees; and back.
#include "internal.h"
#include "doc_limits.h"
#include "text_util.h"

#include <filesystem>
#include <cstring>
#include <fstream>
#include <set>

namespace Rml::detail {
namespace {

// The cast matters: isalnum is undefined for negative values, which bytes of UTF-8 text give where
// char is signed.
bool IsTagChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':' || c == '.';
}

void AppendUtf8(String& out, unsigned cp) {
  // Zero, surrogates and values past the end of Unicode become the replacement character, so the
  // output stays valid UTF-8. As an example of the encoding below, 0xA0 yields the bytes C2 A0.
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) out += static_cast<char>(cp);
  else if (cp < 0x800) out += static_cast<char>(0xC0 | (cp >> 6)), out += static_cast<char>(0x80 | (cp & 0x3F));
  else if (cp < 0x10000)
    out += static_cast<char>(0xE0 | (cp >> 12)), out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
        out += static_cast<char>(0x80 | (cp & 0x3F));
  else
    out += static_cast<char>(0xF0 | (cp >> 18)), out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), out += static_cast<char>(0x80 | (cp & 0x3F));
}

// Replaces the entities of a text; an unknown one stays as written.
String DecodeEntities(const String& s) {
  String out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    size_t semi = s.find(';', i);
    // A semicolon further off belongs to later text. Only the ampersand is copied, and the scan
    // goes on with the next character, which leaves the rest as written.
    if (semi == String::npos || semi - i > 10) {
      out += '&';
      continue;
    }
    String name = s.substr(i + 1, semi - i - 1);
    if (name == "amp") out += '&';
    else if (name == "lt") out += '<';
    else if (name == "gt") out += '>';
    else if (name == "quot") out += '"';
    else if (name == "apos") out += '\'';
    else if (name == "nbsp") AppendUtf8(out, 0xA0);
    else if (name.size() > 1 && name[0] == '#') {
      // For "&#x41;" the name is "#x41", the digits are "41" and the value is 65, the letter A.
      bool hex = name[1] == 'x' || name[1] == 'X';
      String digits = name.substr(hex ? 2 : 1);
      unsigned long v = 0;
      // Eight digits at most keep the value within 32 bits even in hexadecimal.
      bool ok = !digits.empty() && digits.size() <= 8;
      for (char c : digits) {
        int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
              : hex && std::isxdigit(static_cast<unsigned char>(c)) ? (std::tolower(c) - 'a' + 10) : -1;
        if (d < 0) ok = false;
        else v = v * (hex ? 16 : 10) + static_cast<unsigned long>(d);
      }
      if (!ok) {
        out += '&';
        continue;
      }
      // Larger values are cut to 0x110000, which AppendUtf8 turns into the replacement character.
      AppendUtf8(out, static_cast<unsigned>(std::min(v, 0x110000ul)));
    } else {
      out += '&';
      continue;
    }
    // Continues behind the semicolon, so decoded output is not decoded again: "&amp;lt;" becomes
    // "&lt;".
    i = semi;
  }
  return out;
}

// The counterpart of DecodeEntities. Quotes are escaped for attribute values; apostrophes can stay
// because Write puts values in double quotes.
String Escape(const String& s) {
  String out;
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

// Tags that hold no content and so need no closing tag.
bool IsVoidTag(const String& tag) {
  return tag == "br" || tag == "img" || tag == "input" || tag == "link" || tag == "meta" || tag == "hr";
}

class Reporter {
 public:
  explicit Reporter(const String& source) : source_(source) {}
  void Report(int line, const String& what) {
    // The same message is logged once per source, whatever line it comes from again. Past the
    // limit, one closing note is logged and the rest is silent.
    if (count_ > limits::kMaxReportsPerSource || !seen_.insert(what).second) return;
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

// A forgiving one-pass parser: problems are reported and parsing goes on. The stack holds the open
// tags, and new elements go under its top entry. One instance serves one Run.
class Parser {
 public:
  Parser(const String& s, Element* parent, ElementDocument* doc, const String& source, bool whole)
      : s_(s), doc_(doc), source_(source), whole_(whole), reporter_(source) {
    // The bottom entry is the given parent. The loops over the stack stop before it, so no closing
    // tag can remove it.
    stack_.push_back({parent, "", false});
  }

  void Run() {
    if (s_.size() > limits::kMaxSourceBytes) {
      reporter_.Report(1, "document too large");
      return;
    }
    while (pos_ < s_.size()) {
      // A '<' opens a tag only if a tag could follow, so "a < b" remains text.
      if (s_[pos_] == '<' && pos_ + 1 < s_.size() &&
          (IsTagChar(s_[pos_ + 1]) || s_[pos_ + 1] == '/' || s_[pos_ + 1] == '!' || s_[pos_ + 1] == '?')) {
        Tag();
      } else {
        Text();
      }
    }
    // Text at the very end has no tag after it that would flush it.
    FlushText();
    for (size_t i = stack_.size(); i-- > 1;)
      if (!stack_[i].implicit) reporter_.Report(line_, "unclosed tag <" + stack_[i].tag + ">");
    if (!sheet_text_.empty() || sheet_ != nullptr) ApplySheet();
  }

 private:
  struct Open {
    Element* element;  // null: content is dropped
    String tag;
    bool implicit;     // <rml>, <head>, <body>: closing is optional
  };

  // Moves on while counting line breaks for the reports. The bare increments of the position
  // elsewhere pass only characters that cannot be line breaks.
  void Advance(size_t to) {
    for (; pos_ < to && pos_ < s_.size(); ++pos_)
      if (s_[pos_] == '\n') ++line_;
  }

  void Text() {
    // Searches from the second character, since the current one may be a '<' that is itself text.
    // The pieces gather in one buffer and become a single text element.
    size_t next = s_.find('<', pos_ + 1);
    if (next == String::npos) next = s_.size();
    text_ += s_.substr(pos_, next - pos_);
    Advance(next);
  }

  void FlushText() {
    if (text_.empty()) return;
    String raw = std::move(text_);
    text_.clear();
    Element* parent = stack_.back().element;
    // Text in the head, or inside an element that was not made, is dropped.
    if (!parent || in_head_) return;
    // Tested before entities are decoded, so a lone "&nbsp;" counts as text. A space between two
    // tags on one line is kept as well.
    bool blank = text::Trim(raw).empty();
    // Whitespace between tags on separate lines is layout of the source, not text.
    if (blank && raw.find('\n') != String::npos) return;
    if (!CountElement()) return;
    ElementPtr t = Factory::InstanceElement(parent, "#text", "#text", {});
    if (auto* et = dynamic_cast<ElementText*>(t.get())) et->SetText(DecodeEntities(raw));
    parent->AppendChild(std::move(t));
  }

  // Counts text elements too. Once the limit is passed, no further elements are made, but parsing
  // continues to the end.
  bool CountElement() {
    if (++elements_ <= limits::kMaxElements) return true;
    reporter_.Report(line_, "too many elements");
    return false;
  }

  void SkipPast(const char* end) {
    // If the end mark is missing, the rest of the source is skipped.
    size_t e = s_.find(end, pos_);
    Advance(e == String::npos ? s_.size() : e + std::strlen(end));
  }

  // Raw content up to the closing tag (for <style> and <script>).
  String RawUntil(const String& tag) {
    // The '>' is left out of the search so that "</style >" also ends the content; the skip below
    // then moves past it.
    String close = "</" + tag;
    size_t e = s_.find(close, pos_);
    if (e == String::npos) {
      reporter_.Report(line_, "unclosed tag <" + tag + ">");
      e = s_.size();
    }
    String content = s_.substr(pos_, e - pos_);
    Advance(e);
    if (pos_ < s_.size()) SkipPast(">");
    return content;
  }

  void Tag() {
    // Has to come first: the pending text belongs to the element that is open before this tag
    // changes the stack.
    FlushText();
    // Comments are tested before other '!' markup because they may contain a '>'.
    if (s_.compare(pos_, 4, "<!--") == 0) return SkipPast("-->");
    if (s_[pos_ + 1] == '!' || s_[pos_ + 1] == '?') return SkipPast(">");
    if (s_[pos_ + 1] == '/') return Close();
    // A tag can run over several lines; reports name the one it starts on.
    int tag_line = line_;
    Advance(pos_ + 1);
    size_t b = pos_;
    while (pos_ < s_.size() && IsTagChar(s_[pos_])) ++pos_;
    String tag = text::ToLower(s_.substr(b, pos_ - b));
    ElementAttributes attributes;
    bool self_closing = false, closed = false;
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (std::isspace(static_cast<unsigned char>(c))) {
        Advance(pos_ + 1);
      } else if (c == '>') {
        ++pos_;
        closed = true;
        break;
      } else if (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '>') {
        pos_ += 2;
        self_closing = closed = true;
        break;
      } else if (c == '<') {
        break;  // a tag left open: the next one starts here
      } else {
        size_t nb = pos_;
        // The name stops before "/>", so "<input checked/>" yields the attribute "checked" and
        // still closes itself.
        while (pos_ < s_.size() && !std::isspace(static_cast<unsigned char>(s_[pos_])) && s_[pos_] != '=' &&
               s_[pos_] != '>' && s_[pos_] != '<' && !(s_[pos_] == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '>'))
          ++pos_;
        String name = text::ToLower(s_.substr(nb, pos_ - nb));
        if (name.empty()) {
          // Only a stray '=' leads here. Stepping over it keeps the loop moving.
          ++pos_;
          continue;
        }
        String value;
        size_t save = pos_;
        while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) Advance(pos_ + 1);
        if (pos_ < s_.size() && s_[pos_] == '=') {
          Advance(pos_ + 1);
          while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) Advance(pos_ + 1);
          if (pos_ < s_.size() && (s_[pos_] == '"' || s_[pos_] == '\'')) {
            char q = s_[pos_];
            size_t e = s_.find(q, pos_ + 1);
            if (e == String::npos) {
              reporter_.Report(line_, "unterminated attribute value");
              e = s_.size();
            }
            // A quoted value may contain '>' and line breaks; the Advance below counts the latter.
            value = s_.substr(pos_ + 1, e - pos_ - 1);
            Advance(e + 1);
          } else {
            size_t vb = pos_;
            // An unquoted value may contain slashes, so src=ui/a.png is taken whole.
            while (pos_ < s_.size() && !std::isspace(static_cast<unsigned char>(s_[pos_])) && s_[pos_] != '>' &&
                   s_[pos_] != '<')
              ++pos_;
            value = s_.substr(vb, pos_ - vb);
          }
        } else {
          pos_ = save;
        }
        // A repeated attribute keeps its last value, and one without '=' is stored as an empty
        // string.
        attributes[name] = DecodeEntities(value);
      }
    }
    if (!closed) reporter_.Report(tag_line, "tag <" + tag + "> not closed by '>'");
    if (tag.empty()) return;
    StartElement(tag, attributes, self_closing || IsVoidTag(tag), tag_line);
  }

  void StartElement(const String& tag, const ElementAttributes& attributes, bool empty, int tag_line) {
    Element* parent = stack_.back().element;
    // The document-level tags have a special meaning only when a whole document is parsed; in
    // inner RML they are treated as ordinary elements.
    if (whole_) {
      if (tag == "rml") return PushImplicit(parent, tag, empty);
      if (tag == "head") {
        in_head_ = !empty;
        return PushImplicit(nullptr, tag, empty);
      }
      // The document itself serves as the body: it takes the attributes and becomes the parent of
      // what follows. A second body tag falls through and makes an ordinary element.
      if (tag == "body" && !body_seen_ && doc_) {
        body_seen_ = true;
        in_head_ = false;
        doc_->SetAttributes(attributes);
        return PushImplicit(doc_, tag, empty);
      }
      if (tag == "style") {
        if (!empty) sheet_text_.push_back({RawUntil("style"), tag_line});
        return;
      }
      if (tag == "link") {
        auto it = attributes.find("href");
        auto type = attributes.find("type");
        // A link without a type counts as a style sheet; one with a different type is ignored.
        if (it != attributes.end() && (type == attributes.end() || type->second.Get<String>("") == "text/rcss"))
          LinkSheet(it->second.Get<String>(""), tag_line);
        return;
      }
      if (tag == "title") {
        if (!empty) {
          String t = RawUntil("title");
          if (doc_) doc_->SetTitle(DecodeEntities(text::Trim(t)));
        }
        return;
      }
    }
    // Script content is skipped as raw text, so markup inside it makes no elements.
    if (tag == "script") {
      if (!empty) RawUntil("script");
      return;
    }
    // Stays null if the element is refused. The entry is still pushed, so that its content is
    // dropped and its closing tag finds a match.
    Element* made = nullptr;
    if (parent && !in_head_) {
      if (stack_.size() > limits::kMaxDepth) {
        reporter_.Report(tag_line, "elements nested too deeply; inner ones skipped");
      } else if (CountElement()) {
        ElementPtr e = Factory::InstanceElement(parent, tag, tag, attributes);
        if (!e) {
          reporter_.Report(tag_line, "no element made for <" + tag + ">");
        } else {
          made = parent->AppendChild(std::move(e));
          made->SetAttributes(attributes);
        }
      }
    }
    // A void or self-closed tag gets no stack entry, so what follows becomes its sibling.
    if (empty) return;
    // Dropped elements take up stack entries too; this bounds the stack for those as well.
    if (stack_.size() >= 4 * limits::kMaxDepth) {
      reporter_.Report(tag_line, "elements nested too deeply; inner ones skipped");
      return;
    }
    stack_.push_back({made, tag, false});
  }

  void PushImplicit(Element* e, const String& tag, bool empty) {
    if (!empty) stack_.push_back({e, tag, true});
  }

  void Close() {
    Advance(pos_ + 2);
    size_t b = pos_;
    while (pos_ < s_.size() && IsTagChar(s_[pos_])) ++pos_;
    String tag = text::ToLower(s_.substr(b, pos_ - b));
    SkipPast(">");
    // Closes the innermost open tag of that name together with everything inside it: in
    // "<div><p></div>" the p is reported as unclosed and both are closed. Without a match the
    // stack stays as it is.
    for (size_t i = stack_.size(); i-- > 1;) {
      if (stack_[i].tag != tag) continue;
      for (size_t j = stack_.size(); j-- > i + 1;)
        if (!stack_[j].implicit) reporter_.Report(line_, "unclosed tag <" + stack_[j].tag + ">");
      if (tag == "head") in_head_ = false;
      stack_.resize(i);
      return;
    }
    reporter_.Report(line_, "unexpected closing tag </" + tag + ">");
  }

  void LinkSheet(const String& href, int line) {
    String path;
    if (SystemInterface* si = GetSystemInterface()) si->JoinPath(path, source_, href);
    else path = href;
    String content;
    if (!ReadFile(path, content)) {
      reporter_.Report(line, "style sheet not read: " + href);
      return;
    }
    sheet_files_.push_back({content, path});
    // A negative number refers to a file instead of a line: -1 is entry 0 of the file list, -2 is
    // entry 1. Sharing one list with the embedded sheets keeps the order of the source.
    sheet_text_.push_back({String(), -1 - static_cast<int>(sheet_files_.size() - 1)});
  }

  void ApplySheet() {
    // Without any sheet in the source, the document's style sheet container is left untouched.
    if (!doc_ || sheet_text_.empty()) return;
    auto sheet = std::make_shared<StyleSheetContainer>();
    // Loads the sheets in source order into one container, with each file under its own path as
    // source, and embedded text under the document's with the line of its tag.
    for (auto& [text, line] : sheet_text_) {
      if (line < 0) {
        auto& f = sheet_files_[static_cast<size_t>(-1 - line)];
        StreamMemory stream(f.first);
        stream.SetSourceURL(f.second);
        sheet->LoadStyleSheetContainer(&stream);
      } else {
        StreamMemory stream(text);
        stream.SetSourceURL(source_);
        sheet->LoadStyleSheetContainer(&stream, line);
      }
    }
    doc_->SetStyleSheetContainer(sheet);
  }

  // Held by reference, so the source text must outlive the parser.
  const String& s_;
  ElementDocument* doc_;
  String source_;
  bool whole_;
  Reporter reporter_;
  std::vector<Open> stack_;
  size_t pos_ = 0;
  int line_ = 1;
  String text_;
  size_t elements_ = 0;
  bool in_head_ = false;
  bool body_seen_ = false;
  // Sheet text with the line of its tag, or an empty string with a negative file reference made by
  // LinkSheet.
  std::vector<std::pair<String, int>> sheet_text_;
  std::vector<std::pair<String, String>> sheet_files_;
  const void* sheet_ = nullptr;
};

// Writes the children of the element, not the element itself, and calls itself for each child that
// has children.
void Write(const Element& e, String& out) {
  for (int i = 0; i < e.GetNumChildren(); ++i) {
    const Element* c = e.GetChild(i);
    if (auto* t = dynamic_cast<const ElementText*>(c)) {
      // Escaped so that parsing the result gives the same text again.
      out += Escape(t->GetText());
      continue;
    }
    out += "<" + c->GetTagName();
    for (auto& [k, v] : c->GetAttributes()) out += " " + k + "=\"" + Escape(v.Get<String>("")) + "\"";
    // Childless elements are written self-closed, which the parser accepts for any tag.
    if (c->GetNumChildren() == 0) {
      out += "/>";
      continue;
    }
    out += ">";
    Write(*c, out);
    out += "</" + c->GetTagName() + ">";
  }
}

}  // namespace

void ParseRML(const String& rml, Element* parent, ElementDocument* document, const String& source, bool whole) {
  Parser(rml, parent, document, source, whole).Run();
}

String WriteRML(const Element& element) {
  String out;
  Write(element, out);
  return out;
}

bool ReadFile(const String& path, String& out) {
  std::error_code ec;
  // Directories and missing paths end here; the error code overload reports failure without
  // throwing.
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  auto size = std::filesystem::file_size(path, ec);
  // Checked before the buffer is allocated, so an oversized file costs no memory.
  if (ec || size > limits::kMaxSourceBytes) return false;
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out.assign(static_cast<size_t>(size), '\0');
  f.read(out.data(), static_cast<std::streamsize>(size));
  // A short read counts as failure, but the output string has been changed by then.
  return static_cast<size_t>(f.gcount()) == size;
}

}  // namespace Rml::detail

namespace Rml {

void Element::SetInnerRML(const String& rml) {
  while (!children_.empty()) RemoveChild(children_.back().get());
  // Without a document and with whole set to false, no title or style sheet is taken from the
  // markup. The bracketed label takes the place of a file name in reports.
  detail::ParseRML(rml, this, nullptr, "[inner rml of <" + tag_ + ">]", false);
}

String Element::GetInnerRML() const { return detail::WriteRML(*this); }

}  // namespace Rml
