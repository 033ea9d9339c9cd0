// The typed property bag every UI element is, and that standalone conditional styles are.
#pragma once

#include <kravelui/core/theme.h>
#include <kravelui/core/ui_handles.h>

#include <kraveldoc/Types.h>

#include <map>
#include <optional>
#include <string>

namespace kravelui {

// Stores UI properties in a map from property id to value and offers typed setters, so callers
// pass enums, colours and numbers with units instead of raw ids. The generic set, unset and
// navigation calls are virtual, so a derived class can replace them, while the typed setters are
// fixed in the base. Protected helpers pair a property id with a length, a keyword number or a
// colour. Beside the map, an object carries only its own handle and one remembered display mode.
enum class Unit : uint32_t { Px = 0, Dp = 1, Percent = 2 };
// Values count up from 0, so Flex is 5 and TableCell is 13; inserting or reordering an entry
// changes the number of each one after it.
enum class Display : uint32_t {
    None, Block, Inline, InlineBlock, FlowRoot, Flex, InlineFlex, Table, InlineTable, TableRow,
    TableRowGroup, TableColumn, TableColumnGroup, TableCell
};
// A Hidden box still takes up its space in the layout, unlike one with Display::None.
enum class Visibility : uint32_t { Visible, Hidden };
enum class Position : uint32_t { Absolute, Relative };
enum class JustifyContent : uint32_t { FlexStart, FlexEnd, Center, SpaceBetween, SpaceAround, SpaceEvenly };
enum class FlexDirection : uint32_t { Row, Column, RowReverse, ColumnReverse };
enum class FlexWrap : uint32_t { NoWrap, Wrap, WrapReverse };
enum class AlignItems : uint32_t { FlexStart, FlexEnd, Center, Baseline, Stretch };
enum class Overflow : uint32_t { Visible, Hidden, Auto, Scroll };
enum class TextAlign : uint32_t { Left, Right, Center, Justify };
enum class WhiteSpace : uint32_t { Normal, Pre, Nowrap, PreWrap, PreLine };
enum class TextTransform : uint32_t { None, Capitalize, Uppercase, Lowercase };
enum class Drag : uint32_t { None, Drag, DragDrop, Block, Clone };
enum class PointerEvents : uint32_t { None, Auto };
enum class TabIndex : uint32_t { None, Auto };
enum class Cursor : uint32_t { None, Pointer };
// Numbered clockwise from Up, so the opposite direction is two steps away: Up 0 and Down 2, Right
// 1 and Left 3.
enum class NavDirection : uint32_t { Up = 0, Right = 1, Down = 2, Left = 3 };

class Style {
public:
    explicit Style(ResourceId id) : resource_id(id) {}
    // Must stay virtual: a context holds its resources as unique_ptr<Style>, so derived objects
    // are deleted through this base type.
    virtual ~Style() = default;
    // A copy takes over the handle along with the properties, so both objects report the same id
    // until set_resource_id gives one of them another.
    Style(const Style&) = default;
    Style& operator=(const Style&) = default;

    virtual void set_property(Rml::PropertyId id, const Rml::Property& property);
    virtual void unset_property(Rml::PropertyId id);
    virtual void set_nav_auto(NavDirection direction);
    virtual void set_nav_none(NavDirection direction);
    virtual void set_nav(NavDirection direction, Element* target);
    virtual void set_nav_manual(NavDirection direction, const std::string& target);
    virtual bool is_element() const { return false; }

    ResourceId get_resource_id() const { return resource_id; }
    void set_resource_id(ResourceId id) { resource_id = id; }
    // Refers to the live map, not a snapshot: it shows later changes and must not outlive the
    // style. Removing an entry invalidates iterators to that entry.
    const std::map<Rml::PropertyId, Rml::Property>& get_properties() const { return property_bag; }

    void set_left(float v, Unit u = Unit::Px);
    void set_top(float v, Unit u = Unit::Px);
    void set_right(float v, Unit u = Unit::Px);
    void set_bottom(float v, Unit u = Unit::Px);
    void set_width(float v, Unit u = Unit::Px);
    void set_height(float v, Unit u = Unit::Px);
    void set_min_width(float v, Unit u = Unit::Px);
    void set_min_height(float v, Unit u = Unit::Px);
    void set_max_width(float v, Unit u = Unit::Px);
    void set_max_height(float v, Unit u = Unit::Px);
    void set_padding_left(float v, Unit u = Unit::Px);
    void set_padding_top(float v, Unit u = Unit::Px);
    void set_padding_right(float v, Unit u = Unit::Px);
    void set_padding_bottom(float v, Unit u = Unit::Px);
    void set_margin_left(float v, Unit u = Unit::Px);
    void set_margin_top(float v, Unit u = Unit::Px);
    void set_margin_right(float v, Unit u = Unit::Px);
    void set_margin_bottom(float v, Unit u = Unit::Px);
    void set_border_left_width(float v, Unit u = Unit::Px);
    void set_border_top_width(float v, Unit u = Unit::Px);
    void set_border_right_width(float v, Unit u = Unit::Px);
    void set_border_bottom_width(float v, Unit u = Unit::Px);
    void set_border_top_left_radius(float v, Unit u = Unit::Px);
    void set_border_top_right_radius(float v, Unit u = Unit::Px);
    void set_border_bottom_left_radius(float v, Unit u = Unit::Px);
    void set_border_bottom_right_radius(float v, Unit u = Unit::Px);
    void set_flex_basis(float v, Unit u = Unit::Px);
    void set_font_size(float v, Unit u = Unit::Px);
    void set_letter_spacing(float v, Unit u = Unit::Px);
    void set_line_height(float v, Unit u = Unit::Px);
    void set_row_gap(float v, Unit u = Unit::Px);
    void set_column_gap(float v, Unit u = Unit::Px);
    void set_inset(float v, Unit u = Unit::Px);
    void set_padding(float v, Unit u = Unit::Px);
    void set_margin(float v, Unit u = Unit::Px);
    void set_border_width(float v, Unit u = Unit::Px);
    void set_border_radius(float v, Unit u = Unit::Px);
    void set_gap(float v, Unit u = Unit::Px);

    // Auto is a keyword with no number or unit, so it can't be expressed through the length
    // setters.
    void set_width_auto();
    void set_height_auto();
    void set_flex_basis_auto();
    void set_margin_left_auto();
    void set_margin_top_auto();
    void set_margin_right_auto();
    void set_margin_bottom_auto();
    void set_margin_auto();

    // Removing a property differs from setting it to 0, since a left of 0 still pins that edge.
    void unset_left();
    void unset_top();
    void unset_right();
    void unset_bottom();
    void unset_transform();

    void set_opacity(float v);
    void set_flex_grow(float v);
    void set_flex_shrink(float v);
    void set_flex(float grow, float shrink);
    // The unit has no default here, unlike in the length setters, so a basis must always come with
    // its unit.
    void set_flex(float grow, float shrink, float basis, Unit unit);

    void set_background_color(Color c);
    // The default alpha of -1 lies outside the byte range 0 to 255, so an omitted alpha can be
    // told apart from an explicit 0, which is fully transparent.
    void set_background_color(theme::color c, int alpha = -1);
    void set_border_color(Color c);
    void set_border_color(theme::color c, int alpha = -1);
    void set_border_left_color(Color c);
    void set_border_left_color(theme::color c, int alpha = -1);
    void set_border_top_color(Color c);
    void set_border_top_color(theme::color c, int alpha = -1);
    void set_border_right_color(Color c);
    void set_border_right_color(theme::color c, int alpha = -1);
    void set_border_bottom_color(Color c);
    void set_border_bottom_color(theme::color c, int alpha = -1);
    void set_color(Color c);
    void set_color(theme::color c, int alpha = -1);
    void set_image_color(Color c);
    void set_image_color(theme::color c, int alpha = -1);

    void set_visibility(Visibility v);
    void set_position(Position v);
    void set_display(Display v);
    void set_justify_content(JustifyContent v);
    void set_flex_direction(FlexDirection v);
    void set_flex_wrap(FlexWrap v);
    void set_align_items(AlignItems v);
    void set_overflow(Overflow v);
    void set_overflow_x(Overflow v);
    void set_overflow_y(Overflow v);
    void set_font_style(FontStyle v);
    void set_text_align(TextAlign v);
    void set_white_space(WhiteSpace v);
    void set_text_transform(TextTransform v);
    void set_drag(Drag v);
    void set_pointer_events(PointerEvents v);
    void set_tab_index(TabIndex v);
    void set_cursor(Cursor v);

    void set_tab_index_auto();
    void set_tab_index_none();
    void set_focusable(bool focusable);
    void set_font_weight(uint16_t weight);
    void set_font_family(const std::string& family);
    // Typography has no named values, so a preset is made from its number; with typography_count
    // at 8 these run from 0 to 7.
    void set_typography(theme::Typography preset);

    Display get_display() const;
    void hide();
    void show();

    // Emptiness has two levels: the optional may hold nothing, or hold a null pointer, so test
    // both before dereferencing.
    std::optional<Rml::TransformPtr> get_transform() const;
    void set_translate_2D(float x, float y, Unit unit = Unit::Px);
    void set_scale_2D(float x, float y);
    void set_rotation(float degrees);

protected:
    void set_length(Rml::PropertyId id, float v, Unit u);
    // The plain int isn't tied to the property, so the caller must pair them correctly: 2 is
    // Center in JustifyContent but WrapReverse in FlexWrap. Scoped enums need an explicit cast to
    // get here.
    void set_keyword(Rml::PropertyId id, int keyword);
    void set_colour(Rml::PropertyId id, Color c);
    void set_transform_primitive(const Rml::TransformPrimitive& primitive);

    // Holds at most one value per id, sorted by id, so the order in which properties were set is
    // not kept.
    std::map<Rml::PropertyId, Rml::Property> property_bag;
    // Starts as Block rather than None, so the remembered mode is a visible one even before
    // another is stored.
    Display display_to_restore = Display::Block;
    ResourceId resource_id;
};

} // namespace kravelui
