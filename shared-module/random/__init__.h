// The random module's generator: one 32-bit generator (yasmarang) in static storage. Its
// state is not reset when an interpreter run ends, so a program that does not seed it
// continues the sequence the previous run left; only a board reset starts it afresh.
// Not for cryptography. Runs on the interpreter's thread only.
#pragma once

#include <cstdint>

#include "py/obj.h"

void shared_modules_random_seed(uint32_t seed);
// The low n (0..32) bits of one draw; 0 for n = 0.
uint32_t shared_modules_random_getrandbits(uint8_t n);
// start + step * v with v uniform over the values that keep it before stop; the caller has
// checked that the range is not empty. Arguments lie within +-2^61.
int64_t shared_modules_random_randrange(int64_t start, int64_t stop, int64_t step);
// Uniform in [0, 1 - 2^-23].
ox_float_t shared_modules_random_random();
// (b - a) * r + a with r as random() gives it.
ox_float_t shared_modules_random_uniform(ox_float_t a, ox_float_t b);
