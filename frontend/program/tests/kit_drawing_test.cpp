// The game's own 2D and 3D drawers reaching the screen through the program's renderer.
#include <gtest/gtest.h>

#include "kravel_test/front_end_data.h"
#include "kravel_test/drawing_data.h"
#include "kravel_test/game_doubles.h"
#include "kravel_test/pictures.h"
#include "kravel_test/rom_builder.h"
#include "kravel_test/scene_data.h"
#include "kravel_test/uniform_pictures.h"
#include "gfx_list.h"
#include "process_harness.h"
#include "race_run.h"
#include "support/gbi_encoder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "menu_driver.h"
#include "program_fixture.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using namespace program_test;

namespace {

// What the kit mode's frame shows, in N64 pixels of the 320x240 image, from the kit's fixtures:
// the clear colour, the 32 x 16 quadrant image at (40, 50), "A?B" at (100, 120) ('A' opaque
// yellow at x 100-115, 'B' yellow at 116-123 and see-through at 124-131; '?' is not in the font)
// and the white fill of alpha 128 over (200, 150)-(260, 190).
struct KitScene {
    enum class Part { Background, Image, Text, Blend, SeeThrough };
    struct Sample {
        bool nearEdge = false;
        Part part = Part::Background;
        GfxScene::Color color;
    };
    static constexpr uint16_t clear = 0x2109;
    Sample at(double x, double y, double margin) const {
        namespace pictures = kravel_test::pictures;
        const pictures::Image image{0, 0, 0, 32, 16, 32, 16, 40, 50, 4};
        Sample out;
        out.color = GfxScene::of5551(clear);
        // A colour edge inside a texture: the bilinear filter mixes the texels on both sides
        // into the pixel after it.
        const auto near = [&](double v, double edge) { return v > edge - margin && v < edge + 1 + margin; };
        const int in_image = GfxScene::box(x, y, 40, 50, 72, 66, margin);
        const int in_a = GfxScene::box(x, y, 100, 120, 116, 136, margin);
        const int in_b = GfxScene::box(x, y, 116, 120, 124, 136, margin);
        const int in_text = GfxScene::box(x, y, 100, 120, 132, 136, margin);
        const int in_fill = GfxScene::box(x, y, 200, 150, 260, 190, margin);
        if (in_image == 0 || in_a == 0 || in_b == 0 || in_text == 0 || in_fill == 0) {
            out.nearEdge = true;
        } else if (in_text == 1 && near(x, 124)) {
            out.nearEdge = true;   // B's opaque half ends
        } else if (in_image == 1) {
            if (near(x, 56) || near(y, 58)) out.nearEdge = true;
            out.part = Part::Image;
            const uint8_t index = pictures::quadrant_index(image, uint32_t(x - 40), uint32_t(y - 50));
            out.color = GfxScene::of5551(pictures::palette_colour(index));
        } else if (in_a == 1 || in_b == 1) {
            out.part = Part::Text;
            out.color = {255, 255, 0};
        } else if (in_text == 1) {
            out.part = Part::SeeThrough;   // B's transparent half shows the clear colour
        } else if (in_fill == 1) {
            out.part = Part::Blend;
            const double alpha = 128.0 / 255.0;
            const GfxScene::Color bg = out.color;
            out.color = {255 * alpha + bg.r * (1 - alpha), 255 * alpha + bg.g * (1 - alpha), 255 * alpha + bg.b * (1 - alpha)};
        }
        return out;
    }
};

} // namespace

namespace {

// Every second window pixel at least two pixels inside the game image against the scene's
// colour there, within `tolerance(part)`; pixels near a drawn edge are left out.
template <typename Scene>
struct ScreenCheck {
    std::map<typename Scene::Part, int> checked;
    int wrong = 0;
    std::string report;  // the first ten wrong pixels
};

template <typename Scene, typename Tolerance>
ScreenCheck<Scene> check_screen(const Screenshot& shot, const GameImageFit& image, const Scene& scene,
                                Tolerance tolerance) {
    ScreenCheck<Scene> result;
    const double perPixel = image.w / 320;
    for (int oy = 0; oy < shot.height; oy += 2) {
        for (int ox = 0; ox < shot.width; ox += 2) {
            const double cx = ox + 0.5, cy = oy + 0.5;
            if (std::min(cx - image.x, image.x + image.w - cx) < 2 || std::min(cy - image.y, image.y + image.h - cy) < 2) {
                continue;
            }
            const auto sample = scene.at((cx - image.x) / perPixel, (cy - image.y) / perPixel, 2 / perPixel);
            if (sample.nearEdge) continue;
            result.checked[sample.part]++;
            const uint8_t* got = shot.at(ox, oy);
            const double want[3] = {sample.color.r, sample.color.g, sample.color.b};
            bool ok = true;
            for (int c = 0; c < 3; c++) ok = ok && std::abs(got[c] - want[c]) <= tolerance(sample.part);
            if (!ok && result.wrong++ < 10) {
                char line[160];
                std::snprintf(line, sizeof line, "at %d,%d (N64 %.1f,%.1f): got %d,%d,%d want %.1f,%.1f,%.1f\n", ox, oy,
                              (cx - image.x) / perPixel, (cy - image.y) / perPixel, got[0], got[1], got[2], want[0],
                              want[1], want[2]);
                result.report += line;
            }
        }
    }
    return result;
}

// The kit modes' end: the window closed cleanly, every function found, every display-list
// command known, no validation message.
void expect_kit_run_ends_cleanly(Process& run) {
    ASSERT_TRUE(close_window(title, run.pid));
    const int status = run.wait(10s);
    EXPECT_TRUE(closed_cleanly(status, run.output())) << "status " << status << "\n" << run.output();
    const std::string out = run.output();
    EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out;
    EXPECT_EQ(out.find("Unable to find a matching GBI"), std::string::npos) << out;
    EXPECT_EQ(out.find("Validation"), std::string::npos) << out;
}

// The kit mode's first frame once `shown(shot, image)` holds (saved as `name` in the test's
// folder, `what` named when it never shows): every pixel checked against `scene` within
// `tolerance(part)`, at least 20 of each of `parts` checked; then the run's clean end.
template <typename Scene, typename Shown, typename Tolerance>
void expect_kit_frame(Process& run, const Scene& scene, const std::string& name, const char* what, Shown shown,
                      Tolerance tolerance, std::initializer_list<typename Scene::Part> parts) {
    GameImageFit image;
    Screenshot shot;
    const fs::path saved = fs::current_path() / name;
    ASSERT_TRUE(grab_until_shown(run.pid, shot, image, saved, [&] { return shown(shot, image); }))
        << "no " << what << " on screen (saved as " << saved << ")\n" << run.output();

    const auto check = check_screen(shot, image, scene, tolerance);
    EXPECT_EQ(check.wrong, 0) << check.report << "screenshot saved as " << saved << "\n" << run.output();
    for (const typename Scene::Part part : parts) {
        EXPECT_GE(check.checked.count(part) ? check.checked.at(part) : 0, 20) << int(part);
    }
    expect_kit_run_ends_cleanly(run);
}

} // namespace

// The game's own 2D drawers through the real renderer: the kit mode's list, built by
// gfx_draw_ci4_sprite_opa, gfx_print_string and gfx_fill_rect found by the program's lookup at
// their N64 addresses, on screen. Pixels at least two output pixels from any edge match the
// palette, the text and the clear colour within 1/255 and the blend within one 5-bit step.
TEST_F(ProgramWithWindow, TheGamesTwoDimensionalDrawersReachTheScreen) {
    ProgramRun program = synthetic_program("kit");
    Process& run = program.renderer_folder().start();
    ASSERT_TRUE(run.wait_for_text("[TEST] kit dp message=44\n", 90s)) << run.output();
    EXPECT_NE(run.output().find("[TEST] kit list of "), std::string::npos);

    // Once the letter A shows.
    expect_kit_frame(
        run, KitScene(), "kit_screenshot.ppm", "frame",
        [](const Screenshot& shot, const GameImageFit& image) {
            const uint8_t* a = image.at(shot, 108.5, 128.5);
            return a[0] > 250 && a[1] > 250 && a[2] < 5;
        },
        [](KitScene::Part part) { return part == KitScene::Part::Blend ? 255.0 / 31 : 1.0; },
        {KitScene::Part::Background, KitScene::Part::Image, KitScene::Part::Text, KitScene::Part::Blend,
         KitScene::Part::SeeThrough});
}

// After a race on the program's own renderer (the test build's drawing variant, lavapipe): the
// title menu leads into a race of game type 2 that the race stand-in plays, game mode 6 shows
// the race-times screen and page 1 (the results page drawn by the game's own routines), and
// after down and A the 1.0 s fade and the music ramp lead into the title menu, with every task
// drawn: no function missing, no display-list command unknown, no validation message. Every
// picture of those screens is of one colour of its own, and the window is read back while the
// presses wait for it: image 0 at (46, 22) in its palette colour once page 0 has faded in, the
// clear colour there on page 1, and the title menu's background in its colour in mode 3.
TEST_F(ProgramWithWindow, RaceResultsAfterARaceOnTheProgramsOwnRenderer) {
    namespace doubles = kravel_test::doubles;
    ProgramRun program = doubles_program();
    kravel_test::RomBuilder rom(KRAVEL_EXPECTED_CRC_PAIR, doubles::asset_rom_offset + doubles::asset_size);
    rom.with_boot_data();
    kravel_test::front_end_data::place(rom);
    kravel_test::drawing_data::place(rom);
    kravel_test::front_end_data::place_after_race(rom);
    // Every picture of the race-times screen (game type 2) and of the title menu in a colour of
    // its own.
    namespace uniform = kravel_test::uniform_pictures;
    const uniform::Picture image_0{0x80360268, 0x80360330, 96, 4, 4, 1, uniform::red};
    const uniform::Picture background{0x80373408, 0x80384C10, 320, 224, 8, 1, uniform::magenta};
    uniform::place(rom, {image_0,
                         {0x80362268, 0x803624A0, 160, 7, 4, 1, uniform::green},     // image 1
                         {0x80363A08, 0x80363DA0, 96, 19, 4, 1, uniform::blue},      // image 2
                         {0x80363E68, 0x80364020, 144, 6, 4, 1, uniform::yellow},    // image 5
                         {0x803609C8, 0x80360A90, 64, 6, 4, 1, uniform::cyan},       // image 6
                         background,
                         {0x80386C60, 0x803872E8, 208, 16, 4, 1, uniform::white},    // list panel
                         {0x80384E18, 0x80385648, 144, 29, 4, 1, uniform::green}});  // list frame
    write_with_game_sound(rom, program.dir() / "base.z64");
    program.native_resolution().renderer_folder();
    program.set("DOUBLES_DRAW", "1").set("DOUBLES_PAD_SCRIPT", "start@220+4,start@300+4,a@340+4")
        .set("DOUBLES_RACES", "2").set("DOUBLES_FRONT_PRESSES", "a@0,down@1,a@1").set("DOUBLES_FRONT_GATED", "1");
    Process& run = program.start();
    const auto wait_for = [&](const std::function<bool(const std::string&)>& shown) {
        for (auto end = std::chrono::steady_clock::now() + 180s; !shown(run.output()) && std::chrono::steady_clock::now() < end;) {
            std::this_thread::sleep_for(50ms);
        }
        return shown(run.output());
    };
    const auto colour_at = [](const Screenshot& shot, const GameImageFit& fit, double x, double y, std::uint16_t colour) {
        std::uint8_t want[3];
        uniform::channels(colour, want);
        const uint8_t* got = fit.at(shot, x, y);
        for (int c = 0; c < 3; c++) {
            if (std::abs(int(got[c]) - int(want[c])) > 2) return false;
        }
        return true;
    };
    Screenshot shot;
    GameImageFit fit;
    // Page 0 faded in: image 0 (96 x 4 at (46, 22)) in its palette colour.
    EXPECT_TRUE(wait_for([](const std::string& out) {
        return out.find("[TEST] front type=2 page=0 fade_in=1 input=1 counter=31") != std::string::npos;
    })) << run.output().substr(0, 6000);
    const fs::path page_0 = fs::current_path() / "results_page_0.ppm";
    EXPECT_TRUE(grab_until_shown(run.pid, shot, fit, page_0, [&] { return colour_at(shot, fit, 94.5, 23.5, image_0.colour); }))
        << "saved as " << page_0;
    write_bytes(program.dir() / "front_gate_0", {});
    // Page 1 faded in: nothing drawn there, the clear colour.
    EXPECT_TRUE(wait_for([](const std::string& out) {
        return out.find("page=1 fade_in=1 input=1 counter=31") != std::string::npos;
    })) << run.output().substr(0, 6000);
    const fs::path page_1 = fs::current_path() / "results_page_1.ppm";
    int clear_grabs = 0;
    for (int i = 0; i < 5; i++) {
        if (grab_window(title, run.pid, shot)) {
            fit.fit(shot);
            clear_grabs += colour_at(shot, fit, 94.5, 23.5, 0x0001);
        }
        std::this_thread::sleep_for(100ms);
    }
    shot.save(page_1);
    EXPECT_EQ(clear_grabs, 5) << "saved as " << page_1;
    write_bytes(program.dir() / "front_gate_1", {});
    write_bytes(program.dir() / "front_gate_2", {});
    // Down and A: after the 1.0 s fade and the ramp, the title menu's background.
    const auto after_front_end = [](const std::string& out) {
        const std::size_t left = out.find(" choice=1 next=3 requested=3 ");
        return left != std::string::npos && out.find("[TEST] modes current=3 ", left) != std::string::npos;
    };
    EXPECT_TRUE(wait_for(after_front_end)) << run.output().substr(0, 6000);
    const fs::path title_menu = fs::current_path() / "results_title_menu.ppm";
    EXPECT_TRUE(grab_until_shown(run.pid, shot, fit, title_menu, [&] {
        return colour_at(shot, fit, 160.5, 60.5, background.colour);
    })) << "saved as " << title_menu;
    expect_kit_run_ends_cleanly(run);
    const std::string out = run.output();
    const std::string results = "results=3,2,1,5,4,9,6,7 times=60234000,65329000,67600000,71029000,75699000,81321000,"
                                "85792000,90967000 place=3";
    EXPECT_NE(out.find(results), std::string::npos) << out.substr(0, 6000);
    EXPECT_NE(out.find("page=1 fade_in=1 input=1 counter=31 choice=0"), std::string::npos);
    EXPECT_EQ(game_modes_of(out), (std::vector<int>{0, 9, 0, 3, 4, 6, 3}));
}

namespace {

// What the kit's 3D case shows, in N64 pixels: two viewports (the halves), each camera looking
// from (0, 0, 100) at the origin with a 60 degree field of view at the ROM's aspect, each drawing
// the triangle (-200, -40), (200, -40), (0, 50) at z 0 in its own primitive colour. The left
// half keeps the screen fill (its viewport's fill is the screen's), the right one is filled by
// its viewport over (160, 0)-(318, 238); each scissor ends a pixel before the half's edge.
struct KitScene3D {
    enum class Part { Screen, ViewportFill, LeftTriangle, RightTriangle };
    struct Sample {
        bool nearEdge = false;
        Part part = Part::Screen;
        GfxScene::Color color;
    };
    static constexpr uint16_t screen = 0x2109, right_fill = 0x003F;
    static constexpr uint32_t colours[2] = {0xFF0000FF, 0x00FF00FF};
    static constexpr int16_t xy[3][2] = {{-200, -40}, {200, -40}, {0, 50}};

    // Corner v of half h's triangle; the raster takes a pixel's colour at its upper-left corner.
    static void corner(int h, int v, double& x, double& y) {
        const double f = 1 / std::tan(M_PI / 6), aspect = double(kravel_test::scene_data::camera_aspect);
        x = 80 + 160 * h + 80 * (xy[v][0] * f / aspect / 100) + 0.5;
        y = 120 - 120 * (xy[v][1] * f / 100) + 0.5;
    }
    // The distance of (x, y) inside half h's triangle (negative outside).
    static double inside(int h, double x, double y) {
        double c[3][2];
        for (int v = 0; v < 3; v++) corner(h, v, c[v][0], c[v][1]);
        double d = 1e9;
        for (int e = 0; e < 3; e++) {
            const double* a = c[e];
            const double* b = c[(e + 1) % 3];
            const double* o = c[(e + 2) % 3];
            const double nx = b[1] - a[1], ny = a[0] - b[0], len = std::hypot(nx, ny);
            const double side = nx * (o[0] - a[0]) + ny * (o[1] - a[1]) > 0 ? 1 : -1;
            d = std::min(d, side * (nx * (x - a[0]) + ny * (y - a[1])) / len);
        }
        return d;
    }
    Sample at(double x, double y, double margin) const {
        Sample out;
        out.color = GfxScene::of5551(screen);
        const int left = GfxScene::box(x, y, 0, 0, 159, 239, margin);
        const int right = GfxScene::box(x, y, 160, 0, 319, 239, margin);
        if (left == 0 || right == 0) {
            out.nearEdge = true;
            return out;
        }
        if (left != 1 && right != 1) return out;
        const int h = left == 1 ? 0 : 1;
        const double d = inside(h, x, y);
        if (std::abs(d) < margin) {
            out.nearEdge = true;
        } else if (d > 0) {
            out.part = h == 0 ? Part::LeftTriangle : Part::RightTriangle;
            out.color = {double(colours[h] >> 24), double((colours[h] >> 16) & 0xFF), double((colours[h] >> 8) & 0xFF)};
        } else if (h == 1) {
            out.part = Part::ViewportFill;
            out.color = GfxScene::of5551(right_fill);
        }
        return out;
    }
    // The objects' display lists (F3D, N64 byte order): object k's at 0x80460000 + 0x100 k, its
    // vertices 0x80 bytes in.
    static std::vector<uint8_t> lists() {
        namespace gbi = dlr_test::gbi;
        std::vector<uint8_t> bytes(0x200, 0);
        const auto word = [&](uint32_t at, uint32_t w) {
            for (int i = 0; i < 4; i++) bytes[at + i] = uint8_t(w >> (24 - 8 * i));
        };
        for (uint32_t k = 0; k < 2; k++) {
            const uint32_t base = 0x100 * k, vertices = 0x80460000 + base + 0x80;
            const gbi::Cmd commands[] = {
                gbi::rdp::pipeSync(),
                gbi::rdp::setCombine(0xFFFFFF, 0xFFFDF6FB),   // the primitive colour, both cycles
                gbi::rdp::setPrimColor(0, 0, colours[k]),
                gbi::f3d::vertex(3, 0, vertices),
                gbi::f3d::triangle(0, 1, 2),
                gbi::f3d::endDisplayList(),
            };
            uint32_t at = base;
            for (const gbi::Cmd& c : commands) {
                word(at, c.w0);
                word(at + 4, c.w1);
                at += 8;
            }
            for (uint32_t v = 0; v < 3; v++) {
                const uint32_t vertex = base + 0x80 + 16 * v;
                word(vertex, uint32_t(uint16_t(xy[v][0])) << 16 | uint16_t(xy[v][1]));
                word(vertex + 12, 0xFFFFFFFF);   // x, y, z 0, flag 0, s, t 0, white
            }
        }
        return bytes;
    }
};

} // namespace

// The game's 3D scene through the real renderer: the kit's 3D case built by game mode 5's scene
// renderer (view settings, viewports, cameras and draw objects set up by the game's own
// initialisers found by the lookup) on the ROM's game data. The centre of each half shows its
// triangle's colour, the right half its viewport's fill around its triangle and the left one
// the screen fill; each triangle, wider than its half, ends at the half's edge by its viewport's
// scissor. Pixels at least two output pixels from any edge match within 1/255.
TEST_F(ProgramWithWindow, TheGamesThreeDimensionalSceneReachesTheScreen) {
    kravel_test::RomBuilder rom(KRAVEL_EXPECTED_CRC_PAIR);
    kravel_test::scene_data::place(rom);
    ProgramRun program = synthetic_program("kit3d");
    program.rom(rom.image()).renderer_folder();
    write_bytes(program.dir() / "kit3d_lists.bin", KitScene3D::lists());
    Process& run = program.start();
    ASSERT_TRUE(run.wait_for_text("[TEST] kit dp message=44\n", 90s)) << run.output();

    // Once both halves' centres show their triangles.
    expect_kit_frame(
        run, KitScene3D(), "kit3d_screenshot.ppm", "scene",
        [](const Screenshot& shot, const GameImageFit& image) {
            const uint8_t* left = image.at(shot, 80.5, 120.5);
            const uint8_t* right = image.at(shot, 240.5, 120.5);
            return left[0] == 255 && left[1] == 0 && left[2] == 0 && right[0] == 0 && right[1] == 255 && right[2] == 0;
        },
        [](KitScene3D::Part) { return 1.0; },
        {KitScene3D::Part::Screen, KitScene3D::Part::ViewportFill, KitScene3D::Part::LeftTriangle,
         KitScene3D::Part::RightTriangle});
}
