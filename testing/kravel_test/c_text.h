/* The names that the C generator's text uses, for compiling that text in tests. The text
   is C (a switch's addend local may be jumped over), so this header is C: it declares the
   register file with the contract's layout and reaches the contract's accessors and
   helpers through the functions of c_text_runtime.cpp, which the test program exports. */
#ifndef KRAVEL_TEST_C_TEXT_H
#define KRAVEL_TEST_C_TEXT_H

#include <math.h>
#include <stddef.h>
#include <stdint.h>

typedef union kravel_fpr {
    double d;
    float fl;
    uint32_t u32l;
    uint64_t u64;
} kravel_fpr;

typedef struct kravel_context {
    uint64_t r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, r12, r13, r14, r15,
             r16, r17, r18, r19, r20, r21, r22, r23, r24, r25, r26, r27, r28, r29, r30, r31;
    kravel_fpr f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15,
               f16, f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31;
    uint64_t reserved[2];
    uint32_t* f_odd;
    uint32_t cop0_status;
    uint8_t fr_mode;
    uint8_t pad[3];
} kravel_context;

_Static_assert(sizeof(kravel_context) == 544, "kravel_context layout");
_Static_assert(offsetof(kravel_context, f0) == 256, "kravel_context layout");
_Static_assert(offsetof(kravel_context, f_odd) == 528, "kravel_context layout");
_Static_assert(offsetof(kravel_context, cop0_status) == 536, "kravel_context layout");
_Static_assert(offsetof(kravel_context, fr_mode) == 540, "kravel_context layout");

typedef void (*kravel_func)(uint8_t* rdram, kravel_context* ctx);
typedef uint64_t gpr;

/* Every translated function keeps its own patchable entry (clang has no noipa). */
#if defined(__clang__)
#define KRAVEL_FUNC __attribute__((noinline, used))
#else
#define KRAVEL_FUNC __attribute__((noipa, used))
#endif

/* Runtime entry points (the runtime core's). */
void switch_error(const char* func, uint32_t vram, uint32_t jtbl) __attribute__((noreturn));
void do_break(uint32_t vram) __attribute__((noreturn));
void kravel_syscall_handler(uint8_t* rdram, kravel_context* ctx, uint32_t vram);
void cop0_status_write(kravel_context* ctx, uint32_t value);
uint64_t cop0_status_read(kravel_context* ctx);
kravel_func get_function(uint32_t vram);

/* Test services: recorded by the test program. */
void pause_self(uint8_t* rdram);
void kravel_trigger_event(uint8_t* rdram, kravel_context* ctx, uint32_t event_index);
extern uint32_t base_event_index;
extern int32_t* section_addresses;
extern int32_t* reference_section_addresses;

/* Accessors and helpers over the contract (c_text_runtime.cpp). */
#ifdef KRAVEL_C_TEXT_INLINE_MEMORY
/* Memory reached in place, as the contract's own accessors do (for timing compiled text). */
static inline uint8_t* kravel_test_mem(uint8_t* rdram, uint32_t addr) {
    return rdram + (uint32_t)(addr - 0x80000000u);
}
static inline uint64_t kravel_test_load_d(uint8_t* rdram, uint32_t addr) {
    return ((uint64_t)*(uint32_t*)kravel_test_mem(rdram, addr) << 32) | *(uint32_t*)kravel_test_mem(rdram, addr + 4);
}
static inline void kravel_test_store_d(uint8_t* rdram, uint32_t addr, uint64_t value) {
    *(uint32_t*)kravel_test_mem(rdram, addr) = (uint32_t)(value >> 32);
    *(uint32_t*)kravel_test_mem(rdram, addr + 4) = (uint32_t)value;
}
#else
uint8_t* kravel_test_mem(uint8_t* rdram, uint32_t addr);
uint64_t kravel_test_load_d(uint8_t* rdram, uint32_t addr);
void kravel_test_store_d(uint8_t* rdram, uint32_t addr, uint64_t value);
#endif
uint32_t kravel_test_fcsr_read(void);
void kravel_test_fcsr_write(uint32_t value);
int32_t kravel_test_cvt_w(double value);
int64_t kravel_test_cvt_l(double value);
int32_t kravel_test_trunc_w(double value);
int64_t kravel_test_trunc_l(double value);
int32_t kravel_test_to_w(double integral);
int64_t kravel_test_to_l(double integral);
int32_t kravel_test_round_w(double value);
int64_t kravel_test_round_l(double value);
void kravel_test_ddiv(int64_t n, int64_t d, uint64_t* lo, uint64_t* hi);
void kravel_test_ddivu(uint64_t n, uint64_t d, uint64_t* lo, uint64_t* hi);
uint64_t do_lwl(uint8_t* rdram, uint64_t old, uint64_t base, int64_t offset);
uint64_t do_lwr(uint8_t* rdram, uint64_t old, uint64_t base, int64_t offset);
uint64_t do_ldl(uint8_t* rdram, uint64_t old, uint64_t base, int64_t offset);
uint64_t do_ldr(uint8_t* rdram, uint64_t old, uint64_t base, int64_t offset);
void do_swl(uint8_t* rdram, int64_t offset, uint64_t base, uint64_t value);
void do_swr(uint8_t* rdram, int64_t offset, uint64_t base, uint64_t value);
void do_sdl(uint8_t* rdram, int64_t offset, uint64_t base, uint64_t value);
void do_sdr(uint8_t* rdram, int64_t offset, uint64_t base, uint64_t value);

/* Integer conversions. A float or double (the ceil and floor forms) converts as the
   console does: NaN and out of range give the most negative value. */
#define S32(x) _Generic((x), float: kravel_test_to_w((double)(x)), double: kravel_test_to_w((double)(x)), \
                        default: (int32_t)(x))
#define U32(x) ((uint32_t)(x))
#define S64(x) _Generic((x), float: kravel_test_to_l((double)(x)), double: kravel_test_to_l((double)(x)), \
                        default: (int64_t)(x))
#define U64(x) ((uint64_t)(x))
#define SIGNED(x) ((int64_t)(x))
#define ADD32(a, b) ((gpr)(int32_t)((uint32_t)(a) + (uint32_t)(b)))
#define SUB32(a, b) ((gpr)(int32_t)((uint32_t)(a) - (uint32_t)(b)))
#define MUL_S(a, b) ((a) * (b))
#define MUL_D(a, b) ((a) * (b))
#define DIV_S(a, b) ((a) / (b))
#define DIV_D(a, b) ((a) / (b))

/* Memory by base and offset, in either order: loads give base first, stores offset first. */
#define KRAVEL_TEST_ADDR(a, b) ((uint32_t)((uint64_t)(a) + (uint64_t)(int64_t)(b)))
#define MEM_W(a, b) (*(int32_t*)kravel_test_mem(rdram, KRAVEL_TEST_ADDR(a, b)))
#define MEM_WU(a, b) (*(uint32_t*)kravel_test_mem(rdram, KRAVEL_TEST_ADDR(a, b)))
#define MEM_H(a, b) (*(int16_t*)kravel_test_mem(rdram, KRAVEL_TEST_ADDR(a, b) ^ 2))
#define MEM_HU(a, b) (*(uint16_t*)kravel_test_mem(rdram, KRAVEL_TEST_ADDR(a, b) ^ 2))
#define MEM_B(a, b) (*(int8_t*)kravel_test_mem(rdram, KRAVEL_TEST_ADDR(a, b) ^ 3))
#define MEM_BU(a, b) (*(uint8_t*)kravel_test_mem(rdram, KRAVEL_TEST_ADDR(a, b) ^ 3))
#define LD(base, offset) kravel_test_load_d(rdram, KRAVEL_TEST_ADDR(base, offset))
#define SD(value, offset, base) kravel_test_store_d(rdram, KRAVEL_TEST_ADDR(base, offset), (uint64_t)(value))

/* FPU conversions: the W and L forms give the console's results for NaN and out of range. */
#define CVT_S_W(x) ((float)(int32_t)(x))
#define CVT_W_S(x) kravel_test_cvt_w((double)(x))
#define CVT_D_W(x) ((double)(int32_t)(x))
#define CVT_W_D(x) kravel_test_cvt_w(x)
#define CVT_D_S(x) ((double)(x))
#define CVT_S_D(x) ((float)(x))
#define CVT_D_L(x) ((double)(int64_t)(x))
#define CVT_L_D(x) kravel_test_cvt_l(x)
#define CVT_S_L(x) ((float)(int64_t)(x))
#define CVT_L_S(x) kravel_test_cvt_l((double)(x))
#define TRUNC_W_S(x) kravel_test_trunc_w((double)(x))
#define TRUNC_W_D(x) kravel_test_trunc_w(x)
#define TRUNC_L_S(x) kravel_test_trunc_l((double)(x))
#define TRUNC_L_D(x) kravel_test_trunc_l(x)
/* The round forms are written with the C library's names (halves away from zero); their
   results for NaN and out of range are the console's too, not the library's. */
#define lroundf(x) kravel_test_round_w((double)(x))
#define lround(x) kravel_test_round_w((double)(x))
#define llroundf(x) kravel_test_round_l((double)(x))
#define llround(x) kravel_test_round_l((double)(x))

/* 64-bit multiply and divide into lo and hi. */
#define DMULT(a, b, lo, hi) \
    do { __int128 p_ = (__int128)(int64_t)(a) * (int64_t)(b); *(lo) = (uint64_t)p_; *(hi) = (uint64_t)(p_ >> 64); } while (0)
#define DMULTU(a, b, lo, hi) \
    do { unsigned __int128 p_ = (unsigned __int128)(uint64_t)(a) * (uint64_t)(b); *(lo) = (uint64_t)p_; *(hi) = (uint64_t)(p_ >> 64); } while (0)
#define DDIV(a, b, lo, hi) kravel_test_ddiv((a), (b), (lo), (hi))
#define DDIVU(a, b, lo, hi) kravel_test_ddivu((a), (b), (lo), (hi))

/* Relocated halves of (section, offset) once the section is placed. */
#define KRAVEL_TEST_HI16(addr) ((uint16_t)(((uint32_t)(addr) + 0x8000u) >> 16))
#define KRAVEL_TEST_LO16(addr) ((uint16_t)(uint32_t)(addr))
#define RELOC_HI16(section, offset) KRAVEL_TEST_HI16((uint32_t)section_addresses[section] + (offset))
#define RELOC_LO16(section, offset) KRAVEL_TEST_LO16((uint32_t)section_addresses[section] + (offset))
#define REF_RELOC_HI16(section, offset) KRAVEL_TEST_HI16((uint32_t)reference_section_addresses[section] + (offset))
#define REF_RELOC_LO16(section, offset) KRAVEL_TEST_LO16((uint32_t)reference_section_addresses[section] + (offset))

#define LOOKUP_FUNC(addr) get_function((uint32_t)(addr))
#define get_cop1_cs() kravel_test_fcsr_read()
#define set_cop1_cs(value) kravel_test_fcsr_write((uint32_t)(value))

/* The checks the live generator leaves out are no-ops here too. */
#define CHECK_FR(ctx, n) ((void)(ctx))
#define NAN_CHECK(value) ((void)0)
#define TRACE_ENTRY()
#define TRACE_RETURN()

#endif
