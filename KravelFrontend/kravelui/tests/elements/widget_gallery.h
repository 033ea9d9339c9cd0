// A gallery of every widget in its sizes, as the layout oracle and the drawing tests lay it out.
#pragma once

#include <kravelui/elements/ui_binding_button.h>
#include <kravelui/elements/ui_button.h>
#include <kravelui/elements/ui_clickable.h>
#include <kravelui/elements/ui_radio.h>
#include <kravelui/elements/ui_slider.h>
#include <kravelui/elements/ui_text_input.h>
#include <kravelui/elements/ui_toggle.h>

namespace kravelui::test {

// Builds one page of widgets, row by row, so that tests can lay out and draw many kinds and sizes
// together. build_gallery makes everything through the current context and returns this struct,
// whose pointers lead to one chosen widget of several kinds and to the rows in the order they were
// made. The pointers are plain references into the element tree: nothing here frees them, and they
// are of use just as long as those elements exist.
struct Gallery {
    Button* button = nullptr;
    Toggle* toggle = nullptr;
    Radio* radio = nullptr;
    Slider* slider = nullptr;
    Select* select = nullptr;
    BindingButton* binding = nullptr;
    std::vector<Element*> rows;
};

// Rows of widgets under parent, in the current context.
inline Gallery build_gallery(Element* parent) {
    // A context has to be open before the call, since the rows and widgets are all created through
    // it.
    ContextId ui = get_current_context();
    Gallery g;
    // Makes a flex row under parent and records it in g.rows, so a row made in any other way would
    // be missing from the result.
    auto row = [&] {
        Element* r = ui.create_element(parent, 0, "div", false);
        r->set_display(Display::Flex);
        r->set_flex_direction(FlexDirection::Row);
        r->set_align_items(AlignItems::Center);
        r->set_gap(24, Unit::Dp);
        r->set_padding(12, Unit::Dp);
        g.rows.push_back(r);
        return r;
    };
    Element* r = row();
    for (LabelStyle s : {LabelStyle::Small, LabelStyle::Normal, LabelStyle::Large, LabelStyle::Huge})
        ui.create_element<Label>(r, std::string_view("Label text"), s);
    r = row();
    // The first button is the one handed back; the others are there to be laid out and drawn.
    g.button = ui.create_element<Button>(r, "Apply", ButtonStyle::Primary, 72);
    ui.create_element<Button>(r, "Cancel", ButtonStyle::Tertiary, 48);
    ui.create_element<Button>(r, "Reset", ButtonStyle::Danger, 32);
    ui.create_element<Button>(r, "Flat", ButtonStyle::Basic, 72);
    r = row();
    for (int size : {72, 56, 32, 20}) ui.create_element<IconButton>(r, "icons/X.svg", ButtonStyle::Secondary, size);
    r = row();
    g.toggle = ui.create_element<Toggle>(r, false);
    // The large toggle is switched on from code, so it shows the on state with no click and no
    // time passing.
    ui.create_element<Toggle>(r, true)->set_checked(true);
    ui.create_element<IconToggle>(r, std::string_view("icons/Cont.svg"), std::string_view("icons/Keyboard.svg"), false);
    ui.create_element<IconToggle>(r, std::string_view("icons/Cont.svg"), std::string_view("icons/Keyboard.svg"), true);
    g.radio = ui.create_element<Radio>(r);
    for (const char* t : {"Off", "Windowed", "Full screen"}) g.radio->add_option(t);
    r = row();
    Element* slider_box = ui.create_element(r, 0, "div", false);
    // A flex row sizes a child without a width from its content. The box gives the slider a set
    // width to lie in, as the boxes below do for the text inputs and the select.
    slider_box->set_width(400, Unit::Dp);
    g.slider = ui.create_element<Slider>(slider_box, SliderType::Integer);
    g.slider->set_step_value(1);
    Element* percent_box = ui.create_element(r, 0, "div", false);
    percent_box->set_width(300, Unit::Dp);
    ui.create_element<Slider>(percent_box, SliderType::Percent)->set_value(75);
    Element* text_box = ui.create_element(r, 0, "div", false);
    text_box->set_width(300, Unit::Dp);
    ui.create_element<TextInput>(text_box, true)->set_text("Player");
    // An empty field keeps its line; a password shows one '*' per character.
    for (const char* text : {"", "s\xC3\xA9" "cret"}) {
        Element* box = ui.create_element(r, 0, "div", false);
        box->set_width(200, Unit::Dp);
        // The empty text makes a plain field, the other one a password field.
        ui.create_element<TextInput>(box, *text == 0)->set_text(text);
    }
    r = row();
    Element* select_box = ui.create_element(r, 0, "div", false);
    select_box->set_width(320, Unit::Dp);
    // The last argument matches the value of the second option, "pad", not its title "Controller".
    g.select = ui.create_element<Select>(select_box, std::vector<SelectOption>{SelectOption("Keyboard", "kb"), SelectOption("Controller", "pad")},
                                         std::string("pad"));
    // The sizes 20 and 32 have an icon and no text, 48 and 72 have both; the button after the loop
    // has text and no icon.
    for (int size : {20, 32, 48, 72})
        ui.create_element<PillButton>(r, std::string(size >= 48 ? "Edit" : ""), std::string("icons/Reset.svg"), ButtonStyle::Tertiary, size);
    ui.create_element<PillButton>(r, std::string("Text only"), std::string(), ButtonStyle::Primary, 48);
    r = row();
    Element* bindings = ui.create_element(r, 0, "div", false);
    bindings->set_display(Display::Flex);
    bindings->set_flex_direction(FlexDirection::Row);
    // Two gaps of 8 dp leave 464 dp of the box for the three binding buttons.
    bindings->set_width(480, Unit::Dp);
    bindings->set_gap(8, Unit::Dp);
    g.binding = ui.create_element<BindingButton>(bindings, std::string("\xE2\x86\xA7"));  // pad button 0
    ui.create_element<BindingButton>(bindings, std::string("UNKNOWN"));
    ui.create_element<BindingButton>(bindings, std::string("F13"));
    return g;
}

} // namespace kravelui::test
