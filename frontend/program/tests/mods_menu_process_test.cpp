// The settings modal's "Mods" and "Controls" tabs in the program, as a user drives them: the test
// build without the automatic start (DOUBLES_MENUS=3, its reporter's lines), two mod zips in a
// fresh mods folder, keys and the mouse through XTest, and mod zips dropped on the window by an
// XDND source.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "kravel_test/mod_zips.h"
#include "kravel_test/process.h"
#include "process_harness.h"
#include "program_fixture.h"

using namespace program_test;

namespace {

// An XDND source (Debian's python3-xlib): offers the files as text/uri-list to the window at the
// point (x, y) of it, drops them once the window accepts, hands over the selection and waits for
// XdndFinished. Exit status 0 when finished, 2 when the window is not XDND-aware, 3 when it
// refused the drop, 4 when it did not answer within 20 s.
const char* const xdnd_source = R"(
import sys, time
from urllib.parse import quote
from Xlib import X, display
from Xlib.protocol import event

target_id, x, y = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
uris = "".join("file://" + quote(p) + "\r\n" for p in sys.argv[4:]).encode()
d = display.Display()
atom = lambda name: d.intern_atom(name)
root = d.screen().root
target = d.create_resource_object("window", target_id)
aware = target.get_full_property(atom("XdndAware"), X.AnyPropertyType)
if not aware:
    sys.exit(2)
version = min(5, aware.value[0])
source = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
source.set_selection_owner(atom("XdndSelection"), X.CurrentTime)

def send(kind, data):
    message = event.ClientMessage(window=target, client_type=atom(kind), data=(32, data + [0] * (5 - len(data))))
    target.send_event(message, event_mask=0)
    d.flush()

at = root.translate_coords(target, x, y)
send("XdndEnter", [source.id, version << 24, atom("text/uri-list")])
send("XdndPosition", [source.id, 0, (at.x << 16) | at.y, X.CurrentTime, atom("XdndActionCopy")])
end = time.time() + 20
dropped = False
while time.time() < end:
    while d.pending_events():
        e = d.next_event()
        if e.type == X.ClientMessage and e.client_type == atom("XdndStatus") and not dropped:
            if not e.data[1][1] & 1:
                send("XdndLeave", [source.id])
                sys.exit(3)
            send("XdndDrop", [source.id, 0, X.CurrentTime])
            dropped = True
        elif e.type == X.SelectionRequest:
            prop = e.property if e.property != X.NONE else e.target
            e.requestor.change_property(prop, e.target, 8, uris)
            e.requestor.send_event(event.SelectionNotify(time=e.time, requestor=e.requestor, selection=e.selection,
                                                         target=e.target, property=prop), event_mask=0)
            d.flush()
        elif e.type == X.ClientMessage and e.client_type == atom("XdndFinished"):
            sys.exit(0)
    time.sleep(0.02)
sys.exit(4)
)";

// Drops the file on the middle of the program's window.
void drop_file(const WindowDriver& drive, const fs::path& file) {
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(drive.d, drive.w, &a));
    const auto r = kravel_test::run_process({"/usr/bin/python3", "-c", xdnd_source, std::to_string(drive.w),
                                             std::to_string(a.width / 2), std::to_string(a.height / 2), file.string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
}

// The last line of the output that starts with `prefix`, without its newline, or empty.
std::string last_line(const std::string& out, const std::string& prefix) {
    std::string found;
    for (size_t at = out.find(prefix); at != std::string::npos; at = out.find(prefix, at + 1)) {
        if (at == 0 || out[at - 1] == '\n') found = out.substr(at, out.find('\n', at) - at);
    }
    return found;
}

// The value of "name=" in a reporter line, up to the next blank (the title runs to the end).
std::string field(const std::string& line, const std::string& name) {
    const size_t at = line.find(" " + name + "=");
    if (at == std::string::npos) return {};
    const size_t from = at + name.size() + 2;
    return line.substr(from, name == "title" ? std::string::npos : line.find(' ', from) - from);
}

UiBox box_of(const std::string& line, const std::string& name) {
    UiBox b{-1, -1, 0, 0};
    std::sscanf(field(line, name).c_str(), "%d,%d,%d,%d", &b.x, &b.y, &b.w, &b.h);
    return b;
}

// Waits until the reporter's last line with `prefix` passes `ok` and returns it (or the last
// one seen). After three seconds the pointer moves by a pixel: see WindowDriver::press.
std::string wait_report(WindowDriver& drive, const std::string& prefix, const std::function<bool(const std::string&)>& ok,
                        std::chrono::seconds limit = 30s) {
    std::string line;
    bool nudged = false;
    for (auto start = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() < start + limit;) {
        line = last_line(drive.run.output(), prefix);
        if (ok(line)) return line;
        if (!nudged && std::chrono::steady_clock::now() > start + 3s) {
            std::fprintf(stderr, "[menus driver] stalled, waiting for: %s\n", prefix.c_str());
            XTestFakeRelativeMotionEvent(drive.d, 1, 0, CurrentTime);
            XSync(drive.d, False);
            nudged = true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return line;
}

// The reporter's last line with `prefix` once it has not changed for half a second (the modal's
// opening moves its boxes).
std::string settled_report(WindowDriver& drive, const std::string& prefix) {
    std::string line = last_line(drive.run.output(), prefix);
    for (int calm = 0, t = 0; calm < 10 && t < 400; ++t) {
        std::this_thread::sleep_for(50ms);
        const std::string now = last_line(drive.run.output(), prefix);
        calm = now == line ? calm + 1 : 0;
        line = now;
    }
    return line;
}

void move_pointer(const WindowDriver& drive, int x, int y) {
    XWarpPointer(drive.d, 0, drive.w, 0, 0, 0, 0, x, y);
    XSync(drive.d, False);
    std::this_thread::sleep_for(60ms);
}

void button(const WindowDriver& drive, bool down) {
    XTestFakeButtonEvent(drive.d, 1, down ? True : False, CurrentTime);
    XSync(drive.d, False);
    std::this_thread::sleep_for(100ms);
}

void click(const WindowDriver& drive, const UiBox& b) {
    XRaiseWindow(drive.d, drive.w);
    move_pointer(drive, b.x + b.w / 2, b.y + b.h / 2);
    button(drive, true);
    button(drive, false);
}

std::array<int, 3> rgb(int c) { return {(c >> 16) & 255, (c >> 8) & 255, c & 255}; }

std::array<int, 3> pixel(const Screenshot& shot, int x, int y) {
    const uint8_t* p = shot.at(x, y);
    return {p[0], p[1], p[2]};
}

bool near(const std::array<int, 3>& a, const std::array<int, 3>& b, int tolerance) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > tolerance) return false;
    return true;
}

// The pixels of the box's middle square of `side` pixels, row by row.
std::vector<std::array<int, 3>> middle(const Screenshot& shot, const UiBox& b, int side) {
    std::vector<std::array<int, 3>> out;
    for (int y = b.y + (b.h - side) / 2; y < b.y + (b.h + side) / 2; ++y)
        for (int x = b.x + (b.w - side) / 2; x < b.x + (b.w + side) / 2; ++x) out.push_back(pixel(shot, x, y));
    return out;
}

class ModsAndControlsMenus : public ProgramWithWindow {};

const std::string mods_line = "[TEST] menus mods entries=";
const std::string boxes_line = "[TEST] menus mods boxes ";
const std::string controls_line = "[TEST] menus controls ";

// Opens a launcher option's tab of the settings modal.
void open_from_launcher(WindowDriver& drive, const std::string& option, int tab) {
    ASSERT_TRUE(drive.press_until(XK_Down, "[TEST] menus focus=launcher:" + option + "\n", 5)) << drive.run.output();
    ASSERT_TRUE(drive.press(XK_Return, "[TEST] menus modal open tab=" + std::to_string(tab) + "\n")) << drive.run.output();
}

} // namespace

// First run: the launcher's "Mods" lists both mods in mod order with entry 0 selected and its
// thumbnail's colour in its 120 dp box; its switch turned off halves the entry's opacity; a
// drag of entry 0 below entry 1 swaps them; a third mod dropped on the window is installed and
// listed; a newer zip of an installed mod asks "Overwrite Mods?" and Overwrite replaces the
// file; on "Controls" the keyboard toggle, a click on slot 0 of A and J draw J's glyph there.
// The files hold all of it after the exit, and the second run shows it again: the new order,
// the newer version's thumbnail, the switched-off mod at half opacity, and J for A.
TEST_F(ModsAndControlsMenus, ModsAreListedSwitchedReorderedAndInstalledAndABindingIsKept) {
    ProgramRun program = menus_program();
    const fs::path data = program.dir() / "userdata";
    const fs::path mods = data / "mods";
    const int alpha_rgb = 0xC03020, beta_rgb = 0x20A060, gamma_rgb = 0x3050D0, beta_new_rgb = 0xE0C020;
    auto mod = [](const std::string& file, const std::string& id, const std::string& name, const std::string& version,
                  int thumb) {
        kravel_test::FixtureMod m;
        m.file = file;
        m.id = id;
        m.name = name;
        m.version = version;
        m.thumb_rgb = thumb;
        m.game = "universal";
        return m;
    };
    ASSERT_TRUE(kravel_test::write_mod_zips(mods, {mod("alpha.kvx", "alpha_mod", "Alpha Mod", "1.0.0", alpha_rgb),
                                                   mod("beta.kvx", "beta_mod", "Beta Mod", "1.0.0", beta_rgb)}));
    ASSERT_TRUE(kravel_test::write_mod_zips(program.dir() / "drop", {mod("gamma.kvx", "gamma_mod", "Gamma Mod", "1.0.0", gamma_rgb)}));
    ASSERT_TRUE(kravel_test::write_mod_zips(program.dir() / "newer", {mod("beta.kvx", "beta_mod", "Beta Mod", "1.1.0", beta_new_rgb)}));
    const std::string space_glyph = "e290ba", j_glyph = "efbcaa";  // U+243A, fullwidth J (U+FF2A)
    {
        Process& run = program.start();
        ASSERT_TRUE(run.wait_for_text("[TEST] menus launcher frame=", 90s)) << run.output();
        const UiBox frame = ui_boxes(last_line(run.output(), "[TEST] menus launcher frame="))["frame"];
        const double dp = frame.h / 1080.0;
        WindowDriver drive(run);
        ASSERT_NE(drive.w, 0u);
        drive.settle();
        open_from_launcher(drive, "Mods", 4);

        std::string list = wait_report(drive, mods_line, [](const std::string& l) { return !l.empty(); });
        EXPECT_EQ(field(list, "entries"), "alpha_mod@1.00,beta_mod@1.00") << run.output();
        EXPECT_EQ(field(list, "selected"), "0");
        EXPECT_EQ(field(list, "title"), "Alpha Mod");
        std::string boxes = settled_report(drive, boxes_line);
        const UiBox thumb0 = box_of(boxes, "thumb0");
        EXPECT_NEAR(thumb0.w, 120 * dp, 1.0) << boxes;
        EXPECT_NEAR(thumb0.h, 120 * dp, 1.0) << boxes;
        Screenshot shot;
        ASSERT_TRUE(wait_for_pixel(run.pid, thumb0.x + thumb0.w / 2, thumb0.y + thumb0.h / 2, rgb(alpha_rgb), shot, 20s))
            << rgb_at(shot, thumb0.x + thumb0.w / 2, thumb0.y + thumb0.h / 2) << "\n" << boxes;
        for (const auto& p : middle(shot, thumb0, int(100 * dp)))
            ASSERT_TRUE(near(p, rgb(alpha_rgb), 2)) << p[0] << " " << p[1] << " " << p[2];

        // The switch of the selected mod, off: the entry at half opacity.
        EXPECT_TRUE(field(boxes, "switch").ends_with(":1")) << boxes;
        click(drive, box_of(boxes, "switch"));
        list = wait_report(drive, mods_line, [](const std::string& l) { return field(l, "entries") == "alpha_mod@0.50,beta_mod@1.00"; });
        EXPECT_EQ(field(list, "entries"), "alpha_mod@0.50,beta_mod@1.00") << run.output();
        EXPECT_TRUE(wait_for_json(data / "mods.json", ".enabled_mods", "[\"beta_mod\"]")) << json_member(data / "mods.json", ".");

        // Entry 0 dragged by the mouse below entry 1, in steps.
        const UiBox entry0 = box_of(boxes, "entry0"), entry1 = box_of(boxes, "entry1");
        ASSERT_GT(entry1.y, entry0.y) << boxes;
        const int x = entry0.x + entry0.w / 2, y0 = entry0.y + entry0.h / 2;
        const int y1 = entry1.y + entry1.h / 2 + entry1.h / 4;
        XRaiseWindow(drive.d, drive.w);
        move_pointer(drive, x, y0);
        button(drive, true);
        for (int i = 1; i <= 12; ++i) move_pointer(drive, x, y0 + (y1 - y0) * i / 12);
        std::this_thread::sleep_for(300ms);
        button(drive, false);
        list = wait_report(drive, mods_line, [](const std::string& l) { return field(l, "entries") == "beta_mod@1.00,alpha_mod@0.50"; });
        EXPECT_EQ(field(list, "entries"), "beta_mod@1.00,alpha_mod@0.50") << run.output();
        EXPECT_EQ(field(list, "selected"), "1") << "the dragged mod stays selected";
        EXPECT_TRUE(wait_for_json(data / "mods.json", ".mod_order", "[\"beta_mod\",\"alpha_mod\"]"))
            << json_member(data / "mods.json", ".");

        // A third mod dropped on the window: installed and listed.
        drop_file(drive, program.dir() / "drop" / "gamma.kvx");
        // The mod mods.json does not list yet comes first, then the file's order.
        const std::string three = "gamma_mod@1.00,beta_mod@1.00,alpha_mod@0.50";
        list = wait_report(drive, mods_line, [&](const std::string& l) { return field(l, "entries") == three; });
        EXPECT_EQ(field(list, "entries"), three) << run.output();
        const UiBox beta = box_of(settled_report(drive, boxes_line), "thumb1");
        EXPECT_TRUE(wait_for_pixel(run.pid, beta.x + beta.w / 2, beta.y + beta.h / 2, rgb(beta_rgb), shot, 20s))
            << rgb_at(shot, beta.x + beta.w / 2, beta.y + beta.h / 2);
        EXPECT_EQ(read_bytes(mods / "gamma.kvx"), read_bytes(program.dir() / "drop" / "gamma.kvx"));
        EXPECT_FALSE(fs::exists(mods / "gamma.kvx.new"));

        // A newer zip of an installed mod asks first; Overwrite replaces the file.
        const std::vector<uint8_t> old_beta = read_bytes(mods / "beta.kvx");
        drop_file(drive, program.dir() / "newer" / "beta.kvx");
        ASSERT_TRUE(run.wait_for_text("[TEST] menus prompt=Overwrite Mods?\n", 20s)) << run.output();
        EXPECT_EQ(read_bytes(mods / "beta.kvx"), old_beta) << "not before the answer";
        ASSERT_TRUE(drive.press_until(XK_Left, "[TEST] menus focus=button:Overwrite\n", 3)) << run.output();
        ASSERT_TRUE(drive.press(XK_Return, "[TEST] menus prompt hidden\n")) << run.output();
        for (int i = 0; i < 100 && read_bytes(mods / "beta.kvx") != read_bytes(program.dir() / "newer" / "beta.kvx"); ++i)
            std::this_thread::sleep_for(50ms);
        EXPECT_EQ(read_bytes(mods / "beta.kvx"), read_bytes(program.dir() / "newer" / "beta.kvx"));
        EXPECT_FALSE(fs::exists(mods / "beta.kvx.new"));
        // The list rescanned: the newer version's thumbnail in place of the old one.
        EXPECT_TRUE(wait_for_pixel(run.pid, beta.x + beta.w / 2, beta.y + beta.h / 2, rgb(beta_new_rgb), shot, 20s))
            << rgb_at(shot, beta.x + beta.w / 2, beta.y + beta.h / 2) << "\n" << run.output();
        EXPECT_EQ(field(last_line(run.output(), mods_line), "entries"), three);
        ASSERT_TRUE(drive.press(XK_Escape, "[TEST] menus modal closed\n")) << run.output();

        // Controls: the keyboard's profile, slot 0 of A, J.
        open_from_launcher(drive, "Controls", 3);
        std::string controls = settled_report(drive, controls_line);
        ASSERT_EQ(field(controls, "keyboard"), "0") << controls;
        click(drive, box_of(controls, "toggle"));
        controls = wait_report(drive, controls_line, [&](const std::string& l) {
            return field(l, "keyboard") == "1" && field(l, "A0text") == space_glyph;
        });
        ASSERT_EQ(field(controls, "A0text"), space_glyph) << controls;
        controls = settled_report(drive, controls_line);
        const UiBox slot = box_of(controls, "A0");
        ASSERT_GT(slot.w, 0) << controls;
        ASSERT_TRUE(grab_window(title, run.pid, shot));
        const auto before = middle(shot, slot, int(32 * dp));
        click(drive, slot);
        ASSERT_EQ(field(wait_report(drive, controls_line, [](const std::string& l) { return field(l, "recording") == "1"; }),
                        "recording"),
                  "1")
            << run.output();
        drive.key(XK_j);
        controls = wait_report(drive, controls_line, [&](const std::string& l) {
            return field(l, "A0text") == j_glyph && field(l, "recording") == "0";
        });
        ASSERT_EQ(field(controls, "A0text"), j_glyph) << run.output();
        // The glyph drawn: the slot's middle differs from its background and from Space's glyph.
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(grab_window(title, run.pid, shot));
        const auto after = middle(shot, slot, int(32 * dp));
        const std::array<int, 3> background = pixel(shot, slot.x + 3, slot.y + slot.h / 2);
        const auto inked = std::count_if(after.begin(), after.end(), [&](const auto& p) { return !near(p, background, 40); });
        EXPECT_GT(inked, 20) << rgb_at(shot, slot.x + 3, slot.y + slot.h / 2);
        EXPECT_NE(after, before);
        ASSERT_TRUE(drive.press(XK_Escape, "[TEST] menus modal closed\n")) << run.output();

        ASSERT_TRUE(drive.press_until(XK_Up, "[TEST] menus focus=launcher:Exit\n", 5)) << run.output();
        drive.key(XK_Return);
        EXPECT_EQ(run.wait(20s), 0) << run.output();
    }
    const fs::path controls_file = data / "controls.json";
    EXPECT_EQ(json_member(controls_file, R"(.profiles[] | select(.device == "Keyboard") | .mappings.A[0])"),
              R"({"input_id":13,"input_type":1})")
        << json_member(controls_file, ".");
    const std::string order = json_member(data / "mods.json", ".mod_order");
    EXPECT_LT(order.find("beta_mod"), order.find("alpha_mod")) << order;
    EXPECT_EQ(json_member(data / "mods.json", R"(.enabled_mods | map(select(. == "alpha_mod" or . == "beta_mod")))"),
              R"(["beta_mod"])")
        << json_member(data / "mods.json", ".");
    {
        Process& run = program.start();
        ASSERT_TRUE(run.wait_for_text("[TEST] menus launcher frame=", 90s)) << run.output();
        const double dp = ui_boxes(last_line(run.output(), "[TEST] menus launcher frame="))["frame"].h / 1080.0;
        WindowDriver drive(run);
        drive.settle();
        open_from_launcher(drive, "Mods", 4);
        const std::string list = wait_report(drive, mods_line, [](const std::string& l) { return !l.empty(); });
        ASSERT_EQ(field(list, "entries"), "gamma_mod@1.00,beta_mod@1.00,alpha_mod@0.50") << list;
        const std::string boxes = settled_report(drive, boxes_line);
        Screenshot shot;
        const UiBox beta = box_of(boxes, "thumb1"), alpha = box_of(boxes, "thumb2");
        ASSERT_TRUE(wait_for_pixel(run.pid, beta.x + beta.w / 2, beta.y + beta.h / 2, rgb(beta_new_rgb), shot, 20s))
            << "the newer version's thumbnail: " << rgb_at(shot, beta.x + beta.w / 2, beta.y + beta.h / 2) << "\n" << boxes;
        // Half of the thumbnail's colour over the list's dark backdrop (what 2 x pixel - colour
        // gives): at full opacity that would be the colour itself.
        const std::array<int, 3> half = pixel(shot, alpha.x + alpha.w / 2, alpha.y + alpha.h / 2);
        for (int i = 0; i < 3; ++i) {
            const int backdrop = 2 * half[size_t(i)] - rgb(alpha_rgb)[size_t(i)];
            EXPECT_TRUE(backdrop >= -3 && backdrop <= 40)
                << "channel " << i << ": " << rgb_at(shot, alpha.x + alpha.w / 2, alpha.y + alpha.h / 2);
        }
        // The footer's refresh button draws its icon (an svg sized by its width alone).
        const UiBox refresh = box_of(boxes, "refresh");
        const std::array<int, 3> button_inside = pixel(shot, refresh.x + refresh.w / 2, refresh.y + refresh.h / 8);
        const auto icon = middle(shot, refresh, int(40 * dp));
        EXPECT_GT(std::count_if(icon.begin(), icon.end(), [&](const auto& p) { return !near(p, button_inside, 40); }), 50)
            << boxes;
        shot.save(fs::current_path() / "mods_menu_screenshot.ppm");
        ASSERT_TRUE(drive.press(XK_Escape, "[TEST] menus modal closed\n")) << run.output();

        open_from_launcher(drive, "Controls", 3);
        const std::string controls = settled_report(drive, controls_line);
        click(drive, box_of(controls, "toggle"));
        const std::string keyboard = wait_report(drive, controls_line, [](const std::string& l) { return field(l, "keyboard") == "1"; });
        EXPECT_EQ(field(keyboard, "A0text"), j_glyph) << keyboard;
        ASSERT_TRUE(close_window(title, run.pid));
        const int status = run.wait(20s);
        EXPECT_TRUE(closed_cleanly(status, run.output())) << "status " << status << "\n" << run.output();
    }
}
