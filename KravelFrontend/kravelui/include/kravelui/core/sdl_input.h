// The document layer's system interface on SDL, and SDL input translated into its terms.
#pragma once

#include <kraveldoc/Core.h>

#include <SDL2/SDL.h>

class SystemInterface_SDL : public Rml::SystemInterface {
public:
    SystemInterface_SDL();
    ~SystemInterface_SDL() override;
    void SetWindow(SDL_Window* window) { window_ = window; }
    double GetElapsedTime() override;
    void SetMouseCursor(const Rml::String& name) override;
    void SetClipboardText(const Rml::String& text) override;
    void GetClipboardText(Rml::String& text) override;

private:
    SDL_Window* window_ = nullptr;
    SDL_Cursor* cursor_default = nullptr;
    SDL_Cursor* cursor_move = nullptr;
    SDL_Cursor* cursor_pointer = nullptr;
    SDL_Cursor* cursor_resize = nullptr;
    SDL_Cursor* cursor_cross = nullptr;
    SDL_Cursor* cursor_text = nullptr;
    SDL_Cursor* cursor_unavailable = nullptr;
};

namespace kravelui {

// Applies one SDL event to the context; true when the event is still free for others.
bool handle_sdl_input(Rml::Context* context, SDL_Event& event);
uint8_t convert_sdl_key(int32_t keycode);
int32_t convert_sdl_mouse_button(int32_t button);
int32_t get_rml_key_modifiers();

} // namespace kravelui
