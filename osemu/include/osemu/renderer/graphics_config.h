// The graphics settings that the settings code hands to the renderer.
#pragma once

namespace osemu::renderer {

// A plain value record: get_graphics_config() returns it by value, so fields added in a derived
// class would be cut off there.
class GraphicsConfig {
public:
    virtual ~GraphicsConfig() = default;

    bool developer_mode = false;
    int res_option = 0;
    int wm_option = 0;
    int hr_option = 0;
    int api_option = 0;
    int ar_option = 0;
    int msaa_option = 0;
    int rr_option = 0;
    int hpfb_option = 0;
    int rr_manual_value = 60;
    int ds_option = 0;

    // Compares every field, so a new setting must be added here too, or a change to it alone goes
    // unseen. Changing only rr_manual_value from 60 to 120 makes two configurations unequal,
    // whatever rr_option holds.
    bool operator==(const GraphicsConfig& other) const {
        return developer_mode == other.developer_mode && res_option == other.res_option &&
               wm_option == other.wm_option && hr_option == other.hr_option &&
               api_option == other.api_option && ar_option == other.ar_option &&
               msaa_option == other.msaa_option && rr_option == other.rr_option &&
               hpfb_option == other.hpfb_option && rr_manual_value == other.rr_manual_value &&
               ds_option == other.ds_option;
    }
};

} // namespace osemu::renderer
