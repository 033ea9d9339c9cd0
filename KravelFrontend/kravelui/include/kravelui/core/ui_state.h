// The UI state that lives between the renderer's UI init and shut-down hooks, the hooks
// themselves, the shown-context stack with focus and input modes, the UI event queue, the font
// registry and the table through which the menus plug in.
#pragma once

#include <kravelui/core/sdl_input.h>
#include <kravelui/core/ui_context.h>
#include <kravelui/core/ui_services.h>

#include <kravelinput/services.h>

#include <SDL2/SDL.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace rhi {
class RenderInterface;
class RenderDevice;
class RenderCommandList;
class RenderFramebuffer;
} // namespace rhi

namespace kravelui {

class RmlRenderInterface_DLR;

struct ShownContext {
    ContextId id;
    Rml::ElementDocument* document = nullptr;
};

class UIState {
public:
    // A null render interface makes a state that draws nothing (tests).
    UIState(SDL_Window* window, rhi::RenderInterface* render_interface, rhi::RenderDevice* device);
    ~UIState();
    UIState(const UIState&) = delete;
    UIState& operator=(const UIState&) = delete;

    void refocus_top_context(bool mouse_seen, bool navigation_seen);
    // The last shown context that captures the mouse, or null.
    const ShownContext* top_context() const;

    bool mode_changed = false;
    std::vector<ShownContext> shown_contexts;
    bool mode_known = false;
    bool mouse_active = false;
    bool cont_active = false;
    bool stick_x_held = false;
    bool stick_y_held = false;
    int32_t last_mouse_x = 0;
    int32_t last_mouse_y = 0;
    std::unique_ptr<SystemInterface_SDL> system_interface;
    std::unique_ptr<RmlRenderInterface_DLR> render_interface;
    Rml::Context* context = nullptr;
    UiEventListenerInstancer listener_instancer;
};

// The menus the UI core creates at start-up and drives every frame, installed by the menu
// layer. Without a table (or with a member left null) nothing is created, shown or opened.
struct MenuSet {
    void (*init_launcher_menu)() = nullptr;
    void (*init_prompt_context)() = nullptr;
    void (*init_assign_players_modal)() = nullptr;
    void (*init_config_modal)() = nullptr;
    ContextId (*get_launcher_context_id)() = nullptr;
    void (*update_launcher_menu)() = nullptr;
    ContextId (*get_config_modal_context)() = nullptr;
    void (*open_config_modal)() = nullptr;
    // The input library's requests, run on the present thread at the start of the next frame.
    void (*open_quit_game_prompt)() = nullptr;
    void (*drop_files)(const std::vector<std::filesystem::path>& files) = nullptr;
    void (*refresh_mod_menu_for_running_game)() = nullptr;
    void (*close_assign_players_modal)() = nullptr;
    void (*queue_controls_page_update)() = nullptr;
};
// Not copied: the table must outlive its use (null removes it).
void set_menu_set(const MenuSet* menus);
const MenuSet* get_menu_set();

// ---- State and hooks -------------------------------------------------------------------------
std::recursive_mutex& get_ui_state_lock();
UIState* get_ui_state();
// The program window the UI state is made for (recorded by the window creation).
void set_ui_window(SDL_Window* window);

void register_ui_callbacks();
void init_ui_callback(rhi::RenderInterface* render_interface, rhi::RenderDevice* device);
void draw_ui_callback(rhi::RenderCommandList* command_list, rhi::RenderFramebuffer* framebuffer);
void shutdown_ui_callback();
// The draw hook's work for a frame of the given size (the hook passes the framebuffer's).
void draw_ui_frame(rhi::RenderCommandList* command_list, rhi::RenderFramebuffer* framebuffer, uint32_t width,
                   uint32_t height);

// Fonts: the primary font (file name and family) and extra font files, loaded by the UI state.
void register_primary_font(const std::string& file_name, const std::string& family);
const std::string& get_primary_font_family();
void register_extra_font(const std::string& file_name);

// SDL events for the UI (any thread); drained by the draw hook.
void queue_event(const SDL_Event& event);
bool try_dequeue_event(SDL_Event& event);

// Base styles: the built-in sheet, then the file's rules; applied to every document loaded.
void load_base_styles(const std::filesystem::path& path);
Rml::ElementDocument* load_document(const std::filesystem::path& path);
Rml::ElementDocument* create_empty_document();
// Files above this size are not read as style sheets.
inline constexpr uintmax_t max_style_sheet_bytes = 8u << 20;

// ---- Shown contexts, focus and input modes ---------------------------------------------------
void show_context(ContextId id);
void hide_context(ContextId id);
void hide_all_contexts();
bool is_context_shown(ContextId id);
bool is_context_capturing_input();
bool is_context_capturing_mouse();
bool is_any_context_shown();
// The capture answers as of the last show, hide or frame, without the UI state lock.
bool is_context_capturing_input_now();
bool is_context_capturing_mouse_now();
bool is_any_context_shown_now();
// Whether the next screen update should be presented even when unchanged (any thread, no wait):
// a context is shown, events or menu requests wait for a UI frame, or a frame is owed.
bool ui_wants_frame();
// Owes the screen a UI frame (any thread): a change of the shown contexts or a queued request
// that no frame has drawn yet. The frame hook pays it off as it starts; a change during that
// frame owes the next one (the launcher, for one, comes back a frame after the stack emptied).
void owe_ui_frame();
// The frame hook's payment: clears the debt and tells whether there was one.
bool take_owed_ui_frame();
// Under the UI state lock: refreshes the capture answers of the *_now queries.
void update_capture_mirrors(const UIState* state);
void update_mouse_active(UIState& state, bool mouse_seen, bool navigation_seen);
void activate_mouse_mode();
Rml::Element* find_autofocus_element(Rml::Element* start);
bool get_cont_active();
void set_cont_active(bool active);
bool is_mouse_active();
void set_mouse_active_flag(bool active);

// ---- The input library's neighbours ---------------------------------------------------------
// Its view of the UI core (the event queue, the capture and mouse answers without the UI state
// lock) and of the menus (each call a request run by the next frame).
kravelinput::UiServices& ui_input_services();
kravelinput::MenuServices& menu_request_services();
// Runs the queued requests in order (the draw hook does, at the start of each frame).
void run_menu_requests();
// Queues a request of the menus themselves (any thread), run like the input library's.
void queue_menu_request(std::function<void()> request);
// Whether a UI state exists (any thread).
bool ui_state_exists();

// Whether the game has started, as the UI sees it (the runtime's answer, or the tests' query).
bool ui_game_started();

// ---- Tests -----------------------------------------------------------------------------------
// Stands in for the runtime's game-started query (null restores it).
void set_game_started_query_for_testing(bool (*query)());

} // namespace kravelui
