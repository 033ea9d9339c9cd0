// Small services of the menu layer: the assets path, file-open dialogs, images handed over as
// bytes, element queries and the instancer that binds RML event attributes to named callbacks.
#pragma once

#include <kraveldoc/Core.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kravelui {

// The assets folder ("assets" in the working directory until the program names another) joined
// with the name; an empty name gives the folder with a trailing separator.
std::filesystem::path get_asset_path(std::string_view name);
// Set before the menu layer starts; the folder is read from then on.
void set_assets_folder(std::filesystem::path folder);

// File-open dialogs. Each runs on a helper thread of its own, so frames go on while it is open;
// its callback runs on the present thread at the first UI frame after the dialog closed. No
// dialog program counts as a cancelled dialog. An empty callback throws std::bad_function_call.
using FileDialogCallback = std::function<void(bool success, const std::filesystem::path& path)>;
using FileListDialogCallback = std::function<void(bool success, const std::vector<std::filesystem::path>& paths)>;
void open_file_dialog(FileDialogCallback callback);
void open_file_dialog_multiple(FileListDialogCallback callback);
// Runs the callbacks of the dialogs that have closed, in the order they closed.
void run_closed_dialog_callbacks();
// Dialogs started and not yet handed to run_closed_dialog_callbacks.
size_t pending_dialog_count();

void show_error_message_box(const std::string& title, const std::string& message);

// Images for RML image sources (any thread); they need a UI state.
void queue_image_from_bytes_file(const std::string& source, const std::vector<char>& bytes);
void queue_image_from_bytes_rgba32(const std::string& source, const std::vector<char>& bytes, uint32_t width,
                                   uint32_t height);
bool release_image(const std::string& source);

// A label's target ("for", else its first form control); any other element itself.
Rml::Element* resolve_label_target(Rml::Element* element);
void get_window_size(int& width, int& height);

using EventCallback = std::function<void(const std::string& parameter, Rml::Event& event)>;

class UiEventListener : public Rml::EventListener, public Rml::EnableObserverPtr<Rml::EventListener> {
public:
    UiEventListener(EventCallback callback, std::string parameter)
        : callback(std::move(callback)), parameter(std::move(parameter)) {}
    void ProcessEvent(Rml::Event& event) override { callback(parameter, event); }
    void OnAttach(Rml::Element*) override {}
    void OnDetach(Rml::Element*) override {}
    const std::string& get_parameter() const { return parameter; }

private:
    EventCallback callback;
    std::string parameter;
};

// "name:parameter" attribute values become listeners of the callback registered under name; one
// listener per distinct value, owned here.
class UiEventListenerInstancer : public Rml::EventListenerInstancer {
public:
    ~UiEventListenerInstancer() override;
    Rml::EventListener* InstanceEventListener(const Rml::String& value, Rml::Element* element) override;
    void register_event(const std::string& name, EventCallback callback);

private:
    std::unordered_map<std::string, EventCallback> callbacks;
    std::unordered_map<std::string, UiEventListener> listeners;
};

// Adds a named callback to the UI state's instancer (no UI state: nothing).
void register_event_callback(const std::string& name, EventCallback callback);

} // namespace kravelui
