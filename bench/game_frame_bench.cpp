// The game's frame: the whole game's synthetic ROM booted in process on the kit's frame script
// (the translated game code with the runtime's OS, cartridge and EEPROM shims, the boot's copy and
// the game's own loads read from the ROM through cartridge DMA, pads from the script; the sound
// set-ups are the script's doubles and the audio thread stands still), driven through the title
// menu and game mode 4 into the race (race state 3), then run frame by frame in it: each frame's
// game code (every N64 and event thread of the process) and its graphics tasks walked through the
// renderer's display-list interpreter (microcode 7's rows, the RSP and RDP models, the workload
// handed over by the full sync; no rasterising). "frame_share": CPU per race frame as a share of
// a 60 Hz frame (target at most 0.05), beside its two parts, the commands walked and the triangles
// drawn per frame. The run fails when the race was not reached or did not last, or when a race
// frame had no command interpreted or its workload no triangle.
#include <benchmark/benchmark.h>

#include <array>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include <xxhash.h>

#include "bench_support.h"
#include "dlr/gbi/gbi.h"
#include "dlr/gbi/gbi_manager.h"
#include "dlr/gbi/state.h"
#include "dlr/render/workload.h"
#include "dlr/render/workload_queue.h"
#include "game/game_code.h"
#include "kravel/pi.h"
#include "kravel/rom_contents.h"
#include "kravel_test/drawing_data.h"
#include "kravel_test/frame_script.h"
#include "kravel_test/game_data/whole_game.h"
#include "kravel_test/os/runtime.h"
#include "support/render/frame_doubles.h"

namespace {

constexpr double FrameSeconds = 1.0 / 60.0;
constexpr std::uint32_t GameMode = 0x8013FF80, RaceState = 0x8013FF88;
constexpr std::uint32_t AudioSetup = 0x80000450, SoundEffectService = 0x800015C4, MusicService = 0x80000978;
constexpr std::uint16_t StartButton = 0x1000, AButton = 0x8000;

// Microcode 7 of the synthetic ROMs (an F3D variant) in the interpreter's database, as the test
// microcode build of the program registers it.
std::uint64_t segmentHash(std::uint32_t segment) {
    const std::vector<std::uint32_t> words = kravel_test::drawing_data::microcode_words(segment);
    return XXH3_64bits(words.data(), words.size() * 4);
}
const DLR::MicrocodeRowRegistration textRow(DLR::MicrocodeSegment::Text, kravel_test::drawing_data::microcode_text_size,
                                            segmentHash(0), {"2.0D, 04-01-96 (F3D SDK 2.0E)"});
const DLR::MicrocodeRowRegistration dataRow(DLR::MicrocodeSegment::Data, kravel_test::drawing_data::microcode_data_size,
                                            segmentHash(1), {"2.0D, 04-01-96 (F3D SDK 2.0E)"});

double processSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void noInterrupts() {}

// The commands the interpreter walked, by opcode: each handler of the game's GBI wrapped in one
// that counts it.
std::array<DLR::GBIFunction, 256> handlers{};
std::array<uint64_t, 256> walked{};

template <int Opcode>
void counted(DLR::State *state, DLR::DisplayList **command) {
    walked[Opcode]++;
    handlers[Opcode](state, command);
}

template <int... Opcodes>
constexpr std::array<DLR::GBIFunction, 256> countingHandlers(std::integer_sequence<int, Opcodes...>) {
    return {counted<Opcodes>...};
}

void countCommands(DLR::GBI &gbi) {
    static constexpr std::array<DLR::GBIFunction, 256> counters = countingHandlers(std::make_integer_sequence<int, 256>());
    for (int op = 0; op < 256; op++) {
        handlers[op] = gbi.map[op];
        if (gbi.map[op] != nullptr) gbi.map[op] = counters[op];
    }
}

uint64_t walkedCommands() {
    uint64_t n = 0;
    for (uint64_t c : walked) n += c;
    return n;
}

// The renderer's interpreter on the game's RDRAM, handing its workloads to a queue.
struct Interpreter {
    uint32_t interrupts = 0;
    DLR::State state;
    dlr_test::WorkloadFactory factory;
    DLR::WorkloadQueue queue{factory};
    DLR::EmulatorConfiguration emulator;
    DLR::EnhancementConfiguration enhancement;
    DLR::UserConfiguration user;
    DLR::GBIManager manager;
    DLR::GBI *counting = nullptr;

    explicit Interpreter(std::uint8_t *rdram) : state(rdram, 0x800000, &interrupts, noInterrupts) {
        manager.setState(&state);
        DLR::StateSetup setup;
        setup.gbiManager = &manager;
        setup.workloadQueue = &queue;
        setup.emulatorConfig = &emulator;
        setup.enhancementConfig = &enhancement;
        setup.userConfig = &user;
        state.setup(setup);
    }

    // One graphics task, as the renderer context takes it.
    void run(const osemu::OSTask &task) {
        state.resetRSP();
        manager.updateMicrocode(task.ucode & 0x3FFFFFF, task.ucode_data & 0x3FFFFFF, true);
        if (manager.currentGBI != nullptr && manager.currentGBI != counting) {
            countCommands(*manager.currentGBI);
            counting = manager.currentGBI;
        }
        const uint32_t list = task.data_ptr & 0x3FFFFFF;
        manager.processDisplayList(list, state.rdramPointer(list));
    }

    size_t lastTriangles() const {
        const DLR::Workload *w = queue.workloads[queue.lastWorkloadIndex()].get();
        return w != nullptr ? w->drawData.faceIndices.size() / 3 : 0;
    }
};

// The game booted and driven into its race (state 3).
// The runtime's shims and every translated function, under the script's doubles of the
// controller, the sound set-ups and the EEPROM load.
struct GameTable {
    kravel_test::FunctionTable table;
    GameTable() {
        kravel::set_rom_contents(kravel_test::game_data::whole_game_rom(KRAVEL_EXPECTED_CRC_PAIR).image);
        table.add_os_shims();
        table.add_all(kravel::game::all_functions());
        // The audio thread and the sound services stand still, as in the kit's game tests: the
        // audio frame is audio_microcode_bench's.
        for (std::uint32_t entry : {AudioSetup, SoundEffectService, MusicService}) table.fake(entry, [](std::uint8_t *, kravel_context *) {});
    }
};

struct Game {
    kravel_test::Rdram rdram;
    GameTable code;
    kravel_test::FrameScript script{rdram, code.table};
    std::string failure;

    ~Game() { script.shutdown(); }

    bool racing() const { return rdram.w(GameMode) == 5 && rdram.w(RaceState) == 3; }

    // Start through the start-up screens and the title menu, A through game mode 4, each pressed
    // on every other frame, until the race runs.
    bool reachRace() {
        // What the Game Start Thread does before the entry: the boot code's copy of the first
        // megabyte of game code and data from the cartridge.
        kravel::read_rom_to_rdram(rdram.base(), 0x80000400, 0x10001000, 0x100000);
        script.boot();
        for (int f = 0; f < 6000 && !racing(); f++) {
            const std::uint32_t mode = rdram.w(GameMode);
            const std::uint16_t button = mode == 4 ? AButton : mode < 4 ? StartButton : 0;
            script.frame({.buttons = std::uint16_t((f & 1) ? button : 0)});
        }
        if (!racing()) {
            failure = "the race was not reached: game mode " + std::to_string(rdram.w(GameMode)) + ", race state " +
                      std::to_string(rdram.w(RaceState));
            return false;
        }
        return true;
    }
};

void BM_RaceFrame(benchmark::State &bench) {
    Game game;
    if (!game.reachRace()) {
        bench::fail(bench, game.failure);
        return;
    }
    Interpreter interpreter(game.rdram.base());
    kravel_test::RendererLog &log = kravel_test::renderer_log();
    log.clear();

    uint64_t frames = 0, tasks = 0, emptyFrames = 0, triangles = 0;
    double gameSeconds = 0.0, interpretSeconds = 0.0;
    walked.fill(0);
    for (auto _ : bench) {
        const double process = processSeconds(), self = bench::cpuSeconds();
        game.script.frame();
        // The script's own thread waits for the frame's N64 threads; their CPU is the frame's.
        gameSeconds += (processSeconds() - process) - (bench::cpuSeconds() - self);

        const std::vector<kravel_test::RendererCall> sent = log.tasks();
        log.clear();
        const uint64_t walkedBefore = walkedCommands();
        const double start = bench::cpuSeconds();
        for (const kravel_test::RendererCall &call : sent) {
            interpreter.run(call.task);
        }
        interpretSeconds += bench::cpuSeconds() - start;
        // A race frame builds one graphics task at least, whose lists draw triangles.
        const size_t drawn = sent.empty() ? 0 : interpreter.lastTriangles();
        if (walkedCommands() == walkedBefore || drawn == 0) emptyFrames++;
        tasks += sent.size();
        triangles += drawn;
        frames++;
        if (!game.racing()) {
            break;
        }
    }
    const uint64_t commands = walkedCommands();
    if (!bench::require(bench, game.racing(), "the race ended after " + std::to_string(frames) + " frames: race state " +
                                                  std::to_string(game.rdram.w(RaceState)))) {
        return;
    }
    if (!bench::require(bench, emptyFrames == 0 && walked[kravel_test::gbi::G_TRI1] > 0,
                        std::to_string(emptyFrames) + " of " + std::to_string(frames) +
                            " race frames had no command interpreted or no triangle drawn (" + std::to_string(tasks) +
                            " tasks, " + std::to_string(commands) + " commands, " +
                            std::to_string(walked[kravel_test::gbi::G_TRI1]) + " G_TRI1)")) {
        return;
    }
    const double gameShare = gameSeconds / double(frames) / FrameSeconds;
    const double interpretShare = interpretSeconds / double(frames) / FrameSeconds;
    bench.counters["frame_share"] = gameShare + interpretShare;
    bench.counters["commands"] = double(commands) / double(frames);
    bench::Targets()
        .atMost("frame_share", gameShare + interpretShare, 0.05)
        .figure("game_code_share", gameShare)
        .figure("interpreter_share", interpretShare)
        .figure("commands_per_frame", double(commands) / double(frames))
        .figure("triangles_per_frame", double(triangles) / double(frames))
        .report(bench);
}

} // namespace

BENCHMARK(BM_RaceFrame)->Unit(benchmark::kMicrosecond)->Iterations(bench::shortRun() ? 1 : 600);
BENCHMARK_MAIN();
