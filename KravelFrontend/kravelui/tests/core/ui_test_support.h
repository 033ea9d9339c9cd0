// A document layer with one context and a UI context on a shown document, for the tests.
#pragma once

#include <kravelui/core/ui_context.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include <string>
#include <vector>

namespace kravelui::test {

// Records the events an element gets, as text.
class Recording : public Element {
public:
    using Element::Element;
    // Builds one line from the element's name, the event type as a number and a suffix chosen by
    // the variant held. A click at 12.7, 5.2 on an element named a gives "a:", the type number and
    // " 12,5", as the casts cut off fractions. The base class handler is not called, so a
    // recording element only logs.
    void process_event(const Event& e) override {
        std::string line = debug_name + ":" + std::to_string(uint32_t(e.type));
        if (auto* c = std::get_if<EventClick>(&e.variant)) line += " " + std::to_string(int(c->x)) + "," + std::to_string(int(c->y));
        if (auto* f = std::get_if<EventFocus>(&e.variant)) line += f->active ? " on" : " off";
        if (auto* h = std::get_if<EventHover>(&e.variant)) line += h->active ? " in" : " out";
        if (auto* n = std::get_if<EventNavigate>(&e.variant)) line += " dir" + std::to_string(uint32_t(n->direction));
        if (auto* m = std::get_if<EventMouseButton>(&e.variant))
            line += " " + std::to_string(int(m->x)) + "," + std::to_string(int(m->y)) + " b" +
                    std::to_string(uint32_t(m->button)) + (m->pressed ? " down" : " up");
        if (auto* a = std::get_if<EventMenuAction>(&e.variant)) line += " action" + std::to_string(uint32_t(a->action));
        if (auto* en = std::get_if<EventEnable>(&e.variant)) line += en->active ? " enabled" : " disabled";
        // Update events are left out, so expected logs need not account for them.
        if (e.type != EventType::Update) log->push_back(line);
    }
    // Belongs to the test and must outlive the element's events. It has to be set before any event
    // other than Update arrives; make does this.
    std::vector<std::string>* log = nullptr;
};

class UiContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Context errors show no message box under SDL's dummy driver (the test scripts choose
        // x11 for the window tests).
        if (const char* driver = std::getenv("SDL_VIDEODRIVER")) saved_driver = driver;
        // Set before Rml starts, so the driver choice is in place for everything created below.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        Rml::Initialise();
        rml = Rml::CreateContext("main", {800, 600});
        ASSERT_NE(rml, nullptr);
        doc = rml->LoadDocumentFromMemory("<rml><body style='display:block;'></body></rml>");
        doc->Show();
        ui = create_context(doc);
    }
    void TearDown() override {
        // A test may destroy the UI context itself, so the document is asked first and the context
        // is not destroyed twice. This has to come before the shutdown, while the document still
        // exists.
        if (get_context_from_document(doc).slot_id != 0xFFFFFFFFu) destroy_context(ui);
        Rml::Shutdown();
        if (saved_driver) {
            setenv("SDL_VIDEODRIVER", saved_driver->c_str(), 1);
        } else {
            // The variable was absent before the test, so it is removed; setting it to an empty
            // string would leave a different environment for later tests.
            unsetenv("SDL_VIDEODRIVER");
        }
    }
    // A focusable box of a fixed size.
    Element* button(Element* parent, float w = 100, float h = 20, uint32_t events = 0) {
        Element* e = ui.create_element(parent, events, "div", false);
        e->enable_focus();
        e->set_width(w);
        e->set_height(h);
        return e;
    }
    // The navigation type and the flex direction are independent arguments, and nothing here makes
    // them agree; a test that wants a row navigated as a row must pass both.
    Element* container(Element* parent, NavigationType type, FlexDirection dir) {
        Element* c = ui.create_element(parent, 0, "div", false);
        c->set_display(Display::Flex);
        c->set_flex_direction(dir);
        c->set_as_navigation_container(type);
        return c;
    }
    // Sizes and positions set since the last update reach the element boxes only here, so call it
    // before anything that depends on geometry.
    void layout() { rml->Update(); }
    // A recording element made through the context, as the widget classes are.
    template <typename T = class Recording>
    T* make(Element* parent, uint32_t events, const char* name, std::vector<std::string>* log) {
        // The id comes first because the constructor takes it; the new element is then handed to
        // the context under that same id. T needs this constructor signature plus the debug_name
        // and log members.
        const ResourceId id = ui.reserve_resource_id(true);
        auto* e = static_cast<T*>(ui.add_resource(id, new T(id, parent, events, "div", false)));
        e->debug_name = name;
        e->log = log;
        return e;
    }

    // Empty when the variable was not set at all, which differs from a variable set to an empty
    // string.
    std::optional<std::string> saved_driver;
    Rml::Context* rml = nullptr;
    Rml::ElementDocument* doc = nullptr;
    ContextId ui;
};

} // namespace kravelui::test
