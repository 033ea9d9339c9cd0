// Keys typed into the inspector's text fields in the race of the whole game's synthetic ROM, in
// the shipped program with the database rows of the ROM's stand-in microcode, as installed (its
// assets: the menus on), in developer mode, in a 1920 x 1200 window on an X server of the test's
// own: while a field or a modal popup holds the keyboard the game reads none of its keys (its
// controller reads in RDRAM stay empty, the race runs on); once it lets go, the keys reach it.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "developer_race.h"
#include "inspector_points.h"
#include "menu_driver.h"
#include "own_x_server.h"
#include "process_harness.h"
#include "program_fixture.h"

#include "x11_windows.h"
#include <X11/keysym.h>

using namespace program_test;

namespace inspector_keys_race {

// Controller 1's pad record as the game's controller read leaves it: u16 buttons, s8 stick x, s8
// stick y.
constexpr std::uint32_t pad_buttons = 0x8010CA98, pad_stick_x = 0x8010CA9A, pad_stick_y = 0x8010CA9B;
constexpr std::uint16_t button_a = 0x8000, button_start = 0x1000;

// The light library's controls at first use, found on a headless ImGui context of the window's
// size: the window's collapse arrow, its "New preset" and "Save library" buttons, and in the popup that opens its
// name field and "OK"; with the preset `preset` in the library, its header, then its "New" light
// button and the new light's "Name" field.
struct LightKeysPoints {
    int collapseX = -1, collapseY = -1;
    int saveX = -1, saveY = -1;
    int newPresetX = -1, newPresetY = -1;
    int fieldX = -1, fieldY = -1;
    int okX = -1, okY = -1;
    int headerX = -1, headerY = -1;
    int newLightX = -1, newLightY = -1;
    int nameX = -1, nameY = -1;
};

inline LightKeysPoints light_keys_points(int width, int height, const std::string& preset) {
    LightKeysPoints p;
    const PresetWindowPoints windows = preset_window_points(width, height, 3)[2];
    p.collapseX = windows.collapseX, p.collapseY = windows.collapseY;
    p.saveX = windows.saveX, p.saveY = windows.saveY;
    // The first point of a scan of `w` that hovers the item.
    const auto find = [](PresetWindowFrames& frames, const char* window, ImGuiID id, int& fx, int& fy) {
        ImGuiWindow* w = ImGui::FindWindowByName(window);
        if (w == nullptr) return;
        for (int y = int(w->Pos.y); y < int(w->Pos.y + w->Size.y) && fy < 0; y += 2)
            for (int x = int(w->Pos.x) + 4; x < int(w->Pos.x + w->Size.x) - 4 && fy < 0; x += 4) {
                frames.frame(float(x), float(y));
                if (GImGui->HoveredId == id) fx = x + 2, fy = y + 2;
            }
    };
    const auto click = [](PresetWindowFrames& frames, int x, int y) {
        frames.frame(float(x), float(y));
        frames.frame(float(x), float(y), true);
        frames.frame(float(x), float(y), false);
        for (int i = 0; i < 3; i++) frames.frame(-100.0f, -100.0f);
    };
    const char* library = DLR::PresetWindowNames[2];
    {
        PresetWindowFrames frames(width, height);
        frames.expand_light_library();
        find(frames, library, ImHashStr("New preset", 0, ImGui::FindWindowByName(library)->ID), p.newPresetX, p.newPresetY);
        if (p.newPresetY < 0) return p;
        click(frames, p.newPresetX, p.newPresetY);
        ImGuiWindow* popup = ImGui::FindWindowByName("New preset name");
        if (popup == nullptr) return p;
        find(frames, "New preset name", ImHashStr("##newPresetName", 0, popup->ID), p.fieldX, p.fieldY);
        // "OK" is enabled (hoverable) once a name is typed; the popup stays where it opened.
        std::strcpy(frames.editors.lights.newNameBuffer, "x");
        frames.frame(-100.0f, -100.0f);
        find(frames, "New preset name", ImHashStr("OK", 0, popup->ID), p.okX, p.okY);
    }
    DLR::PresetLightsLibrary loaded;
    loaded.presetMap[preset] = DLR::PresetLights();
    PresetWindowFrames frames(width, height, loaded);
    frames.expand_light_library();
    ImGuiWindow* list = frames.light_list();
    if (list == nullptr) return p;
    const ImGuiID scope = ImHashStr(preset.c_str(), 0, list->ID);
    find_in_light_list(frames, ImHashStr(preset.c_str(), 0, scope), p.headerX, p.headerY);
    if (p.headerY < 0) return p;
    click(frames, p.headerX, p.headerY);
    find_in_light_list(frames, ImHashStr("New##light", 0, scope), p.newLightX, p.newLightY);
    if (p.newLightY < 0) return p;
    click(frames, p.newLightX, p.newLightY);
    find(frames, library, ImHashStr("Name", 0, ImGui::FindWindowByName(library)->ID), p.nameX, p.nameY);
    return p;
}

// The program in developer mode on its own 1920 x 1200 X server, driven into the race.
class RaceInspectorKeys : public ProgramWithWindow, public DeveloperRace {
public:
    void TearDown() override { quit(); }

    bool start_race() {
        return launch_full_screen_race(x.d, x.name, 0, [this](std::map<std::string, std::string>& e) {
            // The file dialogs: a stand-in zenity that logs its call and answers `library`.
            fs::create_directories(install.dir / "bin");
            const fs::path zenity = install.dir / "bin" / "zenity";
            std::ofstream(zenity) << "#!/bin/sh\necho \"$*\" >> \"$ZENITY_LOG\"\necho \"$ZENITY_ANSWER\"\n";
            fs::permissions(zenity, fs::perms::owner_all);
            e["PATH"] = (install.dir / "bin").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
            e["ZENITY_LOG"] = (install.dir / "zenity.log").string();
            e["ZENITY_ANSWER"] = library.string();
        });
    }
    bool grab() { return grab_window(title, run.pid, shot, x.d); }

    // What the game's controller reads and the race showed while `act` ran, sampled every 2 ms.
    struct Seen {
        std::uint16_t buttons = 0;  // every button seen
        int min_x = 0, max_x = 0, min_y = 0, max_y = 0;
        std::uint32_t other_state = 3;  // a race state other than 3, when one was seen
        std::string text() const {
            std::ostringstream o;
            o << "buttons 0x" << std::hex << buttons << std::dec << ", stick x " << min_x << ".." << max_x << ", y "
              << min_y << ".." << max_y << ", race state " << other_state;
            return o.str();
        }
    };
    Seen watch(const std::function<void()>& act) {
        Seen seen;
        std::atomic<bool> done{false};
        std::thread sampler([&] {
            while (!done.load()) {
                seen.buttons |= rdram.h(pad_buttons);
                const int sx = std::int8_t(rdram.b(pad_stick_x)), sy = std::int8_t(rdram.b(pad_stick_y));
                seen.min_x = std::min(seen.min_x, sx), seen.max_x = std::max(seen.max_x, sx);
                seen.min_y = std::min(seen.min_y, sy), seen.max_y = std::max(seen.max_y, sy);
                const std::uint32_t state = rdram.w(race_state);
                if (state != 3) seen.other_state = state;
                std::this_thread::sleep_for(2ms);
            }
        });
        act();
        // The reads of a frame after the last key.
        std::this_thread::sleep_for(400ms);
        done.store(true);
        sampler.join();
        return seen;
    }
    // A key held 250 ms, then released.
    void press(KeySym k) {
        key(k, true);
        std::this_thread::sleep_for(250ms);
        key(k, false);
        std::this_thread::sleep_for(150ms);
    }
    // The text and the game's keys typed into whatever has the keyboard, Return last.
    void type_all() {
        for (KeySym k : {XK_t, XK_e, XK_x, XK_t, XK_w, XK_a, XK_s, XK_d, XK_space, XK_Return}) press(k);
    }
    // Each of the game's keys once the keyboard is the game's again: W and S move the stick up
    // and down, A and D left and right, Space is A; Return (START, last) pauses the race, and a
    // second Return resumes it.
    void expect_keys_reach_the_game() {
        const struct {
            KeySym key;
            const char* name;
            std::function<bool(const Seen&)> seen;
        } keys[] = {
            {XK_w, "W", [](const Seen& s) { return s.max_y > 20; }},
            {XK_s, "S", [](const Seen& s) { return s.min_y < -20; }},
            {XK_a, "A", [](const Seen& s) { return s.min_x < -20; }},
            {XK_d, "D", [](const Seen& s) { return s.max_x > 20; }},
            {XK_space, "Space", [](const Seen& s) { return (s.buttons & button_a) != 0; }},
            {XK_Return, "Return", [](const Seen& s) { return (s.buttons & button_start) != 0 && s.other_state == 4; }},
        };
        for (const auto& k : keys) {
            const Seen s = watch([&] { press(k.key); });
            EXPECT_TRUE(k.seen(s)) << k.name << " does not reach the game: " << s.text();
        }
        for (auto end = std::chrono::steady_clock::now() + 20s;
             rdram.w(race_state) != 3 && std::chrono::steady_clock::now() < end;) {
            press(XK_Return);
            std::this_thread::sleep_for(500ms);
        }
        ASSERT_EQ(rdram.w(race_state), 3u) << "the race does not resume";
    }

    OwnXServer x{1920, 1200};
    Screenshot shot;
    const fs::path library = install.dir / "lights.json";
};

// "text", W, A, S, D, Space and Return typed into the "New preset name" popup's field (a modal
// popup: it holds the keyboard until it closes) and into a new light's "Name" field (it holds
// the keyboard until Return), and W, Space and Return with the draw-call picker open: the race
// runs on in state 3 and controller 1's reads stay empty, Return held on after the field lets
// go included; after each, the same keys reach the game.
TEST_F(RaceInspectorKeys, KeysTypedIntoThePresetPopupAndALightsNameNeverReachTheGameAndDoOnceTheyLetGo) {
    const std::string preset = "textwasd ";
    const LightKeysPoints p = light_keys_points(1920, 1200, preset);
    ASSERT_GE(p.okY, 0) << "no popup's OK";
    ASSERT_GE(p.nameY, 0) << "no light's Name field";
    ASSERT_TRUE(start_race()) << failure;
    // Nothing pressed: the reads are empty.
    const Seen idle = watch([] { std::this_thread::sleep_for(500ms); });
    ASSERT_EQ(idle.buttons, 0) << idle.text();
    ASSERT_EQ(idle.min_x | idle.max_x | idle.min_y | idle.max_y, 0) << idle.text();
    press(XK_F1);

    // The light library expanded, then its "New preset" button: the popup's name field drawn.
    // (ImGui's frame background over the popup's: a dark blue grey, about (31, 49, 75)).
    const auto popup_open = [&] {
        if (!grab()) return false;
        const uint8_t* c = shot.at(p.fieldX, p.fieldY);
        return c[0] >= 15 && c[0] <= 50 && c[1] >= 30 && c[1] <= 70 && c[2] >= 55 && c[2] <= 110;
    };
    bool opened = false;
    for (int attempt = 0; attempt < 5 && !opened; attempt++) {
        click_at(p.collapseX, p.collapseY);
        std::this_thread::sleep_for(800ms);
        click_at(p.newPresetX, p.newPresetY);
        for (auto end = std::chrono::steady_clock::now() + 3s; !opened && std::chrono::steady_clock::now() < end;) {
            opened = popup_open();
            std::this_thread::sleep_for(100ms);
        }
    }
    if (!opened) shot.save(fs::current_path() / "race_keys_no_popup.ppm");
    ASSERT_TRUE(opened) << "no \"New preset name\" popup: " << int(shot.at(p.fieldX, p.fieldY)[0]) << ", "
                        << int(shot.at(p.fieldX, p.fieldY)[1]) << ", " << int(shot.at(p.fieldX, p.fieldY)[2]);
    click_at(p.fieldX, p.fieldY);
    std::this_thread::sleep_for(300ms);
    Seen typed = watch([&] {
        type_all();
        // Return left the field; the popup holds the keyboard still.
        for (KeySym k : {XK_w, XK_space, XK_Return}) press(k);
    });
    EXPECT_EQ(typed.buttons, 0) << "in the popup: " << typed.text();
    EXPECT_EQ(typed.min_x | typed.max_x | typed.min_y | typed.max_y, 0) << "in the popup: " << typed.text();
    EXPECT_EQ(typed.other_state, 3u) << "in the popup: " << typed.text();
    // OK makes the preset of the typed name and closes the popup: the keyboard is the game's.
    const Seen closing = watch([&] {
        click_at(p.okX, p.okY);
        move_to(5, 1195);
        std::this_thread::sleep_for(500ms);
    });
    EXPECT_EQ(closing.buttons, 0) << closing.text();
    grab();
    shot.save(fs::current_path() / "race_keys_preset.ppm");
    expect_keys_reach_the_game();

    // The new preset's header opens it; its "New" button makes a light, selected: its "Name".
    click_at(p.headerX, p.headerY);
    std::this_thread::sleep_for(500ms);
    click_at(p.newLightX, p.newLightY);
    std::this_thread::sleep_for(800ms);
    move_to(5, 1195);
    grab();
    shot.save(fs::current_path() / "race_keys_light.ppm");
    click_at(p.nameX, p.nameY);
    std::this_thread::sleep_for(300ms);
    typed = watch([&] { type_all(); });
    EXPECT_EQ(typed.buttons, 0) << "in the light's name: " << typed.text();
    EXPECT_EQ(typed.min_x | typed.max_x | typed.min_y | typed.max_y, 0) << "in the light's name: " << typed.text();
    EXPECT_EQ(typed.other_state, 3u) << "in the light's name: " << typed.text();
    grab();
    shot.save(fs::current_path() / "race_keys_named.ppm");
    expect_keys_reach_the_game();

    // A popup that ImGui does not count as holding the keyboard holds it all the same: the
    // draw-call picker, opened by a right click on the road, until Escape closes it.
    const int pickX = 1300, pickY = 1000;
    const auto picker_shown = [&] {
        if (!grab()) return false;
        const uint8_t* c = shot.at(pickX + 40, pickY + 12);
        return c[2] < 60 && c[0] < 60;
    };
    bool picker = false;
    for (int attempt = 0; attempt < 3 && !picker; attempt++) {
        click_at(pickX, pickY, 3);
        move_to(pickX + 10, pickY + 4);
        for (auto end = std::chrono::steady_clock::now() + 5s; !picker && std::chrono::steady_clock::now() < end;) {
            picker = picker_shown();
            std::this_thread::sleep_for(100ms);
        }
    }
    ASSERT_TRUE(picker) << "no picker";
    typed = watch([&] {
        for (KeySym k : {XK_w, XK_space, XK_Return}) press(k);
    });
    EXPECT_EQ(typed.buttons, 0) << "with the picker open: " << typed.text();
    EXPECT_EQ(typed.max_y, 0) << "with the picker open: " << typed.text();
    EXPECT_EQ(typed.other_state, 3u) << "with the picker open: " << typed.text();
    press(XK_Escape);
    move_to(5, 1195);
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(picker_shown()) << "Escape closes the picker";
    expect_keys_reach_the_game();

    // What the fields took: the library saved shows the preset and the light by the typed names.
    for (int attempt = 0; attempt < 5 && !fs::exists(library); attempt++) {
        click_at(p.saveX, p.saveY);
        for (int k = 0; k < 30 && !fs::exists(library); k++) std::this_thread::sleep_for(100ms);
    }
    std::this_thread::sleep_for(500ms);
    const std::string saved = file_text(library);
    EXPECT_NE(saved.find("\"textwasd \""), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"textwasd point_0"), std::string::npos) << saved;
}

} // namespace inspector_keys_race
