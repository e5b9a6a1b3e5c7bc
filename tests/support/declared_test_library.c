/* A small shared object that the declared-function tests call: known bit
   patterns for the integer result types, every argument type, a text result
   that lives outside guest memory, and a SUB with a visible effect. */
#include <stdint.h>
#include <string.h>

uint32_t bits_1234ffff(void) { return 0x1234FFFFu; }
uint32_t bits_000001c8(void) { return 0x000001C8u; }

/* A DOUBLE and a LONG: the LONG shows how a number was made whole. */
double scale(double x, int32_t n) { return x * n; }

int32_t text_length(const char* s) { return s ? (int32_t)strlen(s) : -1; }

/* One argument of each integer type, summed as the callee sees them. */
int32_t mixed(int32_t a, int16_t b, uint16_t c, uint32_t d, uint8_t e) {
    return a + b + c + (int32_t)d + e;
}

const char* greeting(void) { return "hello from the library"; }

static int32_t remembered;
void remember(int32_t v) { remembered = v; }
int32_t recall(void) { return remembered; }
