/* Shared main loop of the MIPS reference programs: one request per input line (hexadecimal
 * words), one answer per output line. */
#include <stdio.h>
#include <stdlib.h>

#include "reference.h"

int main(void) {
    static char line[KT_MAX_WORDS * 9 + 16];
    uint32_t in[KT_MAX_WORDS], out[KT_MAX_WORDS];
    while (fgets(line, sizeof line, stdin)) {
        int n = 0;
        char* p = line;
        char* end;
        while (n < KT_MAX_WORDS) {
            unsigned long v = strtoul(p, &end, 16);
            if (end == p) break;
            in[n++] = (uint32_t)v;
            p = end;
        }
        if (n == 0) continue;
        int m = kt_answer(in, n, out);
        if (m < 0) {
            fprintf(stderr, "unknown request %08x\n", (unsigned)in[0]);
            return 2;
        }
        for (int i = 0; i < m; i++) printf(i ? " %08x" : "%08x", (unsigned)out[i]);
        putchar('\n');
    }
    return 0;
}
