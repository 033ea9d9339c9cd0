// Form controls: text and password inputs, radio buttons and check boxes, selects.
#include "internal.h"

namespace Rml {
namespace {

// Turns clicks and key presses into value changes for the form controls and keeps what they show
// in step with the value attribute. Setting that attribute on an input runs OnAttributeChange,
// which redraws the inner text and clamps the caret, a byte offset into UTF-8 text. A select keeps
// its options in a box that opens on a click or key, and picks go through Commit. User edits send
// a Change event; values set through SetValue do not. Handled events are stopped, so ancestors run
// no default action for them.
size_t PrevCodePoint(const String& s, size_t i) {
  if (i == 0) return 0;
  --i;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

size_t NextCodePoint(const String& s, size_t i) {
  if (i >= s.size()) return s.size();
  ++i;
  while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  return i;
}

int KeyOf(const Event& e) { return e.GetParameter<int>("key_identifier", 0); }

}  // namespace

// Presence counts, not the value: disabled="false" still sets the pseudo class. Attributes are
// stored before this runs, so HasAttribute is right for setting and removal alike.
void ElementFormControl::OnAttributeChange(const ElementAttributes& changed) {
  Element::OnAttributeChange(changed);
  if (changed.count("disabled")) SetPseudoClass("disabled", HasAttribute("disabled"));
}

// ---- Inputs --------------------------------------------------------------------------------
ElementFormControlInput::ElementFormControlInput(const String& tag) : ElementFormControl(tag) {
  SetImplicitClass("text");
  value_element_ = AppendChild(std::make_unique<Element>("inputvalue"), false);
  value_element_->SetProperty(PropertyId::Display, Property(static_cast<int>(Style::Display::Block), Property::KEYWORD));
  value_element_->SetProperty(PropertyId::WhiteSpace, Property(static_cast<int>(Style::WhiteSpace::Nowrap), Property::KEYWORD));
  value_element_->SetProperty(PropertyId::OverflowX, Property(static_cast<int>(Style::Overflow::Hidden), Property::KEYWORD));
  value_element_->SetProperty(PropertyId::OverflowY, Property(static_cast<int>(Style::Overflow::Hidden), Property::KEYWORD));
  // With no pointer events on the inner element, a press lands on the input itself.
  value_element_->SetProperty(PropertyId::PointerEvents, Property(static_cast<int>(Style::PointerEvents::None), Property::KEYWORD));
  ShowValue();
}

void ElementFormControlInput::ShowValue() {
  if (!value_element_) return;
  if (!IsTextType()) {
    value_element_->SetInnerRML(String());
    value_element_->SetProperty(PropertyId::Display, Property(static_cast<int>(Style::Display::None), Property::KEYWORD));
    return;
  }
  value_element_->SetProperty(PropertyId::Display, Property(static_cast<int>(Style::Display::Block), Property::KEYWORD));
  const String v = GetValue();
  const bool hidden = GetType() == "password";
  // The text becomes RML, so markup characters are escaped and a typed angle bracket shows as
  // itself. A password gives one star per code point, not per byte: "é" is two bytes but one star.
  String rml;
  for (size_t i = 0; i < v.size(); i = NextCodePoint(v, i)) {
    if (hidden) rml += '*';
    else if (v[i] == '<') rml += "&lt;";
    else if (v[i] == '>') rml += "&gt;";
    else if (v[i] == '&') rml += "&amp;";
    else rml.append(v, i, NextCodePoint(v, i) - i);
  }
  // A zero-width space holds the line of an empty field.
  value_element_->SetInnerRML(rml.empty() ? String("\xE2\x80\x8B") : rml);
}

bool ElementFormControlInput::IsTextType() const {
  String t = GetType();
  return t == "text" || t == "password";
}

// Sends no Change event. The caret goes to the end after SetAttribute, whose handler clamps the
// old caret against the new value.
void ElementFormControlInput::SetValue(const String& value) {
  SetAttribute("value", value);
  caret_ = value.size();
}

void ElementFormControlInput::OnAttributeChange(const ElementAttributes& changed) {
  ElementFormControl::OnAttributeChange(changed);
  if (changed.count("checked")) SetPseudoClass("checked", HasAttribute("checked"));
  if (changed.count("value")) caret_ = std::min(caret_, GetValue().size());
  if (changed.count("type")) SetImplicitClass(GetType());
  if (changed.count("value") || changed.count("type")) ShowValue();
}

// Stores value and caret before sending Change, so a listener that reads the control sees the new
// state. An equal value still moves the caret but sends nothing.
void ElementFormControlInput::Edit(String value, size_t caret) {
  caret_ = caret;
  if (value == GetValue()) return;
  SetAttribute("value", value);
  caret_ = caret;
  DispatchEvent(EventId::Change, {{"value", value}});
}

bool ElementFormControlInput::InsertText(const String& typed) {
  if (!IsTextType() || IsDisabled()) return false;
  // Drops control bytes such as newline and tab. The cast matters where char is signed: bytes of
  // 0x80 and up would be negative there and UTF-8 text would be lost.
  String clean;
  for (char c : typed)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) clean += c;
  if (clean.empty()) return false;
  String v = GetValue();
  // With "abc", caret 1 and typed "X", the value becomes "aXbc" and the caret 2.
  size_t at = std::min(caret_, v.size());
  v.insert(at, clean);
  Edit(v, at + clean.size());
  return true;
}

void ElementFormControlInput::ProcessDefaultAction(Event& event) {
  // Default actions also run on the target's ancestors, so events other than clicks must be aimed
  // at this very element.
  if (event.GetTargetElement() != this && event.GetId() != EventId::Click) return;
  if (event.GetId() == EventId::Click) {
    String type = GetType();
    if (IsDisabled() || (type != "checkbox" && type != "radio")) return;
    if (type == "checkbox") {
      if (HasAttribute("checked")) RemoveAttribute("checked");
      else SetAttribute("checked", String());
    } else {
      if (HasAttribute("checked")) return;
      SetAttribute("checked", String());
      if (ElementDocument* doc = GetOwnerDocument()) {
        std::vector<Element*> inputs;
        doc->GetElementsByTagName(inputs, "input");
        // The group is every radio input of the document with an equal name, so unnamed ones form
        // a group too. The others lose their mark without a Change event.
        for (Element* e : inputs) {
          auto* other = dynamic_cast<ElementFormControlInput*>(e);
          if (other && other != this && other->GetType() == "radio" && other->GetName() == GetName())
            other->RemoveAttribute("checked");
        }
      }
    }
    DispatchEvent(EventId::Change, {{"value", HasAttribute("checked") ? GetValue() : String()}});
    event.StopPropagation();
    return;
  }
  if (event.GetId() != EventId::Keydown || !IsTextType()) return;
  String v = GetValue();
  size_t c = std::min(caret_, v.size());
  switch (KeyOf(event)) {
    case Input::KI_BACK:
      if (!IsDisabled() && c > 0) {
        // For "aé", three bytes with the caret at 3, p is 1: both bytes of the last character go
        // and the caret lands at 1.
        size_t p = PrevCodePoint(v, c);
        Edit(v.substr(0, p) + v.substr(c), p);
      }
      break;
    case Input::KI_DELETE:
      if (!IsDisabled() && c < v.size()) Edit(v.substr(0, c) + v.substr(NextCodePoint(v, c)), c);
      break;
    case Input::KI_LEFT: caret_ = PrevCodePoint(v, c); break;
    case Input::KI_RIGHT: caret_ = NextCodePoint(v, c); break;
    case Input::KI_HOME: caret_ = 0; break;
    case Input::KI_END: caret_ = v.size(); break;
    // Unused keys leave the event running for ancestors; a handled key is stopped even when it
    // changed nothing, such as backspace at the start.
    default: return;
  }
  event.StopPropagation();
}

// ---- Selects -------------------------------------------------------------------------------
ElementFormControlSelect::ElementFormControlSelect(const String& tag) : ElementFormControl(tag) {
  // All three parts are non-DOM children. The box must exist before an option is added, since
  // GetChildContainer sends options into it.
  value_element_ = AppendChild(std::make_unique<Element>("selectvalue"), false);
  arrow_element_ = AppendChild(std::make_unique<Element>("selectarrow"), false);
  box_element_ = AppendChild(std::make_unique<Element>("selectbox"), false);
  box_element_->SetProperty(PropertyId::Display, Property(static_cast<int>(Style::Display::None), Property::KEYWORD));
}

Element* ElementFormControlSelect::GetChildContainer(const Element& child) {
  return child.GetTagName() == "option" ? box_element_ : this;
}

int ElementFormControlSelect::GetNumOptions() const { return box_element_->GetNumChildren(); }

Element* ElementFormControlSelect::GetOption(int index) const { return box_element_->GetChild(index); }

// A negative before, or one with no option there, appends. The index is looked up afterwards
// because it depends on where the option went.
int ElementFormControlSelect::Add(const String& rml, const String& value, int before, bool selectable) {
  auto option = std::make_unique<Element>("option");
  option->SetAttribute("value", value);
  if (!selectable) option->SetAttribute("disabled", String());
  Element* at = before >= 0 ? GetOption(before) : nullptr;
  Element* o = box_element_->InsertBefore(std::move(option), at);
  o->SetInnerRML(rml);
  for (int i = 0; i < GetNumOptions(); ++i)
    if (GetOption(i) == o) return i;
  return -1;
}

void ElementFormControlSelect::Remove(int index) {
  if (Element* o = GetOption(index)) box_element_->RemoveChild(o);
}

void ElementFormControlSelect::RemoveAll() {
  while (GetNumOptions() > 0) Remove(GetNumOptions() - 1);
}

void ElementFormControlSelect::OnChildRemove(Element*) {}

// Shows a copy of the option's RML and takes over its value. Sends no Change event; that is left
// to Commit.
void ElementFormControlSelect::SetSelection(int index) {
  Element* o = GetOption(index);
  selection_ = o ? index : -1;
  SetAttribute("value", o ? o->GetAttribute<String>("value", "") : String());
  value_element_->SetInnerRML(o ? o->GetInnerRML() : String());
}

// Among options with equal values the first wins. A value that no option has is still stored, with
// selection -1 and nothing shown.
void ElementFormControlSelect::SetValue(const String& value) {
  for (int i = 0; i < GetNumOptions(); ++i)
    if (GetOption(i)->GetAttribute<String>("value", "") == value) return SetSelection(i);
  selection_ = -1;
  SetAttribute("value", value);
  value_element_->SetInnerRML(String());
}

void ElementFormControlSelect::ShowSelectBox() {
  if (open_) return;
  open_ = true;
  box_element_->RemoveProperty(PropertyId::Display);
  value_element_->SetPseudoClass("checked", true);
  Highlight(selection_);
}

void ElementFormControlSelect::HideSelectBox() {
  if (!open_) return;
  open_ = false;
  box_element_->SetProperty(PropertyId::Display, Property(static_cast<int>(Style::Display::None), Property::KEYWORD));
  value_element_->SetPseudoClass("checked", false);
  Highlight(-1);
}

// Clears the old mark before setting the new one, so the highlight moves instead of spreading. -1
// means none, as GetChild returns null for negative indexes.
void ElementFormControlSelect::Highlight(int index) {
  if (Element* old = GetOption(highlight_)) old->SetPseudoClass("checked", false);
  highlight_ = GetOption(index) ? index : -1;
  if (Element* now = GetOption(highlight_)) now->SetPseudoClass("checked", true);
}

// Picking the current, a disabled or a missing option changes nothing and sends no event.
void ElementFormControlSelect::Commit(int index) {
  Element* o = GetOption(index);
  if (!o || o->HasAttribute("disabled") || index == selection_) return;
  SetSelection(index);
  DispatchEvent(EventId::Change, {{"value", GetValue()}});
}

void ElementFormControlSelect::ProcessDefaultAction(Event& event) {
  if (event.GetId() == EventId::Click) {
    if (IsDisabled()) return;
    Element* t = event.GetTargetElement();
    Element* option = nullptr;
    // The click may hit something nested in an option's RML; the climb finds the ancestor lying
    // directly in the box. A child of the box that matches no option index leaves the list open.
    for (Element* e = t; e && e != this; e = e->GetParentNode())
      if (e->GetParentNode() == box_element_) option = e;
    if (option) {
      for (int i = 0; i < GetNumOptions(); ++i)
        if (GetOption(i) == option) {
          HideSelectBox();
          Commit(i);
          break;
        }
    } else if (open_) {
      HideSelectBox();
    } else {
      ShowSelectBox();
    }
    event.StopPropagation();
    return;
  }
  if (event.GetId() != EventId::Keydown || event.GetTargetElement() != this || IsDisabled()) return;
  int key = KeyOf(event);
  if (!open_) {
    if (key != Input::KI_RETURN && key != Input::KI_NUMPADENTER && key != Input::KI_SPACE) return;
    ShowSelectBox();
  } else if (key == Input::KI_UP || key == Input::KI_DOWN) {
    int step = key == Input::KI_UP ? -1 : 1;
    // Skips disabled options and does not wrap: with option 1 disabled, Down goes from 0 to 2.
    // With no highlight, -1, Down starts at 0.
    for (int i = highlight_ + step; i >= 0 && i < GetNumOptions(); i += step)
      if (!GetOption(i)->HasAttribute("disabled")) {
        Highlight(i);
        break;
      }
  } else if (key == Input::KI_RETURN || key == Input::KI_NUMPADENTER || key == Input::KI_SPACE) {
    // Saved first, because HideSelectBox resets highlight_ to -1.
    int chosen = highlight_;
    HideSelectBox();
    Commit(chosen);
  } else if (key == Input::KI_ESCAPE) {
    HideSelectBox();
  } else {
    return;
  }
  event.StopPropagation();
}

}  // namespace Rml
