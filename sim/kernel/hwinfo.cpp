// The device id and the state directory it derives from.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os/hwinfo.h"
#include "os/sim.h"

namespace {

std::string state_dir;  // absolute; empty until set
bool state_dir_set;

uint64_t splitmix64(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace

void sim_set_state_dir(const char *path) {
    char resolved[PATH_MAX];
    state_dir = realpath(path, resolved) ? resolved : path;
    state_dir_set = true;
}

const char *sim_state_dir(void) {
    return state_dir_set ? state_dir.c_str() : nullptr;
}

// A board keeps its id wherever it goes; a simulated one is known by its state directory, so
// the id is a hash of that path (and one fixed id when none is set).
ptrdiff_t hwinfo_get_device_id(uint8_t *buffer, size_t length) {
    uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a over the path
    for (unsigned char c : state_dir) {
        h = (h ^ c) * 0x100000001B3ull;
    }
    static_assert(HWINFO_DEVICE_ID_LENGTH == 8);
    uint8_t id[HWINFO_DEVICE_ID_LENGTH];
    h = splitmix64(h);
    for (size_t b = 0; b < sizeof id; b++) {
        id[b] = static_cast<uint8_t>(h >> (8 * b));
    }
    size_t n = length < sizeof id ? length : sizeof id;
    memcpy(buffer, id, n);
    return static_cast<ptrdiff_t>(n);
}
