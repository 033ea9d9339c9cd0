// Mod code translated live against the same code through the C generator compiled with -O2:
// a function with a memory loop, ALU work and a call in every iteration, run over 4096 words.
// Prints the ratio of the two CPU times (goal: at most 1.5). Before it reports, each benchmark
// checks its runs against a host reference of the function.
//
// At start the MIPS source is assembled (mips-linux-gnu-as), translated both ways, the C text
// compiled into a library (cc) and loaded.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "N64Kravel/c_generator.h"
#include "N64Kravel/live_generator.h"
#include "kravel/kravel.h"
#include "kravel_test/mips_asm.h"
#include "kravel_test/process.h"
#include "kravel_test/temp_folder.h"
#include "platform/dynlib.h"
#include "bench_support.h"

namespace {

constexpr uint32_t code_vram = 0x80000000u;
constexpr uint32_t array = 0x80100000u;
constexpr uint32_t words = 4096;

// a0: the array, a1: its length. Each word is mixed with the running sum through a call and
// written back; v0 ends as the sum.
const char* const source = R"(
fn_bench:
    addiu $29,$29,-32
    sw $31,28($29)
    sw $16,24($29)
    sw $17,20($29)
    addu $16,$4,$0
    addu $17,$5,$0
    beq $17,$0,2f
    addu $2,$0,$0
1:  lw $4,0($16)
    jal fn_mix
    addu $5,$2,$0
    sw $3,0($16)
    addiu $16,$16,4
    addiu $17,$17,-1
    bne $17,$0,1b
    addu $2,$2,$3
2:  lw $17,20($29)
    lw $16,24($29)
    lw $31,28($29)
    jr $31
    addiu $29,$29,32
fn_mix:
    sll $3,$4,3
    xor $3,$3,$4
    srl $6,$5,5
    addu $3,$3,$6
    andi $6,$3,0xFF
    sltu $7,$6,$4
    jr $31
    subu $3,$3,$7
)";

struct Translated {
    N64Kravel::CodeContext context;
    N64Kravel::LiveCodeOutput live;
    platform::DynamicLibrary library;
    kravel_func live_entry = nullptr;
    kravel_func c_entry = nullptr;
    std::string error;
};

N64Kravel::CodeContext make_context() {
    const kravel_test::Assembled assembled = kravel_test::assemble_mips(source);
    N64Kravel::CodeContext context;
    if (!assembled.ok) return context;
    auto& section = context.sections.emplace_back();
    section.ram_addr = code_vram;
    section.size = uint32_t(assembled.bytes.size());
    context.rom = assembled.bytes;
    context.section_functions.resize(1);
    std::vector<std::pair<uint32_t, std::string>> starts;
    uint32_t end = uint32_t(assembled.bytes.size());
    for (const auto& [name, offset] : assembled.symbols) {
        if (name.rfind("fn_", 0) == 0) starts.emplace_back(offset, name);
        if (name == kravel_test::end_label) end = std::min(end, offset);
    }
    std::sort(starts.begin(), starts.end());
    const auto image = assembled.image_words();
    for (size_t i = 0; i < starts.size(); i++) {
        auto& f = context.functions.emplace_back();
        f.name = starts[i].second;
        f.vram = code_vram + starts[i].first;
        const uint32_t stop = i + 1 < starts.size() ? starts[i + 1].first : end;
        f.words.assign(image.begin() + starts[i].first / 4, image.begin() + stop / 4);
        context.functions_by_vram[f.vram].push_back(i);
        context.section_functions[0].push_back(i);
    }
    return context;
}

// Both translations leave the same sum and memory on a short array.
bool same_results(kravel_func a, kravel_func b) {
    auto run_once = [](kravel_func f, std::vector<uint32_t>& memory) {
        uint8_t* rdram = reinterpret_cast<uint8_t*>(memory.data());
        for (uint32_t i = 0; i < 64; i++) kravel::mem_w(rdram, array + 4 * i) = i * 2654435761u;
        kravel_context ctx;
        kravel::init_context(ctx);
        ctx.r29 = kravel::sext32(0x801F0000u);
        ctx.r4 = kravel::sext32(array);
        ctx.r5 = 64;
        f(rdram, &ctx);
        return ctx.r2;
    };
    std::vector<uint32_t> first(0x200000 / 4), second(0x200000 / 4);
    return run_once(a, first) == run_once(b, second) && first == second;
}

Translated& translated() {
    static Translated t = [] {
        Translated t;
        t.context = make_context();
        if (t.context.functions.size() != 2) {
            t.error = "the benchmark's MIPS code did not assemble";
            return t;
        }
        std::vector<std::vector<uint32_t>> statics(1);
        N64Kravel::LiveGeneratorSetup setup;
        setup.switch_error = switch_error;
        setup.get_function = get_function;
        N64Kravel::LiveGenerator live(t.context.functions.size(), setup);
        std::string c_text = "#include \"kravel_test/c_text.h\"\n";
        for (size_t f = 0; f < t.context.functions.size(); f++) {
            c_text += "KRAVEL_FUNC void " + t.context.functions[f].name + "(uint8_t* rdram, kravel_context* ctx);\n";
        }
        for (size_t f = 0; f < t.context.functions.size(); f++) {
            std::ostringstream discarded, text;
            N64Kravel::translate_function(live, t.context, f, discarded, statics, false);
            N64Kravel::translate_function_to_c(t.context, f, text, statics, false);
            c_text += text.str();
        }
        live.finalize(t.live);
        if (!t.live.good) {
            t.error = "the live translation failed";
            return t;
        }
        t.live_entry = t.live.function_entries[0];

        static kravel_test::TempFolder folder("kravel_live_bench");
        const auto c_file = folder.path() / "bench.c";
        const auto so_file = folder.path() / "bench.so";
        std::ofstream(c_file) << c_text;
        const auto compiled = kravel_test::run_process(
            {"cc", "-O2", "-fPIC", "-shared", "-ffp-contract=off", "-frounding-math", "-falign-functions=16",
             "-DKRAVEL_C_TEXT_INLINE_MEMORY", "-I", KRAVEL_SOURCE_ROOT "/testing", "-o", so_file.string(),
             c_file.string()});
        if (compiled.status != 0) {
            t.error = "cc failed: " + compiled.err;
            return t;
        }
        t.library = platform::DynamicLibrary::open(so_file, &t.error);
        if (t.library.valid()) t.c_entry = t.library.function<kravel_func>("fn_bench", &t.error);
        if (t.c_entry != nullptr && !same_results(t.live_entry, t.c_entry)) {
            t.error = "the two translations disagree";
            t.live_entry = t.c_entry = nullptr;
        }
        return t;
    }();
    return t;
}

std::vector<uint32_t>& rdram_words() {
    static std::vector<uint32_t> memory(0x200000 / 4);
    return memory;
}

// The MIPS function in host code: the sum, and the array as it leaves it.
uint32_t host_reference(std::vector<uint32_t>& values) {
    uint32_t sum = 0;
    for (uint32_t& w : values) {
        uint32_t v = ((w << 3) ^ w) + (sum >> 5);
        v -= uint32_t((v & 0xFF) < w);
        w = v;
        sum += v;
    }
    return sum;
}

void run(benchmark::State& state, kravel_func f) {
    if (f == nullptr) {
        bench::fail(state, translated().error);
        return;
    }
    uint8_t* rdram = reinterpret_cast<uint8_t*>(rdram_words().data());
    for (uint32_t i = 0; i < words; i++) kravel::mem_w(rdram, array + 4 * i) = i * 2654435761u;
    kravel_context ctx;
    kravel::init_context(ctx);
    auto call = [&] {
        ctx.r29 = kravel::sext32(0x801F0000u);
        ctx.r4 = kravel::sext32(array);
        ctx.r5 = words;
        f(rdram, &ctx);
    };
    for (auto _ : state) {
        call();
        benchmark::DoNotOptimize(ctx.r2);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * words);
    // The loop's work happened: one more call on the array as the runs left it gives the host
    // reference's sum and words.
    std::vector<uint32_t> expected(words);
    bool changed = false;
    for (uint32_t i = 0; i < words; i++) {
        expected[i] = kravel::mem_w(rdram, array + 4 * i);
        changed = changed || expected[i] != i * 2654435761u;
    }
    const uint32_t sum = host_reference(expected);
    call();
    bool same = uint32_t(ctx.r2) == sum;
    for (uint32_t i = 0; i < words && same; i++) same = kravel::mem_w(rdram, array + 4 * i) == expected[i];
    bench::require(state, changed && same,
                   "the translated function's runs left the array unchanged or differ from the host reference");
}

void BM_LiveTranslated(benchmark::State& state) { run(state, translated().live_entry); }
void BM_CTranslatedO2(benchmark::State& state) { run(state, translated().c_entry); }
BENCHMARK(BM_LiveTranslated)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CTranslatedO2)->Unit(benchmark::kMicrosecond);

} // namespace

// The ratio of CPU time per iteration (steadier than wall time on a loaded machine).
int main(int argc, char** argv) {
    return bench::main(argc, argv, [] {
        const auto live = bench::cpuTimes().find("BM_LiveTranslated");
        const auto c = bench::cpuTimes().find("BM_CTranslatedO2");
        if (live != bench::cpuTimes().end() && c != bench::cpuTimes().end() && c->second > 0) {
            bench::Targets().atMost("live_over_c_o2", live->second / c->second, 1.5).print("BM_LiveTranslated");
        }
    });
}
