// Contexts and documents: showing, front order, focus, tab order, navigation and input.
#include "internal.h"
#include "layout.h"
#include "render.h"
#include "text_util.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Rml {
namespace {

// Climbs the parent links starting with e itself, so an element counts as inside itself. A null e
// or a null ancestor gives false. It works only while the element is still linked to its parents.
bool IsInside(const Element* e, const Element* ancestor) {
  for (; e; e = e->GetParentNode())
    if (e == ancestor) return true;
  return false;
}

// An element that Tab and navigation may move to.
bool IsTabStop(Element* e) {
  // Both properties have to be auto. An element with focus auto but tab-index none can still take
  // focus in other ways, yet Tab passes over it.
  const ComputedValues& cv = e->GetComputedValues();
  return cv.tab_index() == Style::TabIndex::Auto && cv.focus() == Style::Focus::Auto && e->IsVisible(true);
}

// Appends the stops below e in document order, parents before their children; e itself is not
// added. TabNext and the tie rule in Navigate depend on that order.
void CollectTabStops(Element* e, std::vector<Element*>& out) {
  for (int i = 0; i < e->GetNumChildren(); ++i) {
    Element* c = e->GetChild(i);
    const ComputedValues& cv = c->GetComputedValues();
    // Display none or focus none rules out the whole subtree. An element that merely fails
    // IsTabStop is left out alone, and its children are still searched.
    if (cv.display() == Style::Display::None || cv.focus() == Style::Focus::None) continue;
    if (IsTabStop(c)) out.push_back(c);
    CollectTabStops(c, out);
  }
}

// Depth-first, so the first match in document order wins when several elements carry the
// attribute. Unlike CollectTabStops it also looks below elements that cannot take focus
// themselves.
Element* FindAutofocus(Element* e) {
  for (int i = 0; i < e->GetNumChildren(); ++i) {
    Element* c = e->GetChild(i);
    if (c->HasAttribute("autofocus") && c->GetComputedValues().focus() == Style::Focus::Auto && c->IsVisible(true))
      return c;
    if (Element* f = FindAutofocus(c)) return f;
  }
  return nullptr;
}

using detail::ClipRect;

// Text elements are excluded first, so they always fall in the unpositioned pass of HitTest.
bool Positioned(Element* e) {
  return !dynamic_cast<ElementText*>(e) && e->GetComputedValues().position() != Style::Position::Static;
}

// The element drawn topmost at the point inside e: the drawing order backwards (scroll bars, then
// the positioned children, then the others, each last first, then e itself), and nothing outside
// the clip of an ancestor whose overflow is not visible. `scroll` is the scrolling of the
// ancestors, as the drawing takes it off.
Element* HitTest(Element* e, Vector2f p, const ClipRect& clip, Vector2f scroll, int depth) {
  const ComputedValues& cv = e->GetComputedValues();
  // The depth limit bounds the recursion: elements nested more than 256 levels below the document
  // are not hit.
  if (cv.display() == Style::Display::None || depth > 256) return nullptr;
  // All of e is drawn inside the clip.
  if (!clip.Holds(p) || dynamic_cast<ElementText*>(e)) return nullptr;
  // Narrows the clip for the children only. The element itself was tested against the clip it was
  // given.
  const ClipRect inner = detail::ChildClip(e, clip, scroll);
  // An element that clips its content adds its own scrolling for its children. With 30 already
  // scrolled above and 20 here, the children are tested with 50, while the scroll bars below still
  // get 30 because they do not move with the content.
  const Vector2f child_scroll =
      detail::ClipsContent(e) ? Vector2f(scroll.x + e->GetScrollLeft(), scroll.y + e->GetScrollTop()) : scroll;
  const int n = e->GetNumChildren(true);
  for (int i = n; i-- > 0;)
    if (Element* c = e->GetChild(i); c->IsScrollbar())
      if (Element* hit = HitTest(c, p, inner, scroll, depth + 1)) return hit;
  // With children A (positioned), B and C in document order, the order tried is A, C, B: the
  // positioned pass comes first and each pass runs from the last child.
  for (const bool positioned : {true, false})
    for (int i = n; i-- > 0;) {
      Element* c = e->GetChild(i);
      if (c->IsScrollbar() || Positioned(c) != positioned) continue;
      if (Element* hit = HitTest(c, p, inner, child_scroll, depth + 1)) return hit;
    }
  // Tested only after the children, so an element that ignores the pointer or is hidden can still
  // have a descendant that is hit.
  if (cv.pointer_events() == Style::PointerEvents::None || cv.visibility() == Style::Visibility::Hidden) return nullptr;
  return e->ContainsPoint(p) ? e : nullptr;
}

}  // namespace

// ---- Documents -----------------------------------------------------------------------------
ElementDocument::ElementDocument(const String& tag) : Element(tag) {
  // A new document stays hidden until Show is called, even though it is already attached and
  // loaded.
  SetProperty(PropertyId::Visibility, Property(static_cast<int>(Style::Visibility::Hidden), Property::KEYWORD));
}

ElementDocument::~ElementDocument() = default;

void ElementDocument::Show(ModalFlag modal, FocusFlag focus) {
  // Keep leaves the modal state as the previous call set it.
  if (modal != ModalFlag::Keep) modal_ = modal == ModalFlag::Modal;
  SetProperty(PropertyId::Visibility, Property(static_cast<int>(Style::Visibility::Visible), Property::KEYWORD));
  DispatchEvent(EventId::Show, {});
  // Without a context there is no focus to give, but the document has become visible and the event
  // has been sent.
  if (!context_) return;
  // The remembered element is used only if it still lies in this document; otherwise focus falls
  // back to the document itself.
  Element* keep = last_focus_ && IsInside(last_focus_, this) ? last_focus_ : nullptr;
  switch (focus) {
    case FocusFlag::None: break;
    case FocusFlag::Document: Focus(); break;
    case FocusFlag::Keep:
      if (!keep || !keep->Focus()) Focus();
      break;
    case FocusFlag::Auto: {
      // Tries the autofocus element, then the remembered one, then the document, moving on
      // whenever Focus reports failure.
      Element* a = FindAutofocus(this);
      if (a && a->Focus()) break;
      if (!keep || !keep->Focus()) Focus();
      break;
    }
  }
}

void ElementDocument::Hide() {
  SetProperty(PropertyId::Visibility, Property(static_cast<int>(Style::Visibility::Hidden), Property::KEYWORD));
  // Takes the focus away only if it lies in this document, and the blur is sent before the hide
  // event. SetFocus with null does not touch last_focus_, so a later Show can return to the same
  // element.
  if (context_ && context_->focus_ && IsInside(context_->focus_, this)) context_->SetFocus(nullptr, false);
  DispatchEvent(EventId::Hide, {});
}

// UnloadDocument drops the owning pointer as it returns, so the document must not be used after
// this call when it belongs to a context.
void ElementDocument::Close() {
  if (context_) context_->UnloadDocument(this);
}

// Later children of the root lie in front, as GetElementAtPoint asks them first. Only the owning
// pointer moves within the list: the parent stays the same and OnElementDetach is not run, so
// focus and hover survive.
void ElementDocument::PullToFront() {
  Element* root = GetParentNode();
  if (!root) return;
  auto& v = root->children_;
  auto it = std::find_if(v.begin(), v.end(), [&](const ElementPtr& p) { return p.get() == this; });
  if (it == v.end()) return;
  // Ownership has to leave the slot before the erase, which would otherwise destroy the document.
  ElementPtr self = std::move(*it);
  v.erase(it);
  v.push_back(std::move(self));
}

// At index 0 the document is the last one asked for the pointer, and the last one TabNext falls
// back to.
void ElementDocument::PushToBack() {
  Element* root = GetParentNode();
  if (!root) return;
  auto& v = root->children_;
  auto it = std::find_if(v.begin(), v.end(), [&](const ElementPtr& p) { return p.get() == this; });
  if (it == v.end()) return;
  ElementPtr self = std::move(*it);
  v.erase(it);
  v.insert(v.begin(), std::move(self));
}

ElementPtr ElementDocument::CreateElement(const String& name) {
  return Factory::InstanceElement(nullptr, name, name, {});
}

ElementPtr ElementDocument::CreateTextNode(const String& text) {
  ElementPtr e = Factory::InstanceElement(nullptr, "#text", "#text", {});
  // If the factory supplies something other than a text element, it is returned without the text.
  if (auto* t = dynamic_cast<ElementText*>(e.get())) t->SetText(text);
  return e;
}

void ElementDocument::ProcessHeader(const DocumentHeader* header) {
  if (header) source_url_ = header->source;
}

void ElementDocument::SetStyleSheetContainer(SharedPtr<StyleSheetContainer> container) {
  // The new sheet has to be in place before the style is marked dirty, so that the restyling reads
  // the new rules.
  sheet_ = std::move(container);
  DirtyStyle();
}

Element* ElementDocument::GetFocusLeafNode() {
  if (!context_ || !context_->focus_) return nullptr;
  // May return the document itself, since IsInside counts it; null means that the focus is
  // elsewhere or nowhere.
  return IsInside(context_->focus_, this) ? context_->focus_ : nullptr;
}

// ---- Context -------------------------------------------------------------------------------
Context::Context(String name, Vector2i dimensions)
    : name_(std::move(name)), dimensions_(dimensions), root_(std::make_unique<Element>("#root")) {}

Context::~Context() {
  // Done while the root and the pointers below are still valid, because unloading sends events and
  // OnElementDetach reads that state.
  UnloadAllDocuments();
  focus_ = hover_ = active_ = drag_ = nullptr;
  hover_chain_.clear();
  active_chain_.clear();
}

void Context::ReadyDocument(ElementDocument* document) {
  document->context_ = this;
  // The document gets a box of the context's size before any load handler runs, as the first
  // layout comes only with Update.
  document->SetLayoutBox({0, 0}, {static_cast<float>(dimensions_.x), static_cast<float>(dimensions_.y)});
  detail::NotifyDocumentLoad(document);
  document->DispatchEvent(EventId::Load, {});
}

ElementDocument* Context::CreateDocument(const String& instancer_name) {
  ElementPtr e = Factory::InstanceElement(nullptr, instancer_name, instancer_name, {});
  // Checked before the element is attached, so a wrong type never gets under the root. The static
  // casts of root children elsewhere rely on that.
  if (!dynamic_cast<ElementDocument*>(e.get())) {
    Log::Message(Log::LT_ERROR, "no document made for <%s>", instancer_name.c_str());
    return nullptr;
  }
  auto* doc = static_cast<ElementDocument*>(root_->AppendChild(std::move(e)));
  doc->context_ = this;
  ReadyDocument(doc);
  return doc;
}

ElementDocument* Context::LoadDocument(const String& document_path) {
  String rml;
  if (!detail::ReadFile(document_path, rml)) {
    Log::Message(Log::LT_ERROR, "document not read: %s", document_path.c_str());
    return nullptr;
  }
  return LoadDocumentFromMemory(rml, document_path);
}

ElementDocument* Context::LoadDocumentFromMemory(const String& rml, const String& source_url) {
  ElementPtr e = Factory::InstanceElement(nullptr, "body", "body", {});
  if (!dynamic_cast<ElementDocument*>(e.get())) return nullptr;
  auto* doc = static_cast<ElementDocument*>(root_->AppendChild(std::move(e)));
  // The context and the source are set before parsing, so the elements made from the markup join a
  // document that already has both.
  doc->context_ = this;
  doc->SetSourceURL(source_url);
  detail::ParseRML(rml, doc, doc, source_url, true);
  ReadyDocument(doc);
  return doc;
}

void Context::UnloadDocument(ElementDocument* document) {
  // Null and documents that are not directly under this context's root are ignored.
  if (!document || document->GetParentNode() != root_.get()) return;
  // The event and the notice go out while the document is still attached. OnElementDetach must
  // also run before the removal, since it finds affected elements by climbing parent links.
  document->DispatchEvent(EventId::Unload, {});
  detail::NotifyDocumentUnload(document);
  OnElementDetach(document);
  ElementPtr gone = root_->RemoveChild(document);
}

void Context::UnloadAllDocuments() {
  // The count is read again on each turn, so a document opened by an unload handler is closed too.
  // The loop ends only because UnloadDocument removes the child it is given.
  while (root_->GetNumChildren() > 0)
    UnloadDocument(static_cast<ElementDocument*>(root_->GetChild(root_->GetNumChildren() - 1)));
}

int Context::GetNumDocuments() const { return root_->GetNumChildren(); }

ElementDocument* Context::GetDocument(int index) { return static_cast<ElementDocument*>(root_->GetChild(index)); }

// Searches from the back to the front, so with duplicate ids the rearmost document is returned;
// null if none matches.
ElementDocument* Context::GetDocument(const String& id) {
  for (int i = 0; i < root_->GetNumChildren(); ++i)
    if (root_->GetChild(i)->GetId() == id) return GetDocument(i);
  return nullptr;
}

void Context::OnElementDetach(Element* element) {
  // The focus of a removed element goes back to its document, as a blur gives it, so that keys
  // still reach the document.
  if (focus_ && IsInside(focus_, element)) {
    ElementDocument* doc = element->GetOwnerDocument();
    // When the document itself is being removed it lies inside the element, so the focus becomes
    // null instead of pointing at something about to go. No blur or focus event is sent here.
    focus_ = doc && !IsInside(doc, element) ? doc : nullptr;
  }
  if (active_ && IsInside(active_, element)) active_ = nullptr;
  if (drag_ && IsInside(drag_, element)) drag_ = nullptr, drag_started_ = false;
  if (hover_ && IsInside(hover_, element)) hover_ = nullptr;
  // Drops only the removed element and what lies below it; its ancestors keep their place in the
  // chain and their pseudo-class.
  auto drop = [&](std::vector<Element*>& chain) {
    chain.erase(std::remove_if(chain.begin(), chain.end(), [&](Element* e) { return IsInside(e, element); }),
                chain.end());
  };
  drop(hover_chain_);
  drop(active_chain_);
  for (int i = 0; i < root_->GetNumChildren(); ++i) {
    auto* d = static_cast<ElementDocument*>(root_->GetChild(i));
    // Each document is checked so that a later Show cannot return to a removed element.
    if (d->last_focus_ && IsInside(d->last_focus_, element)) d->last_focus_ = nullptr;
  }
}

bool Context::SetFocus(Element* element, bool focus_visible) {
  if (element == focus_) {
    // Focusing the same element again can add the visible mark but never removes it, and it sends
    // no events.
    if (element && focus_visible) element->SetPseudoClass("focus-visible", true);
    return true;
  }
  Element* old = focus_;
  // The new focus is stored before pseudo-classes and events, so a blur handler that asks for the
  // focus already sees the new element.
  focus_ = element;
  if (old) {
    old->SetPseudoClass("focus", false);
    old->SetPseudoClass("focus-visible", false);
    if (auto* sel = dynamic_cast<ElementFormControlSelect*>(old)) sel->HideSelectBox();
  }
  if (element) {
    element->SetPseudoClass("focus", true);
    if (focus_visible) element->SetPseudoClass("focus-visible", true);
    if (ElementDocument* d = element->GetOwnerDocument()) d->last_focus_ = element;
  }
  if (old) old->DispatchEvent(EventId::Blur, {});
  // A blur handler may have moved the focus again. The focus event is then skipped, because the
  // nested call has already handled the element that now holds it.
  if (element && focus_ == element) element->DispatchEvent(EventId::Focus, {});
  return true;
}

Element* Context::GetElementAtPoint(Vector2f point) {
  // Runs from the last child, the frontmost document, to the first.
  for (int i = root_->GetNumChildren(); i-- > 0;) {
    auto* doc = static_cast<ElementDocument*>(root_->GetChild(i));
    if (!doc->IsVisible()) continue;
    if (Element* hit = HitTest(doc, point, ClipRect(), Vector2f(), 0)) return hit;
    // A visible modal document ends the search even where the pointer misses it, so nothing behind
    // it can be hovered or pressed.
    if (doc->IsModal()) return nullptr;
  }
  return nullptr;
}

Dictionary Context::MouseParameters(int button) const {
  Dictionary p{{"mouse_x", mouse_.x}, {"mouse_y", mouse_.y}};
  // A negative button means that the event concerns none, and the key is left out.
  if (button >= 0) p["button"] = button;
  return p;
}

void Context::SetHoverChain(std::vector<Element*> chain) {
  auto in = [](const std::vector<Element*>& v, Element* e) { return std::find(v.begin(), v.end(), e) != v.end(); };
  // Each element the pointer left (itself and all below it) hears mouseout, innermost first;
  // each it entered hears mouseover, outermost first; each as the event's target.
  std::vector<ObserverPtr<Element>> left, entered;
  // Chains run from the innermost element to the document. Going from (b, p, doc) to (c, p, doc)
  // sends mouseout to b and mouseover to c; p and doc are in both chains and hear nothing.
  for (Element* e : hover_chain_)
    if (!in(chain, e)) {
      e->SetPseudoClass("hover", false);
      left.push_back(e->GetObserverPtr());
    }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    (*it)->SetPseudoClass("hover", true);
    if (!in(hover_chain_, *it)) entered.push_back((*it)->GetObserverPtr());
  }
  // Stored before any handler runs, because a handler may remove elements and OnElementDetach then
  // has to edit the current chain.
  hover_chain_ = std::move(chain);
  hover_ = hover_chain_.empty() ? nullptr : hover_chain_.front();
  // Observers are used because an earlier handler may have destroyed an element further on in the
  // list.
  for (const auto& e : left)
    if (Element* alive = e.get()) alive->DispatchEvent(EventId::Mouseout, MouseParameters());
  for (const auto& e : entered)
    if (Element* alive = e.get()) alive->DispatchEvent(EventId::Mouseover, MouseParameters());
}

void Context::UpdateHover() {
  Element* now = GetElementAtPoint(Vector2f(static_cast<float>(mouse_.x), static_cast<float>(mouse_.y)));
  std::vector<Element*> chain;
  // Stops below the root, so the last entry is the document.
  for (Element* e = now; e && e != root_.get(); e = e->GetParentNode()) chain.push_back(e);
  SetHoverChain(std::move(chain));
  String cursor = hover_ ? hover_->GetComputedValues().cursor() : String();
  // The host is told only about changes; cursor_known_ makes sure that the first result is sent
  // whatever it is.
  if (!cursor_known_ || cursor != cursor_) {
    cursor_known_ = true;
    cursor_ = cursor;
    if (SystemInterface* si = GetSystemInterface()) si->SetMouseCursor(cursor);
  }
}

namespace {

// The scroll box of a scroll bar part and whether the bar is vertical.
Element* ScrollBoxOf(Element* part, bool& vertical) {
  // Goes two levels up, from the part to its bar and from the bar to the scrolled box. If the part
  // is not directly in a scroll bar the result is null and vertical is left as it was.
  Element* bar = part ? part->GetParentNode() : nullptr;
  if (!bar || !bar->IsScrollbar()) return nullptr;
  vertical = bar->GetTagName() == "scrollbarvertical";
  return bar->GetParentNode();
}

}  // namespace

bool Context::ProcessMouseMove(int x, int y, int) {
  mouse_ = Vector2i(x, y);
  if (Element* bar = bar_drag_.get()) {
    // The bar follows the pointer: its travel over the track spans the scroll range.
    bool vertical = true;
    if (Element* box = ScrollBoxOf(bar, vertical)) {
      // Relies on the track being the sibling just before the slider bar. Without one the track
      // length counts as 0.
      Element* track = bar->GetPreviousSibling();
      const float track_len = track ? (vertical ? track->GetBox().GetSize().y : track->GetBox().GetSize().x) : 0;
      const float bar_len = vertical ? bar->GetBox().GetSize().y : bar->GetBox().GetSize().x;
      const Vector2f view = box->GetBox().GetSize(BoxArea::Padding);
      const float range = vertical ? box->GetScrollSize().y - view.y : box->GetScrollSize().x - view.x;
      // At least 1, so the division below stays valid when the bar fills its track.
      const float travel = std::max(1.f, track_len - bar_len);
      const float moved = static_cast<float>(vertical ? y - bar_drag_start_.y : x - bar_drag_start_.x);
      // Worked out from the scroll position at the press, not step by step, so moving back to the
      // start restores it. With a track of 200, a bar of 50 and a range of 600, the travel is 150
      // and a move of 30 scrolls by 30 * 600 / 150 = 120.
      if (vertical) box->SetScrollTop(bar_drag_scroll_ + moved * range / travel);
      else box->SetScrollLeft(bar_drag_scroll_ + moved * range / travel);
    }
  }
  if (drag_) {
    auto d = drag_->GetObserverPtr();
    // A press alone starts no drag: the first move after it sends dragstart, however short it is,
    // and a drag event follows in the same call.
    if (!drag_started_) {
      drag_started_ = true;
      drag_->DispatchEvent(EventId::Dragstart, MouseParameters(0));
    }
    // The dragstart handler may have destroyed the element, which the observer reveals.
    if (d) d.get()->DispatchEvent(EventId::Drag, MouseParameters(0));
  }
  UpdateHover();
  if (hover_) hover_->DispatchEvent(EventId::Mousemove, MouseParameters());
  // True means that the input was left for the host: nothing lies under the pointer and no drag is
  // going on.
  return hover_ == nullptr && !drag_;
}

bool Context::ProcessMouseButtonDown(int button, int) {
  UpdateHover();
  if (!hover_) return true;
  auto target = hover_->GetObserverPtr();
  bool propagated = hover_->DispatchEvent(EventId::Mousedown, MouseParameters(button));
  // Other buttons send only the mousedown. With the main button, nothing more is done if a handler
  // destroyed the target.
  if (button != 0 || !target) return false;
  Element* t = target.get();
  bool vertical = true;
  if (Element* box = ScrollBoxOf(t, vertical)) {
    const String& tag = t->GetTagName();
    if (tag == "sliderbar") {
      // Remembers the bar, the pointer and the scroll position at the press, from which
      // ProcessMouseMove works out the new scrolling.
      bar_drag_ = t->GetObserverPtr();
      bar_drag_start_ = mouse_;
      bar_drag_scroll_ = vertical ? box->GetScrollTop() : box->GetScrollLeft();
    } else if (tag == "sliderarrowdec" || tag == "sliderarrowinc") {
      // One press on an arrow scrolls by 50 dp, which is 100 pixels at a ratio of 2.
      const float step = (tag == "sliderarrowdec" ? -50.f : 50.f) * dp_ratio_;
      if (vertical) box->SetScrollTop(box->GetScrollTop() + step);
      else box->SetScrollLeft(box->GetScrollLeft() + step);
    }
  }
  active_ = t;
  // Clears marks left by an earlier press whose release never arrived.
  for (Element* e : active_chain_) e->SetPseudoClass("active", false);
  active_chain_.clear();
  for (Element* e = t; e && e != root_.get(); e = e->GetParentNode()) {
    e->SetPseudoClass("active", true);
    active_chain_.push_back(e);
  }
  if (propagated) {
    // Climbs to the nearest tab stop, or to the document if there is none, so pressing plain
    // content still gives the document the keyboard. A handler that stops the mousedown prevents
    // this change of focus.
    Element* f = t;
    while (f && !dynamic_cast<ElementDocument*>(f) && !IsTabStop(f)) f = f->GetParentNode();
    if (f) f->Focus();
  }
  drag_ = nullptr;
  drag_started_ = false;
  // The nearest element whose drag value is not none decides. A child with block inside a
  // draggable parent can therefore be pressed without dragging the parent.
  for (Element* e = t; e && e != root_.get(); e = e->GetParentNode()) {
    Style::Drag d = e->GetComputedValues().drag();
    if (d == Style::Drag::None) continue;
    if (d != Style::Drag::Block) drag_ = e;
    break;
  }
  return false;
}

bool Context::ProcessMouseButtonUp(int button, int) {
  UpdateHover();
  // Both answers are taken before any handler runs, since handlers can change the hover and the
  // drag.
  bool was_dragging = drag_ && drag_started_;
  bool free = hover_ == nullptr && !was_dragging;
  if (hover_) {
    auto target = hover_->GetObserverPtr();
    hover_->DispatchEvent(EventId::Mouseup, MouseParameters(button));
    // A click needs the press and the release on the same element, and that element must have
    // survived the mouseup handlers.
    if (button == 0 && target && active_ == target.get()) target.get()->DispatchEvent(EventId::Click, MouseParameters(0));
  }
  if (button == 0) {
    bar_drag_ = ObserverPtr<Element>();
    for (Element* e : active_chain_) e->SetPseudoClass("active", false);
    active_chain_.clear();
    active_ = nullptr;
    if (drag_) {
      Element* d = drag_;
      bool started = drag_started_;
      // Cleared before the dragend event, so its handler already finds the drag finished. The
      // event is sent only if a dragstart went out before.
      drag_ = nullptr;
      drag_started_ = false;
      if (started) d->DispatchEvent(EventId::Dragend, MouseParameters(0));
    }
  }
  return free;
}

bool Context::ProcessMouseWheel(float wheel_delta, int) {
  if (!hover_) return true;
  ObserverPtr<Element> target = hover_->GetObserverPtr();
  // A handler that stops the event takes the wheel over, and no box scrolls.
  if (!hover_->DispatchEvent(EventId::Mousescroll, {{"wheel_delta_y", wheel_delta}})) return false;
  // Not taken: the nearest box that can scroll that way moves by 50 dp a notch.
  for (Element* e = target.get(); e; e = e->GetParentNode()) {
    const int overflow = e->GetComputedValues().Keyword(PropertyId::OverflowY);
    if (overflow != static_cast<int>(Style::Overflow::Auto) && overflow != static_cast<int>(Style::Overflow::Scroll))
      continue;
    // Comparing before and after shows whether the box could move. One that is already at its end
    // passes the wheel on to the next scrollable ancestor.
    const float before = e->GetScrollTop();
    e->SetScrollTop(before + wheel_delta * 50.f * dp_ratio_);
    if (e->GetScrollTop() != before) {
      // The content has moved under a resting pointer, so the element below it may be another one.
      UpdateHover();
      break;
    }
  }
  return false;
}

bool Context::ProcessMouseLeave() {
  // Puts the pointer far outside, so that the hover update in the next Update finds nothing there.
  // Half of the minimum leaves room to subtract offsets without overflowing int.
  mouse_ = Vector2i(std::numeric_limits<int>::min() / 2, std::numeric_limits<int>::min() / 2);
  SetHoverChain({});
  return true;
}

Element* Context::TabNext(Element* from, bool forward) {
  ElementDocument* doc = from ? (dynamic_cast<ElementDocument*>(from) ? static_cast<ElementDocument*>(from)
                                                                         : from->GetOwnerDocument())
                              : nullptr;
  if (!doc) {
    // Without a starting document, the frontmost visible one is used.
    for (int i = root_->GetNumChildren(); i-- > 0 && !doc;) {
      auto* d = GetDocument(i);
      if (d->IsVisible()) doc = d;
    }
  }
  if (!doc) return nullptr;
  std::vector<Element*> stops;
  CollectTabStops(doc, stops);
  if (stops.empty()) return nullptr;
  auto it = std::find(stops.begin(), stops.end(), from);
  if (it == stops.end()) {
    // From an element that is no stop: the first stop after it in document order.
    if (from && from != doc) {
      // Lists every element of the document in order, so that the place of from among the stops
      // can be found although it is not one itself.
      std::vector<Element*> all;
      std::function<void(Element*)> walk = [&](Element* e) {
        for (int i = 0; i < e->GetNumChildren(); ++i) {
          all.push_back(e->GetChild(i));
          walk(e->GetChild(i));
        }
      };
      walk(doc);
      auto at = std::find(all.begin(), all.end(), from);
      if (forward) {
        for (auto j = at; j != all.end(); ++j)
          if (std::find(stops.begin(), stops.end(), *j) != stops.end()) return *j;
      } else {
        // The step back comes before the test, so from itself is not considered. For stops A and C
        // with from between them, backward gives A and forward gives C.
        for (auto j = at; j != all.begin();)
          if (--j, std::find(stops.begin(), stops.end(), *j) != stops.end()) return *j;
      }
    }
    // Reached from the document itself, or when no stop lies in that direction: the search wraps
    // to the other end.
    return forward ? stops.front() : stops.back();
  }
  // Wraps as well: with stops A, B and C, forward from C gives A and backward from A gives C. A
  // single stop leads back to itself.
  if (forward) return ++it == stops.end() ? stops.front() : *it;
  return it == stops.begin() ? stops.back() : *--it;
}

bool Context::Navigate(Element* from, PropertyId nav, Input::KeyIdentifier key) {
  const Property& p = from->GetComputedValues().Get(nav);
  ElementDocument* doc = from->GetOwnerDocument();
  if (!doc) return false;
  Element* target = nullptr;
  // A keyword is either auto, which searches by position, or a refusal to navigate. Any other
  // value is text that names the target.
  if (p.unit == Property::KEYWORD) {
    if (p.Get<int>() != static_cast<int>(Style::Nav::Auto)) return false;
    std::vector<Element*> stops;
    CollectTabStops(doc, stops);
    Vector2f o = from->GetAbsoluteOffset(), os = from->GetContentSize();
    float best = std::numeric_limits<float>::max();
    for (Element* c : stops) {
      if (c == from) continue;
      Vector2f q = c->GetAbsoluteOffset(), qs = c->GetContentSize();
      float primary, cross;
      // Distance between two spans on one axis, 0 if they touch or overlap: for 0 to 10 and 25 to
      // 30 it is 15.
      auto gap = [](float a0, float a1, float b0, float b1) {
        return b1 < a0 ? a0 - b1 : a1 < b0 ? b0 - a1 : 0.f;
      };
      switch (key) {
        case Input::KI_UP:
          // A candidate has to lie wholly beyond the edge in the pressed direction. One that just
          // touches it is accepted with a distance of 0; one that overlaps is skipped.
          if (q.y + qs.y > o.y) continue;
          primary = o.y - (q.y + qs.y), cross = gap(o.x, o.x + os.x, q.x, q.x + qs.x);
          break;
        case Input::KI_DOWN:
          if (q.y < o.y + os.y) continue;
          primary = q.y - (o.y + os.y), cross = gap(o.x, o.x + os.x, q.x, q.x + qs.x);
          break;
        case Input::KI_LEFT:
          if (q.x + qs.x > o.x) continue;
          primary = o.x - (q.x + qs.x), cross = gap(o.y, o.y + os.y, q.y, q.y + qs.y);
          break;
        default:
          if (q.x < o.x + os.x) continue;
          primary = q.x - (o.x + os.x), cross = gap(o.y, o.y + os.y, q.y, q.y + qs.y);
          break;
      }
      // Sideways distance counts double, which favours elements in line with the current one. An
      // aligned candidate 40 away scores 40 and beats one that is 10 away but 20 to the side,
      // which scores 50.
      float score = primary + 2 * cross;
      // Strictly less, so on equal scores the earlier element in document order is kept.
      if (score < best) best = score, target = c;
    }
  } else {
    String s = text::Trim(p.Get<String>());
    if (s.empty()) return false;
    // A plain "#name" is looked up by id directly. Any of the listed characters after the hash
    // makes it a full selector, such as "#list > .item".
    if (s[0] == '#' && s.find_first_of(" .:>,", 1) == String::npos) target = doc->GetElementById(s.substr(1));
    else target = doc->QuerySelector(s);
  }
  // Without a target, or if it refuses focus, the result is false and ProcessKeyDown reports the
  // key as unused.
  return target && target->Focus(true);
}

bool Context::ProcessKeyDown(Input::KeyIdentifier key, int modifiers) {
  Element* target = focus_;
  if (!target) return true;
  Dictionary params{{"key_identifier", static_cast<int>(key)},
                    {"ctrl_key", (modifiers & Input::KM_CTRL) != 0},
                    {"shift_key", (modifiers & Input::KM_SHIFT) != 0},
                    {"alt_key", (modifiers & Input::KM_ALT) != 0},
                    {"meta_key", (modifiers & Input::KM_META) != 0}};
  // Return values here follow the rule that true leaves the key to the host. The observer is
  // needed because a keydown handler may destroy the target.
  auto alive = target->GetObserverPtr();
  if (!target->DispatchEvent(EventId::Keydown, params)) return false;
  if (!alive) return false;
  if (key == Input::KI_TAB) {
    // Reads focus_ again instead of target, as the handler may have moved the focus; TabNext
    // accepts null.
    Element* next = TabNext(focus_, (modifiers & Input::KM_SHIFT) == 0);
    if (next) next->Focus(true);
    return next == nullptr;
  }
  // Enter activates the focused element as a click does (a control that takes the key itself,
  // such as a select, stops it above).
  if ((key == Input::KI_RETURN || key == Input::KI_NUMPADENTER) && focus_) {
    focus_->DispatchEvent(EventId::Click, MouseParameters(0));
    return true;
  }
  PropertyId nav = key == Input::KI_UP ? PropertyId::NavUp : key == Input::KI_DOWN ? PropertyId::NavDown
                 : key == Input::KI_LEFT ? PropertyId::NavLeft : key == Input::KI_RIGHT ? PropertyId::NavRight
                 : PropertyId::Invalid;
  if (nav != PropertyId::Invalid && focus_ && Navigate(focus_, nav, key)) return false;
  return true;
}

bool Context::ProcessKeyUp(Input::KeyIdentifier key, int modifiers) {
  if (!focus_) return true;
  return focus_->DispatchEvent(EventId::Keyup, {{"key_identifier", static_cast<int>(key)},
                                               {"ctrl_key", (modifiers & Input::KM_CTRL) != 0},
                                               {"shift_key", (modifiers & Input::KM_SHIFT) != 0},
                                               {"alt_key", (modifiers & Input::KM_ALT) != 0}});
}

bool Context::ProcessTextInput(const String& text) {
  if (!focus_) return true;
  auto alive = focus_->GetObserverPtr();
  Element* target = focus_;
  if (!target->DispatchEvent(EventId::Textinput, {{"text", text}})) return false;
  if (!alive) return false;
  // The result is inverted: text that the input inserted counts as taken and gives false.
  if (auto* input = dynamic_cast<ElementFormControlInput*>(target)) return !input->InsertText(text);
  return true;
}

bool Context::Update() {
  std::function<void(Element*)> walk = [&](Element* e) {
    // Visits the whole tree, scroll bars included, before any document is laid out.
    e->GetComputedValues();
    for (int i = 0; i < e->GetNumChildren(true); ++i) walk(e->GetChild(i));
  };
  walk(root_.get());
  // A laid ratio of 0 marks that no layout has been done yet, so the first pass is not treated as
  // a resize. The old values must be compared before the next two lines overwrite them.
  const bool resized = laid_dp_ratio_ != 0 && (laid_dimensions_ != dimensions_ || laid_dp_ratio_ != dp_ratio_);
  laid_dimensions_ = dimensions_;
  laid_dp_ratio_ = dp_ratio_;
  for (int i = 0; i < root_->GetNumChildren(); ++i)
    detail::LayoutDocument(static_cast<ElementDocument*>(root_->GetChild(i)), dimensions_, dp_ratio_, resized);
  // Comes after the layout, because elements may have moved under a pointer that did not.
  UpdateHover();
  return true;
}

bool Context::Render() {
  detail::RenderContextDocuments(this, root_.get(), dp_ratio_);
  return true;
}

}  // namespace Rml
