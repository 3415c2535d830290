// The simulated NOR flash chip and its flash map: erase pages, bit-clearing programming with
// fault reporting, file-backed areas, injected failures and power cuts.
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os/flash.h"
#include "os/flash_map.h"
#include "os/printk.h"
#include "os/sim.h"
#include "sim/flash.h"

namespace {

constexpr size_t FLASH_PAGE = 4096;
constexpr size_t DEVICE_SIZE = 2 * 1024 * 1024;
constexpr uint8_t ERASED = 0xFF;

// The board's partitions, at the top of the 2 MiB chip (the firmware image lies below and is
// not modelled). The drive is 126 pages of volume plus the cache's scratch page; the drive's
// journal page, just below the nvm page, records a page update in progress.
struct area_layout {
    uint8_t id;
    flash_off_t offset;
    size_t size;
    const char *file;
};
constexpr area_layout LAYOUT[] = {
    {FLASH_AREA_ID_NVM, 0x180000, FLASH_PAGE, "nvm.bin"},
    {FLASH_AREA_ID_LUMORADRV, 0x181000, 127 * FLASH_PAGE, "drive.bin"},
    {FLASH_AREA_ID_LUMORADRV_JOURNAL, 0x17F000, FLASH_PAGE, "drive_journal.bin"},
};
constexpr size_t N_AREAS = sizeof LAYOUT / sizeof LAYOUT[0];
static_assert(LAYOUT[1].offset + LAYOUT[1].size <= DEVICE_SIZE);
static_assert(LAYOUT[0].offset + LAYOUT[0].size <= static_cast<size_t>(LAYOUT[1].offset));
static_assert(LAYOUT[2].offset + LAYOUT[2].size <= static_cast<size_t>(LAYOUT[0].offset));

struct storage {
    uint8_t *bytes = nullptr;
    int fd = -1;  // -1: memory
};

// Everything below is guarded by model_lock.
pthread_mutex_t model_lock = PTHREAD_MUTEX_INITIALIZER;
bool attached;
storage stores[N_AREAS];
sim_flash_stats stats;
uint32_t fail_ops;
uint32_t ops_before_cut = UINT32_MAX;
bool power_cut;

const flash_parameters parameters = {1, ERASED};
struct device flash_device = {"flash0", &parameters, nullptr};

flash_area areas[N_AREAS] = {
    {LAYOUT[0].id, LAYOUT[0].offset, LAYOUT[0].size, &flash_device},
    {LAYOUT[1].id, LAYOUT[1].offset, LAYOUT[1].size, &flash_device},
    {LAYOUT[2].id, LAYOUT[2].offset, LAYOUT[2].size, &flash_device},
};

struct locked {
    locked() { pthread_mutex_lock(&model_lock); }
    ~locked() { pthread_mutex_unlock(&model_lock); }
};

void detach_locked() {
    for (size_t i = 0; i < N_AREAS; i++) {
        storage &s = stores[i];
        if (s.bytes == nullptr) {
            continue;
        }
        if (s.fd >= 0) {
            munmap(s.bytes, LAYOUT[i].size);
            close(s.fd);  // also drops the lock
        } else {
            free(s.bytes);
        }
        s = storage{};
    }
    attached = false;
}

// Takes the area file for this process: 0 or an errno (EWOULDBLOCK: another board holds it).
// A board that has just been stopped gives up its files a moment after its parent sees it end
// (the kernel releases the mapped file late), so a busy file is tried again for a short while.
int lock_area_file(int fd) {
    for (int attempt = 0;; ++attempt) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return 0;
        }
        if (errno != EWOULDBLOCK || attempt == 50) {
            return errno;
        }
        usleep(10000);
    }
}

// Opens (creating or extending with erased bytes) and maps one area's file.
int attach_file(const std::string &path, size_t size, storage *out) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return -errno;
    }
    if (int e = lock_area_file(fd)) {
        close(fd);
        return e == EWOULDBLOCK ? -EBUSY : -e;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int e = errno;
        close(fd);
        return -e;
    }
    if (static_cast<size_t>(st.st_size) < size) {
        uint8_t erased[FLASH_PAGE];
        memset(erased, ERASED, sizeof erased);
        for (size_t at = static_cast<size_t>(st.st_size); at < size;) {
            size_t n = size - at < sizeof erased ? size - at : sizeof erased;
            ssize_t w = pwrite(fd, erased, n, static_cast<off_t>(at));
            if (w <= 0) {
                int e = w < 0 ? errno : EIO;
                close(fd);
                return -e;
            }
            at += static_cast<size_t>(w);
        }
    }
    void *map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        int e = errno;
        close(fd);
        return -e;
    }
    out->bytes = static_cast<uint8_t *>(map);
    out->fd = fd;
    return 0;
}

int attach_locked(const char *dir) {
    detach_locked();
    for (size_t i = 0; i < N_AREAS; i++) {
        if (dir == nullptr) {
            uint8_t *bytes = static_cast<uint8_t *>(malloc(LAYOUT[i].size));
            if (bytes == nullptr) {
                detach_locked();
                return -ENOMEM;
            }
            memset(bytes, ERASED, LAYOUT[i].size);
            stores[i].bytes = bytes;
            continue;
        }
        if (int rc = attach_file(std::string(dir) + "/" + LAYOUT[i].file, LAYOUT[i].size, &stores[i])) {
            detach_locked();
            return rc;
        }
    }
    attached = true;
    return 0;
}

int ensure_attached_locked() {
    return attached ? 0 : attach_locked(sim_state_dir());
}

// A change to an area reaches its file: at once on Linux, whose shared mappings are the file;
// the browser's C library maps a copy, written back here (the page saves the files it holds).
void persist_locked(size_t index) {
#ifdef __EMSCRIPTEN__
    if (stores[index].fd >= 0) {
        msync(stores[index].bytes, LAYOUT[index].size, MS_SYNC);
    }
#else
    (void)index;
#endif
}

// The modelled bytes of [offset, offset + len) of the device, or null when the range does not
// lie inside one area. *index gets the area.
uint8_t *bytes_of(flash_off_t offset, size_t len, size_t *index) {
    if (offset < 0) {
        return nullptr;
    }
    size_t off = static_cast<size_t>(offset);
    for (size_t i = 0; i < N_AREAS; i++) {
        size_t start = static_cast<size_t>(LAYOUT[i].offset);
        if (off >= start && off - start <= LAYOUT[i].size && len <= LAYOUT[i].size - (off - start)) {
            *index = i;
            return stores[i].bytes + (off - start);
        }
    }
    return nullptr;
}

// A program or erase is about to take effect: false when the power is (now) cut.
bool powered_for_change() {
    if (power_cut) {
        return false;
    }
    if (ops_before_cut == 0) {
        power_cut = true;
        return false;
    }
    if (ops_before_cut != UINT32_MAX) {
        ops_before_cut--;
    }
    return true;
}

bool area_range_ok(const flash_area *area, flash_off_t offset, size_t len) {
    return area != nullptr && offset >= 0 && static_cast<size_t>(offset) <= area->fa_size &&
           len <= area->fa_size - static_cast<size_t>(offset);
}

}  // namespace

int sim_flash_attach(const char *dir) {
    locked guard;
    return attach_locked(dir);
}

void sim_flash_detach(void) {
    locked guard;
    detach_locked();
}

uint8_t *sim_flash_area_data(uint8_t id, size_t *size) {
    locked guard;
    if (ensure_attached_locked() != 0) {
        return nullptr;
    }
    for (size_t i = 0; i < N_AREAS; i++) {
        if (LAYOUT[i].id == id) {
            *size = LAYOUT[i].size;
            return stores[i].bytes;
        }
    }
    return nullptr;
}

void sim_flash_stats_get(sim_flash_stats *out) {
    locked guard;
    *out = stats;
}

void sim_flash_stats_reset(void) {
    locked guard;
    stats = sim_flash_stats{};
}

void sim_flash_fail(uint32_t ops) {
    locked guard;
    fail_ops = ops;
}

void sim_flash_cut_power_after(uint32_t ops) {
    locked guard;
    ops_before_cut = ops;
    power_cut = false;
}

bool sim_flash_power_is_cut(void) {
    locked guard;
    return power_cut;
}

// ---------------------------------------------------------------------------------------------
// The driver

const flash_parameters *flash_get_parameters(const struct device *dev) {
    return dev == &flash_device ? &parameters : nullptr;
}

int flash_get_page_info_by_offs(const struct device *dev, flash_off_t offset, flash_pages_info *info) {
    if (dev != &flash_device || offset < 0 || static_cast<size_t>(offset) >= DEVICE_SIZE) {
        return -EINVAL;
    }
    info->index = static_cast<uint32_t>(static_cast<size_t>(offset) / FLASH_PAGE);
    info->start_offset = static_cast<flash_off_t>(info->index * FLASH_PAGE);
    info->size = FLASH_PAGE;
    return 0;
}

size_t flash_get_page_count(const struct device *dev) {
    return dev == &flash_device ? DEVICE_SIZE / FLASH_PAGE : 0;
}

int flash_read(const struct device *dev, flash_off_t offset, void *data, size_t len) {
    locked guard;
    size_t index;
    if (dev != &flash_device || ensure_attached_locked() != 0) {
        return -EIO;
    }
    const uint8_t *bytes = bytes_of(offset, len, &index);
    if (bytes == nullptr) {
        return -EINVAL;
    }
    if (fail_ops & SIM_FLASH_FAIL_READ) {
        return -EIO;
    }
    stats.reads++;
    memcpy(data, bytes, len);
    return 0;
}

int flash_write(const struct device *dev, flash_off_t offset, const void *data, size_t len) {
    locked guard;
    size_t index;
    if (dev != &flash_device || ensure_attached_locked() != 0) {
        return -EIO;
    }
    uint8_t *bytes = bytes_of(offset, len, &index);
    if (bytes == nullptr) {
        return -EINVAL;
    }
    if (fail_ops & SIM_FLASH_FAIL_PROGRAM) {
        return -EIO;
    }
    if (!powered_for_change()) {
        return 0;
    }
    stats.programs++;
    const uint8_t *src = static_cast<const uint8_t *>(data);
    size_t first_bad = len;
    for (size_t i = 0; i < len; i++) {
        if (bytes[i] != ERASED && first_bad == len) {
            first_bad = i;
        }
        bytes[i] &= src[i];
    }
    persist_locked(index);
    if (first_bad != len) {
        stats.faults++;
        size_t at = static_cast<size_t>(offset) + first_bad;
        printk("flash fault: programming over non-erased bytes at 0x%06zx (area %u offset 0x%zx)\n", at,
               LAYOUT[index].id, at - static_cast<size_t>(LAYOUT[index].offset));
        return -EIO;
    }
    return 0;
}

int flash_erase(const struct device *dev, flash_off_t offset, size_t size) {
    locked guard;
    size_t index;
    if (dev != &flash_device || ensure_attached_locked() != 0) {
        return -EIO;
    }
    uint8_t *bytes = bytes_of(offset, size, &index);
    if (bytes == nullptr || static_cast<size_t>(offset) % FLASH_PAGE != 0 || size % FLASH_PAGE != 0) {
        return -EINVAL;
    }
    if (fail_ops & SIM_FLASH_FAIL_ERASE) {
        return -EIO;
    }
    for (size_t page = 0; page < size / FLASH_PAGE; page++) {
        if (!powered_for_change()) {
            return 0;
        }
        stats.erases++;
        memset(bytes + page * FLASH_PAGE, ERASED, FLASH_PAGE);
    }
    persist_locked(index);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The flash map

int flash_area_open(uint8_t id, const flash_area **area) {
    {
        locked guard;
        if (ensure_attached_locked() != 0) {
            return -EIO;
        }
    }
    for (const flash_area &a : areas) {
        if (a.fa_id == id) {
            *area = &a;
            return 0;
        }
    }
    return -ENOENT;
}

void flash_area_close(const flash_area *area) {
    (void)area;
}

const struct device *flash_area_get_device(const flash_area *area) {
    return area->fa_dev;
}

int flash_area_read(const flash_area *area, flash_off_t offset, void *data, size_t len) {
    if (!area_range_ok(area, offset, len)) {
        return -EINVAL;
    }
    return flash_read(area->fa_dev, area->fa_off + offset, data, len);
}

int flash_area_write(const flash_area *area, flash_off_t offset, const void *data, size_t len) {
    if (!area_range_ok(area, offset, len)) {
        return -EINVAL;
    }
    return flash_write(area->fa_dev, area->fa_off + offset, data, len);
}

int flash_area_erase(const flash_area *area, flash_off_t offset, size_t len) {
    if (!area_range_ok(area, offset, len)) {
        return -EINVAL;
    }
    return flash_erase(area->fa_dev, area->fa_off + offset, len);
}
