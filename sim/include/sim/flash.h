// Controls of the simulated flash chip that the board does not have: where its bytes live,
// counters, and injected faults and power cuts, for the simulator's entry and the tests.
//
// The areas of the flash map keep their bytes in files of a state directory (`drive.bin`
// for the drive, `drive_journal.bin` for its journal page, `nvm.bin` for the nvm module's area; the drive's volume starts at the
// file's first byte, so host tools read a stopped board's drive directly) or, for tests, in
// memory. A file that is missing or short is extended with erased bytes. Files are shared
// mappings: what is programmed is in the file at once, so it survives the process as flash
// survives a reset. One process at a time may hold a directory's files.
#pragma once

#include <cstddef>
#include <cstdint>

// Backs the areas with the files of dir, or with fresh erased memory when dir is null;
// drops the previous backing. 0, or a negative error number (-EBUSY: another process holds
// the files). Without a call, the first use attaches to sim_state_dir() (memory if unset).
int sim_flash_attach(const char *dir);
void sim_flash_detach(void);

// The bytes of an area as stored now (null for an unknown id); for checks beside the driver.
uint8_t *sim_flash_area_data(uint8_t id, size_t *size);

struct sim_flash_stats {
    uint32_t reads;
    uint32_t programs;  // calls that programmed
    uint32_t erases;    // pages erased
    uint32_t faults;    // programs over bytes that were not erased
};
void sim_flash_stats_get(struct sim_flash_stats *stats);
void sim_flash_stats_reset(void);

// Operations to refuse with -EIO (and no effect) while set: injected device failures.
enum : uint32_t {
    SIM_FLASH_FAIL_READ = 1u << 0,
    SIM_FLASH_FAIL_PROGRAM = 1u << 1,
    SIM_FLASH_FAIL_ERASE = 1u << 2,
};
void sim_flash_fail(uint32_t ops);

// A power cut: after `ops` more programs or page erases have taken effect, every later one
// is dropped (and reported as done, since the firmware that would see the result is no
// longer running). The flash then holds what survives the cut. UINT32_MAX: no cut.
void sim_flash_cut_power_after(uint32_t ops);
bool sim_flash_power_is_cut(void);
