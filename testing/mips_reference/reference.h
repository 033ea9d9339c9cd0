/* The program side of a MIPS reference (see testing/kravel_test/mips_reference.h): the test's C
 * defines kt_answer, which the shared main loop calls once per request line. */
#ifndef KRAVEL_MIPS_REFERENCE_H
#define KRAVEL_MIPS_REFERENCE_H

#include <stdint.h>
#include <string.h>

#define KT_MAX_WORDS 256

/* Answers one request: in[0] is the operation, in[1..n-1] its words. Writes the answer words
 * to out (at most KT_MAX_WORDS) and returns their count, or -1 for an unknown request (the
 * program then ends with status 2). */
int kt_answer(const uint32_t* in, int n, uint32_t* out);

/* Bit patterns. */
static inline float kt_float(uint32_t u) { float f; memcpy(&f, &u, 4); return f; }
static inline uint32_t kt_float_bits(float f) { uint32_t u; memcpy(&u, &f, 4); return u; }
static inline double kt_double(uint32_t high, uint32_t low) {
    uint64_t u = (uint64_t)high << 32 | low;
    double d;
    memcpy(&d, &u, 8);
    return d;
}
static inline uint64_t kt_double_bits(double d) { uint64_t u; memcpy(&u, &d, 8); return u; }
static inline uint64_t kt_pair(uint32_t high, uint32_t low) { return (uint64_t)high << 32 | low; }
/* Appends a 64-bit value (high word first) to an answer; returns the new count. */
static inline int kt_put64(uint32_t* out, int n, uint64_t v) {
    out[n] = (uint32_t)(v >> 32);
    out[n + 1] = (uint32_t)v;
    return n + 2;
}

#endif
