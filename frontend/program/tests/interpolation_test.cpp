// Frame interpolation on the screen of the running program: a game at 30 frames a second (its
// display lists set the refresh-rate override) draws a white quad whose matrix group moves it 8
// pixels to the right every game frame; the program presents at 60 or 120 frames a second. The
// synthetic game's "interp" mode steps the game frame by frame and holds the present thread after
// each present until the test has read the window back (XGetImage), so every presented image is
// seen. With translation mode 1 the quad's edges lie at the blend of the two game frames at each
// frame's weight; with mode 0 they move only with the game frames.
#include <gtest/gtest.h>

#include "process_harness.h"
#include "n64_image.h"
#include "support/gbi_encoder.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_fixture.h"

namespace {

using namespace program_test;
namespace enc = dlr_test::gbi;


// The window's pixels as 0xRRGGBB, row by row.
struct Shot {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    static int sum(uint32_t p) { return int((p >> 16) & 0xFF) + int((p >> 8) & 0xFF) + int(p & 0xFF); }
};

Shot grab(Window w) {
    Display* d = display();
    Shot shot;
    XSync(d, False);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d, w, &attributes)) return shot;
    XImage* image = XGetImage(d, w, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) return shot;
    shot.width = attributes.width;
    shot.height = attributes.height;
    shot.pixels = image_pixels(image);
    XDestroyImage(image);
    return shot;
}

// The window once the presented image has reached it: the driver can hand an image to the X
// server after the present call has returned, so the window is read until it stays the same for
// 150 ms (the present thread waits for the test meanwhile, so no newer image can follow).
Shot grab_settled(Window w) {
    Shot shot = grab(w);
    const auto give_up = std::chrono::steady_clock::now() + 3s;
    auto stable_since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(25ms);
        Shot again = grab(w);
        const auto now = std::chrono::steady_clock::now();
        if (again.width != shot.width || again.height != shot.height || again.pixels != shot.pixels) {
            shot = std::move(again);
            stable_since = now;
        } else if (now - stable_since >= 150ms) {
            break;
        }
    }
    return shot;
}

// The quad's edges on the middle row of the presented image, in pixels of the game's 320-wide
// framebuffer: the image is the grey-filled part of the window (black around it), the quad the
// run of pixels brighter than halfway between the grey and white.
struct Edges {
    bool found = false;
    double left = 0, right = 0;
    std::string problem;
};

Edges quad_edges(const Shot& shot) {
    Edges e;
    if (shot.pixels.empty()) {
        e.problem = "no image of the window";
        return e;
    }
    int x0 = shot.width, x1 = -1, y0 = shot.height, y1 = -1;
    // Through a pointer, the channel sum written out: the test program builds at -O0, and a call
    // per pixel of a read-back of a million made this loop a large part of the test's time.
    const uint32_t* p = shot.pixels.data();
    for (int y = 0; y < shot.height; y++) {
        for (int x = 0; x < shot.width; x++, p++) {
            if (int((*p >> 16) & 0xFF) + int((*p >> 8) & 0xFF) + int(*p & 0xFF) >= 3 * 24) {
                if (x < x0) x0 = x;
                if (x > x1) x1 = x;
                if (y < y0) y0 = y;
                y1 = y;
            }
        }
    }
    if (x1 <= x0 || y1 <= y0) {
        e.problem = "the window is black";
        return e;
    }
    const double scale = double(x1 + 1 - x0) / 320.0;
    const int row = y0 + (y1 + 1 - y0) / 2;
    const int grey = Shot::sum(shot.at(x0 + int(20 * scale), row));
    const int threshold = (grey + 3 * 255) / 2;
    int first = -1, last = -1;
    for (int x = x0; x <= x1; x++) {
        if (Shot::sum(shot.at(x, row)) > threshold) {
            if (first < 0) first = x;
            last = x;
        }
    }
    if (first < 0) {
        std::ostringstream text;
        text << "no quad on row " << row << " (image " << x0 << ".." << x1 << ", grey " << grey << ")";
        e.problem = text.str();
        return e;
    }
    e.found = true;
    e.left = double(first - x0) / scale;
    e.right = double(last + 1 - x0) / scale;
    return e;
}

// The blocks of "interp_lists.bin", one per game frame, in N64 byte order: the refresh-rate
// override, a grey fill of the 320x240 16-bit framebuffer, an orthographic projection and the
// quad's modelview (x translation 8 g) under a matrix group with the given translation mode.
// F3DEX2 and extended-command encodings.
struct Lists : N64Image {
    static constexpr uint32_t base = 0x420000, block = 0x800;
    static constexpr int16_t quad_left = -100, quad_right = -60;

    // The matrix group of the public extended command set: sub-command 12, the id, then the
    // modes (translation in w0[3..4]; rotation, scale and skew on).
    static std::vector<enc::Cmd> matrix_group(uint32_t id, uint32_t translation_mode) {
        const uint32_t modes = translation_mode << 3 | 1u << 5 | 1u << 7 | 1u << 9;
        return {{0x6400000Cu, id}, {modes, 0}};
    }

    // Without `render_to_ram` the lists turn render to RAM off (the frames stay on the GPU);
    // with it they keep the default, on.
    Lists(uint32_t frames, uint32_t translation_mode, bool render_to_ram) : N64Image(base, size_t(frames) * block) {
        for (uint32_t g = 0; g < frames; g++) {
            const uint32_t at = base + g * block, viewport = at + 0x400, projection = at + 0x440, modelview = at + 0x480,
                           vertices = at + 0x500;
            const uint32_t framebuffer = 0x500000 + 0x40000 * (g & 1);
            const int16_t vp[8] = {640, 480, 511, 0, 640, 480, 511, 0};
            for (int i = 0; i < 8; i++) half(viewport + 2 * i, uint16_t(vp[i]));
            matrix(projection, {1.0 / 160, 0, 0, 0, 0, 1.0 / 120, 0, 0, 0, 0, 1.0 / 1024, 0, 0, 0, 0, 1});
            matrix(modelview, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 8.0 * g, 0, 0, 1});
            const int16_t corners[4][2] = {{quad_left, -20}, {quad_right, -20}, {quad_right, 20}, {quad_left, 20}};
            for (uint32_t v = 0; v < 4; v++) {
                half(vertices + 16 * v, uint16_t(corners[v][0]));
                half(vertices + 16 * v + 2, uint16_t(corners[v][1]));
                word(vertices + 16 * v + 12, 0xFFFFFFFF);
            }
            const uint32_t fill = 3u << 20;
            const uint32_t grey = 16u << 11 | 16u << 6 | 16u << 1 | 1u;
            const enc::Cmd shade_combine = enc::rdp::setCombine(
                0xFFFFFF & (15u << 20 | 31u << 15 | 7u << 12 | 7u << 9 | 15u << 5 | 31u),
                15u << 28 | 15u << 24 | 7u << 21 | 4u << 18 | 4u << 15 | 7u << 12 | 7u << 9 | 4u << 6 | 4u << 3 | 7u);
            std::vector<enc::Cmd> commands = {
                enc::extendedControl(0xE0, 1, 0x64),
                {0x64000009u, 30},  // refresh rate 30
                enc::rdp::setColorImage(0, 2, 320, framebuffer),
                enc::rdp::setScissor(0, 0, 0, 320 << 2, 240 << 2),
                enc::rdp::setOtherMode(fill, 0),
                enc::rdp::setColor(0xF7, grey << 16 | grey),
                enc::rdp::fillRectangle(0, 0, 319 << 2, 239 << 2),
                enc::rdp::pipeSync(),
                enc::rdp::setOtherMode(0, 0),
                shade_combine,
                enc::f3dex2::geometryMode(0xFFFFFF, 0x200004),
                enc::f3dex2::moveMemory(16, 8, 0, viewport),
                enc::f3dex2::matrix(enc::f3dex2::MtxLoad | enc::f3dex2::MtxProjection, projection),
            };
            if (!render_to_ram) commands.insert(commands.begin() + 2, enc::Cmd{0x64000012u, 0});
            for (const enc::Cmd& c : matrix_group(7, translation_mode)) commands.push_back(c);
            for (const enc::Cmd& c : {enc::f3dex2::matrix(enc::f3dex2::MtxLoad, modelview),
                                      enc::f3dex2::vertex(4, 0, vertices), enc::f3dex2::triangle(0, 1, 2),
                                      enc::f3dex2::triangle(0, 2, 3), enc::rdp::fullSync(), enc::f3dex2::endDisplayList()}) {
                commands.push_back(c);
            }
            this->commands(at, commands);
        }
    }

    // Screen x of a model x under the s15.16 projection and the viewport (160 + 160 x / 160).
    static double screen_x(double model_x) {
        const double sx = double(std::lround(65536.0 / 160)) / 65536.0;
        return 160.0 + 160.0 * sx * model_x;
    }
};

// The test's ends of the program's three FIFOs (made before the program starts, opened for
// reading and writing so that neither side ever waits for the other to open).
struct Fifos {
    int events = -1, acks = -1, go = -1;
    std::string pending;

    explicit Fifos(const fs::path& dir) {
        for (const char* name : {"interp_events", "interp_acks", "interp_go"}) mkfifo((dir / name).c_str(), 0600);
        events = open((dir / "interp_events").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        acks = open((dir / "interp_acks").c_str(), O_RDWR | O_CLOEXEC);
        go = open((dir / "interp_go").c_str(), O_RDWR | O_CLOEXEC);
    }
    ~Fifos() {
        for (int fd : {events, acks, go}) {
            if (fd >= 0) close(fd);
        }
    }
    bool ok() const { return events >= 0 && acks >= 0 && go >= 0; }
    void send(int fd) {
        const char byte = 1;
        EXPECT_EQ(write(fd, &byte, 1), 1);
    }
    // The next line the program told, or empty after `limit` without one.
    std::string next(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const size_t newline = pending.find('\n');
            if (newline != std::string::npos) {
                std::string line = pending.substr(0, newline);
                pending.erase(0, newline + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return {};
            pollfd p{events, POLLIN, 0};
            if (poll(&p, 1, int(left.count())) > 0) {
                char buffer[512];
                const ssize_t n = read(events, buffer, sizeof buffer);
                if (n > 0) pending.append(buffer, size_t(n));
            }
        }
    }
};

// What one presented image showed, with the weight of the frame the workload thread rendered for
// it, in the game frame it belongs to.
struct Presented {
    uint32_t game_frame = 0;
    double weight = 1.0;
    Edges edges;
};

struct RunResult {
    std::vector<Presented> presented;
    // Per game frame: the frames the workload thread rendered and the presents that followed.
    std::vector<size_t> rendered, shown;
    std::string events;  // what the program told, by game frame
    std::vector<std::string> problems;
    std::string output;
};

constexpr uint32_t game_frames = 8;

RunResult run_program(uint32_t rate, uint32_t translation_mode, bool render_to_ram) {
    RunResult result;
    ProgramRun program = synthetic_program("interp");
    write_bytes(program.dir() / "interp_lists.bin", Lists(game_frames, translation_mode, render_to_ram).bytes);
    // Resolution 1x without supersampling or multisampling, 4:3, the manual rate 60 (2) or 120 (3).
    program.file("zorva_graphics.ini",
                 "resolution=1\nsupersample=0\nmsaa=0\naspect=0\nframerate=" + std::string(rate == 120 ? "3" : "2") + "\n");
    Fifos fifos(program.dir());
    if (!fifos.ok()) {
        result.problems.push_back("the FIFOs could not be made");
        return result;
    }
    Process& run = program.renderer_folder().start();

    Window window = 0;
    const auto window_deadline = std::chrono::steady_clock::now() + 60s;
    while (window == 0 && std::chrono::steady_clock::now() < window_deadline) {
        window = find_window(display(), DefaultRootWindow(display()), title, run.pid);
        if (window == 0) std::this_thread::sleep_for(20ms);
    }
    if (window == 0 || !run.wait_for_text("[TEST] interp blocks=8 stepped=1\n", 60s)) {
        result.problems.push_back("the program did not start its stepped game");
        result.output = run.output();
        return result;
    }
    // With backing store the window keeps its image while another program's window covers it
    // (the display may be shared), and the read-back returns that image rather than the other's.
    XSetWindowAttributes backing{};
    backing.backing_store = Always;
    XChangeWindowAttributes(display(), window, CWBackingStore, &backing);
    XSync(display(), False);

    // Presents before the first game frame (the blank framebuffer) are let through. Only a
    // present waits for an answer: an answer to any other line would let a later present run
    // ahead of the test's read-back, which would then see a newer image than the one it was told of.
    for (std::string line; !(line = fifos.next(700ms)).empty();) {
        if (line.rfind("presented ", 0) == 0) fifos.send(fifos.acks);
    }

    for (uint32_t g = 0; g < game_frames && result.problems.empty(); g++) {
        fifos.send(fifos.go);
        std::vector<double> rendered;
        size_t shown = 0;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        for (;;) {
            // The game frame is done once every rendered frame was shown and the last one had
            // weight 1, or nothing more comes after what was rendered was shown.
            const bool all_shown = !rendered.empty() && shown >= rendered.size();
            const std::string line = fifos.next(all_shown && rendered.back() == 1.0 ? 150ms : 1500ms);
            if (line.empty()) {
                // Frames that are never presented (an image the VI has not shown yet) end the
                // game frame too; the checks count them.
                if (!rendered.empty()) break;
                if (std::chrono::steady_clock::now() > deadline) {
                    result.problems.push_back("game frame " + std::to_string(g) + ": " + std::to_string(rendered.size()) +
                                              " frames rendered, " + std::to_string(shown) + " shown, then nothing");
                    break;
                }
                continue;
            }
            result.events += "g" + std::to_string(g) + " " + line + "\n";
            if (line.rfind("frame ", 0) == 0) {
                unsigned long long workload = 0;
                double weight = 0;
                if (std::sscanf(line.c_str(), "frame %llu %lf", &workload, &weight) == 2) rendered.push_back(weight);
            } else if (line.rfind("presented ", 0) == 0) {
                Presented p;
                p.game_frame = g;
                if (shown < rendered.size()) {
                    p.weight = rendered[shown];
                    p.edges = quad_edges(grab_settled(window));
                    result.presented.push_back(p);
                } else {
                    result.problems.push_back("game frame " + std::to_string(g) + ": a present without a rendered frame");
                }
                shown++;
                fifos.send(fifos.acks);
            }
        }
        result.rendered.push_back(rendered.size());
        result.shown.push_back(shown);
    }
    // The present thread goes on without the test once its FIFO is closed.
    close(fifos.acks);
    fifos.acks = -1;
    result.output = run.output();
    return result;
}

class FrameInterpolationOnScreen : public ProgramWithWindow {
protected:

    // Every rendered frame presented once, at a weight of the presenting rate; every presented
    // image against the quad's place at its frame's weight; the weights seen between game frames
    // must cover `between`.
    void check(uint32_t rate, uint32_t translation_mode, const std::set<double>& between, bool render_to_ram = false) {
        const RunResult r = run_program(rate, translation_mode, render_to_ram);
        ASSERT_TRUE(r.problems.empty()) << r.problems.front() << "\n" << r.events << r.output;
        EXPECT_EQ(r.output.find("Validation"), std::string::npos) << r.output;
        // With the default early presentation a frame is presented when the VI has shown its
        // image before: from the third game frame on, every rendered frame is presented once.
        ASSERT_EQ(r.rendered.size(), size_t(game_frames));
        for (uint32_t g = 2; g < game_frames; g++) {
            EXPECT_GE(r.rendered[g], 1u) << "game frame " << g << "\n" << r.events;
            EXPECT_EQ(r.shown[g], r.rendered[g]) << "game frame " << g << "\n" << r.events;
        }
        const double step = 30.0 / double(rate);
        std::set<double> seen;
        for (const Presented& p : r.presented) {
            const double k = p.weight / step;
            EXPECT_NEAR(k, std::round(k), 1e-4) << "weight " << p.weight << " at " << rate;
            if (p.game_frame > 0 && p.weight < 1.0) seen.insert(std::round(k) * step);
        }
        for (double w : between) EXPECT_EQ(seen.count(w), 1u) << "no presented frame at weight " << w << "\n" << r.events;
        // The images of the first game frames, before both framebuffers have been shown once,
        // are not read; every later one must show the quad.
        for (const Presented& p : r.presented) {
            if (p.game_frame < 3) continue;
            ASSERT_TRUE(p.edges.found) << p.edges.problem << " (game frame " << p.game_frame << ")\n" << r.events;
            double translation = 8.0 * p.game_frame;
            if (p.game_frame > 0 && translation_mode == 1) translation = 8.0 * (p.game_frame - 1) + 8.0 * p.weight;
            const double left = Lists::screen_x(Lists::quad_left + translation);
            const double right = Lists::screen_x(Lists::quad_right + translation);
            EXPECT_NEAR(p.edges.left, left, 1.0) << "game frame " << p.game_frame << " weight " << p.weight;
            EXPECT_NEAR(p.edges.right, right, 1.0) << "game frame " << p.game_frame << " weight " << p.weight;
        }
    }
};

TEST_F(FrameInterpolationOnScreen, ThirtyOnSixtyShowsTheQuadHalfwayBetweenGameFrames) { check(60, 1, {0.5}); }

TEST_F(FrameInterpolationOnScreen, ThirtyOnOneTwentyShowsTheQuadAtEachQuarter) { check(120, 1, {0.25, 0.5, 0.75}); }

TEST_F(FrameInterpolationOnScreen, TranslationModeZeroMovesTheQuadOnlyAtGameFrames) { check(120, 0, {0.25, 0.5, 0.75}); }

// The default settings: every game frame is also rendered into RDRAM on the game's thread, over
// the render targets that the workload thread draws and grows.
TEST_F(FrameInterpolationOnScreen, RenderToRAMOnShowsTheQuadHalfwayBetweenGameFrames) { check(60, 1, {0.5}, true); }

} // namespace
