// Full-screen dialogs in a context of their own: the modal (dimming overlay, framed window with a
// header bar and a body, a footer of input prompts for its menu actions) and the tabbed modal
// whose header carries a row of tabs and whose body shows the active tab's page.
#pragma once

#include <kravelui/elements/ui_config_page.h>
#include <kravelui/elements/ui_label.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kravelui {

enum class ModalType : uint32_t { Default = 0 };

struct MenuActionEntry {
    std::function<void()> callback;
    std::string label;
};

class ModalOverlay : public Element {
public:
    ModalOverlay(ResourceId id, Element* parent);
    void process_event(const Event&) override {}
    std::string_view get_type_name() override { return "ModalOverlay"; }
};

class Modal : public Element {
public:
    // A new context with the modal under its root document; the context is left closed.
    static Modal* create_modal(ModalType type);
    Modal(ResourceId id, Document* parent, ContextId context, ModalType type);
    ~Modal() override;

    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "Modal"; }
    virtual void open();
    // False when the modal refuses to close.
    virtual bool close();

    // These three build elements in the current context: call them with the modal's open.
    void add_menu_action(MenuAction action, std::function<void()> callback, std::string label);
    void remove_menu_action(MenuAction action);
    void refresh_prompts();
    void set_on_close(std::function<void()> callback);

    bool get_is_open() const { return is_open; }
    int32_t get_prompt_device() const { return prompt_device; }
    int32_t get_prompt_profile() const { return prompt_profile; }
    Element* get_footer() const { return footer; }

    Element* window = nullptr;
    ConfigHeaderFooter* header = nullptr;
    ModalOverlay* overlay = nullptr;
    Element* body = nullptr;
    ContextId context;

protected:
    // Hides the modal, clears is_open and runs on_close.
    void close_modal();

private:
    // The device (0 controller, 1 keyboard, 2 none) and profile whose bindings the footer shows.
    void current_prompt_source(int32_t& device, int32_t& profile) const;

    // Escape on the context's document itself, where the focus rests when nothing in the modal
    // has it (pointer mode blurs the focused element), reaches the modal as Toggle too: a key
    // event only climbs from its target, so the modal root never sees it otherwise.
    struct DocumentKeys : Rml::EventListener {
        Modal* modal = nullptr;
        Rml::Element* document = nullptr;
        void ProcessEvent(Rml::Event& event) override;
        void OnDetach(Rml::Element*) override { document = nullptr; }
    };

    bool is_open = false;
    Element* footer = nullptr;
    DocumentKeys document_keys;
    ModalType modal_type;
    std::function<void()> on_close;
    std::unordered_map<MenuAction, MenuActionEntry> menu_actions;
    int32_t prompt_device = 2;
    int32_t prompt_profile = -1;
};

class Tab : public Element {
public:
    Tab(ResourceId id, Element* parent, int index, std::string_view text, std::function<void(int)> on_click);
    ~Tab() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "Tab"; }
    void set_selected(bool selected);
    void set_tab_enabled(bool enabled);

    bool is_selected() const { return selected; }
    bool is_tab_enabled() const { return tab_enabled; }
    Label* get_label() const { return label; }
    Element* get_indicator() const { return indicator; }

private:
    Style hover_style{ResourceId{}};
    Style checked_style{ResourceId{}};
    Style focus_style{ResourceId{}};
    Style disabled_style{ResourceId{}};
    int32_t index;
    bool selected = false;
    std::function<void(int)> on_click;
    Label* label = nullptr;
    Element* indicator = nullptr;
    bool tab_enabled = true;
};

class TabSet : public Element {
public:
    TabSet(ResourceId id, Element* parent);
    ~TabSet() override;
    std::string_view get_type_name() override { return "TabSet"; }

    int add_tab(std::string_view label);
    void set_active_tab(int index, bool notify);
    void focus_active_tab();
    int find_enabled_tab(int start, int step) const;
    void set_tab_enabled(int index, bool enabled);
    void set_on_tab_changed(std::function<void(int)> callback);

    int get_active_tab() const { return active_tab; }
    const std::vector<Tab*>& get_tabs() const { return tabs; }

private:
    std::vector<Tab*> tabs;
    std::function<void(int)> on_tab_changed;
    int32_t active_tab = -1;
};

class TabContext {
public:
    virtual ~TabContext() = default;
    std::string name;
    std::string id;
    std::function<void(ContextId, Element*)> build_page;
    std::function<bool(TabCloseContext)> can_close;
    std::function<void(TabCloseContext)> on_closed;
};

class TabbedModal : public Modal {
public:
    static TabbedModal* create_modal(ModalType type);
    TabbedModal(ResourceId id, Document* parent, ContextId context, ModalType type);
    ~TabbedModal() override;

    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "TabbedModal"; }
    void open() override;
    bool close() override;

    void add_tab(const std::string& name, const std::string& id, std::function<void(ContextId, Element*)> build_page,
                 std::function<bool(TabCloseContext)> can_close, std::function<void(TabCloseContext)> on_closed);
    void add_tab(TabContext tab);
    void select_tab(const std::string& id);
    void set_active_tab_index(int index);
    void set_tab_enabled(const std::string& id, bool enabled);
    void switch_to_tab(int new_index);
    void navigate_tabs(int step);

    TabSet* get_tab_set() const { return tab_set; }
    int get_active_tab_index() const { return active_tab_index; }
    int get_built_tab_index() const { return built_tab_index; }
    const std::vector<TabContext>& get_tabs() const { return tabs; }

protected:
    void initialize_tab(TabContext& tab);

private:
    int find_tab(const std::string& id) const;

    std::vector<TabContext> tabs;
    TabSet* tab_set = nullptr;
    int32_t built_tab_index = -1;
    int32_t active_tab_index = -1;
};

} // namespace kravelui
