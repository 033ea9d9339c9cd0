// The document layer: elements, documents, events, contexts, interfaces and set-up.
#pragma once

#include <kraveldoc/StyleSheet.h>
#include <kraveldoc/Types.h>

#include <functional>
#include <set>

namespace Rml {

class Context;
class Element;
class ElementDocument;
class EventListener;
using ElementPtr = std::unique_ptr<Element>;

// ---- Logging -------------------------------------------------------------------------------
namespace Log {
enum Type { LT_ALWAYS = 0, LT_ERROR, LT_ASSERT, LT_WARNING, LT_INFO, LT_DEBUG, LT_MAX };
// Reports through the installed system interface (standard error without one).
void Message(Type type, const char* format, ...) __attribute__((format(printf, 2, 3)));
}  // namespace Log

// ---- Events --------------------------------------------------------------------------------
enum class EventId : std::uint16_t {
  Invalid = 0, Mousedown, Mouseup, Click, Dblclick, Mouseover, Mouseout, Mousemove, Mousescroll,
  Focus, Blur, Keydown, Keyup, Textinput, Dragstart, Drag, Dragend, Change, Show, Hide, Load,
  Unload, Resize, NumDefinedIds
};
EventId GetEventId(const String& type);
const String& GetEventType(EventId id);

enum class EventPhase { None = 0, Capture = 1, Target = 2, Bubble = 4 };

class Event {
 public:
  Event(Element* target, EventId id, String type, Dictionary parameters, bool interruptible);
  EventId GetId() const { return id_; }
  const String& GetType() const { return type_; }
  EventPhase GetPhase() const { return phase_; }
  void SetPhase(EventPhase p) { phase_ = p; }
  Element* GetTargetElement() const { return target_; }
  Element* GetCurrentElement() const { return current_; }
  void SetCurrentElement(Element* e) { current_ = e; }
  bool IsPropagating() const { return propagating_; }
  void StopPropagation();
  bool IsImmediatePropagating() const { return immediate_propagating_; }
  void StopImmediatePropagation();
  bool IsInterruptible() const { return interruptible_; }
  template <typename T>
  T GetParameter(const String& key, const T& def) const {
    auto it = parameters_.find(key);
    return it == parameters_.end() ? def : it->second.Get<T>(def);
  }
  const Dictionary& GetParameters() const { return parameters_; }

 private:
  Element* target_;
  Element* current_ = nullptr;
  EventId id_;
  String type_;
  Dictionary parameters_;
  EventPhase phase_ = EventPhase::None;
  bool interruptible_;
  bool propagating_ = true;
  bool immediate_propagating_ = true;
};

class EventListener {
 public:
  virtual ~EventListener() = default;
  virtual void ProcessEvent(Event& event) = 0;
  virtual void OnAttach(Element*) {}
  virtual void OnDetach(Element*) {}
};

// Lets observers learn that an object went away.
template <typename T>
class ObserverPtr {
 public:
  ObserverPtr() = default;
  ObserverPtr(T* p, std::shared_ptr<bool> alive) : p_(p), alive_(std::move(alive)) {}
  T* get() const { return alive_ && *alive_ ? p_ : nullptr; }
  explicit operator bool() const { return get() != nullptr; }

 private:
  T* p_ = nullptr;
  std::shared_ptr<bool> alive_;
};
template <typename T>
class EnableObserverPtr {
 public:
  ObserverPtr<T> GetObserverPtr() { return ObserverPtr<T>(static_cast<T*>(this), alive_); }

 protected:
  EnableObserverPtr() = default;
  EnableObserverPtr(const EnableObserverPtr&) {}
  EnableObserverPtr& operator=(const EnableObserverPtr&) { return *this; }
  ~EnableObserverPtr() { *alive_ = false; }

 private:
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// ---- Elements ------------------------------------------------------------------------------
// The values the cascade resolved for an element (after inheritance).
class ComputedValues {
 public:
  const Property& Get(PropertyId id) const { return values_[static_cast<int>(id)]; }
  int Keyword(PropertyId id) const;
  Style::Display display() const { return Style::Display(Keyword(PropertyId::Display)); }
  Style::Position position() const { return Style::Position(Keyword(PropertyId::Position)); }
  Style::Visibility visibility() const { return Style::Visibility(Keyword(PropertyId::Visibility)); }
  Style::Focus focus() const { return Style::Focus(Keyword(PropertyId::Focus)); }
  Style::TabIndex tab_index() const { return Style::TabIndex(Keyword(PropertyId::TabIndex)); }
  Style::PointerEvents pointer_events() const { return Style::PointerEvents(Keyword(PropertyId::PointerEvents)); }
  Style::Drag drag() const { return Style::Drag(Keyword(PropertyId::Drag)); }
  Style::FlexDirection flex_direction() const { return Style::FlexDirection(Keyword(PropertyId::FlexDirection)); }
  String cursor() const { return Get(PropertyId::Cursor).Get<String>(); }
  const Property& nav_up() const { return Get(PropertyId::NavUp); }
  const Property& nav_right() const { return Get(PropertyId::NavRight); }
  const Property& nav_down() const { return Get(PropertyId::NavDown); }
  const Property& nav_left() const { return Get(PropertyId::NavLeft); }
  Colourb color() const { return Get(PropertyId::Color).Get<Colourb>(); }
  int font_weight() const { return Get(PropertyId::FontWeight).Get<int>(); }
  // Own opacity times every ancestor's.
  float opacity() const { return opacity_; }

 private:
  friend class Element;
  Property values_[kNumPropertyIds];
  float opacity_ = 1;
};

enum class BoxArea { Margin, Border, Padding, Content };
enum class BoxEdge { Top, Right, Bottom, Left };

// The sizes of an element's box: the content size and the margin, border and padding edges.
class Box {
 public:
  Box() = default;
  Box(Vector2f content) : content_(content) {}
  // The size of the area (content plus the edges inside the area).
  Vector2f GetSize(BoxArea area = BoxArea::Content) const;
  float GetEdge(BoxArea area, BoxEdge edge) const { return edges_[static_cast<int>(area)][static_cast<int>(edge)]; }
  void SetEdge(BoxArea area, BoxEdge edge, float v) { edges_[static_cast<int>(area)][static_cast<int>(edge)] = v; }
  // Offset of the area's top-left corner from the border area's.
  Vector2f GetPosition(BoxArea area) const;

 private:
  Vector2f content_;
  float edges_[3][4] = {};  // margin, border, padding; top, right, bottom, left
};
struct ScrollIntoViewOptions {
  enum Alignment { Start, Center, End, Nearest } vertical = Start, horizontal = Nearest;
  bool smooth = false;
};

class Element : public EnableObserverPtr<Element> {
 public:
  explicit Element(const String& tag);
  virtual ~Element();
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;

  // Tree.
  const String& GetTagName() const { return tag_; }
  const String& GetId() const { return id_; }
  void SetId(const String& id) { SetAttribute("id", id); }
  Element* GetParentNode() const { return parent_; }
  ElementDocument* GetOwnerDocument() const { return owner_document_; }
  Context* GetContext() const;
  // DOM children, then (with include_non_dom) generated ones such as a select's parts.
  int GetNumChildren(bool include_non_dom_elements = false) const;
  Element* GetChild(int index) const;
  Element* GetFirstChild() const { return GetChild(0); }
  Element* GetLastChild() const;
  Element* GetNextSibling() const;
  Element* GetPreviousSibling() const;
  // Takes ownership; the element lands in this element (or its child container, for a select's
  // options). Returns the attached element.
  Element* AppendChild(ElementPtr element, bool dom_element = true);
  Element* InsertBefore(ElementPtr element, Element* adjacent);
  // Gives the child back to the caller (null when it is no child of this element).
  ElementPtr RemoveChild(Element* element);
  bool HasChildNodes() const { return !children_.empty(); }
  bool IsDomElement() const { return dom_; }
  Element* GetElementById(const String& id);
  void GetElementsByTagName(std::vector<Element*>& out, const String& tag);
  Element* QuerySelector(const String& selectors);
  void QuerySelectorAll(std::vector<Element*>& out, const String& selectors);

  // Attributes.
  template <typename T>
  void SetAttribute(const String& name, const T& value) {
    SetAttributeVariant(name, Variant(value));
  }
  void SetAttribute(const String& name, const char* value) { SetAttributeVariant(name, Variant(String(value))); }
  void SetAttributes(const ElementAttributes& attributes);
  void RemoveAttribute(const String& name);
  bool HasAttribute(const String& name) const { return attributes_.count(name) != 0; }
  const Variant* GetAttribute(const String& name) const;
  template <typename T>
  T GetAttribute(const String& name, const T& def) const {
    const Variant* v = GetAttribute(name);
    return v ? v->Get<T>(def) : def;
  }
  const ElementAttributes& GetAttributes() const { return attributes_; }
  bool IsClassSet(const String& name) const;
  void SetClass(const String& name, bool activate);
  String GetClassNames() const;

  // Pseudo-classes.
  bool IsPseudoClassSet(const String& name) const { return pseudo_classes_.count(name) != 0; }
  void SetPseudoClass(const String& name, bool activate);
  const std::set<String>& GetActivePseudoClasses() const { return pseudo_classes_; }

  // Local properties (they win over every sheet) and computed values.
  bool SetProperty(PropertyId id, const Property& property);
  bool SetProperty(const String& name, const String& value);
  void RemoveProperty(PropertyId id);
  void RemoveProperty(const String& name);
  const Property* GetLocalProperty(PropertyId id) const;
  const std::map<PropertyId, Property>& GetLocalProperties() const { return local_properties_; }
  // The computed property (resolving the cascade when it is out of date).
  const Property* GetProperty(PropertyId id);
  const ComputedValues& GetComputedValues();
  // Marks this element and its subtree for recomputation.
  void DirtyStyle();

  // Inner RML: text, entities and markup become child elements.
  void SetInnerRML(const String& rml);
  String GetInnerRML() const;

  // Focus.
  bool Focus(bool focus_visible = false);
  void Blur();
  bool IsVisible(bool include_ancestors = false);

  // Events.
  void AddEventListener(const String& event, EventListener* listener, bool in_capture_phase = false);
  void AddEventListener(EventId id, EventListener* listener, bool in_capture_phase = false);
  void RemoveEventListener(const String& event, EventListener* listener, bool in_capture_phase = false);
  void RemoveEventListener(EventId id, EventListener* listener, bool in_capture_phase = false);
  // Dispatches through capture, target and bubble; true when the event was not stopped.
  bool DispatchEvent(const String& type, const Dictionary& parameters);
  bool DispatchEvent(EventId id, const Dictionary& parameters);

  // Geometry, as the layout (Context::Update) placed the element. SetLayoutBox places a box
  // without edges by hand (its position is the absolute content offset).
  void SetLayoutBox(Vector2f absolute_content_offset, Vector2f content_size);
  // The layout's result: the border box's absolute top-left corner and the box.
  void SetLayout(Vector2f absolute_border_offset, const Box& box);
  const Box& GetBox() const { return box_; }
  Vector2f GetAbsoluteOffset(BoxArea area = BoxArea::Content) const;
  // The border box's absolute left and top edges.
  float GetAbsoluteLeft() const { return border_offset_.x; }
  float GetAbsoluteTop() const { return border_offset_.y; }
  Vector2f GetContentSize() const { return box_.GetSize(); }
  // Border-box offsets from the parent's border box.
  float GetOffsetLeft() const;
  float GetOffsetTop() const;
  float GetClientLeft() const { return box_.GetEdge(BoxArea::Border, BoxEdge::Left); }
  float GetClientTop() const { return box_.GetEdge(BoxArea::Border, BoxEdge::Top); }
  float GetClientWidth() const { return box_.GetSize(BoxArea::Padding).x; }
  float GetClientHeight() const { return box_.GetSize(BoxArea::Padding).y; }
  float GetScrollLeft() const { return scroll_.x; }
  float GetScrollTop() const { return scroll_.y; }
  void SetScrollTop(float top);
  void SetScrollLeft(float left);
  // Size of the content the padding box may scroll over (at least the padding box).
  Vector2f GetScrollSize() const { return scroll_size_; }
  void SetScrollSize(Vector2f size) { scroll_size_ = size; }
  // After a layout: the offsets clamped to the new range. With `resized` (the window or its dp
  // ratio changed since the last layout), a box that was scrolled to its end first goes to its new
  // end, and one scrolled elsewhere keeps the same share of its content above its view.
  void SettleScroll(bool resized);
  void ScrollIntoView(ScrollIntoViewOptions options = {});
  // The area's top-left corner where the window shows it: the absolute offset less the
  // scrolling of the ancestors (a scroll bar does not move with its box's scrolling).
  Vector2f GetShownOffset(BoxArea area = BoxArea::Content) const;
  // Whether the point lies in the border box where the window shows it.
  bool ContainsPoint(Vector2f point) const;
  // The part of the window the element is drawn in and reached at: the padding boxes of the
  // ancestors that clip their content, where the window shows them. False when none clips.
  bool GetClipRegion(Vector2f& top_left, Vector2f& bottom_right);
  // A scroll bar of its parent's scroll box: it stays in place while the box scrolls.
  bool IsScrollbar() const { return scrollbar_; }
  void SetScrollbar(bool scrollbar) { scrollbar_ = scrollbar; }

  // Hooks for derived elements.
  virtual void OnAttributeChange(const ElementAttributes& changed_attributes);
  virtual void OnChildAdd(Element*) {}
  virtual void OnChildRemove(Element*) {}
  // Default actions of an event that reached this element (the target or an ancestor) and was
  // not stopped; an action that uses the event stops its propagation.
  virtual void ProcessDefaultAction(Event&) {}
  // The element a new DOM child goes into (a select's options go into its list box).
  virtual Element* GetChildContainer(const Element& child) { (void)child; return this; }

 protected:
  void SetAttributeVariant(const String& name, Variant value);
  // A class the element carries whatever its "class" attribute says (an input's type).
  void SetImplicitClass(const String& name) {
    implicit_class_ = name;
    DirtyStyle();
  }

 private:
  friend class Context;
  friend class ElementDocument;
  struct ListenerEntry {
    EventId id;
    String type;
    EventListener* listener;
    bool capture;
  };
  void SetOwnerDocument(ElementDocument* document);
  void ComputeStyle();
  void DispatchInternal(Event& event);
  void CallListeners(Event& event, EventPhase phase);
  void DetachListeners();

  String tag_;
  String id_;
  Element* parent_ = nullptr;
  ElementDocument* owner_document_ = nullptr;
  bool dom_ = true;
  std::vector<ElementPtr> children_;
  std::vector<ElementPtr> non_dom_children_;
  ElementAttributes attributes_;
  StringList classes_;
  String implicit_class_;
  std::set<String> pseudo_classes_;
  std::map<PropertyId, Property> local_properties_;
  ComputedValues computed_;
  bool style_dirty_ = true;
  std::vector<ListenerEntry> listeners_;
  Vector2f border_offset_;
  Box box_;
  Vector2f scroll_;
  Vector2f scroll_size_;
  // The scroll size and the padding box at the last SettleScroll.
  Vector2f settled_size_, settled_view_;
  bool scrollbar_ = false;
};

// A text node of inner RML ("#text").
class ElementText : public Element {
 public:
  explicit ElementText(const String& tag) : Element(tag) {}
  const String& GetText() const { return text_; }
  void SetText(const String& text) { text_ = text; }
  // The lines the layout made of the text: the shown text, its left edge and baseline
  // (absolute) and its width.
  struct Line {
    String text;
    Vector2f position;
    float width = 0;
  };
  const std::vector<Line>& GetLines() const { return lines_; }
  std::vector<Line>& Lines() { return lines_; }

 private:
  String text_;
  std::vector<Line> lines_;
};

enum class ModalFlag { None, Modal, Keep };
enum class FocusFlag { None, Document, Keep, Auto };

struct DocumentHeader {
  String source;
};

class ElementDocument : public Element {
 public:
  explicit ElementDocument(const String& tag);
  ~ElementDocument() override;

  void Show(ModalFlag modal = ModalFlag::None, FocusFlag focus = FocusFlag::Auto);
  void Hide();
  void Close();
  void PullToFront();
  void PushToBack();
  bool IsModal() const { return modal_; }
  // Creates an element through the factory (the instancer registered for the tag).
  ElementPtr CreateElement(const String& name);
  ElementPtr CreateTextNode(const String& text);
  void ProcessHeader(const DocumentHeader* header);
  const String& GetSourceURL() const { return source_url_; }
  void SetSourceURL(const String& url) { source_url_ = url; }
  const String& GetTitle() const { return title_; }
  void SetTitle(const String& title) { title_ = title; }
  void SetStyleSheetContainer(SharedPtr<StyleSheetContainer> container);
  const SharedPtr<StyleSheetContainer>& GetStyleSheetContainer() const { return sheet_; }
  // The focused element when it belongs to this document, else null.
  Element* GetFocusLeafNode();

 private:
  friend class Context;
  friend class Element;
  Context* context_ = nullptr;
  SharedPtr<StyleSheetContainer> sheet_;
  String source_url_;
  String title_;
  bool modal_ = false;
  Element* last_focus_ = nullptr;
};

// Form controls: "input" (text, password, radio, checkbox) and "select" with its options.
class ElementFormControl : public Element {
 public:
  explicit ElementFormControl(const String& tag) : Element(tag) {}
  String GetName() const { return GetAttribute<String>("name", ""); }
  virtual String GetValue() const { return GetAttribute<String>("value", ""); }
  // Sets the value without a change event.
  virtual void SetValue(const String& value) { SetAttribute("value", value); }
  bool IsDisabled() const { return HasAttribute("disabled"); }
  void SetDisabled(bool disable) {
    if (disable) SetAttribute("disabled", String());
    else RemoveAttribute("disabled");
  }
  void OnAttributeChange(const ElementAttributes& changed) override;
};

class ElementFormControlInput : public ElementFormControl {
 public:
  explicit ElementFormControlInput(const String& tag);
  String GetType() const { return GetAttribute<String>("type", "text"); }
  bool IsTextType() const;
  // The line that shows a text input's value (a password's as one '*' per character); an
  // empty value keeps the line's height. Not a DOM child.
  Element* GetValueElement() const { return value_element_; }
  // Caret position in bytes within the value.
  size_t GetCaretIndex() const { return caret_; }
  void SetValue(const String& value) override;
  void OnAttributeChange(const ElementAttributes& changed) override;
  void ProcessDefaultAction(Event& event) override;
  // Inserts typed text at the caret; false when the control takes no text.
  bool InsertText(const String& text);

 private:
  void Edit(String value, size_t caret);
  void ShowValue();
  size_t caret_ = 0;
  Element* value_element_ = nullptr;
};

class ElementFormControlSelect : public ElementFormControl {
 public:
  explicit ElementFormControlSelect(const String& tag);
  // Options in order.
  int GetNumOptions() const;
  Element* GetOption(int index) const;
  int Add(const String& rml, const String& value, int before = -1, bool selectable = true);
  void Remove(int index);
  void RemoveAll();
  int GetSelection() const { return selection_; }
  void SetSelection(int index);  // no change event
  void SetValue(const String& value) override;  // no change event
  bool IsSelectBoxVisible() const { return open_; }
  void ShowSelectBox();
  void HideSelectBox();
  int GetHighlightedOption() const { return highlight_; }

  Element* GetChildContainer(const Element& child) override;
  void ProcessDefaultAction(Event& event) override;
  void OnChildRemove(Element* child) override;

 private:
  void Commit(int index);
  void Highlight(int index);
  Element* value_element_ = nullptr;
  Element* arrow_element_ = nullptr;
  Element* box_element_ = nullptr;
  int selection_ = -1;
  int highlight_ = -1;
  bool open_ = false;
};

// ---- Context -------------------------------------------------------------------------------
class Context {
 public:
  Context(String name, Vector2i dimensions);
  ~Context();
  const String& GetName() const { return name_; }
  void SetDimensions(Vector2i d) { dimensions_ = d; }
  Vector2i GetDimensions() const { return dimensions_; }
  void SetDensityIndependentPixelRatio(float r) { dp_ratio_ = r; }
  float GetDensityIndependentPixelRatio() const { return dp_ratio_; }

  ElementDocument* CreateDocument(const String& instancer_name = "body");
  // Loads an RML file; null (with a report) when it cannot be read.
  ElementDocument* LoadDocument(const String& document_path);
  ElementDocument* LoadDocumentFromMemory(const String& rml, const String& source_url = "[from memory]");
  void UnloadDocument(ElementDocument* document);
  void UnloadAllDocuments();
  int GetNumDocuments() const;
  ElementDocument* GetDocument(int index);
  ElementDocument* GetDocument(const String& id);
  Element* GetRootElement() { return root_.get(); }
  Element* GetFocusElement() const { return focus_; }
  Element* GetHoverElement() const { return hover_; }
  Element* GetElementAtPoint(Vector2f point);

  // Input; each answers true when the event is still free (the documents did not take it).
  bool ProcessKeyDown(Input::KeyIdentifier key, int modifiers);
  bool ProcessKeyUp(Input::KeyIdentifier key, int modifiers);
  bool ProcessTextInput(const String& text);
  bool ProcessMouseMove(int x, int y, int modifiers);
  bool ProcessMouseButtonDown(int button, int modifiers);
  bool ProcessMouseButtonUp(int button, int modifiers);
  bool ProcessMouseWheel(float wheel_delta, int modifiers);
  bool ProcessMouseLeave();

  // Styles out of date are recomputed; drawing is done by the renderer side.
  bool Update();
  bool Render();

 private:
  friend class Element;
  friend class ElementDocument;
  bool SetFocus(Element* element, bool focus_visible);
  void OnElementDetach(Element* element);
  void UpdateHover();
  // The elements under the pointer, innermost first: those that left the chain hear mouseout,
  // those that entered it mouseover.
  void SetHoverChain(std::vector<Element*> chain);
  bool Navigate(Element* from, PropertyId nav, Input::KeyIdentifier key);
  Element* TabNext(Element* from, bool forward);
  Dictionary MouseParameters(int button = -1) const;
  void ReadyDocument(ElementDocument* document);

  String name_;
  Vector2i dimensions_;
  float dp_ratio_ = 1;
  ElementPtr root_;
  Element* focus_ = nullptr;
  Element* hover_ = nullptr;
  Element* active_ = nullptr;
  Element* drag_ = nullptr;
  bool drag_started_ = false;
  std::vector<Element*> hover_chain_;
  std::vector<Element*> active_chain_;
  Vector2i mouse_;
  // A scroll bar's bar being dragged: the bar, where the drag started and the scroll then.
  ObserverPtr<Element> bar_drag_;
  Vector2i bar_drag_start_;
  float bar_drag_scroll_ = 0;
  String cursor_;
  bool cursor_known_ = false;
  // The dimensions and dp ratio of the last layout.
  Vector2i laid_dimensions_;
  float laid_dp_ratio_ = 0;
};

// ---- Interfaces ----------------------------------------------------------------------------
class SystemInterface {
 public:
  virtual ~SystemInterface() = default;
  virtual double GetElapsedTime();
  virtual int TranslateString(String& translated, const String& input);
  virtual void JoinPath(String& translated_path, const String& document_path, const String& path);
  virtual bool LogMessage(Log::Type type, const String& message);
  virtual void SetMouseCursor(const String& cursor_name);
  virtual void SetClipboardText(const String& text);
  virtual void GetClipboardText(String& text);
  virtual void ActivateKeyboard(Vector2f caret_position, float line_height);
  virtual void DeactivateKeyboard();
};

using TextureHandle = std::uintptr_t;
struct Vertex {
  Vector2f position;
  Colourb colour;
  Vector2f tex_coord;
};

class RenderInterface;
struct NonCopyMoveable {
  NonCopyMoveable() = default;
  NonCopyMoveable(const NonCopyMoveable&) = delete;
  NonCopyMoveable& operator=(const NonCopyMoveable&) = delete;
};

// The renderer's side: geometry, scissoring, textures, transforms (no compiled geometry).
class RenderInterfaceCompatibility : public NonCopyMoveable {
 public:
  RenderInterfaceCompatibility();
  virtual ~RenderInterfaceCompatibility();
  virtual void RenderGeometry(Vertex* vertices, int num_vertices, int* indices, int num_indices,
                              TextureHandle texture, const Vector2f& translation) = 0;
  virtual std::uintptr_t CompileGeometry(Vertex*, int, int*, int, TextureHandle) { return 0; }
  virtual void RenderCompiledGeometry(std::uintptr_t, const Vector2f&) {}
  virtual void ReleaseCompiledGeometry(std::uintptr_t) {}
  virtual void EnableScissorRegion(bool enable) = 0;
  virtual void SetScissorRegion(int x, int y, int width, int height) = 0;
  virtual bool LoadTexture(TextureHandle& texture_handle, Vector2i& texture_dimensions, const String& source);
  virtual bool GenerateTexture(TextureHandle& texture_handle, const byte* source, const Vector2i& dimensions);
  virtual void ReleaseTexture(TextureHandle texture);
  virtual void SetTransform(const Matrix4f* transform);
  // The interface to install with SetRenderInterface.
  RenderInterface* GetAdaptedInterface() { return adapter_.get(); }

 private:
  std::unique_ptr<RenderInterface> adapter_;
};

// What the layer draws through; made by a RenderInterfaceCompatibility.
class RenderInterface {
 public:
  explicit RenderInterface(RenderInterfaceCompatibility* target) : target_(target) {}
  RenderInterfaceCompatibility* GetTarget() const { return target_; }

 private:
  RenderInterfaceCompatibility* target_;
};

class EventListenerInstancer {
 public:
  virtual ~EventListenerInstancer() = default;
  virtual EventListener* InstanceEventListener(const String& value, Element* element) = 0;
};

class ElementInstancer {
 public:
  virtual ~ElementInstancer() = default;
  virtual ElementPtr InstanceElement(Element* parent, const String& tag, const ElementAttributes& attributes) = 0;
};
template <typename T>
class ElementInstancerGeneric : public ElementInstancer {
 public:
  ElementPtr InstanceElement(Element*, const String& tag, const ElementAttributes&) override {
    return std::make_unique<T>(tag);
  }
};

class Plugin {
 public:
  enum EventClasses { EVT_BASIC = 1 << 0, EVT_DOCUMENT = 1 << 1, EVT_ELEMENT = 1 << 2, EVT_ALL = 7 };
  virtual ~Plugin() = default;
  virtual int GetEventClasses() { return EVT_ALL; }
  virtual void OnInitialise() {}
  virtual void OnShutdown() {}
  virtual void OnContextCreate(Context*) {}
  virtual void OnContextDestroy(Context*) {}
  virtual void OnDocumentOpen(Context*, const String&) {}
  virtual void OnDocumentLoad(ElementDocument*) {}
  virtual void OnDocumentUnload(ElementDocument*) {}
  virtual void OnElementCreate(Element*) {}
  virtual void OnElementDestroy(Element*) {}
};

namespace Factory {
void RegisterElementInstancer(const String& name, ElementInstancer* instancer);
ElementInstancer* GetElementInstancer(const String& tag);
ElementPtr InstanceElement(Element* parent, const String& instancer, const String& tag,
                           const ElementAttributes& attributes);
void RegisterEventListenerInstancer(EventListenerInstancer* instancer);
EventListener* InstanceEventListener(const String& value, Element* element);
}  // namespace Factory

// ---- Set-up --------------------------------------------------------------------------------
bool Initialise();
void Shutdown();
void SetSystemInterface(SystemInterface* system_interface);
SystemInterface* GetSystemInterface();
void SetRenderInterface(RenderInterface* render_interface);
RenderInterface* GetRenderInterface();
Context* CreateContext(const String& name, Vector2i dimensions);
Context* GetContext(const String& name);
bool RemoveContext(const String& name);
int GetNumContexts();
void RegisterPlugin(Plugin* plugin);
void UnregisterPlugin(Plugin* plugin);
// The texture of an image source through the render interface (loaded once, then shared).
TextureHandle GetTexture(const String& source, Vector2i* dimensions = nullptr);
// Releases the texture loaded for the source; false when none was.
bool ReleaseTexture(const String& source);
// Loads a font face file for the text; weight 0 takes the face's own (700 for a bold face,
// else 400). A fallback face serves the glyphs the matched face lacks.
bool LoadFontFace(const String& file_name, bool fallback_face = false, int weight = 0);

namespace Debugger {
bool Initialise(Context* context);
void Shutdown();
void SetVisible(bool visibility);
bool IsVisible();
}  // namespace Debugger

}  // namespace Rml
