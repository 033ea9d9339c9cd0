/*
 * Builds the right-hand side of the mod menu, which shows one mod's picture, name, version,
 * authors and description above an enable toggle and a Configure button. The constructor lays out
 * empty widgets, and set_mod_details fills them each time the selection changes. The panel decides
 * nothing about mods itself: the caller works out whether the toggle is locked, and user input
 * goes back out through two callbacks. ScrollContainer, the scrolling box used for the text, is
 * shared with the mod list.
 */
#include <kravelui/menus/ui_mod_details.h>

#include <kravel/mods/mods.h>

namespace kravelui {

using theme::color;

// Fills its parent and scrolls along one axis. The maximum size on that axis is what makes long
// content overflow, and so scroll, instead of stretching the box.
ScrollContainer::ScrollContainer(ResourceId id, Element* parent, ScrollDirection direction)
    : Element(id, parent, 0, "div", false) {
    set_flex(1.0f, 1.0f, 100.0f, Unit::Percent);
    set_width(100.0f, Unit::Percent);
    set_height(100.0f, Unit::Percent);
    if (direction == ScrollDirection::Vertical) {
        set_max_height(100.0f, Unit::Percent);
        set_overflow_y(Overflow::Auto);
    } else if (direction == ScrollDirection::Horizontal) {
        set_max_width(100.0f, Unit::Percent);
        set_overflow_x(Overflow::Auto);
    }
}

// Joins the names on one line: {"A", "B"} gives "Authors: A, B", and an empty list gives just
// "Authors:" with no trailing space.
std::string format_mod_authors(const std::vector<std::string>& authors) {
    std::string line = "Authors:";
    for (size_t i = 0; i < authors.size(); ++i) {
        line += i == 0 ? " " : ", ";
        line += authors[i];
    }
    return line;
}

ModDetailsPanel::ModDetailsPanel(ResourceId id, Element* parent) : Element(id, parent, 0, "div", false) {
    // Placeholder version, replaced when set_mod_details copies in a real mod.
    details.version = kravel::Version{-1, -1, -1, ""};
    set_flex(1.0f, 1.0f, 200.0f, Unit::Percent);
    set_height(100.0f, Unit::Percent);
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Column);
    set_background_color(color::BGOverlay);

    ContextId ui = get_current_context();
    header_container = ui.create_element<Container>(this, FlexDirection::Row, JustifyContent::FlexStart, 0u);
    // The header and the button row neither grow nor shrink, so the scrolling body between them
    // takes up whatever height is left.
    header_container->set_flex_grow(0.0f);
    header_container->set_flex_shrink(0.0f);
    header_container->set_flex_basis_auto();
    header_container->set_padding(16.0f, Unit::Dp);
    header_container->set_gap(16.0f, Unit::Dp);
    header_container->set_background_color(color::BGShadow);
    header_container->set_border_bottom_width(theme::border_width, Unit::Dp);
    header_container->set_border_bottom_color(color::BorderSoft);

    thumbnail_container = ui.create_element<Container>(header_container, FlexDirection::Column, JustifyContent::SpaceEvenly, 0u);
    thumbnail_container->set_flex_grow(0.0f);
    thumbnail_container->set_flex_shrink(0.0f);
    thumbnail_container->set_flex_basis_auto();
    thumbnail_image = ui.create_element<Image>(thumbnail_container, std::string_view(""));
    thumbnail_image->set_width(100.0f, Unit::Dp);
    thumbnail_image->set_height(100.0f, Unit::Dp);
    thumbnail_image->set_background_color(color::BGOverlay);

    header_details_container = ui.create_element<Container>(header_container, FlexDirection::Column, JustifyContent::SpaceEvenly, 0u);
    header_details_container->set_flex_grow(1.0f);
    header_details_container->set_flex_shrink(1.0f);
    header_details_container->set_flex_basis(100.0f, Unit::Percent);
    header_details_container->set_text_align(TextAlign::Left);
    title_label = ui.create_element<Label>(header_details_container, LabelStyle::Huge);
    version_label = ui.create_element<Label>(header_details_container, LabelStyle::Large);

    body_container = ui.create_element<ScrollContainer>(this, ScrollDirection::Vertical);
    body_container->set_text_align(TextAlign::Left);
    body_container->set_padding(16.0f, Unit::Dp);
    authors_label = ui.create_element<Label>(body_container, LabelStyle::Large);
    authors_label->set_margin_bottom(16.0f, Unit::Dp);
    description_label = ui.create_element<Label>(body_container, LabelStyle::Large);

    buttons_container = ui.create_element<Container>(this, FlexDirection::Row, JustifyContent::SpaceAround, 0u);
    buttons_container->set_as_navigation_container(NavigationType::HorizontalList);
    buttons_container->set_flex_grow(0.0f);
    buttons_container->set_flex_shrink(0.0f);
    buttons_container->set_flex_basis_auto();
    buttons_container->set_padding(16.0f, Unit::Dp);
    // Replaces the SpaceAround given at creation, which puts the toggle at the left end of the row
    // and Configure at the right end.
    buttons_container->set_justify_content(JustifyContent::SpaceBetween);
    buttons_container->set_border_top_width(theme::border_width, Unit::Dp);
    buttons_container->set_border_top_color(color::BorderSoft);
    buttons_container->set_background_color(color::BGShadow);

    enable_container = ui.create_element<Container>(buttons_container, FlexDirection::Row, JustifyContent::FlexStart, 0u);
    enable_container->set_align_items(AlignItems::Center);
    enable_container->set_gap(16.0f, Unit::Dp);
    enable_toggle = ui.create_element<Toggle>(enable_container, true);
    // Goes through mod_toggled instead of binding the outer callback here, because the owner sets
    // that callback only after this constructor has returned.
    enable_toggle->add_checked_callback([this](bool on) { mod_toggled(on); });
    enable_label = ui.create_element<Label>(enable_container, std::string_view(""), LabelStyle::Small);
    enable_label->set_color(color::Primary);

    configure_button = ui.create_element<Button>(buttons_container, std::string("Configure"), ButtonStyle::Secondary, 72);
    configure_button->add_pressed_callback([this] { configure_pressed(); });
}

ModDetailsPanel::~ModDetailsPanel() = default;

// Shows a mod in the existing widgets. toggle_enabled and locked are separate because a toggle can
// be disabled without being locked: a mod that cannot change while the game runs gets a dead
// toggle but no explanation beside it.
void ModDetailsPanel::set_mod_details(const kravel::mods::ModDetails& d, const std::string& thumbnail, bool enabled,
                                      bool toggle_enabled, bool locked, bool configurable, int block_reason) {
    details = d;
    thumbnail_image->set_src(thumbnail);
    title_label->set_text(details.display_name);
    version_label->set_text(details.version.to_string());
    authors_label->set_text(format_mod_authors(details.authors));
    description_label->set_text(details.description);
    enable_toggle->set_checked(enabled);
    enable_toggle->set_enabled(toggle_enabled);
    configure_button->set_enabled(configurable);
    enable_label->set_display(locked ? Display::Block : Display::None);
    // A non-zero block reason takes precedence. A locked mod with reason 0 gets the dependency
    // text, as happens when another enabled mod switched it on. When the mod is not locked the old
    // text stays in the label, which is hidden.
    if (locked) {
        enable_label->set_text(block_reason != 0 ? kravel::mods::get_mod_block_reason_text(block_reason)
                                                 : std::string("A currently enabled mod requires this mod"));
    }
}

// Works in one direction: the toggle comes back when set_mod_details is next called with
// toggle_enabled true.
void ModDetailsPanel::disable_toggle() { enable_toggle->set_enabled(false); }

void ModDetailsPanel::mod_toggled(bool on) {
    // The callback may be unset, and calling an empty std::function would throw.
    if (mod_toggled_callback) mod_toggled_callback(on);
}

void ModDetailsPanel::configure_pressed() {
    if (mod_configure_callback) mod_configure_callback();
}

} // namespace kravelui
