/*
 * Provides the services around the UI: asset paths, file dialogs, error boxes, label targets and
 * event listeners made from markup attributes. A file dialog runs on its own thread and leaves a
 * closure holding its result in a shared queue. The program must call run_closed_dialog_callbacks
 * regularly, because the user's callback runs there, on the calling thread.
 */
#include <kravelui/config/program_config.h>
#include <kravelui/core/ui_services.h>

#include <platform/shell.h>

#include <SDL2/SDL.h>

#include <mutex>
#include <string_view>
#include <thread>

namespace kravelui {

namespace {

// Left alive at exit: a dialog thread still open then may finish after static destruction.
struct DialogQueue {
    // Guards both fields below; dialog threads and the thread that collects results use them.
    std::mutex mutex;
    std::vector<std::function<void()>> closed;
    // Counts dialogs from their start until their callback is collected, not just until they
    // close.
    size_t pending = 0;
};
DialogQueue& dialogs() {
    static DialogQueue* queue = new DialogQueue;
    return *queue;
}

// run does the blocking work on the new thread and returns the closure to be delivered later. The
// count is raised before the thread starts, so a quick dialog can't be subtracted before it was
// added.
void start_dialog(std::function<std::function<void()>()> run) {
    {
        std::lock_guard lock(dialogs().mutex);
        ++dialogs().pending;
    }
    std::thread([run = std::move(run)] {
        std::function<void()> done = run();
        std::lock_guard lock(dialogs().mutex);
        dialogs().closed.push_back(std::move(done));
    }).detach();
}

// The program name when one is set.
std::string dialog_title() {
    try {
        return programconfig::get_program_name();
    } catch (const std::exception&) {
        return "Open";
    }
}

bool is_form_control_tag(const Rml::String& tag) {
    return tag == "button" || tag == "input" || tag == "textarea" || tag == "progress" || tag == "progressbar" ||
           tag == "select";
}

// Searches depth first in document order, testing a child before its descendants. In a label
// holding a div with an input, followed by a button, the input is found.
Rml::Element* first_form_control(Rml::Element* element) {
    for (int i = 0; i < element->GetNumChildren(); ++i) {
        Rml::Element* child = element->GetChild(i);
        if (is_form_control_tag(child->GetTagName())) return child;
        if (Rml::Element* found = first_form_control(child)) return found;
    }
    return nullptr;
}

std::filesystem::path& assets_folder() {
    static std::filesystem::path folder("assets");
    return folder;
}

} // namespace

// With the default folder, "a/b.png" gives "assets/a/b.png" and an empty name gives "assets/". An
// absolute name replaces the folder.
std::filesystem::path get_asset_path(std::string_view name) {
    if (name.empty()) return assets_folder() / "";
    return assets_folder() / std::filesystem::path(std::string(name));
}

void set_assets_folder(std::filesystem::path folder) { assets_folder() = std::move(folder); }

void open_file_dialog(FileDialogCallback callback) {
    // An empty callback fails here, in the caller, rather than later when the result is delivered.
    if (!callback) throw std::bad_function_call();
    // The title is read on the calling thread, as the capture is initialised before the dialog
    // thread starts.
    start_dialog([callback = std::move(callback), title = dialog_title()]() -> std::function<void()> {
        const platform::DialogResult r = platform::open_file_dialog(title);
        const bool ok = r.selected();
        std::filesystem::path path = ok ? r.path : std::filesystem::path();
        // If nothing was selected, the callback still runs, with false and an empty path.
        return [callback, ok, path] { callback(ok, path); };
    });
}

void open_file_dialog_multiple(FileListDialogCallback callback) {
    if (!callback) throw std::bad_function_call();
    start_dialog([callback = std::move(callback), title = dialog_title()]() -> std::function<void()> {
        platform::DialogListResult r = platform::open_files_dialog(title);
        const bool ok = r.selected();
        std::vector<std::filesystem::path> paths = ok ? std::move(r.paths) : std::vector<std::filesystem::path>();
        return [callback, ok, paths] { callback(ok, paths); };
    });
}

void run_closed_dialog_callbacks() {
    std::vector<std::function<void()>> closed;
    {
        std::lock_guard lock(dialogs().mutex);
        closed.swap(dialogs().closed);
        // With three pending and two closed, one remains. The subtraction precedes the callbacks,
        // so they no longer count themselves.
        dialogs().pending -= closed.size();
    }
    // Runs after the lock is released: a callback that opens another dialog takes the same
    // non-recursive mutex.
    for (auto& callback : closed) callback();
}

size_t pending_dialog_count() {
    std::lock_guard lock(dialogs().mutex);
    return dialogs().pending;
}

void show_error_message_box(const std::string& title, const std::string& message) {
    // SDL would fall back to an X11 box even under its dummy driver; that one never shows.
    const char* driver = SDL_GetCurrentVideoDriver();
    // The environment is consulted only when SDL has no video driver running yet.
    const char* hint = SDL_getenv("SDL_VIDEODRIVER");
    const bool dummy = (driver && std::string_view(driver) == "dummy") || (!driver && hint && std::string_view(hint) == "dummy");
    if (dummy) return;
    // The desktop's dialog program draws it, started without a fork; SDL's own box forks this
    // multi-threaded program and can hang in the child, so it is only the fallback.
    if (!platform::show_error_dialog(title, message))
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), message.c_str(), nullptr);
}

// Elements other than labels, and null, come back unchanged. A label with a "for" attribute gives
// the element with that id, or null if it is missing or is the label itself; without one, its
// first form control.
Rml::Element* resolve_label_target(Rml::Element* element) {
    if (!element || element->GetTagName() != "label") return element;
    const std::string target = element->GetAttribute<std::string>("for", "");
    if (!target.empty()) {
        Rml::ElementDocument* doc = element->GetOwnerDocument();
        Rml::Element* found = doc ? doc->GetElementById(target) : nullptr;
        return found == element ? nullptr : found;
    }
    return first_form_control(element);
}

UiEventListenerInstancer::~UiEventListenerInstancer() = default;

Rml::EventListener* UiEventListenerInstancer::InstanceEventListener(const Rml::String& value, Rml::Element*) {
    // Equal attribute values share one listener. The library receives a pointer into listeners, so
    // an entry must outlive its use there.
    if (auto it = listeners.find(value); it != listeners.end()) return &it->second;
    const size_t colon = value.find(':');
    const std::string name = value.substr(0, colon);
    // The parameter keeps its colon: "open:3" splits into "open" and ":3". Without a colon the
    // whole value is the name and the parameter is empty.
    const std::string parameter = colon == std::string::npos ? std::string() : value.substr(colon);
    auto callback = callbacks.find(name);
    // Nothing is stored for an unknown name, so the same value can succeed once the name is
    // registered.
    if (callback == callbacks.end()) return nullptr;
    auto [it, inserted] = listeners.emplace(std::piecewise_construct, std::forward_as_tuple(value),
                                            std::forward_as_tuple(callback->second, parameter));
    return &it->second;
}

// Registering a name again replaces its callback for values that have no listener yet.
void UiEventListenerInstancer::register_event(const std::string& name, EventCallback callback) {
    callbacks[name] = std::move(callback);
}

} // namespace kravelui
