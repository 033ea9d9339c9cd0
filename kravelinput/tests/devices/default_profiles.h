// The device tests' fixture: InputTest with the default profiles loaded and both single-player
// profiles (keyboard and controller) reset to their defaults.
#pragma once

#include "support/input_test.h"

namespace kravelinput::test {

class DefaultProfilesTest : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        init_default_profiles();
        reset_profile_to_defaults(get_sp_keyboard_profile(), InputDevice::Keyboard);
        reset_profile_to_defaults(get_sp_controller_profile(), InputDevice::Controller);
    }
};

} // namespace kravelinput::test
