// Elements: the tree, attributes, local properties, the cascade and event dispatch.
#include <kraveldoc/Core.h>

#include "internal.h"
#include "text_util.h"

#include <algorithm>

namespace Rml {

// Implements the element tree and what hangs on it: ownership, attributes, style, geometry and
// events. Parents own their children in two lists, DOM and non-DOM, and children point back with a
// raw pointer. Changes that affect style mark the subtree dirty, and GetComputedValues recomputes
// lazily, parent first. Box offsets are stored absolute and unscrolled; scrolling is subtracted
// when a shown position or clip is asked for. Events travel down for capture, to the target, up
// for bubbling, then through default actions, with observer pointers guarding against elements
// destroyed on the way.
int ComputedValues::Keyword(PropertyId id) const { return Get(id).Get<int>(); }

Element::Element(const String& tag) : tag_(tag) {}

Element::~Element() {
  for (auto& e : listeners_)
    if (e.listener) e.listener->OnDetach(this);
  listeners_.clear();
  detail::NotifyElementDestroy(this);
  // Children go first, while their parent is still whole.
  children_.clear();
  non_dom_children_.clear();
}

// The context is kept on the document alone, so an element outside a document has none; a document
// without an owner answers for itself.
Context* Element::GetContext() const {
  const Element* e = this;
  if (owner_document_) e = owner_document_;
  auto* d = dynamic_cast<const ElementDocument*>(e);
  return d ? d->context_ : nullptr;
}

int Element::GetNumChildren(bool include_non_dom) const {
  return static_cast<int>(children_.size() + (include_non_dom ? non_dom_children_.size() : 0));
}

// Indexes run through the DOM children and then on into the non-DOM ones: with 3 and 2 of them,
// index 4 is the second non-DOM child. Outside that range the result is null.
Element* Element::GetChild(int index) const {
  if (index < 0) return nullptr;
  size_t i = static_cast<size_t>(index);
  if (i < children_.size()) return children_[i].get();
  i -= children_.size();
  return i < non_dom_children_.size() ? non_dom_children_[i].get() : nullptr;
}

Element* Element::GetLastChild() const { return children_.empty() ? nullptr : children_.back().get(); }

Element* Element::GetNextSibling() const {
  if (!parent_) return nullptr;
  auto& v = dom_ ? parent_->children_ : parent_->non_dom_children_;
  for (size_t i = 0; i + 1 < v.size(); ++i)
    if (v[i].get() == this) return v[i + 1].get();
  return nullptr;
}

Element* Element::GetPreviousSibling() const {
  if (!parent_) return nullptr;
  auto& v = dom_ ? parent_->children_ : parent_->non_dom_children_;
  for (size_t i = 1; i < v.size(); ++i)
    if (v[i].get() == this) return v[i - 1].get();
  return nullptr;
}

void Element::SetOwnerDocument(ElementDocument* document) {
  owner_document_ = document;
  for (auto& c : children_) c->SetOwnerDocument(document);
  for (auto& c : non_dom_children_) c->SetOwnerDocument(document);
}

Element* Element::AppendChild(ElementPtr element, bool dom_element) {
  return InsertBefore(std::move(element), dom_element ? nullptr : reinterpret_cast<Element*>(this));
}

// adjacent == this marks a non-DOM append (kept internal to AppendChild).
Element* Element::InsertBefore(ElementPtr element, Element* adjacent) {
  if (!element) return nullptr;
  const bool dom = adjacent != this;
  if (dom) {
    // A class may redirect its DOM children, as a select does with its options. Non-DOM children
    // stay where they are put.
    Element* container = GetChildContainer(*element);
    if (container && container != this) return container->InsertBefore(std::move(element), adjacent);
  }
  Element* e = element.get();
  e->parent_ = this;
  e->dom_ = dom;
  auto& v = dom ? children_ : non_dom_children_;
  auto at = v.end();
  // An adjacent that is not in this list leaves the position at the end, so the element is
  // appended.
  if (dom && adjacent)
    at = std::find_if(v.begin(), v.end(), [&](const ElementPtr& p) { return p.get() == adjacent; });
  v.insert(at, std::move(element));
  auto* self_doc = dynamic_cast<ElementDocument*>(this);
  // A document becomes the owner of what is put into it; other elements pass on their own owner,
  // which is null when they are detached.
  e->SetOwnerDocument(self_doc ? self_doc : owner_document_);
  e->DirtyStyle();
  OnChildAdd(e);
  return e;
}

// Hands ownership to the caller, so a dropped result destroys the element. It looks in this
// element's own lists and does not follow GetChildContainer, so a redirected child must be removed
// through its container.
ElementPtr Element::RemoveChild(Element* element) {
  for (auto* v : {&children_, &non_dom_children_}) {
    auto it = std::find_if(v->begin(), v->end(), [&](const ElementPtr& p) { return p.get() == element; });
    if (it == v->end()) continue;
    // A document taken out of the context's root still tells its context.
    Context* c = GetContext();
    if (auto* d = dynamic_cast<ElementDocument*>(element); !c && d) c = d->context_;
    if (c) c->OnElementDetach(element);
    ElementPtr out = std::move(*it);
    v->erase(it);
    out->parent_ = nullptr;
    // The elements of a document still belong to it once it is out of the tree; what it loses is
    // the context. Other subtrees drop their owner.
    if (!dynamic_cast<ElementDocument*>(out.get())) out->SetOwnerDocument(nullptr);
    else static_cast<ElementDocument*>(out.get())->context_ = nullptr;
    out->DirtyStyle();
    OnChildRemove(out.get());
    return out;
  }
  return nullptr;
}

// Searches depth first through the DOM children, this element included, and the first match wins.
// An empty id is refused, since it would match the elements without one.
Element* Element::GetElementById(const String& id) {
  if (id.empty()) return nullptr;
  if (id_ == id) return this;
  for (auto& c : children_)
    if (Element* e = c->GetElementById(id)) return e;
  return nullptr;
}

// Appends to out without clearing it. This element itself is not tested.
void Element::GetElementsByTagName(std::vector<Element*>& out, const String& tag) {
  for (auto& c : children_) {
    if (c->tag_ == tag) out.push_back(c.get());
    c->GetElementsByTagName(out, tag);
  }
}

namespace {
// Goes depth first in document order, starting below e. With first set, out must come in empty, as
// a non-empty out is what ends the search.
void CollectMatches(Element* e, const std::vector<StyleRule>& rules, std::vector<Element*>& out, bool first) {
  for (int i = 0; i < e->GetNumChildren(); ++i) {
    Element* c = e->GetChild(i);
    for (auto& r : rules)
      if (MatchesSelector(r, *c)) {
        out.push_back(c);
        if (first) return;
        // One match is enough: an element fitting both parts of "p, .a" is listed once.
        break;
      }
    CollectMatches(c, rules, out, first);
    if (first && !out.empty()) return;
  }
}
}  // namespace

Element* Element::QuerySelector(const String& selectors) {
  std::vector<StyleRule> rules;
  if (!ParseSelectorList(selectors, rules)) return nullptr;
  std::vector<Element*> out;
  CollectMatches(this, rules, out, true);
  return out.empty() ? nullptr : out[0];
}

void Element::QuerySelectorAll(std::vector<Element*>& out, const String& selectors) {
  std::vector<StyleRule> rules;
  if (ParseSelectorList(selectors, rules)) CollectMatches(this, rules, out, false);
}

// ---- Attributes ----------------------------------------------------------------------------
void Element::SetAttributeVariant(const String& name, Variant value) {
  // Stored before the hook runs, since handlers read the new state through GetAttribute and
  // HasAttribute.
  attributes_[name] = value;
  OnAttributeChange(ElementAttributes{{name, value}});
}

void Element::SetAttributes(const ElementAttributes& attributes) {
  for (auto& [k, v] : attributes) attributes_[k] = v;
  OnAttributeChange(attributes);
}

void Element::RemoveAttribute(const String& name) {
  if (!attributes_.erase(name)) return;
  // Handlers get an empty Variant, which reads as the default they pass: removing id leaves id_
  // empty.
  OnAttributeChange(ElementAttributes{{name, Variant()}});
}

const Variant* Element::GetAttribute(const String& name) const {
  auto it = attributes_.find(name);
  return it == attributes_.end() ? nullptr : &it->second;
}

// Matches the implicit class too, although GetClassNames and the class attribute do not list it.
bool Element::IsClassSet(const String& name) const {
  return (!implicit_class_.empty() && name == implicit_class_) || std::find(classes_.begin(), classes_.end(), name) != classes_.end();
}

void Element::SetClass(const String& name, bool activate) {
  // Works on a copy, because SetAttribute comes back through OnAttributeChange, which rebuilds
  // classes_ from the joined text.
  StringList c = classes_;
  auto it = std::find(c.begin(), c.end(), name);
  if (activate == (it != c.end())) return;
  if (activate) c.push_back(name);
  else c.erase(it);
  String joined;
  for (auto& n : c) joined += (joined.empty() ? "" : " ") + n;
  SetAttribute("class", joined);
}

String Element::GetClassNames() const {
  String joined;
  for (auto& n : classes_) joined += (joined.empty() ? "" : " ") + n;
  return joined;
}

void Element::OnAttributeChange(const ElementAttributes& changed) {
  for (auto& [name, value] : changed) {
    if (name == "id") {
      id_ = value.Get<String>("");
      DirtyStyle();
    } else if (name == "class") {
      classes_.clear();
      String cur;
      // The added space flushes the last name, so "a b" gives a and b.
      for (char c : value.Get<String>("") + " ") {
        if (std::isspace(static_cast<unsigned char>(c))) {
          if (!cur.empty()) classes_.push_back(cur), cur.clear();
        } else {
          cur += c;
        }
      }
      DirtyStyle();
    } else if (name == "style") {
      String s = value.Get<String>("");
      for (auto& decl : text::Split(s, ';')) {
        // Splits at the first colon, so later ones stay in the value. Pieces without one, like the
        // empty rest after a closing semicolon, are passed over.
        size_t colon = decl.find(':');
        if (colon == String::npos) continue;
        if (!SetProperty(decl.substr(0, colon), decl.substr(colon + 1)))
          Log::Message(Log::LT_WARNING, "<%s>: bad style declaration '%s'", tag_.c_str(), decl.substr(0, 64).c_str());
      }
    } else if (name.size() > 2 && name[0] == 'o' && name[1] == 'n' && !value.IsEmpty()) {
      // The attribute onclick listens for click. With no listener instancer set the result is null
      // and nothing is attached.
      if (EventListener* l = Factory::InstanceEventListener(value.Get<String>(""), this))
        AddEventListener(name.substr(2), l, false);
    }
  }
}

void Element::SetPseudoClass(const String& name, bool activate) {
  bool present = pseudo_classes_.count(name) != 0;
  if (present == activate) return;
  if (activate) pseudo_classes_.insert(name);
  else pseudo_classes_.erase(name);
  DirtyStyle();
}

// ---- Properties and the cascade ------------------------------------------------------------
bool Element::SetProperty(PropertyId id, const Property& property) {
  const PropertyDefinition* def = StyleSheetSpecification::GetProperty(id);
  if (!def) return false;
  Property p = property;
  p.definition = def;
  local_properties_[id] = p;
  DirtyStyle();
  return true;
}

bool Element::SetProperty(const String& name, const String& value) {
  std::vector<std::pair<PropertyId, Property>> out;
  // One declaration may yield several properties, as a shorthand does; when parsing fails none is
  // set.
  if (!StyleSheetSpecification::ParsePropertyDeclaration(out, name, value)) return false;
  for (auto& [id, p] : out) SetProperty(id, p);
  return true;
}

void Element::RemoveProperty(PropertyId id) {
  if (local_properties_.erase(id)) DirtyStyle();
}

void Element::RemoveProperty(const String& name) {
  if (auto id = StyleSheetSpecification::GetPropertyId(name); id != PropertyId::Invalid) RemoveProperty(id);
  for (PropertyId id : StyleSheetSpecification::GetShorthandIds(name)) RemoveProperty(id);
}

const Property* Element::GetLocalProperty(PropertyId id) const {
  auto it = local_properties_.find(id);
  return it == local_properties_.end() ? nullptr : &it->second;
}

// Null just for an unknown id; a property nobody set shows its inherited or default value. The
// pointer leads into computed_, whose content changes at the next recomputation.
const Property* Element::GetProperty(PropertyId id) {
  if (!StyleSheetSpecification::GetProperty(id)) return nullptr;
  return &GetComputedValues().Get(id);
}

void Element::DirtyStyle() {
  // Stopping here relies on the rule that a dirty element has no clean descendants. It holds
  // because GetComputedValues brings the parents up to date first.
  if (style_dirty_) return;
  style_dirty_ = true;
  for (auto& c : children_) c->DirtyStyle();
  for (auto& c : non_dom_children_) c->DirtyStyle();
}

const ComputedValues& Element::GetComputedValues() {
  if (style_dirty_) {
    // ComputeStyle copies inherited values out of the parent's computed_, so that must be fresh
    // first.
    if (parent_) parent_->GetComputedValues();
    ComputeStyle();
  }
  return computed_;
}

void Element::ComputeStyle() {
  const Property* set[kNumPropertyIds] = {};
  const StyleSheetContainer* sheet = nullptr;
  if (auto* doc = dynamic_cast<ElementDocument*>(this)) sheet = doc->GetStyleSheetContainer().get();
  else if (owner_document_) sheet = owner_document_->GetStyleSheetContainer().get();
  std::vector<const StyleRule*> rules;
  if (sheet) rules = sheet->GetMatchingRules(*this);
  // Later writes replace earlier ones, so the order of the matching rules decides, and the local
  // properties written last beat them all.
  for (const StyleRule* r : rules)
    for (auto& [id, p] : r->declarations) set[static_cast<int>(id)] = &p;
  for (auto& [id, p] : local_properties_) set[static_cast<int>(id)] = &p;
  const ComputedValues* parent = parent_ ? &parent_->computed_ : nullptr;
  // Slot 0 is skipped. What is not set comes from the parent if the property is inherited, else
  // from the definition's default.
  for (int i = 1; i < kNumPropertyIds; ++i) {
    const PropertyDefinition* def = StyleSheetSpecification::GetProperty(PropertyId(i));
    if (set[i]) computed_.values_[i] = *set[i];
    else if (def->inherited && parent) computed_.values_[i] = parent->values_[i];
    else computed_.values_[i] = def->default_value;
  }
  // Opacity multiplies down the tree: 0.5 inside a parent of 0.5 gives 0.25. The Opacity property
  // itself keeps the element's own value.
  computed_.opacity_ = computed_.Get(PropertyId::Opacity).Get<float>() * (parent ? parent->opacity_ : 1.f);
  style_dirty_ = false;
}

bool Element::IsVisible(bool include_ancestors) {
  for (Element* e = this; e; e = e->parent_) {
    const ComputedValues& cv = e->GetComputedValues();
    if (cv.display() == Style::Display::None || cv.visibility() == Style::Visibility::Hidden) return false;
    if (!include_ancestors) break;
  }
  return true;
}

// ---- Focus ---------------------------------------------------------------------------------
bool Element::Focus(bool focus_visible) {
  Context* c = GetContext();
  if (!c) return false;
  if (GetComputedValues().focus() == Style::Focus::None || !IsVisible(true)) return false;
  return c->SetFocus(this, focus_visible);
}

void Element::Blur() {
  Context* c = GetContext();
  if (!c || c->focus_ != this) return;
  if (owner_document_ && owner_document_ != this) c->SetFocus(owner_document_, false);
  else c->SetFocus(nullptr, false);
}

// ---- Geometry ------------------------------------------------------------------------------
Vector2f Box::GetSize(BoxArea area) const {
  // edges_ holds margin, border and padding, with sides in the order top, right, bottom, left.
  // With content 100 wide, padding 10 and border 2 on both sides, the border size is 100 + 4 + 20
  // = 124.
  Vector2f s = content_;
  for (int a = static_cast<int>(area); a < 3; ++a) {
    s.x += edges_[a][1] + edges_[a][3];
    s.y += edges_[a][0] + edges_[a][2];
  }
  return s;
}

// Measured from the corner of the border box, so the margin position is negative and the border's
// is 0. With border 2 and padding 10 the content starts at 12.
Vector2f Box::GetPosition(BoxArea area) const {
  Vector2f p;
  if (area == BoxArea::Margin) return Vector2f(-edges_[0][3], -edges_[0][0]);
  for (int a = 1; a < static_cast<int>(area); ++a) {
    p.x += edges_[a][3];
    p.y += edges_[a][0];
  }
  return p;
}

void Element::SetLayoutBox(Vector2f absolute_content_offset, Vector2f content_size) {
  border_offset_ = absolute_content_offset;
  box_ = Box(content_size);
}

void Element::SetLayout(Vector2f absolute_border_offset, const Box& box) {
  border_offset_ = absolute_border_offset;
  box_ = box;
}

Vector2f Element::GetAbsoluteOffset(BoxArea area) const {
  Vector2f p = box_.GetPosition(area);
  return Vector2f(border_offset_.x + p.x, border_offset_.y + p.y);
}

float Element::GetOffsetLeft() const { return border_offset_.x - (parent_ ? parent_->border_offset_.x : 0); }
float Element::GetOffsetTop() const { return border_offset_.y - (parent_ ? parent_->border_offset_.y : 0); }

// The range is what the content has beyond the padding box: 500 in a view of 200 allows 0 to 300,
// and content that fits stays at 0.
void Element::SetScrollTop(float top) {
  const float range = std::max(0.f, scroll_size_.y - box_.GetSize(BoxArea::Padding).y);
  scroll_.y = std::clamp(top, 0.f, range);
}

void Element::SetScrollLeft(float left) {
  const float range = std::max(0.f, scroll_size_.x - box_.GetSize(BoxArea::Padding).x);
  scroll_.x = std::clamp(left, 0.f, range);
}

// On a resize, an offset at its end stays at the end and others keep their proportion. With size
// 500 growing to 700 in a view of 200, offset 300 becomes 500, while 100 becomes 140. The setters
// then clamp the result, with or without a resize, and the sizes are kept for the next comparison.
void Element::SettleScroll(bool resized) {
  const Vector2f view = box_.GetSize(BoxArea::Padding);
  if (resized) {
    auto settle = [](float& offset, float old_size, float old_view, float size, float new_view) {
      const float old_range = old_size - old_view;
      if (old_range > 0.5f && offset >= old_range - 0.5f) offset = size - new_view;
      else if (old_size > 0) offset *= size / old_size;
    };
    settle(scroll_.x, settled_size_.x, settled_view_.x, scroll_size_.x, view.x);
    settle(scroll_.y, settled_size_.y, settled_view_.y, scroll_size_.y, view.y);
  }
  SetScrollTop(scroll_.y);
  SetScrollLeft(scroll_.x);
  settled_size_ = scroll_size_;
  settled_view_ = view;
}

// Scrolls each scrolling ancestor so that the border box comes into its padding box; nearest
// moves as little as it takes, start and end align the edges, center the middles. Smooth
// scrolling arrives at once: there is no animation.
void Element::ScrollIntoView(ScrollIntoViewOptions options) {
  Vector2f size = box_.GetSize(BoxArea::Border);
  float x0 = border_offset_.x, y0 = border_offset_.y;
  for (Element* a = parent_; a; a = a->parent_) {
    const Vector2f pad = a->box_.GetSize(BoxArea::Padding);
    const Vector2f origin = a->GetAbsoluteOffset(BoxArea::Padding);
    // Only boxes that clip their content scroll; content that merely overflows stays put.
    const auto& cv = a->GetComputedValues();
    const bool clip_y = cv.Keyword(PropertyId::OverflowY) != int(Style::Overflow::Visible);
    const bool clip_x = cv.Keyword(PropertyId::OverflowX) != int(Style::Overflow::Visible);
    if ((clip_y && a->scroll_size_.y > pad.y + 0.5f) || (clip_x && a->scroll_size_.x > pad.x + 0.5f)) {
      auto axis = [](ScrollIntoViewOptions::Alignment al, float start, float len, float view, float cur) {
        switch (al) {
          case ScrollIntoViewOptions::Start: return start;
          case ScrollIntoViewOptions::End: return start + len - view;
          case ScrollIntoViewOptions::Center: return start + len / 2 - view / 2;
          // Nearest: a box 50 long at 180, in a view of 200 scrolled to 0, gives 30. One longer
          // than the view is aligned at its start, which is then the smaller of the two.
          default:
            if (start < cur) return start;
            if (start + len > cur + view) return std::min(start, start + len - view);
            return cur;
        }
      };
      if (clip_y) a->SetScrollTop(axis(options.vertical, y0 - origin.y, size.y, pad.y, a->scroll_.y));
      if (clip_x) a->SetScrollLeft(axis(options.horizontal, x0 - origin.x, size.x, pad.x, a->scroll_.x));
    }
  }
}

Vector2f Element::GetShownOffset(BoxArea area) const {
  Vector2f at = GetAbsoluteOffset(area);
  const Element* child = this;
  for (const Element* a = parent_; a; child = a, a = a->parent_) {
    // A scroll bar does not move with the box it belongs to, but does with boxes further out.
    if (child->scrollbar_) continue;
    at.x -= a->scroll_.x;
    at.y -= a->scroll_.y;
  }
  return at;
}

bool Element::ContainsPoint(Vector2f p) const {
  const Vector2f size = box_.GetSize(BoxArea::Border);
  const Vector2f at = GetShownOffset(BoxArea::Border);
  // The right and bottom edges are outside, so boxes that touch do not both contain a point on the
  // shared edge.
  return p.x >= at.x && p.y >= at.y && p.x < at.x + size.x && p.y < at.y + size.y;
}

bool Element::GetClipRegion(Vector2f& top_left, Vector2f& bottom_right) {
  std::vector<Element*> path;  // the ancestors, outermost first
  for (Element* a = parent_; a; a = a->parent_) path.push_back(a);
  std::reverse(path.begin(), path.end());
  detail::ClipRect clip;
  Vector2f scroll;
  for (size_t i = 0; i < path.size(); ++i) {
    Element* a = path[i];
    const Element* next = i + 1 < path.size() ? path[i + 1] : this;
    // Clipped with the scroll of the boxes further out, because a box's own scroll moves its
    // content and not itself; that is added afterwards.
    clip = detail::ChildClip(a, clip, scroll);
    // A scroll bar stays where its box is; the box's other children scroll with it.
    if (detail::ClipsContent(a) && !next->scrollbar_) scroll = Vector2f(scroll.x + a->scroll_.x, scroll.y + a->scroll_.y);
  }
  if (!clip.on) return false;
  top_left = Vector2f(clip.x0, clip.y0);
  bottom_right = Vector2f(clip.x1, clip.y1);
  return true;
}

namespace detail {

// Clipping on one axis counts for both, so ChildClip cuts in x and y alike.
bool ClipsContent(Element* e) {
  const ComputedValues& cv = e->GetComputedValues();
  return cv.Keyword(PropertyId::OverflowX) != int(Style::Overflow::Visible) ||
         cv.Keyword(PropertyId::OverflowY) != int(Style::Overflow::Visible);
}

ClipRect ChildClip(Element* e, const ClipRect& outer, Vector2f scroll) {
  return ClipsContent(e) ? PaddingClip(e, outer, scroll) : outer;
}

ClipRect PaddingClip(Element* e, const ClipRect& outer, Vector2f scroll) {
  const Vector2f at = e->GetAbsoluteOffset(BoxArea::Padding);
  const Vector2f pad = e->GetBox().GetSize(BoxArea::Padding);
  ClipRect c{true, at.x - scroll.x, at.y - scroll.y, at.x - scroll.x + pad.x, at.y - scroll.y + pad.y};
  if (outer.on) {
    c.x0 = std::max(c.x0, outer.x0);
    c.y0 = std::max(c.y0, outer.y0);
    // A box outside the outer clip ends up empty, not inverted: x from 0 to 100 against 150 to 300
    // gives x0 150 and x1 max(150, 100) = 150.
    c.x1 = std::max(c.x0, std::min(c.x1, outer.x1));
    c.y1 = std::max(c.y0, std::min(c.y1, outer.y1));
  }
  return c;
}

}  // namespace detail

// ---- Events --------------------------------------------------------------------------------
void Element::AddEventListener(const String& event, EventListener* listener, bool in_capture_phase) {
  if (!listener) return;
  // The listener is not owned, and adding it twice makes two entries, each with its own OnAttach.
  listeners_.push_back({GetEventId(event), event, listener, in_capture_phase});
  listener->OnAttach(this);
}

void Element::AddEventListener(EventId id, EventListener* listener, bool in_capture_phase) {
  AddEventListener(GetEventType(id), listener, in_capture_phase);
}

void Element::RemoveEventListener(const String& event, EventListener* listener, bool in_capture_phase) {
  for (auto it = listeners_.begin(); it != listeners_.end(); ++it)
    if (it->type == event && it->listener == listener && it->capture == in_capture_phase) {
      // The entry goes first and the function returns right after OnDetach, so nothing here
      // touches the listener or the erased iterator once it has been told. One call removes one
      // entry.
      listeners_.erase(it);
      listener->OnDetach(this);
      return;
    }
}

void Element::RemoveEventListener(EventId id, EventListener* listener, bool in_capture_phase) {
  RemoveEventListener(GetEventType(id), listener, in_capture_phase);
}

bool Element::DispatchEvent(EventId id, const Dictionary& parameters) {
  Event event(this, id, GetEventType(id), parameters, true);
  DispatchInternal(event);
  return event.IsPropagating();
}

bool Element::DispatchEvent(const String& type, const Dictionary& parameters) {
  Event event(this, GetEventId(type), type, parameters, true);
  DispatchInternal(event);
  return event.IsPropagating();
}

void Element::CallListeners(Event& event, EventPhase phase) {
  // Listeners may change the list or destroy this element. The copy keeps the loop valid, and self
  // turns null on destruction, so listeners_ is not read again.
  std::vector<ListenerEntry> snapshot = listeners_;
  auto self = GetObserverPtr();
  event.SetPhase(phase);
  event.SetCurrentElement(this);
  for (auto& entry : snapshot) {
    if (!self) return;
    // Compared by name, not id, because custom types share the id Invalid.
    if (entry.type != event.GetType()) continue;
    // In the target phase neither this test nor the next applies, so capture and bubble listeners
    // both run there.
    if (phase == EventPhase::Capture && !entry.capture) continue;
    if (phase == EventPhase::Bubble && entry.capture) continue;
    // Skip a listener removed by an earlier one.
    bool still = std::any_of(listeners_.begin(), listeners_.end(), [&](const ListenerEntry& e) {
      return e.listener == entry.listener && e.type == entry.type && e.capture == entry.capture;
    });
    if (!still) continue;
    entry.listener->ProcessEvent(event);
    if (!event.IsImmediatePropagating()) return;
  }
}

void Element::DispatchInternal(Event& event) {
  // Fixed at the start, so moving elements during dispatch does not change the route; destroyed
  // ones read as null and are skipped.
  std::vector<ObserverPtr<Element>> path;  // target first
  for (Element* e = this; e; e = e->parent_) path.push_back(e->GetObserverPtr());
  // The context's root is no part of any document.
  if (path.size() > 1 && !path.back().get()->parent_ && !dynamic_cast<ElementDocument*>(path.back().get()))
    path.pop_back();
  for (size_t i = path.size(); i-- > 1;) {
    if (Element* e = path[i].get()) e->CallListeners(event, EventPhase::Capture);
    if (!event.IsPropagating()) return;
  }
  if (Element* t = path[0].get()) t->CallListeners(event, EventPhase::Target);
  if (event.IsPropagating() && detail::EventBubbles(event.GetId()))
    for (size_t i = 1; i < path.size(); ++i) {
      if (Element* e = path[i].get()) e->CallListeners(event, EventPhase::Bubble);
      if (!event.IsPropagating()) break;
    }
  // Default actions: the target's, then its ancestors', until one uses the event.
  if (!event.IsPropagating()) return;
  event.SetPhase(EventPhase::None);
  for (auto& p : path) {
    Element* e = p.get();
    if (!e) continue;
    event.SetCurrentElement(e);
    e->ProcessDefaultAction(event);
    if (!event.IsPropagating()) return;
  }
}

// ---- Events: the record --------------------------------------------------------------------
Event::Event(Element* target, EventId id, String type, Dictionary parameters, bool interruptible)
    : target_(target), id_(id), type_(std::move(type)), parameters_(std::move(parameters)),
      interruptible_(interruptible) {}

void Event::StopPropagation() {
  if (interruptible_) propagating_ = false;
}

void Event::StopImmediatePropagation() {
  if (interruptible_) propagating_ = immediate_propagating_ = false;
}

namespace {
// Indexed by EventId, so the order must match the enumeration; the assert checks the count alone.
// Slot 0 is the empty name for Invalid.
const String kEventTypes[] = {"",       "mousedown", "mouseup",   "click", "dblclick",  "mouseover",
                              "mouseout", "mousemove", "mousescroll", "focus", "blur",    "keydown",
                              "keyup",  "textinput", "dragstart", "drag",  "dragend",   "change",
                              "show",   "hide",      "load",      "unload", "resize"};
static_assert(sizeof(kEventTypes) / sizeof(kEventTypes[0]) == static_cast<size_t>(EventId::NumDefinedIds));
}  // namespace

// Names outside the table give Invalid; such an event keeps its own name and bubbles, by the
// default in EventBubbles.
EventId GetEventId(const String& type) {
  for (size_t i = 1; i < static_cast<size_t>(EventId::NumDefinedIds); ++i)
    if (kEventTypes[i] == type) return EventId(i);
  return EventId::Invalid;
}

const String& GetEventType(EventId id) {
  size_t i = static_cast<size_t>(id);
  return kEventTypes[i < static_cast<size_t>(EventId::NumDefinedIds) ? i : 0];
}

namespace detail {
bool EventBubbles(EventId id) {
  switch (id) {
    case EventId::Focus: case EventId::Blur: case EventId::Show: case EventId::Hide:
    case EventId::Load: case EventId::Unload: case EventId::Resize:
      return false;
    default:
      return true;
  }
}
}  // namespace detail

}  // namespace Rml
