// Set-up and shut-down, interfaces, the factory, plugins, textures, the debugger flag and logging.
#include "internal.h"
#include "font_engine.h"
#include "render.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <filesystem>

namespace Rml {
namespace {

// Holds the library's process-wide state in one Core object, reached through G(), and serves it
// through free functions and static class methods. Interfaces, registered instancers and plugins
// are plain pointers that the caller must keep alive, while contexts are owned here. Initialise
// must come before CreateContext, which returns null otherwise. Shutdown takes everything down in
// a fixed order, contexts and textures first, while the plugins and the render interface are still
// there to be told.
struct TextureEntry {
  TextureHandle handle;
  Vector2i dimensions;
};

struct Core {
  bool initialised = false;
  SystemInterface* system = nullptr;
  RenderInterface* render = nullptr;
  std::vector<std::unique_ptr<Context>> contexts;
  std::unordered_map<String, ElementInstancer*> instancers;
  EventListenerInstancer* listener_instancer = nullptr;
  std::vector<Plugin*> plugins;
  std::unordered_map<String, TextureEntry> textures;
  Context* debugger_context = nullptr;
  bool debugger_visible = false;
  ElementInstancerGeneric<Element> generic;
  ElementInstancerGeneric<ElementDocument> document;
  ElementInstancerGeneric<ElementText> text;
  ElementInstancerGeneric<ElementFormControlInput> input;
  ElementInstancerGeneric<ElementFormControlSelect> select;
};

// Built on first use, so a call made during static initialisation in another source file still
// finds it ready.
Core& G() {
  static Core c;
  return c;
}

template <typename F>
void EachPlugin(int event_class, F f) {
  // A copy, so a callback may register or unregister plugins without upsetting the loop.
  std::vector<Plugin*> plugins = G().plugins;
  for (Plugin* p : plugins)
    if (p->GetEventClasses() & event_class) f(p);
}

}  // namespace

// ---- Logging -------------------------------------------------------------------------------
void Log::Message(Type type, const char* format, ...) {
  char buf[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  // Without a system interface messages go to stderr, so errors from before set-up are still seen.
  if (G().system) G().system->LogMessage(type, buf);
  else std::fprintf(stderr, "[kraveldoc] %s\n", buf);
}

// ---- System interface defaults -------------------------------------------------------------
double SystemInterface::GetElapsedTime() {
  // Time counts from the first call. The start is taken in a statement of its own, before the
  // second reading, so the result cannot be negative.
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
int SystemInterface::TranslateString(String& translated, const String& input) {
  translated = input;
  return 0;
}
// Resolves path against the directory of the document: "ui/menu/main.rml" with "../img/a.tga"
// gives "ui/img/a.tga". The work is on the text alone, so no file needs to exist.
void SystemInterface::JoinPath(String& translated_path, const String& document_path, const String& path) {
  std::filesystem::path p(path);
  if (p.is_absolute()) {
    translated_path = path;
    return;
  }
  translated_path = (std::filesystem::path(document_path).parent_path() / p).lexically_normal().string();
}
bool SystemInterface::LogMessage(Log::Type, const String& message) {
  std::fprintf(stderr, "[kraveldoc] %s\n", message.c_str());
  return true;
}
void SystemInterface::SetMouseCursor(const String&) {}
namespace {
String& Clipboard() {
  static String text;
  return text;
}
}  // namespace
void SystemInterface::SetClipboardText(const String& text) { Clipboard() = text; }
void SystemInterface::GetClipboardText(String& text) { text = Clipboard(); }
void SystemInterface::ActivateKeyboard(Vector2f, float) {}
void SystemInterface::DeactivateKeyboard() {}

// ---- Render interface ----------------------------------------------------------------------
RenderInterfaceCompatibility::RenderInterfaceCompatibility() : adapter_(std::make_unique<RenderInterface>(this)) {}
RenderInterfaceCompatibility::~RenderInterfaceCompatibility() {
  // The adapter dies with this object, so the global pointer to it must go first.
  if (G().render == adapter_.get()) G().render = nullptr;
}
bool RenderInterfaceCompatibility::LoadTexture(TextureHandle&, Vector2i&, const String&) { return false; }
bool RenderInterfaceCompatibility::GenerateTexture(TextureHandle&, const byte*, const Vector2i&) { return false; }
void RenderInterfaceCompatibility::ReleaseTexture(TextureHandle) {}
void RenderInterfaceCompatibility::SetTransform(const Matrix4f*) {}

// Returns 0 when there is no render interface or loading fails, and leaves dimensions untouched
// then. Failures are not cached, so the next call tries again; a cached texture is answered
// without the render interface.
TextureHandle GetTexture(const String& source, Vector2i* dimensions) {
  auto it = G().textures.find(source);
  if (it == G().textures.end()) {
    if (!G().render) return 0;
    TextureEntry e{0, {}};
    if (!G().render->GetTarget()->LoadTexture(e.handle, e.dimensions, source)) return 0;
    it = G().textures.emplace(source, e).first;
  }
  if (dimensions) *dimensions = it->second.dimensions;
  return it->second.handle;
}

bool ReleaseTexture(const String& source) {
  auto it = G().textures.find(source);
  if (it == G().textures.end()) return false;
  if (G().render) G().render->GetTarget()->ReleaseTexture(it->second.handle);
  // source may refer to the very key erased here, as in Shutdown's loop, so it must not be read
  // after this line.
  G().textures.erase(it);
  return true;
}

// ---- Factory -------------------------------------------------------------------------------
void Factory::RegisterElementInstancer(const String& name, ElementInstancer* instancer) {
  if (instancer) G().instancers[name] = instancer;
  else G().instancers.erase(name);
}

// Registered instancers win, so built-in tags can be replaced. Unknown tags get the generic one,
// and the result is never null because registering null erases the entry.
ElementInstancer* Factory::GetElementInstancer(const String& tag) {
  auto it = G().instancers.find(tag);
  if (it != G().instancers.end()) return it->second;
  if (tag == "body") return &G().document;
  if (tag == "#text") return &G().text;
  if (tag == "input") return &G().input;
  if (tag == "select") return &G().select;
  return &G().generic;
}

// The instancer name picks the class and tag names the element, so the two may differ. Elements
// made directly with make_unique, such as the parts of a select, do not pass here and get no
// OnElementCreate.
ElementPtr Factory::InstanceElement(Element* parent, const String& instancer, const String& tag,
                                    const ElementAttributes& attributes) {
  ElementPtr e = GetElementInstancer(instancer)->InstanceElement(parent, tag, attributes);
  if (e) detail::NotifyElementCreate(e.get());
  return e;
}

void Factory::RegisterEventListenerInstancer(EventListenerInstancer* instancer) { G().listener_instancer = instancer; }

EventListener* Factory::InstanceEventListener(const String& value, Element* element) {
  return G().listener_instancer ? G().listener_instancer->InstanceEventListener(value, element) : nullptr;
}

// ---- Plugins -------------------------------------------------------------------------------
void RegisterPlugin(Plugin* plugin) {
  if (!plugin || std::find(G().plugins.begin(), G().plugins.end(), plugin) != G().plugins.end()) return;
  G().plugins.push_back(plugin);
  // Initialise has already made its round, so a late plugin is started here.
  if (G().initialised && (plugin->GetEventClasses() & Plugin::EVT_BASIC)) plugin->OnInitialise();
}

void UnregisterPlugin(Plugin* plugin) {
  auto it = std::find(G().plugins.begin(), G().plugins.end(), plugin);
  if (it == G().plugins.end()) return;
  // Out of the list first, so notices set off by its own OnShutdown no longer go to it.
  G().plugins.erase(it);
  if (plugin->GetEventClasses() & Plugin::EVT_BASIC) plugin->OnShutdown();
}

namespace detail {
void NotifyElementDestroy(Element* e) {
  if (!G().plugins.empty()) EachPlugin(Plugin::EVT_ELEMENT, [&](Plugin* p) { p->OnElementDestroy(e); });
}
void NotifyElementCreate(Element* e) {
  if (!G().plugins.empty()) EachPlugin(Plugin::EVT_ELEMENT, [&](Plugin* p) { p->OnElementCreate(e); });
}
void NotifyDocumentLoad(ElementDocument* d) {
  EachPlugin(Plugin::EVT_DOCUMENT, [&](Plugin* p) { p->OnDocumentLoad(d); });
}
void NotifyDocumentUnload(ElementDocument* d) {
  EachPlugin(Plugin::EVT_DOCUMENT, [&](Plugin* p) { p->OnDocumentUnload(d); });
}
void NotifyContextCreate(Context* c) {
  EachPlugin(Plugin::EVT_BASIC, [&](Plugin* p) { p->OnContextCreate(c); });
}
void NotifyContextDestroy(Context* c) {
  EachPlugin(Plugin::EVT_BASIC, [&](Plugin* p) { p->OnContextDestroy(c); });
}
}  // namespace detail

// ---- Set-up --------------------------------------------------------------------------------
bool LoadFontFace(const String& file_name, bool fallback_face, int weight) {
  if (detail::Fonts().LoadFace(file_name, fallback_face, weight)) return true;
  Log::Message(Log::LT_ERROR, "Failed to load font face from '%s'.", file_name.c_str());
  return false;
}

bool Initialise() {
  if (G().initialised) return true;
  // Set before the plugins run: an OnInitialise that creates a context needs the flag, and a
  // plugin registered from inside one is started by RegisterPlugin, as the round walks a copy.
  G().initialised = true;
  EachPlugin(Plugin::EVT_BASIC, [](Plugin* p) { p->OnInitialise(); });
  return true;
}

// The order matters. Contexts go while plugins can still get OnContextDestroy, and textures while
// the render interface is set, since ReleaseTexture skips the release call without one. The plugin
// list is cleared after OnShutdown, and the interfaces are dropped last.
void Shutdown() {
  Debugger::Shutdown();
  while (!G().contexts.empty()) RemoveContext(G().contexts.back()->GetName());
  while (!G().textures.empty()) ReleaseTexture(G().textures.begin()->first);
  detail::ReleaseRenderResources();
  if (G().initialised) EachPlugin(Plugin::EVT_BASIC, [](Plugin* p) { p->OnShutdown(); });
  G().plugins.clear();
  G().instancers.clear();
  G().listener_instancer = nullptr;
  G().initialised = false;
  detail::Fonts().Clear();
  G().system = nullptr;
  G().render = nullptr;
}

void SetSystemInterface(SystemInterface* system_interface) { G().system = system_interface; }
SystemInterface* GetSystemInterface() { return G().system; }
void SetRenderInterface(RenderInterface* render_interface) { G().render = render_interface; }
RenderInterface* GetRenderInterface() { return G().render; }

// Returns null before Initialise or when the name is taken; GetContext and RemoveContext rely on
// names being unique. The list owns the context, so the pointer is valid until RemoveContext.
Context* CreateContext(const String& name, Vector2i dimensions) {
  if (!G().initialised) {
    Log::Message(Log::LT_ERROR, "context '%s' asked for before Initialise", name.c_str());
    return nullptr;
  }
  if (GetContext(name)) {
    Log::Message(Log::LT_WARNING, "a context named '%s' exists already", name.c_str());
    return nullptr;
  }
  G().contexts.push_back(std::make_unique<Context>(name, dimensions));
  Context* c = G().contexts.back().get();
  detail::NotifyContextCreate(c);
  return c;
}

Context* GetContext(const String& name) {
  for (auto& c : G().contexts)
    if (c->GetName() == name) return c.get();
  return nullptr;
}

bool RemoveContext(const String& name) {
  auto& v = G().contexts;
  auto it = std::find_if(v.begin(), v.end(), [&](const std::unique_ptr<Context>& c) { return c->GetName() == name; });
  if (it == v.end()) return false;
  // Taken out of the list but kept alive to the end of the function: GetContext no longer finds
  // it, yet plugins still get a valid pointer.
  std::unique_ptr<Context> c = std::move(*it);
  v.erase(it);
  if (G().debugger_context == c.get()) Debugger::Shutdown();
  detail::NotifyContextDestroy(c.get());
  return true;
}

int GetNumContexts() { return static_cast<int>(G().contexts.size()); }

// ---- Debugger ------------------------------------------------------------------------------
bool Debugger::Initialise(Context* context) {
  if (!context || G().debugger_context) {
    Log::Message(Log::LT_WARNING, "debugger not initialised (%s)", context ? "initialised already" : "no context");
    return false;
  }
  G().debugger_context = context;
  G().debugger_visible = false;
  return true;
}
void Debugger::Shutdown() {
  G().debugger_context = nullptr;
  G().debugger_visible = false;
}
void Debugger::SetVisible(bool visibility) {
  // Ignored while no context is attached, so a true IsVisible implies that there is one.
  if (G().debugger_context) G().debugger_visible = visibility;
}
bool Debugger::IsVisible() { return G().debugger_visible; }

}  // namespace Rml
