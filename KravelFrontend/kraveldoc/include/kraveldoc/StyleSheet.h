// Property definitions and parsers, style sheets and their containers.
#pragma once

#include <kraveldoc/Types.h>

#include <cstddef>

namespace Rml {

class Element;

// Parses one declaration value into a property. The "color" parser's operation can be replaced
// (the registered object stays the one every definition refers to).
class PropertyParser {
 public:
  virtual ~PropertyParser() = default;
  virtual bool ParseValue(Property& property, const String& value, const ParameterMap& parameters) const = 0;
};

struct PropertyDefinition {
  PropertyId id = PropertyId::Invalid;
  String name;
  bool inherited = false;
  Property default_value;
  // Keywords in index order (may be empty).
  StringList keywords;
  // Units a number may carry (besides the keywords); Property::UNKNOWN for none.
  std::uint32_t units = 0;
  // The parser a value goes through when it is no keyword or number ("color", "string",
  // "transform"), or null.
  const PropertyParser* parser = nullptr;
};

namespace StyleSheetSpecification {
const PropertyDefinition* GetProperty(PropertyId id);
const PropertyDefinition* GetProperty(const String& name);
PropertyId GetPropertyId(const String& name);
const String& GetPropertyName(PropertyId id);
// The parser registered under a name ("color", "string", "transform", "keyword", "number").
PropertyParser* GetParser(const String& name);
// Makes the parser registered under name parse with replacement from now on (null restores its
// own parsing); false when no parser has that name. The replacement must outlive its use.
bool ReplaceParserOperation(const String& name, const PropertyParser* replacement);
// The properties a shorthand sets (empty for a name that is no shorthand).
std::vector<PropertyId> GetShorthandIds(const String& name);
// Parses the value of a property or a shorthand into (id, property) pairs; false when invalid.
bool ParsePropertyDeclaration(std::vector<std::pair<PropertyId, Property>>& out, const String& name,
                              const String& value);
}  // namespace StyleSheetSpecification

// A stream over bytes with a source name (used for diagnostics and relative links).
class Stream {
 public:
  virtual ~Stream() = default;
  virtual const byte* GetData() const = 0;
  virtual size_t Length() const = 0;
  const String& GetSourceURL() const { return url_; }
  void SetSourceURL(String url) { url_ = std::move(url); }

 private:
  String url_;
};

class StreamMemory : public Stream {
 public:
  StreamMemory(const byte* data, size_t size) : data_(data, data + size) {}
  explicit StreamMemory(const String& text) : data_(text.begin(), text.end()) {}
  const byte* GetData() const override { return data_.data(); }
  size_t Length() const override { return data_.size(); }

 private:
  std::vector<byte> data_;
};

// One compound part of a selector: tag, id, classes, pseudo-classes and negations.
struct SimpleSelector {
  String tag;  // empty or "*" matches every tag
  String id;
  StringList classes;
  StringList pseudo_classes;
  std::vector<SimpleSelector> negations;
};

struct StyleRule {
  // Compound parts, outermost first; combinators[i] joins parts[i] and parts[i + 1] (' ' or '>').
  std::vector<SimpleSelector> parts;
  std::vector<char> combinators;
  int specificity = 0;
  int order = 0;  // source order within the container
  std::vector<std::pair<PropertyId, Property>> declarations;
};

// The rules of one or more sheets in source order.
class StyleSheetContainer {
 public:
  // Parses a sheet from the stream and appends its rules. Malformed parts are reported through
  // the system interface's log and skipped. False only for an unreadable (too large) stream.
  bool LoadStyleSheetContainer(Stream* stream, int begin_line_number = 1);
  // Appends the other container's rules after this one's.
  void MergeStyleSheetContainer(const StyleSheetContainer& other);
  // A new container: a copy of this one with the other's rules merged after them.
  SharedPtr<StyleSheetContainer> CombineStyleSheetContainer(const StyleSheetContainer& other) const;

  const std::vector<StyleRule>& GetRules() const { return rules_; }
  // Rules matching the element, ordered by specificity then source order.
  std::vector<const StyleRule*> GetMatchingRules(const Element& element) const;

 private:
  std::vector<StyleRule> rules_;
};

// Selector matching of an element (used by the cascade and QuerySelector).
bool MatchesSelector(const StyleRule& rule, const Element& element);
// Parses a comma list of selectors into rules without declarations; false on a syntax error.
bool ParseSelectorList(const String& text, std::vector<StyleRule>& out);

}  // namespace Rml
