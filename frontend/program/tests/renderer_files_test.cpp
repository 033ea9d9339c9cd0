// The renderer's own files next to the program, as a user may leave them: "zorva_graphics.ini"
// as a FIFO, a folder or one endless line, and a texture pack holding a link loop. The shipped
// program starts and ends as it does without them, with one message naming what it passed over.
#include <gtest/gtest.h>

#include "kravel_test/audio.h"
#include "kravel_test/rom_builder.h"
#include "process_harness.h"
#include "program_fixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <sstream>

using namespace program_test;

// Named: the unity build puts the program tests in one unit.
namespace renderer_files {

// The output's lines in sorted order (the program's threads write them in no fixed order), the
// run's folder written DIR.
std::vector<std::string> sorted_lines(std::string out, const fs::path& dir) {
    for (size_t at; (at = out.find(dir.string())) != std::string::npos;) out.replace(at, dir.string().size(), "DIR");
    std::vector<std::string> lines;
    std::istringstream in(out);
    // The game's cartridge copies (the sound's above all) depend on how many frames ran before
    // the run was ended, which the host's speed decides: left out.
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("[ZORVA] dma rom=", 0) != 0) lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

struct Case {
    const char* name;
    std::function<void(const fs::path& dir)> prepare;
    // The one line this run adds to the plain run's output (with DIR for the run's folder).
    std::string added;
};

// A case's run of the shipped program.
struct CaseRun {
    const Case* c;
    ProgramRun program;
};

class RendererFiles : public ProgramWithWindow {
protected:
    void set_up() override {
        kravel_test::RomBuilder builder(KRAVEL_EXPECTED_CRC_PAIR);
        builder.with_boot_data();
        rom = builder.image();
        kravel_test::audio::game_sound::place(rom);  // the boot starts the game's sound engine
    }

    CaseRun start(const Case& c) {
        CaseRun r{&c, shipped_program()};
        r.program.rom(rom);
        c.prepare(r.program.dir());
        r.program.set("XDG_DATA_HOME", (r.program.dir() / "xdg").string());
        // Under AddressSanitizer freed memory waits in a quarantine (32 MB in the suite), which
        // the peaks would measure instead of what the program holds.
        if (const char* asan = std::getenv("ASAN_OPTIONS")) {
            r.program.set("ASAN_OPTIONS", std::string(asan) + ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0");
        }
        r.program.start();
        return r;
    }

    std::vector<uint8_t> rom;
};

void nothing(const fs::path&) {}

void write_text(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Every case runs at once, each in its own folder; each is closed at the game-mode step's first
// segment copy (and once its own line is out) as a user closes the window, and must end cleanly
// as the plain run does, with the same lines but for the one it adds, peaking within 150 MB of
// the plain run (the graphics driver's own memory grows with the host's cores and under a
// sanitizer; an unbounded read costs gigabytes).
void expect_as_plain(const std::vector<Case>& cases, std::vector<CaseRun>& runs) {
    std::vector<std::string> plain;
    long plain_peak_kib = 0;
    for (CaseRun& r : runs) {
        SCOPED_TRACE(r.c->name);
        bool closed = false;
        const int status = end_when(
            r.program.run,
            [&](const std::string& out) {
                if (out.find(first_segment_copy) == std::string::npos) return false;
                const std::vector<std::string> lines = sorted_lines(out, r.program.dir());
                return r.c->added.empty() || std::find(lines.begin(), lines.end(), r.c->added) != lines.end();
            },
            60s, &closed);
        const std::string text = r.program.run.output();
        EXPECT_TRUE(closed) << "status " << status << " before the first segment copy\n" << text;
        EXPECT_TRUE(closed_cleanly(status, text)) << "status " << status << "\n" << text;
        EXPECT_EQ(text.find("Failed to find function"), std::string::npos) << text;
        if (r.c == &cases[0]) {
            plain_peak_kib = r.program.run.peak_kib;
        } else {
            EXPECT_LT(r.program.run.peak_kib, plain_peak_kib + 150 * 1024)
                << "peak memory, against " << plain_peak_kib << " KiB in the plain run";
        }
        std::vector<std::string> lines = sorted_lines(text, r.program.dir());
        if (r.c == &cases[0]) {
            plain = lines;
            continue;
        }
        if (!r.c->added.empty()) {
            const auto added = std::find(lines.begin(), lines.end(), r.c->added);
            if (added == lines.end()) {
                ADD_FAILURE() << "no line \"" << r.c->added << "\"\n" << text;
            } else {
                lines.erase(added);
            }
        }
        EXPECT_EQ(lines, plain) << text;
    }
}

TEST_F(RendererFiles, AGraphicsIniThatIsNoFileOrEndlessChangesNothingButOneMessage) {
    const std::string ini = "zorva_graphics.ini";
    const std::vector<Case> cases = {
        {"plain", nothing, ""},
        {"a FIFO", [&](const fs::path& dir) { ASSERT_EQ(mkfifo((dir / ini).c_str(), 0600), 0); },
         "The graphics settings file DIR/zorva_graphics.ini is a FIFO, not a file: the default graphics settings "
         "apply."},
        {"a folder", [&](const fs::path& dir) { fs::create_directories(dir / ini / "inside"); },
         "The graphics settings file DIR/zorva_graphics.ini is a directory, not a file: the default graphics "
         "settings apply."},
        // Sparse: 1.5 GB of zero bytes after the text, no newline anywhere.
        {"one 1.5 GB line",
         [&](const fs::path& dir) {
             write_text(dir / ini, "msaa=0");
             fs::resize_file(dir / ini, 1536ull << 20);
         },
         ""},
        // lavapipe cannot set sample locations.
        {"MSAA", [&](const fs::path& dir) { write_text(dir / ini, "msaa=2\n"); },
         "MSAA 4x (msaa=2 in zorva_graphics.ini) is off: this graphics device cannot set sample locations."},
    };
    std::vector<CaseRun> runs;
    for (const Case& c : cases) runs.push_back(start(c));
    expect_as_plain(cases, runs);
}

// Packs named in the ini: a link loop costs only its own entry, and a database larger than the
// JSON reader takes is refused before it is read or inflated.
TEST_F(RendererFiles, TexturePacksWithALinkLoopOrAnOversizedDatabase) {
    const auto pack = [](const fs::path& dir, const std::string& name) {
        write_text(dir / "zorva_graphics.ini", "texturepacks=1\npack=" + name + "\n");
        return dir / "texture_packs" / name;
    };
    const std::vector<Case> cases = {
        {"plain", nothing, ""},
        {"a folder pack with a link loop beside its replacement",
         [&](const fs::path& dir) {
             const fs::path folder = pack(dir, "Loop Pack");
             write_text(folder / "dlr.json",
                        R"({"textures":[{"hashes":{"dlr":"00000000000000aa"},"path":"a.png"}]})");
             ASSERT_EQ(std::system(("convert -size 8x8 xc:red '" + (folder / "a.png").string() + "'").c_str()), 0);
             fs::create_directories(folder / "sub");
             fs::create_symlink("loop.png", folder / "sub" / "loop.png");
         },
         "Texture pack DIR/texture_packs/Loop Pack: passing over sub/loop.png, which cannot be read (Too many levels "
         "of symbolic links)."},
        {"a folder pack with a 1 GiB database",
         [&](const fs::path& dir) {
             const fs::path folder = pack(dir, "Big Pack");
             write_text(folder / "dlr.json", "{\"textures\":[]}");
             fs::resize_file(folder / "dlr.json", 1ull << 30);
         },
         "JSON parsing error: dlr.json is larger than 256 MiB"},
        // 1 MB on disk.
        {"a zipped pack whose database inflates to 300 MB",
         [&](const fs::path& dir) {
             const fs::path file = pack(dir, "big.dlz");
             fs::create_directories(file.parent_path());
             write_text(dir / "zip.py",
                        "import sys, zipfile\n"
                        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                        "    with z.open('dlr.json', 'w') as f:\n"
                        "        f.write(b'{\"textures\": [')\n"
                        "        for i in range(300): f.write(b' ' * (1 << 20))\n"
                        "        f.write(b']}')\n");
             ASSERT_EQ(std::system(("python3 '" + (dir / "zip.py").string() + "' '" + file.string() + "'").c_str()), 0);
         },
         "JSON parsing error: dlr.json is larger than 256 MiB"},
    };
    std::vector<CaseRun> runs;
    for (const Case& c : cases) runs.push_back(start(c));
    expect_as_plain(cases, runs);
}

}  // namespace renderer_files
