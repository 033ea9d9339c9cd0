// The draw hook's frame: background-events hint, launcher, event routing, key repeat, input
// mode, update passes and drawing.
#include <kravelui/config/general_tab.h>
#include <kravelui/core/menu_keys.h>
#include <kravelui/core/ui_state.h>

#include "../renderer/rml_render_interface_dlr.h"

#include <osemu/callbacks.h>
#include <kravelinput/controllers.h>
#include <kravelinput/devices.h>
#include <kravelinput/players.h>
#include <kravelinput/profiles.h>
#include <osemu/time.h>

#include <cmath>
#include <stdexcept>

namespace kravelui {

namespace {

// With these two, a key held from 0 ms is pressed at 0, 500, 550 and 600 ms, as far as frames come
// in time.
constexpr int64_t first_repeat_ns = 500'000'000;
constexpr int64_t next_repeat_ns = 50'000'000;

// Outlives both the frame and the UI state. A repeat_key of 0 means nothing repeats; the sizes
// start at 0 so that the first frame with a real size sets the dimensions.
struct FrameState {
    bool hint_set = false;
    bool hint_value = false;
    int32_t repeat_key = 0;
    int64_t repeat_deadline = 0;
    uint32_t last_width = 0;
    uint32_t last_height = 0;
};
FrameState frame;
bool (*game_started_query)() = nullptr;

bool game_started() { return game_started_query ? game_started_query() : osemu::game_started(); }

// Settings read before the general tab exists leave things as they are.
template <typename F>
bool setting(F read, bool& out) {
    try {
        out = read();
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

bool toggle_bound(int profile, int32_t button) {
    for (uint32_t slot = 0; slot < 2; ++slot) {
        const kravelinput::InputField f = kravelinput::get_input_binding(profile, kravelinput::GameInput::TOGGLE_MENU, slot);
        // The type is tested as well as the id, so an empty slot whose id happens to equal the
        // button doesn't count as bound.
        if (f.input_type != kravelinput::InputType::None && f.input_id == button) return true;
    }
    return false;
}

// The navigation key of a controller button: the key table's, then the D-pad's; 0 for none.
int32_t button_key(const SDL_ControllerButtonEvent& button) { return get_button_menu_keycode(button); }

} // namespace

void set_game_started_query_for_testing(bool (*query)()) { game_started_query = query; }
bool ui_game_started() { return game_started(); }

void draw_ui_frame(rhi::RenderCommandList* command_list, rhi::RenderFramebuffer* framebuffer, uint32_t width,
                   uint32_t height) {
    // 1.
    bool background = false;
    // Set on the first frame that can read the setting and then only when it changes. This comes
    // before the state check, so it works without a UI state.
    if (setting(config::get_background_input_mode, background) && (!frame.hint_set || frame.hint_value != background)) {
        SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", background ? "1" : "0");
        frame.hint_set = true;
        frame.hint_value = background;
    }
    // 2.
    if (!ui_state_exists()) return;
    // Held for the whole frame; being recursive, it can be taken again by the requests, menu steps
    // and queries below.
    std::lock_guard lock(get_ui_state_lock());
    UIState* s = get_ui_state();
    if (!s) return;
    // Cleared before the work, so a frame owed by a request or an event handled below stays owed
    // for the next one.
    take_owed_ui_frame();
    run_menu_requests();
    run_closed_dialog_callbacks();
    const MenuSet* menus = get_menu_set();
    // 3.
    if (s->shown_contexts.empty() && !game_started() && menus && menus->get_launcher_context_id)
        show_context(menus->get_launcher_context_id());
    // 5. Asked again after each event: an Escape earlier in the frame may have opened or closed
    // the modal.
    const bool has_modal = menus && menus->get_config_modal_context;
    const ContextId modal = has_modal ? menus->get_config_modal_context() : ContextId{};
    bool config_shown = has_modal && is_context_shown(modal);
    // Scanning: players still being collected or a binding scan waiting. An assignment that has
    // its players takes the menus' input again (its Confirm by mouse and keys).
    const bool scanning = kravelinput::is_input_capture_active();
    bool keyboard_seen = false, navigation_seen = false, controller_seen = false, mouse_seen = false;
    const int64_t now = osemu::time_since_start();
    Rml::Context* rml = s->context;

    auto press = [&](int32_t keycode) {
        if (rml) rml->ProcessKeyDown(Rml::Input::KeyIdentifier(convert_menu_keycode(keycode)), 0);
    };
    auto start_repeat = [&](int32_t keycode) {
        press(keycode);
        frame.repeat_key = keycode;
        frame.repeat_deadline = now + first_repeat_ns;
    };

    // 6.
    SDL_Event e;
    while (try_dequeue_event(e)) {
        // Asked for each event, because the one before may have shown or hidden a context.
        const bool capturing_input = is_context_capturing_input();
        const bool capturing_mouse = is_context_capturing_mouse();
        auto input_route = [&] {
            if (capturing_input && rml) handle_sdl_input(rml, e);
        };
        auto mouse_route = [&] {
            if (capturing_mouse && rml) handle_sdl_input(rml, e);
        };
        // Ahead of the scanning test, so a button let go during a scan still ends its repeat.
        // Releasing a button with another key changes nothing.
        if (e.type == SDL_CONTROLLERBUTTONUP && frame.repeat_key != 0 && button_key(e.cbutton) == frame.repeat_key)
            frame.repeat_key = 0;
        if (!scanning) {
            switch (e.type) {
            case SDL_KEYDOWN:
                if (e.key.keysym.scancode == SDL_SCANCODE_ESCAPE) {
                    // Escape reaches the menus but isn't counted as navigation, so pressing it
                    // doesn't leave mouse mode.
                    input_route();
                } else {
                    keyboard_seen = true;
                    bool debug = false;
                    if (e.key.keysym.scancode == SDL_SCANCODE_F8 && setting(config::get_debug_mode, debug) && debug)
                        Rml::Debugger::SetVisible(!Rml::Debugger::IsVisible());
                    navigation_seen = true;
                    input_route();
                }
                break;
            case SDL_MOUSEMOTION: {
                const double dx = double(e.motion.x) - s->last_mouse_x, dy = double(e.motion.y) - s->last_mouse_y;
                // Outside mouse mode a nudge doesn't count: the pointer must be 100 away from the
                // last recorded point, which stays put meanwhile, so small moves add up. From (0,
                // 0), a move to (60, 0) is too short, while (60, 80) is exactly 100 away and
                // counts.
                if (s->mouse_active || std::sqrt(dx * dx + dy * dy) >= 100.0) {
                    s->last_mouse_x = e.motion.x;
                    s->last_mouse_y = e.motion.y;
                    // While a controller is in use, motion alone doesn't take over; a mouse button
                    // press does.
                    if (!s->cont_active) {
                        mouse_seen = true;
                        mouse_route();
                    } else {
                        input_route();
                    }
                } else {
                    input_route();
                }
                break;
            }
            case SDL_MOUSEBUTTONDOWN:
                mouse_seen = true;
                mouse_route();
                break;
            case SDL_MOUSEBUTTONUP:
            case SDL_MOUSEWHEEL:
                mouse_route();
                break;
            case SDL_CONTROLLERAXISMOTION:
                if (e.caxis.axis == 0 || e.caxis.axis == 1) {
                    // Two thresholds keep a wavering stick from pressing again and again: 20000 /
                    // 32768 = 0.61 presses once, 10000 (0.31) leaves it held, and 4000 (0.12)
                    // releases it.
                    bool& held = e.caxis.axis == 0 ? s->stick_x_held : s->stick_y_held;
                    const float v = float(e.caxis.value) / 32768.0f;
                    const int32_t key = e.caxis.axis == 0 ? (v < 0 ? SDLK_LEFT : SDLK_RIGHT) : (v < 0 ? SDLK_UP : SDLK_DOWN);
                    if (std::fabs(v) > 0.5f && held) {
                        controller_seen = navigation_seen = true;
                        input_route();
                    } else if (std::fabs(v) > 0.5f) {
                        // Set even when no context takes input, so a stick already pushed when a
                        // menu opens gives no press until it has come back towards the middle.
                        held = true;
                        controller_seen = navigation_seen = true;
                        if (capturing_input) {
                            start_repeat(key);
                            input_route();
                        }
                    } else if (std::fabs(v) < 0.15f && held) {
                        held = false;
                        if (key == frame.repeat_key) frame.repeat_key = 0;
                        input_route();
                    } else {
                        input_route();
                    }
                } else {
                    input_route();
                }
                break;
            case SDL_CONTROLLERBUTTONDOWN: {
                const int32_t key = button_key(e.cbutton);
                if (key != 0 && capturing_input) start_repeat(key);
                controller_seen = navigation_seen = true;
                input_route();
                break;
            }
            case SDL_USEREVENT:
                // Marks the axis as pushed without a press, so the stick has to come back under
                // 0.15 before it can press a key.
                if (e.user.code == 0) s->stick_x_held = true;
                if (e.user.code == 1) s->stick_y_held = true;
                input_route();
                break;
            default:
                input_route();
                break;
            }
        }
        // Menu toggle.
        if (!config_shown && game_started() && menus && menus->open_config_modal) {
            if (e.type == SDL_CONTROLLERBUTTONDOWN) {
                // In single-player mode one profile serves whichever controller sent the event;
                // otherwise the sender's own is looked up. A negative profile opens nothing.
                const int profile = kravelinput::is_single_player_mode()
                                        ? kravelinput::get_sp_controller_profile()
                                        : kravelinput::get_controller_profile(
                                              kravelinput::get_controller_from_instance_id(e.cbutton.which));
                if (profile >= 0 && toggle_bound(profile, e.cbutton.button)) menus->open_config_modal();
            } else if (e.type == SDL_KEYDOWN && e.key.keysym.scancode == SDL_SCANCODE_ESCAPE) {
                menus->open_config_modal();
            }
        }
        // Refreshed only after the toggle test: if an Escape has just closed the modal in the
        // routing above, the toggle still takes it as shown and doesn't open it again.
        config_shown = has_modal && is_context_shown(modal);
    }
    // 7.
    if (frame.repeat_key != 0 && now >= frame.repeat_deadline) {
        // At most one press a frame. The deadline moves on from itself, not from now, so a late
        // frame doesn't shift the rhythm: due at 500 ms and run at 510, the next is due at 550.
        press(frame.repeat_key);
        frame.repeat_deadline += next_repeat_ns;
    }
    // 8, 9.
    if (keyboard_seen || controller_seen || mouse_seen) s->cont_active = controller_seen;
    update_mouse_active(*s, mouse_seen, navigation_seen);
    s->refocus_top_context(mouse_seen, navigation_seen);
    update_capture_mirrors(s);
    // 10.
    if (s->shown_contexts.empty()) return;
    // 11.
    if (menus && menus->get_launcher_context_id && menus->update_launcher_menu &&
        is_context_shown(menus->get_launcher_context_id()))
        menus->update_launcher_menu();
    // 12. A pass may show or hide contexts.
    const std::vector<ShownContext> shown = s->shown_contexts;
    // Runs over the copy, since a change to shown_contexts could invalidate the loop. A context
    // shown by a pass gets its first process_updates() in a later frame.
    for (const ShownContext& c : shown) {
        ContextId id = c.id;
        id.open();
        id.process_updates();
        id.close();
    }
    // 13.
    if (!rml) return;
    // Sizes are laid out for a height of 1080: 2160 gives a ratio of 2, and 720 gives 0.67.
    rml->SetDensityIndependentPixelRatio(float(height) / 1080.0f);
    // Rml's drawing goes through this interface, so Render() has to stay between start() and
    // end().
    s->render_interface->start(command_list, width, height);
    if (width != frame.last_width || height != frame.last_height) rml->SetDimensions({int(width), int(height)});
    frame.last_width = width;
    frame.last_height = height;
    rml->Update();
    rml->Render();
    s->render_interface->end(command_list, framebuffer);
}

} // namespace kravelui
