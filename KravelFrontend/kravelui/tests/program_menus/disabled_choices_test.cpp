// Choices the Graphics tab does not offer on this machine (MS Anti-Aliasing without sample
// positions or beyond the device's level, downsampling at automatic resolution): a click, a
// select, the row's change callback and Apply never choose one. A value a settings file holds
// that the machine does not offer stays stored and is shown as stored, dimmed; the renderer gets
// it unchanged (its multisampling set-up takes no count the device cannot do).
#include "program_menus/menus_test_support.h"

#include <kravelui/config/graphics_tab.h>

namespace menus_test {
namespace {

using kravel::config::Config;

class DisabledChoices : public MenusTest {
protected:
    void open_graphics() {
        config::open_config_tab("graphics");
        config::open_config_modal();
        frames(2);
    }
    static Radio* radio(const char* id) { return dynamic_cast<ConfigOptionEnum*>(row(id))->get_radio(); }
    // A click on the label where the window shows it, its row scrolled into the page's view
    // first; the label is what the pointer is on.
    void click_label(RadioOption* label) {
        label->scroll_into_view(false);
        Rml::Element* e = label->get_rml_element();
        Rml::Context* rml = e->GetContext();
        rml->Update();
        const Rml::Vector2f at = e->GetShownOffset(Rml::BoxArea::Border), s = e->GetBox().GetSize(Rml::BoxArea::Border);
        const int x = int(at.x + s.x / 2), y = int(at.y + s.y / 2);
        EXPECT_EQ(rml->GetElementAtPoint({float(x), float(y)}), e) << "the pointer on the label at " << x << "," << y;
        rml->ProcessMouseMove(x, y, 0);
        rml->ProcessMouseButtonDown(0, 0);
        rml->ProcessMouseButtonUp(0, 0);
        frame();
    }
    static uint32_t temp_value(const char* id) {
        return std::get<uint32_t>(config::get_config("graphics").get_temp_option_value(id));
    }
};

TEST_F(DisabledChoices, AChoiceTheTabDoesNotOfferIsNeverChosenAppliedOrWritten) {
    config::update_msaa_availability(false);  // the whole option off: no sample positions
    open_graphics();
    Config& graphics = config::get_config("graphics");
    ASSERT_EQ(temp_value("res_option"), 2u) << "Auto: downsampling is off";
    const uint32_t msaa = temp_value("msaa_option"), ds = temp_value("ds_option");
    for (const char* id : {"msaa_option", "ds_option"}) {
        SCOPED_TRACE(id);
        Radio* r = radio(id);
        const uint32_t shown = r->get_index();
        for (uint32_t i = 0; i < r->num_options(); ++i) {
            EXPECT_FALSE(r->get_option(i)->is_enabled()) << i;
            click_label(r->get_option(i));
            r->select_index(i);
            EXPECT_EQ(r->get_index(), shown) << i;
        }
        // A label whose state lags behind the option (enabled before the page hears of the
        // change): the row's change callback still refuses what the option does not offer.
        r->get_option(0)->set_enabled(true);
        click_label(r->get_option(0));
        EXPECT_EQ(r->get_index(), shown) << "the row shows the value it holds again";
        r->get_option(0)->set_enabled(false);
    }
    EXPECT_EQ(temp_value("msaa_option"), msaa);
    EXPECT_EQ(temp_value("ds_option"), ds);
    EXPECT_FALSE(graphics.has_pending_changes());
    EXPECT_FALSE(page()->get_apply_button()->is_enabled());

    // An offered change applied beside them writes the file with the refused options as they were.
    radio("ar_option")->select_index(0);
    click(page()->get_apply_button());
    EXPECT_EQ(settings_test::jq(folder / "graphics.json", ".ar_option"), "\"Original\"");
    EXPECT_EQ(settings_test::jq(folder / "graphics.json", ".msaa_option"), "\"MSAA2X\"");
    EXPECT_EQ(settings_test::jq(folder / "graphics.json", ".ds_option"), "0");
    EXPECT_EQ(settings_test::handed_to_renderer().msaa_option, 1) << "the stored choice, as it was";
}

// A carried-over file: 4X where the device offers 2X at most, downsampling 4x at Auto.
TEST_F(DisabledChoices, AFilesValueTheMachineDoesNotOfferIsShownAndCannotBeChosenBack) {
    services.max_msaa_level = 1;
    config::update_msaa_availability(true);
    Config& graphics = config::get_config("graphics");
    settings_test::write_text(folder / "graphics.json",
                              R"({"res_option": "Auto", "ds_option": 4, "msaa_option": "MSAA4X", "ar_option": "Original"})");
    ASSERT_TRUE(graphics.load_config());
    EXPECT_EQ(std::get<uint32_t>(graphics.get_option_value("msaa_option")), 2u);
    const osemu::renderer::GraphicsConfig applied = settings_test::handed_to_renderer();
    EXPECT_EQ(applied.msaa_option, 2) << "the stored value, unchanged";
    EXPECT_EQ(applied.ds_option, 4);
    EXPECT_EQ(applied.ar_option, 0);
    open_graphics();
    Radio* r = radio("msaa_option");
    EXPECT_EQ(r->get_index(), 2u) << "shown as the file holds it";
    EXPECT_FALSE(r->get_option(2)->is_enabled());
    EXPECT_TRUE(r->get_option(1)->is_enabled());
    EXPECT_EQ(radio("ds_option")->get_index(), 2u);
    // Choosing 2X is a change of its own; 4X cannot be chosen back.
    click_label(r->get_option(1));
    EXPECT_EQ(temp_value("msaa_option"), 1u);
    click_label(r->get_option(2));
    EXPECT_EQ(r->get_index(), 1u);
    EXPECT_EQ(temp_value("msaa_option"), 1u);
}

} // namespace
} // namespace menus_test
