// The mod details panel: texts, the authors line, the switch and its status text, "Configure".
#include "elements/widget_test_support.h"

#include <kravelui/menus/ui_mod_details.h>

namespace kravelui {
namespace {

using test::WidgetTest;
using P = Rml::PropertyId;
using theme::color;

// Makes a mod whose texts are fixed and whose authors vary. The version's suffix brings its own
// dash, so 1, 2, 3 and "-beta" read "1.2.3-beta".
kravel::mods::ModDetails details(std::vector<std::string> authors) {
    kravel::mods::ModDetails d;
    d.mod_id = "mod";
    d.display_name = "Mod";
    d.description = "Long text";
    d.short_description = "Short";
    d.version = kravel::Version(1, 2, 3, "-beta");
    d.authors = std::move(authors);
    return d;
}

// Returns the content as markup source, so characters shown as plain text come back in escaped
// form.
std::string inner(Element* e) { return e->get_rml_element()->GetInnerRML(); }
// Looks at the element's own display value only and does not notice a hidden parent. A frame must
// have run since the last change for the value to be current.
bool shown(Element* e) { return e->get_rml_element()->GetComputedValues().display() != Rml::Style::Display::None; }

TEST_F(WidgetTest, DetailsShowTextsAndTheAuthorsLine) {
    ModDetailsPanel* panel = make<ModDetailsPanel>(root());
    struct Case { std::vector<std::string> authors; const char* line; };
    // Names are joined with a comma and a space. Without authors the line is "Authors:" with no
    // space after it.
    const Case cases[] = {{{"X", "Y", "Z"}, "Authors: X, Y, Z"}, {{"X"}, "Authors: X"}, {{}, "Authors:"}};
    for (const Case& c : cases) {
        // One panel serves the three cases, so each call has to replace the authors of the one
        // before; adding to them would fail at the second case.
        panel->set_mod_details(details(c.authors), "?/mods/mod/thumb", false, true, false, true, 0);
        frame(0);
        EXPECT_EQ(inner(panel->get_authors_label()), c.line);
    }
    EXPECT_EQ(inner(panel->get_title_label()), "Mod");
    EXPECT_EQ(inner(panel->get_version_label()), "1.2.3-beta");
    EXPECT_EQ(inner(panel->get_description_label()), "Long text");
    EXPECT_EQ(panel->get_thumbnail_image()->get_rml_element()->GetAttribute<std::string>("src", ""), "?/mods/mod/thumb");

    // Markup in a mod's texts is shown as characters.
    kravel::mods::ModDetails tagged = details({"<i>A</i>"});
    tagged.display_name = "<b>Bold</b> & co";
    panel->set_mod_details(tagged, "", false, true, false, true, 0);
    frame(16);
    EXPECT_EQ(inner(panel->get_title_label()), "&lt;b&gt;Bold&lt;/b&gt; &amp; co");
    // The title holds a single text node. Had the tag been parsed, there would be an element for
    // the bold part and more than one child.
    EXPECT_EQ(panel->get_title_label()->get_rml_element()->GetNumChildren(), 1);
    EXPECT_EQ(inner(panel->get_authors_label()), "Authors: &lt;i&gt;A&lt;/i&gt;");
}

TEST_F(WidgetTest, DetailsStatusTextFollowsLockAndReason) {
    ModDetailsPanel* panel = make<ModDetailsPanel>(root());
    struct Case { bool locked; int reason; bool label_shown; const char* text; };
    // The order matters: the last case expects the text that the third one left behind.
    const Case cases[] = {
        {true, 3, true, "This mod is known to cause issues. Please uninstall it"},
        {true, 0, true, "A currently enabled mod requires this mod"},
        {true, 2, true, "This version of the mod is known to cause issues. Please update it"},
        // Unlocked: hidden, the text left as it was.
        {false, 1, false, "This version of the mod is known to cause issues. Please update it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // The fourth argument makes the switch usable and the fifth shows the status text. The
        // cases always give them opposite values, as a locked mod cannot be switched.
        panel->set_mod_details(details({}), "", true, !c.locked, c.locked, true, c.reason);
        frame(0);
        EXPECT_EQ(shown(panel->get_enable_label()), c.label_shown);
        EXPECT_EQ(inner(panel->get_enable_label()), c.text);
        EXPECT_EQ(panel->get_enable_toggle()->is_enabled(), !c.locked);
    }
    EXPECT_EQ(colour(panel->get_enable_label(), P::Color), theme_colour(color::Primary));
}

TEST_F(WidgetTest, DetailsSwitchAndConfigureReportOnlyUserActions) {
    ModDetailsPanel* panel = make<ModDetailsPanel>(root());
    std::vector<std::string> log;
    panel->set_mod_toggled_callback([&](bool on) { log.push_back(on ? "on" : "off"); });
    panel->set_mod_configure_pressed_callback([&] { log.push_back("configure"); });
    // The mod is on and its switch usable, but the sixth argument is false, which disables
    // "Configure".
    panel->set_mod_details(details({}), "", true, true, false, false, 0);
    frame(0);
    EXPECT_TRUE(panel->get_enable_toggle()->is_checked());
    // Filling in the panel turned the switch on without calling the callback. If it did call it,
    // showing a mod would look like the user enabling it.
    EXPECT_TRUE(log.empty());
    click(panel->get_configure_button());
    EXPECT_TRUE(log.empty());
    // The switch stood on, so the click turns it off and reports "off".
    click(panel->get_enable_toggle());
    EXPECT_EQ(log, (std::vector<std::string>{"off"}));
    panel->set_mod_details(details({}), "", false, true, false, true, 0);
    frame(16);
    click(panel->get_configure_button());
    EXPECT_EQ(log, (std::vector<std::string>{"off", "configure"}));
    panel->disable_toggle();
    click(panel->get_enable_toggle());
    // The count stays at "off" and "configure", because a click on the disabled switch reports
    // nothing.
    EXPECT_EQ(log.size(), 2u);
    // Without callbacks nothing happens.
    ModDetailsPanel* bare = make<ModDetailsPanel>(root());
    bare->mod_toggled(true);
    bare->configure_pressed();
    // A panel that was never given details holds a version with -1 in each place, which cannot be
    // mistaken for a real one.
    EXPECT_EQ(bare->get_details().version.to_string(), "-1.-1.-1");
}

TEST_F(WidgetTest, ScrollContainersScrollOnlyAlongTheirDirection) {
    ScrollContainer* v = make<ScrollContainer>(root(), ScrollDirection::Vertical);
    ScrollContainer* h = make<ScrollContainer>(root(), ScrollDirection::Horizontal);
    frame(0);
    // Reads the computed keyword as its number, to be compared with RmlUi's Overflow values. The
    // axis a container does not scroll keeps the value Visible.
    auto overflow = [](Element* e, Rml::PropertyId id) { return computed(e, id).Get<int>(); };
    EXPECT_EQ(overflow(v, P::OverflowY), int(Rml::Style::Overflow::Auto));
    EXPECT_EQ(overflow(v, P::OverflowX), int(Rml::Style::Overflow::Visible));
    EXPECT_EQ(overflow(h, P::OverflowX), int(Rml::Style::Overflow::Auto));
    EXPECT_EQ(overflow(h, P::OverflowY), int(Rml::Style::Overflow::Visible));
}

} // namespace
} // namespace kravelui
