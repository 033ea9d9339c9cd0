/*
 * Keeps the one UIState behind a recursive lock and ties its life to three hooks: init builds it,
 * draw hands the framebuffer's size to draw_ui_frame(), and shutdown ends the library and then
 * destroys it. SDL events and menu requests don't touch the state when they arrive; they wait in
 * two queues that draw_ui_frame() empties, and ui_wants_frame() says when there is reason to draw.
 * The window, the menu set and the fonts are registered from outside and read during init, which
 * throws without a primary font.
 */
#include <kravelui/core/base_styles.h>
#include <kravelui/core/color_parser.h>
#include <kravelui/core/ui_state.h>

#include "../renderer/rml_render_interface_dlr.h"

#include <concurrentqueue/concurrentqueue.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <stdexcept>

namespace kravelui {

namespace {

// Recursive because a frame holds it while menu requests, show_context() and the queries take it
// again on the same thread. Being created on first use, it is also there for callers that run
// during static initialisation.
std::recursive_mutex& state_lock() {
    static std::recursive_mutex m;
    return m;
}
std::unique_ptr<UIState>& state_ptr() {
    static std::unique_ptr<UIState> state;
    return state;
}
std::atomic<bool> state_exists{false};
std::atomic<SDL_Window*> ui_window{nullptr};
std::atomic<const MenuSet*> menu_set{nullptr};
std::atomic<bool> frame_owed{false};

// Names noted for the state's constructor, which loads the files; one registered after it has run
// is loaded only by a later state. primary_family is just handed back by
// get_primary_font_family().
struct FontRegistry {
    std::mutex mutex;
    std::string primary_file;
    std::string primary_family;
    std::vector<std::string> extra;
};
FontRegistry& fonts() {
    static FontRegistry f;
    return f;
}

moodycamel::ConcurrentQueue<SDL_Event>& event_queue() {
    static moodycamel::ConcurrentQueue<SDL_Event> queue(1024);
    return queue;
}

Rml::SharedPtr<Rml::StyleSheetContainer>& base_container() {
    static Rml::SharedPtr<Rml::StyleSheetContainer> container;
    return container;
}

// Gives every document loaded the base rules (after its own).
class InitializeBaseRcssPlugin : public Rml::Plugin {
public:
    int GetEventClasses() override { return EVT_DOCUMENT; }
    void OnDocumentLoad(Rml::ElementDocument* document) override {
        const auto& base = base_container();
        if (!base) return;
        // Both branches make a new container, so a later load_base_styles() doesn't reach
        // documents already loaded.
        if (const auto& own = document->GetStyleSheetContainer())
            document->SetStyleSheetContainer(own->CombineStyleSheetContainer(*base));
        else
            document->SetStyleSheetContainer(base->CombineStyleSheetContainer(Rml::StyleSheetContainer()));
    }
};
InitializeBaseRcssPlugin base_plugin;

// u8string() gives UTF-8 on every platform, while string() on Windows would use the system's code
// page and could spoil names with other characters.
std::string utf8(const std::filesystem::path& path) {
    const std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

// The whole file when it is a regular file of at most the sheet limit; otherwise nothing, with
// one report.
std::string read_style_sheet(const std::filesystem::path& path) {
    std::error_code ec;
    const bool regular = std::filesystem::is_regular_file(path, ec);
    const uintmax_t size = regular ? std::filesystem::file_size(path, ec) : 0;
    std::string text;
    bool ok = regular && !ec && size <= max_style_sheet_bytes;
    if (ok) {
        std::ifstream in(path, std::ios::binary);
        text.resize(size_t(size));
        // An empty file is accepted without a read. One that shrank after its size was taken, say
        // 100 bytes expected and 60 found, makes read() fail and counts as unreadable, so half a
        // sheet is never used.
        ok = bool(in) && (size == 0 || in.read(text.data(), std::streamsize(size)));
        text.resize(ok ? size_t(in.gcount() > 0 ? in.gcount() : 0) : 0);
    }
    if (!ok) {
        std::fprintf(stderr, "[ERROR] The style sheet %s is not used: it is no readable file of at most 8 MiB.\n",
                     utf8(path).c_str());
        text.clear();
    }
    return text;
}

// Requests of the input library for the menus, run by the next frame.
struct MenuRequests {
    std::mutex mutex;
    std::vector<std::function<void()>> queued;
};
MenuRequests& requests() {
    static MenuRequests r;
    return r;
}
void request(std::function<void()> f) {
    {
        std::lock_guard lock(requests().mutex);
        requests().queued.push_back(std::move(f));
    }
    // Raised after the push, so a frame that takes the flag also finds the request.
    owe_ui_frame();
}

// Each call only queues a function, so the input library runs no menu code itself. The menu set
// and its member are looked up when the request runs, and a missing one drops the request.
class MenuRequestServices final : public kravelinput::MenuServices {
public:
    void open_quit_game_prompt() override {
        request([] {
            if (const MenuSet* m = get_menu_set(); m && m->open_quit_game_prompt) m->open_quit_game_prompt();
        });
    }
    void drop_files(const std::vector<std::filesystem::path>& files) override {
        // Captured by value, because the caller's vector may be gone by the next frame.
        request([files] {
            if (const MenuSet* m = get_menu_set(); m && m->drop_files) m->drop_files(files);
        });
    }
    void refresh_mod_menu_for_running_game() override {
        request([] {
            if (const MenuSet* m = get_menu_set(); m && m->refresh_mod_menu_for_running_game)
                m->refresh_mod_menu_for_running_game();
        });
    }
    void close_assign_players_modal() override {
        request([] {
            if (const MenuSet* m = get_menu_set(); m && m->close_assign_players_modal) m->close_assign_players_modal();
        });
    }
    void queue_controls_page_update() override {
        request([] {
            if (const MenuSet* m = get_menu_set(); m && m->queue_controls_page_update) m->queue_controls_page_update();
        });
    }
};

class UiInputServices final : public kravelinput::UiServices {
public:
    // The qualifier matters: the bare name would find this member, which would then call itself
    // without end.
    void queue_event(const SDL_Event& event) override { kravelui::queue_event(event); }
    bool is_context_capturing_input() override { return is_context_capturing_input_now(); }
    bool is_mouse_active() override { return kravelui::is_mouse_active(); }
    // Queued behind the requests before it: a window close opens the quit prompt and then
    // switches to mouse mode, so the prompt is shown (and focuses its default button) first.
    void activate_mouse_mode() override {
        request([] { kravelui::activate_mouse_mode(); });
    }
};

} // namespace

// ---- State -----------------------------------------------------------------------------------

UIState::UIState(SDL_Window* window, rhi::RenderInterface* render, rhi::RenderDevice* device) {
    // The interfaces are set before Rml::Initialise(), which uses them, and the color element and
    // parser are registered after it. A null render leaves the render interface object in place,
    // but neither set up nor given to the library.
    system_interface = std::make_unique<SystemInterface_SDL>();
    system_interface->SetWindow(window);
    render_interface = std::make_unique<RmlRenderInterface_DLR>();
    if (render) render_interface->init(render, device);
    Rml::SetSystemInterface(system_interface.get());
    if (render) Rml::SetRenderInterface(render_interface->get_rml_interface());
    Rml::Factory::RegisterEventListenerInstancer(&listener_instancer);
    Rml::Initialise();
    register_color_element();
    register_color_parser();
    int w = 1280, h = 720;
    if (window) SDL_GetWindowSizeInPixels(window, &w, &h);
    // A state made again keeps the layer's context "main" (the layer allows one of a name).
    context = Rml::GetContext("main");
    if (context) context->SetDimensions({w, h});
    else context = Rml::CreateContext("main", {w, h});
    Rml::Debugger::Initialise(context);
    // The true marks the emoji font as a fallback face, for characters the family in use lacks.
    Rml::LoadFontFace(utf8(get_asset_path("NotoEmoji-Regular.ttf")), true, 0);
    Rml::LoadFontFace(utf8(get_asset_path("promptfont/promptfont.ttf")), false, 0);
    std::string primary;
    std::vector<std::string> extra;
    {
        std::lock_guard lock(fonts().mutex);
        primary = fonts().primary_file;
        extra = fonts().extra;
    }
    if (primary.empty()) throw std::runtime_error("No primary font was registered with kravelui::register_primary_font");
    Rml::LoadFontFace(utf8(get_asset_path(primary)), false, 0);
    for (const std::string& f : extra) Rml::LoadFontFace(utf8(get_asset_path(f)), false, 0);
}

UIState::~UIState() = default;

// The uppermost context that captures the mouse, not simply the last one shown: with a menu under
// an overlay that doesn't capture it, the menu is the top. The pointer goes into shown_contexts
// and lasts only until that changes.
const ShownContext* UIState::top_context() const {
    for (auto it = shown_contexts.rbegin(); it != shown_contexts.rend(); ++it)
        if (it->id.captures_mouse()) return &*it;
    return nullptr;
}

std::recursive_mutex& get_ui_state_lock() { return state_lock(); }
UIState* get_ui_state() { return state_ptr().get(); }
bool ui_state_exists() { return state_exists.load(); }
void set_ui_window(SDL_Window* window) { ui_window.store(window); }
void set_menu_set(const MenuSet* menus) { menu_set.store(menus); }
const MenuSet* get_menu_set() { return menu_set.load(); }

// ---- Hooks -----------------------------------------------------------------------------------

void register_ui_callbacks() { set_ui_callbacks(init_ui_callback, draw_ui_callback, shutdown_ui_callback); }

// Builds the new state completely before replacing the old one. A constructor that throws has
// already pointed the library at its own parts, so they are pointed back at the old state's, or at
// nothing, and the error goes on to the caller.
void init_ui_callback(rhi::RenderInterface* render, rhi::RenderDevice* device) {
    std::unique_ptr<UIState> made;
    try {
        made = std::make_unique<UIState>(ui_window.load(), render, device);
    } catch (...) {
        // The layer must not keep the parts of the state that failed.
        UIState* old = state_ptr().get();
        Rml::SetSystemInterface(old ? old->system_interface.get() : nullptr);
        Rml::SetRenderInterface(old && old->render_interface ? old->render_interface->get_rml_interface() : nullptr);
        Rml::Factory::RegisterEventListenerInstancer(old ? &old->listener_instancer : nullptr);
        throw;
    }
    std::unique_ptr<UIState> previous = std::move(state_ptr());
    state_ptr() = std::move(made);
    state_exists.store(true);
    previous.reset();

    // Loaded before the menus are made, so that the documents they load get the base rules.
    load_base_styles(get_asset_path("kravel.rcss"));
    if (const MenuSet* m = get_menu_set()) {
        for (auto step : {m->init_launcher_menu, m->init_prompt_context, m->init_assign_players_modal, m->init_config_modal})
            if (step) step();
    }
}

void draw_ui_callback(rhi::RenderCommandList* command_list, rhi::RenderFramebuffer* framebuffer) {
    draw_ui_frame(command_list, framebuffer, framebuffer ? framebuffer->getWidth() : 0,
                  framebuffer ? framebuffer->getHeight() : 0);
}

// The contexts go first, while the library their documents belong to still runs. The render
// interface is reset only after Rml::Shutdown(), which gives back textures and geometry through
// it.
void shutdown_ui_callback() {
    destroy_all_contexts();
    std::lock_guard lock(state_lock());
    Rml::Debugger::Shutdown();
    Rml::Shutdown();
    if (UIState* s = state_ptr().get()) s->render_interface->reset();
    state_exists.store(false);
    state_ptr().reset();
    update_capture_mirrors(nullptr);
}

// ---- Fonts, events, styles, documents --------------------------------------------------------

void register_primary_font(const std::string& file_name, const std::string& family) {
    std::lock_guard lock(fonts().mutex);
    fonts().primary_file = file_name;
    fonts().primary_family = family;
}

const std::string& get_primary_font_family() { return fonts().primary_family; }

void register_extra_font(const std::string& file_name) {
    std::lock_guard lock(fonts().mutex);
    fonts().extra.push_back(file_name);
}

void queue_event(const SDL_Event& event) { event_queue().enqueue(event); }
bool try_dequeue_event(SDL_Event& event) { return event_queue().try_dequeue(event); }

// Without a state nothing asks for a frame, not even waiting events. size_approx() may miss an
// event being queued at that moment; a later call sees it.
bool ui_wants_frame() {
    return state_exists.load() &&
           (is_any_context_shown_now() || event_queue().size_approx() != 0 || frame_owed.load());
}

void owe_ui_frame() { frame_owed.store(true); }

// Reads and clears in one step, so a frame owed at the same moment isn't lost.
bool take_owed_ui_frame() { return frame_owed.exchange(false); }

// The built-in rules are loaded first and the file's are merged in after them. When the file can't
// be used its text is empty, and the built-in rules stand alone.
void load_base_styles(const std::filesystem::path& path) {
    auto base = std::make_shared<Rml::StyleSheetContainer>();
    Rml::StreamMemory builtin(build_base_rcss());
    builtin.SetSourceURL("kravelui base styles");
    base->LoadStyleSheetContainer(&builtin);
    Rml::StreamMemory file(read_style_sheet(path));
    file.SetSourceURL(utf8(path));
    Rml::StyleSheetContainer from_file;
    from_file.LoadStyleSheetContainer(&file);
    base->MergeStyleSheetContainer(from_file);
    base_container() = base;
    // Taken off first, so that a second call doesn't leave the plugin registered twice and the
    // base rules added twice to a document.
    Rml::UnregisterPlugin(&base_plugin);
    Rml::RegisterPlugin(&base_plugin);
}

Rml::ElementDocument* load_document(const std::filesystem::path& path) {
    std::lock_guard lock(state_lock());
    UIState* s = state_ptr().get();
    return s && s->context ? s->context->LoadDocument(utf8(path)) : nullptr;
}

Rml::ElementDocument* create_empty_document() {
    std::lock_guard lock(state_lock());
    UIState* s = state_ptr().get();
    return s && s->context ? s->context->CreateDocument("body") : nullptr;
}

ContextId create_context() {
    Rml::ElementDocument* doc = create_empty_document();
    ContextId id = create_context_impl(doc);
    id.open();
    const Rml::DocumentHeader header{utf8(get_asset_path(""))};
    id.get_document()->ProcessHeader(&header);
    id.close();
    id.get_document()->Hide();
    return id;
}

ContextId create_context(const std::filesystem::path& path) {
    // Loaded before the context is opened: the UI state lock comes before a context's lock.
    Rml::ElementDocument* doc = load_document(path);
    ContextId id = create_context_impl(nullptr);
    if (doc) {
        id.open();
        set_context_document(id, doc);
        id.close();
    }
    return id;
}

// ---- Services --------------------------------------------------------------------------------

void queue_image_from_bytes_file(const std::string& source, const std::vector<char>& bytes) {
    std::lock_guard lock(state_lock());
    if (UIState* s = state_ptr().get()) s->render_interface->queue_image_from_bytes_file(source, bytes);
}

bool release_image(const std::string& source) {
    // The result tells about the loaded texture alone; dropping a queued picture below doesn't
    // change it.
    const bool released = Rml::ReleaseTexture(source);
    // Its queued picture goes too: bytes queued under the name again (a mod's new version) show.
    std::lock_guard lock(state_lock());
    if (UIState* s = state_ptr().get()) s->render_interface->forget_image(source);
    return released;
}

void queue_image_from_bytes_rgba32(const std::string& source, const std::vector<char>& bytes, uint32_t width,
                                   uint32_t height) {
    std::lock_guard lock(state_lock());
    if (UIState* s = state_ptr().get()) s->render_interface->queue_image_from_bytes_rgba32(source, bytes, width, height);
}

void register_event_callback(const std::string& name, EventCallback callback) {
    std::lock_guard lock(state_lock());
    // Without a state the callback is dropped, so registration belongs after init. A state made
    // again starts with its own instancer, and init copies no names over to it.
    if (UIState* s = state_ptr().get()) s->listener_instancer.register_event(name, std::move(callback));
}

void get_window_size(int& width, int& height) {
    width = height = 0;
    if (SDL_Window* w = ui_window.load()) SDL_GetWindowSizeInPixels(w, &width, &height);
}

kravelinput::UiServices& ui_input_services() {
    static UiInputServices services;
    return services;
}

kravelinput::MenuServices& menu_request_services() {
    static MenuRequestServices services;
    return services;
}

void queue_menu_request(std::function<void()> f) { request(std::move(f)); }

// Taken out in one swap and run without the lock, because a request may queue another and this
// mutex isn't recursive. If the first of two requests adds a third, the two run now and the third
// waits for the next call.
void run_menu_requests() {
    std::vector<std::function<void()>> taken;
    {
        std::lock_guard lock(requests().mutex);
        taken.swap(requests().queued);
    }
    for (auto& f : taken) f();
}

} // namespace kravelui
