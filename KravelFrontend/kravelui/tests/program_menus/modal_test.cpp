// The page frame, the modal's prompt footer and the tabbed modal's tab protocol, on a test modal
// of the program's UI state.
#include "program_menus/menus_test_support.h"

#include <kravelui/elements/ui_modal.h>

namespace menus_test {
namespace {

using P = Rml::PropertyId;

// Reads only what is set on the element itself, not what a style sheet gives. An unset property
// reads as 0, just like one set to 0 dp; another unit fails the test but its number is still
// returned.
float dp_of(Element* e, P id) {
    const Rml::Property* p = e->get_rml_element()->GetLocalProperty(id);
    if (p == nullptr) return 0.0f;
    EXPECT_EQ(p->unit, Rml::Property::DP);
    return p->Get<float>();
}

// The tab callbacks capture the fixture to reach log and refuse, so a modal from make_modal() must
// not call them after the test object is gone.
class ModalTest : public MenusTest {
protected:
    // A tabbed modal with tabs A, B, C whose pages are labels naming them; every close question
    // is logged, and `refuse` makes the adopted tab refuse.
    TabbedModal* make_modal() {
        // The context stays open while the tabs are added and is closed before returning, so
        // callers open it again for their own changes.
        TabbedModal* m = TabbedModal::create_modal(ModalType::Default);
        m->context.open();
        for (const char* name : {"A", "B", "C"}) {
            const std::string n = name;
            // The same string serves as id and title, which is why set_tab_enabled("B", ...) finds
            // the tab labelled B.
            m->add_tab(
                n, n, [n](ContextId c, Element* parent) { c.create_element<Label>(parent, "page " + n, LabelStyle::Normal); },
                [this, n](TabCloseContext how) {
                    // Logged before the answer is given, so a refusal leaves "can_close C switch"
                    // with no "closed C" after it.
                    log.push_back("can_close " + n + (how == TabCloseContext::CloseModal ? " modal" : " switch"));
                    return !refuse;
                },
                [this, n](TabCloseContext) { log.push_back("closed " + n); });
        }
        m->context.close();
        return m;
    }
    // "Label:glyphs|..." of the footer, in order.
    static std::string footer_text(Modal* m) {
        std::string out;
        for (Element* span : m->get_footer()->get_children()) {
            if (!out.empty()) out += "|";
            // Labels are joined with nothing between them, so the colon in "Close:" comes from the
            // label's own text.
            for (Element* l : span->get_children()) out += text_of(l);
        }
        return out;
    }
    std::string page_text(TabbedModal* m) {
        const auto& c = m->body->get_children();
        return c.empty() ? "" : text_of(c.front());
    }
    std::vector<std::string> log;
    bool refuse = false;
};

TEST_F(ModalTest, PageFrameShowsOnlyItsBodyAndTheFooterSquaresTheCorners) {
    ContextId c = config::get_config_modal_context();
    c.open();
    // Beside the tab pages, which the modal replaces.
    ConfigPage* p = c.create_element<ConfigPage>(config::get_config_modal()->window, 0u);
    c.close();
    config::open_config_modal();
    frames(2);
    EXPECT_FALSE(displayed(p->header));
    EXPECT_FALSE(displayed(p->footer));
    EXPECT_TRUE(displayed(p->body));
    // Without a footer the page forms the modal's bottom edge and rounds it itself. Once the
    // footer shows, its own rounded corners take over and the page's go to 0.
    EXPECT_FLOAT_EQ(dp_of(p, P::BorderBottomLeftRadius), 16.0f);
    EXPECT_FLOAT_EQ(dp_of(p, P::BorderBottomRightRadius), 16.0f);
    EXPECT_EQ(p->show_footer(), p->footer);
    // displayed() reads computed style, which picks up the footer's change only when a frame
    // updates the document.
    frame();
    EXPECT_TRUE(displayed(p->footer));
    EXPECT_FLOAT_EQ(dp_of(p, P::BorderBottomLeftRadius), 0.0f);
    p->hide_footer();
    frame();
    EXPECT_FALSE(displayed(p->footer));
    EXPECT_FLOAT_EQ(dp_of(p, P::BorderBottomRightRadius), 16.0f);
    // A footer bar draws its line at the top and rounds its own bottom; a header's line is below.
    EXPECT_FLOAT_EQ(dp_of(p->footer, P::BorderTopWidth), 1.1f);
    EXPECT_FLOAT_EQ(dp_of(p->footer, P::BorderBottomWidth), 0.0f);
    EXPECT_FLOAT_EQ(dp_of(p->footer, P::BorderBottomLeftRadius), 16.0f);
    EXPECT_FLOAT_EQ(dp_of(p->header, P::BorderBottomWidth), 1.1f);
    EXPECT_FLOAT_EQ(dp_of(p->header, P::BorderTopWidth), 0.0f);
}

TEST_F(ModalTest, FooterShowsTheBindingsOfTheDeviceInUse) {
    TabbedModal* m = make_modal();
    m->open();
    frames(2);
    // Keyboard: Back, Previous and Next Tab are F15 to F17 only, which the footer leaves out.
    EXPECT_EQ(footer_text(m), "Close:\u242F");
    // Device 1 is the keyboard; 0, seen below once the controller flag is set, is the controller.
    EXPECT_EQ(m->get_prompt_device(), 1);
    set_cont_active(true);
    EXPECT_EQ(footer_text(m), "Close:\u242F") << "rebuilt only at the next Update";
    frame();
    EXPECT_EQ(m->get_prompt_device(), 0);
    const auto glyph = [](kravelinput::GameInput in) {
        return kravelinput::get_input_binding(kravelinput::get_sp_controller_profile(), in, 0).to_string();
    };
    // Built from the controller profile's first bindings, then compared with fixed buttons, so a
    // changed default binding and a wrong footer fail at different lines.
    const std::string pad = "Back:" + glyph(kravelinput::GameInput::BACK_MENU) + "|Close:" +
                            glyph(kravelinput::GameInput::TOGGLE_MENU) + "|Previous Tab:" +
                            glyph(kravelinput::GameInput::TAB_LEFT_MENU) + "|Next Tab:" +
                            glyph(kravelinput::GameInput::TAB_RIGHT_MENU);
    using kravelinput::button_binding;
    EXPECT_EQ(pad, "Back:" + button_binding(SDL_CONTROLLER_BUTTON_X).to_string() + "|Close:" +
                       button_binding(SDL_CONTROLLER_BUTTON_BACK).to_string() + "|Previous Tab:" +
                       button_binding(SDL_CONTROLLER_BUTTON_LEFTSHOULDER).to_string() + "|Next Tab:" +
                       button_binding(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER).to_string())
        << "X, Back and the shoulders";
    EXPECT_EQ(footer_text(m), pad);
    // A second registration replaces the entry; the order stays fixed.
    m->context.open();
    m->add_menu_action(MenuAction::Back, [] {}, "Return");
    m->add_menu_action(MenuAction::Accept, [] {}, "");
    m->context.close();
    frame();
    // "Return:" has seven characters. The check fails if the replaced entry moved to the end or if
    // the Accept entry, added later with an empty label, came before it.
    EXPECT_EQ(footer_text(m).substr(0, 7), "Return:");
}

TEST_F(ModalTest, TabsWrapSkipDisabledOnesAndRefusalsKeepTabAndPage) {
    TabbedModal* m = make_modal();
    m->open();
    frames(2);
    EXPECT_EQ(m->get_active_tab_index(), 0);
    EXPECT_TRUE(log.empty()) << "the first opening asks nobody";
    EXPECT_EQ(page_text(m), "page A");

    m->context.open();
    m->set_tab_enabled("B", false);
    m->context.close();
    // From tab 0 a step of 1 passes over the disabled B and reaches 2; the next step wraps to 0,
    // and a step of -1 from there wraps back to 2.
    m->navigate_tabs(1);
    EXPECT_EQ(m->get_active_tab_index(), 2) << "B is skipped";
    m->navigate_tabs(1);
    EXPECT_EQ(m->get_active_tab_index(), 0) << "wraps";
    m->navigate_tabs(-1);
    EXPECT_EQ(m->get_active_tab_index(), 2);
    // The active index changes at once, but the page is checked only after a frame has built it.
    frame();
    EXPECT_EQ(page_text(m), "page C");

    refuse = true;
    log.clear();
    click(m->get_tab_set()->get_tabs()[0]);
    // A single entry: only the tab being left is asked, A is not, and no "closed C" follows the
    // refusal.
    EXPECT_EQ(log, (std::vector<std::string>{"can_close C switch"}));
    EXPECT_EQ(m->get_active_tab_index(), 2);
    EXPECT_EQ(m->get_tab_set()->get_active_tab(), 2) << "the tab row is put back";
    EXPECT_EQ(page_text(m), "page C");
    EXPECT_FALSE(m->close()) << "refused for the modal too";
    EXPECT_TRUE(m->get_is_open());

    refuse = false;
    m->context.open();
    // B is still disabled from above, so after these two calls no tab can be active and both the
    // row and the modal report -1.
    m->set_tab_enabled("A", false);
    m->set_tab_enabled("C", false);
    m->context.close();
    EXPECT_EQ(m->get_tab_set()->get_active_tab(), -1);
    EXPECT_EQ(m->get_active_tab_index(), -1);
    frame();
    EXPECT_TRUE(m->body->get_children().empty());
    // With every tab disabled the search for the next one must still end, and the index stays -1.
    m->navigate_tabs(1);
    EXPECT_EQ(m->get_active_tab_index(), -1);
}

} // namespace
} // namespace menus_test
