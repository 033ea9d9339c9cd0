/* A native mod library for the tests, built by them with one set of macros per variant:
   CODE_EXPORTS       the exports of a mod translated ahead of time (4 functions, 2 imports,
                      2 sections); OMIT_DO_BREAK and OMIT_MOD_FUNC_3 leave one of them out;
   NATIVE_EXPORTS     "native_add" and "native_twice";
   API_VERSION=n      the value of "kravel_api_version"; NO_API_VERSION leaves it out. */
#include <stddef.h>
#include <stdint.h>

typedef struct {
    uint64_t r[32];
} regs;
typedef void (*func)(uint8_t* rdram, regs* ctx);

#ifndef API_VERSION
#define API_VERSION 1
#endif
#ifndef NO_API_VERSION
int32_t kravel_api_version = API_VERSION;
#endif

#ifdef CODE_EXPORTS
func imported_funcs[2];
func reference_symbol_funcs[4];
uint32_t base_event_index = 0xDEADBEEFu;
void (*kravel_trigger_event)(uint8_t* rdram, regs* ctx, uint32_t index);
func (*get_function)(uint32_t vram);
void (*cop0_status_write)(regs* ctx, uint32_t value);
uint64_t (*cop0_status_read)(regs* ctx);
void (*switch_error)(const char* name, uint32_t vram, uint32_t table);
#ifndef OMIT_DO_BREAK
void (*do_break)(uint32_t vram);
#endif
int32_t* reference_section_addresses;
int32_t section_addresses[2];

/* Calls its second import and its second reference symbol. */
void mod_a(uint8_t* rdram, regs* ctx) {
    imported_funcs[1](rdram, ctx);
    reference_symbol_funcs[1](rdram, ctx);
}
void mod_func_1(uint8_t* rdram, regs* ctx) {
    (void)rdram;
    ctx->r[2] = (uint64_t)(int64_t)section_addresses[1];
}
void mod_c(uint8_t* rdram, regs* ctx) { kravel_trigger_event(rdram, ctx, base_event_index + 1); }
#ifndef OMIT_MOD_FUNC_3
void mod_func_3(uint8_t* rdram, regs* ctx) {
    (void)rdram;
    ctx->r[2] = 3;
}
#endif
#endif

#ifdef NATIVE_EXPORTS
void native_add(uint8_t* rdram, regs* ctx) {
    (void)rdram;
    ctx->r[2] = ctx->r[4] + ctx->r[5];
}
void native_twice(uint8_t* rdram, regs* ctx) {
    (void)rdram;
    ctx->r[2] = 2 * ctx->r[4];
}
#endif
