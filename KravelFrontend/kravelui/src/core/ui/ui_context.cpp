/*
 * Keeps the UI contexts and the resources each one owns, and enforces that a thread works on one
 * context at a time. Opening a context locks its mutex and records it in thread-local state;
 * creating, updating and destroying resources then check that state and report a numbered error on
 * a mismatch. The shared maps of contexts and documents have a separate lock. Updates and text
 * changes are queued on the open context and take effect in process_updates.
 */
#include <kravelui/config/program_config.h>
#include <kravelui/core/ui_context.h>
#include <kravelui/core/ui_services.h>
#include <kravelui/core/ui_state.h>

#include <osemu/error_handling.h>
#include <platform/shell.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <unordered_map>

namespace kravelui {

namespace {

// Indexed by the number given to context_error, so the order is fixed by the calls below. Several
// checks use neighbouring entries, the first for no open context and the second for a different
// one, such as 14 and 15 when destroying.
const char* const context_error_messages[21] = {
    "Attempted to open a UI context without closing another UI context",
    "Attempted to open an invalid UI context",
    "Attempted to close a UI context without one being open",
    "Attempted to close a different UI context than the one that's open",
    "Attempted to destroy an invalid UI element",
    "Attempted to get the current UI context with no UI context open",
    "Attempted to create a UI resource with no open UI context",
    "Attempted to create a UI resource in a different UI context than the one that's open",
    "Attempted to update a UI element with no open UI context",
    "Attempted to update a UI element in a different UI context than the one that's open",
    "Attempted to set the text of a UI element with no open UI context",
    "Attempted to set the text of a UI element in a different UI context than the one that's open",
    "Attempted to get a UI resource with no open UI context",
    "Failed to get a UI resource from the current open UI context",
    "Attempted to destroy a UI resource with no open UI context",
    "Attempted to destroy a UI resource in a different UI context than the one that's open",
    "Attempted to destroy a UI resource that doesn't exist in the current context",
    "Attempted to get the document of an invalid UI context",
    "Attempted to get the autofocus element of an invalid UI context",
    "Attempted to set the autofocus element of an invalid UI context",
    "Internal error in UI context",
};

// Hashes the pointer's value byte by byte, lowest first, in the FNV-1a manner of xor, then
// multiply.
struct PointerHash {
    size_t operator()(Rml::ElementDocument* p) const {
        const auto v = reinterpret_cast<uintptr_t>(p);
        uint64_t h = 14695981039346656037ull;
        for (int i = 0; i < 8; ++i) h = (h ^ ((uint64_t(v) >> (8 * i)) & 0xFF)) * 1099511628211ull;
        return size_t(h);
    }
};

// Guards the context and document maps, not the contents of an open context, which its own mutex
// covers. Being recursive, it lets a thread that holds it call functions here that take it again.
std::recursive_mutex& context_lock() {
    static std::recursive_mutex m;
    return m;
}
SlotMap<ContextDetails>& context_map() {
    static SlotMap<ContextDetails> map;
    return map;
}
std::unordered_map<Rml::ElementDocument*, ContextId, PointerHash>& document_map() {
    static std::unordered_map<Rml::ElementDocument*, ContextId, PointerHash> map;
    return map;
}
// One document shared by the contexts that were created without their own.
Rml::ElementDocument* placeholder_document() {
    static std::unique_ptr<Rml::ElementDocument> doc = std::make_unique<Rml::ElementDocument>("");
    return doc.get();
}

// These two change together. A slot_id of 0xFFFFFFFF in current_id means that this thread has no
// context open, and current_details is then null.
thread_local ContextDetails* current_details = nullptr;
thread_local ContextId current_id{};

// Holds the map lock just for the search, so open can wait on a context's mutex without blocking
// access to other contexts.
ContextDetails* lookup(ContextId id) {
    std::lock_guard lock(context_lock());
    return context_map().get(id.slot_id);
}

// The open context's record, or the context error for none (none_error) or another (other_error).
ContextDetails& require_open(ContextId id, uint32_t none_error, uint32_t other_error) {
    // Tested first, because an empty id would equal the empty current_id and the null
    // current_details would then be dereferenced.
    if (current_id.slot_id == 0xFFFFFFFFu) context_error(none_error);
    if (!(current_id == id)) context_error(other_error);
    return *current_details;
}

// Removes the entry from the map before the object is destroyed, by moving ownership into taken.
// An id that is not in the map is error 16; one that was reserved but never filled yields a null
// pointer and skips the loose list.
void destroy_by_id(ContextDetails& d, ResourceId id) {
    std::optional<std::unique_ptr<Style>> taken;
    if (!d.resources.erase(id.slot_id, &taken)) context_error(16);
    // A loose element destroyed on its own leaves the loose list, which would destroy it again.
    if (taken && *taken && (*taken)->is_element()) {
        auto& loose = d.loose_elements;
        loose.erase(std::remove(loose.begin(), loose.end(), static_cast<Element*>(taken->get())), loose.end());
    }
    // The resource's destructor may destroy further resources of this context.
    taken.reset();
}

} // namespace

const char* context_error_message(uint32_t index) {
    return index > 20 ? "Unknown UI context error" : context_error_messages[index];
}

// If the program name can't be obtained, the title stays empty and the message is still shown and
// printed.
void message_box(const std::string& text) {
    std::string title;
    try {
        title = programconfig::get_program_name();
    } catch (const std::exception&) {
    }
    show_error_message_box(title, text);
    std::printf("[ERROR] %s\n", text.c_str());
    // context_error goes on to fatal_exit, so the line is pushed out now rather than left in the
    // buffer.
    std::fflush(stdout);
}

// Callers use the pointer or state that just failed its check right after this call, so they
// depend on it not returning.
void context_error(uint32_t index) {
    message_box(std::string("Fatal error in mod - ") + context_error_message(index) + ".");
    osemu::fatal_exit("KravelFrontend/kravelui/src/core/ui_context", 171, "context_error", 1);
}

// A null document is replaced by the placeholder, so document and root_element start out with
// something to wrap.
ContextDetails::ContextDetails(Rml::ElementDocument* doc)
    : document(doc ? doc : placeholder_document()), root_element(ResourceId{}, doc ? doc : placeholder_document()) {}

// The root document gets two wrappers with the same id: root_element in the record and a plain
// Element in the resource map. The slot is inserted empty first because the Element needs its id
// to be constructed.
ContextId create_context_impl(Rml::ElementDocument* document) {
    std::lock_guard lock(context_lock());
    const ContextId id{context_map().insert(document)};
    ContextDetails& d = *context_map().get(id.slot_id);
    const ResourceId root_id{d.resources.insert(nullptr)};
    d.root_element.set_resource_id(root_id);
    *d.resources.get(root_id.slot_id) = std::make_unique<Element>(root_id, d.document);
    // A context on the placeholder is not entered, so it can't be found by document until
    // set_context_document gives it one.
    if (document) document_map()[document] = id;
    return id;
}

ContextId create_context(Rml::ElementDocument* document) { return create_context_impl(document); }

// The context must be open. Both root wrappers are pointed at the new document, or a lookup of the
// root's id would still reach the old one.
void set_context_document(ContextId id, Rml::ElementDocument* document) {
    ContextDetails& d = require_open(id, 6, 7);
    d.document = document;
    d.root_element.rewrap(document);
    if (std::unique_ptr<Style>* wrapper = d.resources.get(d.root_element.get_resource_id().slot_id); wrapper && *wrapper)
        static_cast<Element*>(wrapper->get())->rewrap(document);
    std::lock_guard lock(context_lock());
    document_map()[document] = id;
}

void destroy_context(ContextId id) {
    {
        std::lock_guard lock(context_lock());
        if (!context_map().contains(id.slot_id)) context_error(4);
    }
    id.open();
    id.clear_children();
    // Closed before the erase below, since close unlocks a mutex that lives inside the record
    // being erased.
    id.close();
    std::lock_guard lock(context_lock());
    context_map().erase(id.slot_id);
}

void destroy_all_contexts() {
    hide_all_contexts();
    std::lock_guard lock(context_lock());
    for (uint32_t key : context_map().keys()) {
        ContextDetails& d = *context_map().get(key);
        // Sets the same state as open, so that code run by the destructors finds this context open
        // and passes the require_open checks.
        d.mutex.lock();
        current_details = &d;
        current_id = ContextId{key};
        d.root_element.clear_children();
        for (Element* e : d.loose_elements) destroy_by_id(d, e->get_resource_id());
        d.loose_elements.clear();
        current_details = nullptr;
        current_id = ContextId{};
        d.mutex.unlock();
    }
    context_map().clear();
    document_map().clear();
}

// Gives an empty id for a document that has no context entered.
ContextId get_context_from_document(Rml::ElementDocument* document) {
    std::lock_guard lock(context_lock());
    auto it = document_map().find(document);
    return it == document_map().end() ? ContextId{} : it->second;
}

ContextId get_current_context() {
    if (current_id.slot_id == 0xFFFFFFFFu) context_error(5);
    return current_id;
}

// Returns the id that was open, so the caller can open it again later, or an empty id if there was
// none. The copy is needed because close resets current_id.
ContextId try_close_current_context() {
    ContextId id = current_id;
    if (id.slot_id != 0xFFFFFFFFu) id.close();
    return id;
}

// An unknown id is error 13, but an id that was reserved and not yet filled returns null.
Style* get_current_context_resource(ResourceId id) {
    if (current_id.slot_id == 0xFFFFFFFFu) context_error(12);
    std::unique_ptr<Style>* p = current_details->resources.get(id.slot_id);
    if (!p) context_error(13);
    return p->get();
}

// Blocks while another thread has the context open. Opening while this thread has one open is
// error 0, even for the same context; open_if_not_already covers that case.
void ContextId::open() {
    if (current_id.slot_id != 0xFFFFFFFFu) context_error(0);
    ContextDetails* d = lookup(*this);
    if (!d) context_error(1);
    d->mutex.lock();
    current_details = d;
    current_id = *this;
}

void ContextId::close() {
    if (current_id.slot_id == 0xFFFFFFFFu) context_error(2);
    if (!(current_id == *this)) context_error(3);
    // Kept in a local because the thread's state is cleared before the mutex is released.
    ContextDetails* d = current_details;
    current_details = nullptr;
    current_id = ContextId{};
    d->mutex.unlock();
}

// True means this call opened the context and the caller has to close it; false means an outer
// caller did. A different context being open is still error 0.
bool ContextId::open_if_not_already() {
    if (current_id == *this) return false;
    open();
    return true;
}

// The capture flags are read and set under the map lock, so the context need not be open. An
// unknown context captures nothing, and setting a flag on it is ignored.
bool ContextId::captures_input() const {
    std::lock_guard lock(context_lock());
    ContextDetails* d = context_map().get(slot_id);
    return d && d->captures_input;
}
bool ContextId::captures_mouse() const {
    std::lock_guard lock(context_lock());
    ContextDetails* d = context_map().get(slot_id);
    return d && d->captures_mouse;
}
void ContextId::set_captures_input(bool captures) {
    std::lock_guard lock(context_lock());
    if (ContextDetails* d = context_map().get(slot_id)) d->captures_input = captures;
}
void ContextId::set_captures_mouse(bool captures) {
    std::lock_guard lock(context_lock());
    if (ContextDetails* d = context_map().get(slot_id)) d->captures_mouse = captures;
}

// Inserts a null entry to obtain the id before the object exists, because constructors take their
// own id. add_resource fills the entry; until then lookups find a null pointer, which the loops
// over resources skip.
ResourceId ContextId::reserve_resource_id(bool is_element) {
    ContextDetails& d = require_open(*this, 6, 7);
    const uint32_t key = d.resources.insert(nullptr);
    return ResourceId{is_element ? key | element_resource_bit : key};
}

// Takes ownership of resource and returns the same pointer, which stays valid until the resource
// is destroyed or replaced. Elements also receive an id made of type name and slot number, and are
// queued for a first Update event.
Style* ContextId::add_resource(ResourceId id, Style* resource) {
    ContextDetails& d = require_open(*this, 6, 7);
    std::unique_ptr<Style> owned(resource);
    const bool element = owned->is_element();
    std::optional<std::unique_ptr<Style>>& slot = d.resources.slot_at(id.slot_id);
    // Whatever held the slot is moved out and destroyed only once the new resource is in place.
    std::unique_ptr<Style> previous = slot ? std::move(*slot) : nullptr;
    slot = std::move(owned);
    previous.reset();
    if (element) {
        auto* e = static_cast<Element*>(resource);
        e->set_id(std::string(e->get_type_name()) + "-" + std::to_string(id.slot_id));
        d.to_update.insert(id);
    }
    return resource;
}

Style* ContextId::create_style() {
    const ResourceId id = reserve_resource_id(false);
    return add_resource(id, new Style(id));
}

Element* ContextId::create_element(Element* parent, uint32_t events_enabled, std::string_view tag, bool can_set_text) {
    const ResourceId id = reserve_resource_id(true);
    return static_cast<Element*>(add_resource(id, new Element(id, parent, events_enabled, tag, can_set_text)));
}

// The list does not own the element; the resource map does. It records which elements
// clear_children must destroy besides those under the root.
void ContextId::add_loose_element(Element* element) {
    require_open(*this, 6, 7).loose_elements.push_back(element);
}

void ContextId::queue_element_update(ResourceId id) {
    ContextDetails& d = require_open(*this, 8, 9);
    if (!d.resources.contains(id.slot_id) && !(id == d.root_element.get_resource_id())) context_error(9);
    d.to_update.insert(id);
}

// Stores the element's id rather than its pointer, so text for an element destroyed in the
// meantime is dropped in process_updates.
void ContextId::queue_set_text(Element* element, std::string text) {
    require_open(*this, 10, 11).to_set_text.emplace_back(std::move(text), element->get_resource_id());
}

void ContextId::destroy_resource(ResourceId id) { destroy_by_id(require_open(*this, 14, 15), id); }

// Has the root forget the element before it is destroyed. The overload taking an id and
// destroy_resource_unnotified leave that step out.
void ContextId::destroy_resource(Style* resource) {
    ContextDetails& d = require_open(*this, 14, 15);
    if (resource->is_element()) d.root_element.forget_element(static_cast<Element*>(resource));
    destroy_by_id(d, resource->get_resource_id());
}

void ContextId::destroy_resource_unnotified(Style* resource) {
    destroy_by_id(require_open(*this, 14, 15), resource->get_resource_id());
}

void ContextId::clear_children() {
    ContextDetails& d = require_open(*this, 14, 15);
    d.root_element.clear_children();
    // Moved out because destroy_by_id erases from d.loose_elements, which would shift the vector
    // under this loop.
    std::vector<Element*> loose = std::move(d.loose_elements);
    d.loose_elements.clear();
    for (Element* e : loose) destroy_by_id(d, e->get_resource_id());
}

void ContextId::process_updates() {
    if (!(current_id == *this)) context_error(20);
    ContextDetails& d = *current_details;
    // Working on a moved-out set means updates queued by the handlers wait for the next call
    // instead of changing the set being walked.
    auto updates = std::move(d.to_update);
    d.to_update.clear();
    const Event update{EventType::Update, std::monostate{}};
    for (ResourceId id : updates) {
        // The root's id is made without the element bit, so it has to be matched before the bit
        // test below would skip it.
        if (id == d.root_element.get_resource_id()) {
            d.root_element.handle_event(update);
            continue;
        }
        if (!(id.slot_id & element_resource_bit)) continue;
        std::unique_ptr<Style>* p = d.resources.get(id.slot_id);
        if (!p || !*p) continue;
        static_cast<Element*>(p->get())->handle_event(update);
    }
    // Taken after the update events, so text that a handler queues is applied in this same pass.
    auto texts = std::move(d.to_set_text);
    d.to_set_text.clear();
    for (auto& [text, id] : texts) {
        std::unique_ptr<Style>* p = d.resources.get(id.slot_id);
        if (!p || !*p || !(*p)->is_element()) continue;
        // The text is parsed as RML, so markup in it creates elements.
        static_cast<Element*>(p->get())->get_rml_element()->SetInnerRML(text);
    }
}

// Needs no open context, just one that exists; the reference points into its record and ends with
// it.
Document& ContextId::get_root_element() const {
    ContextDetails* d = lookup(*this);
    if (!d) context_error(17);
    return d->root_element;
}

Rml::ElementDocument* ContextId::get_document() const {
    ContextDetails* d = lookup(*this);
    if (!d) context_error(17);
    return d->document;
}

Element* ContextId::get_autofocus_element() const {
    ContextDetails* d = lookup(*this);
    if (!d) context_error(18);
    return d->autofocus_element;
}

void ContextId::set_autofocus_element(Element* element) {
    ContextDetails* d = lookup(*this);
    if (!d) context_error(19);
    d->autofocus_element = element;
}

Element* ContextId::get_last_focused_element() const {
    ContextDetails* d = lookup(*this);
    if (!d) context_error(17);
    return d->root_element.get_last_focused();
}

// Finds the wrapper by comparing the focused library element with the one each resource wraps.
// Returns null if the document is in no library context, if the focus is on the document itself,
// or if no wrapper matches.
Element* ContextId::get_focused_element() {
    ContextDetails& d = require_open(*this, 6, 7);
    Rml::Context* ctx = d.document->GetContext();
    Rml::Element* focused = ctx ? ctx->GetFocusElement() : nullptr;
    // Every document shares the library's one focus, and ids repeat from context to context: the
    // focus of another context's document is none of ours.
    if (!focused || focused == d.document || focused->GetOwnerDocument() != d.document) return nullptr;
    for (uint32_t key : d.resources.keys()) {
        std::unique_ptr<Style>* p = d.resources.get(key);
        if (!p || !*p || !(*p)->is_element()) continue;
        auto* e = static_cast<Element*>(p->get());
        if (!e->get_id().empty() && e->get_rml_element() == focused) return e;
    }
    return nullptr;
}

} // namespace kravelui
