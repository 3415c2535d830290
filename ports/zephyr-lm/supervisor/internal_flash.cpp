// The drive's block storage: a one-page RAM cache (or the scratch page) over flash area 3.
#include "ports/zephyr-lm/supervisor/internal_flash.h"

#include <cstddef>
#include <cstring>

#include "os/flash_map.h"
#include "os/kernel.h"
#include "os/printk.h"
#include "ports/zephyr-lm/supervisor/usb_disk.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/flash.h"

// Everything below is guarded by _mutex.
static const flash_area *filesystem_area;
static uint8_t _erase_value = 0xFF;
static uint32_t _page_size;
static uint32_t _blocks_per_page;
static uint32_t _page_mask;
static uint32_t _scratch_page_address;
static int32_t _current_page_address = -1;
static uint8_t *_row_flags;
static uint8_t **flash_cache_table;
// The current page's changed blocks live in the scratch page (no RAM could be had).
static bool _scratch_fallback;
// The drive's journal page (null when the board has none: page updates are then not
// protected against a power cut) and the slot its next record goes to.
static const flash_area *_journal_area;
static uint32_t _journal_next;
static k_mutex _mutex;

namespace {

struct flash_guard {
    flash_guard() { k_mutex_lock(&_mutex, K_FOREVER); }
    ~flash_guard() { k_mutex_unlock(&_mutex); }
    flash_guard(const flash_guard &) = delete;
    flash_guard &operator=(const flash_guard &) = delete;
};

bool read_flash(uint32_t offset, void *dest, uint32_t length) {
    int rc = flash_area_read(filesystem_area, static_cast<flash_off_t>(offset), dest, length);
    if (rc != 0) {
        printk("flash read failed: %d\n", rc);
        printk("  address %x length %d\n", static_cast<unsigned>(offset), static_cast<int>(length));
        return false;
    }
    return true;
}

bool write_flash(uint32_t offset, const void *src, uint32_t length) {
    int rc = flash_area_write(filesystem_area, static_cast<flash_off_t>(offset), src, length);
    if (rc != 0) {
        printk("flash write failed: %d\n", rc);
        printk("  address %x length %d\n", static_cast<unsigned>(offset), static_cast<int>(length));
        return false;
    }
    return true;
}

bool erase_page(uint32_t page) {
    int rc = flash_area_erase(filesystem_area, static_cast<flash_off_t>(page), _page_size);
    if (rc != 0) {
        printk("Erase of %d failed: %d\n", static_cast<int>(page), rc);
        return false;
    }
    return true;
}

bool is_erased(const uint8_t *data, uint32_t length) {
    for (uint32_t i = 0; i < length; i++) {
        if (data[i] != _erase_value) {
            return false;
        }
    }
    return true;
}

// Whether the block at offset reads as erased: its first word decides most cases cheaply.
bool flash_block_is_erased(uint32_t offset, bool *erased) {
    uint8_t block[FILESYSTEM_BLOCK_SIZE];
    if (!read_flash(offset, block, 4)) {
        return false;
    }
    if (!is_erased(block, 4)) {
        *erased = false;
        return true;
    }
    if (!read_flash(offset, block, FILESYSTEM_BLOCK_SIZE)) {
        return false;
    }
    *erased = is_erased(block, FILESYSTEM_BLOCK_SIZE);
    return true;
}

// ---------------------------------------------------------------------------------------------
// The journal: how a page update survives a power cut.
//
// A flush rewrites a page in place (erase, then program), and the page may hold the boot
// sector, the FAT and a directory at once; a cut in between would lose them all. So before the
// page is erased, its complete new content is put into the scratch page and a record naming
// the page and the scratch page's checksum is appended to the journal page; once the page is
// programmed back the record is marked done. At start-up a record that is not done, whose
// checksum matches the scratch page, means the update may be unfinished: the page is erased
// and programmed again from the scratch page (again only a record marked done ends it, so a
// cut during the repair is repaired next time). A cut before the record is written leaves
// the page untouched; one after it is repaired: every block always has its old or its new
// content, and only blocks the interrupted flush was writing can hold the old one.
//
// Records are appended (each slot programmed once, the done word later over erased bytes);
// the journal page is erased only when it is full and no record is pending.

struct journal_record {
    uint32_t magic;
    uint32_t page;           // area offset of the page being updated
    uint32_t scratch_crc;    // CRC-32 of the scratch page holding its new content
    uint32_t check;          // CRC-32 of the three words above
    uint32_t done;           // erased while the update is in progress; 0 once finished
    uint32_t unused[3];
};
static_assert(sizeof(journal_record) == 32);
constexpr uint32_t JOURNAL_MAGIC = 0x4A444D4Cu;  // "LMDJ"
constexpr uint32_t JOURNAL_DONE = 0;

uint32_t crc32_update(uint32_t crc, const uint8_t *data, uint32_t length) {
    crc = ~crc;
    for (uint32_t i = 0; i < length; i++) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; bit++) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

uint32_t erased_word() {
    return 0x01010101u * _erase_value;
}

uint32_t journal_slots() {
    return static_cast<uint32_t>(_journal_area->fa_size / sizeof(journal_record));
}

uint32_t record_check(const journal_record &r) {
    return crc32_update(0, reinterpret_cast<const uint8_t *>(&r), 3 * sizeof(uint32_t));
}

bool read_record(uint32_t slot, journal_record *r) {
    return flash_area_read(_journal_area, static_cast<flash_off_t>(slot * sizeof *r), r, sizeof *r) == 0;
}

bool scratch_crc(uint32_t *crc) {
    uint8_t block[FILESYSTEM_BLOCK_SIZE];
    *crc = 0;
    for (uint32_t slot = 0; slot < _blocks_per_page; slot++) {
        if (!read_flash(_scratch_page_address + slot * FILESYSTEM_BLOCK_SIZE, block, FILESYSTEM_BLOCK_SIZE)) {
            return false;
        }
        *crc = crc32_update(*crc, block, FILESYSTEM_BLOCK_SIZE);
    }
    return true;
}

// Finds the next free slot and the pending record (the last valid one not marked done).
bool journal_scan(int32_t *pending, journal_record *pending_record) {
    *pending = -1;
    _journal_next = journal_slots();
    for (uint32_t slot = 0; slot < journal_slots(); slot++) {
        journal_record r;
        if (!read_record(slot, &r)) {
            return false;
        }
        if (r.magic == erased_word()) {
            _journal_next = slot;
            break;
        }
        if (r.magic == JOURNAL_MAGIC && r.check == record_check(r) && r.done != JOURNAL_DONE) {
            *pending = static_cast<int32_t>(slot);
            *pending_record = r;
        } else if (r.magic == JOURNAL_MAGIC && r.check == record_check(r)) {
            *pending = -1;
        }
    }
    return true;
}

bool journal_mark_done(uint32_t slot) {
    uint32_t done = JOURNAL_DONE;
    return flash_area_write(_journal_area, static_cast<flash_off_t>(slot * sizeof(journal_record) +
                                                                     offsetof(journal_record, done)),
                            &done, sizeof done) == 0;
}

// Records that page is about to be rewritten from the scratch page; the slot used goes to
// *slot. Without a journal nothing is recorded (and *slot is -1).
bool journal_begin(uint32_t page, int32_t *slot) {
    *slot = -1;
    if (_journal_area == nullptr) {
        return true;
    }
    journal_record r;
    memset(&r, 0, sizeof r);
    r.magic = JOURNAL_MAGIC;
    r.page = page;
    if (!scratch_crc(&r.scratch_crc)) {
        return false;
    }
    r.check = record_check(r);
    if (_journal_next >= journal_slots()) {
        if (flash_area_erase(_journal_area, 0, _journal_area->fa_size) != 0) {
            printk("Erase of the drive journal failed\n");
            return false;
        }
        _journal_next = 0;
    }
    // The done word (and the rest) stay erased: only the first four words are programmed.
    int rc = flash_area_write(_journal_area, static_cast<flash_off_t>(_journal_next * sizeof r), &r,
                              offsetof(journal_record, done));
    if (rc != 0) {
        printk("flash write failed: %d\n", rc);
        // The slot may be half programmed: never reuse it.
        _journal_next++;
        return false;
    }
    *slot = static_cast<int32_t>(_journal_next++);
    return true;
}

bool journal_end(int32_t slot) {
    return slot < 0 || journal_mark_done(static_cast<uint32_t>(slot));
}

// Erases page and programs it from the scratch page (erased slots stay erased).
bool copy_back_from_scratch(uint32_t page) {
    if (!erase_page(page)) {
        return false;
    }
    uint8_t block[FILESYSTEM_BLOCK_SIZE];
    bool ok = true;
    for (uint32_t slot = 0; slot < _blocks_per_page; slot++) {
        uint32_t offset = slot * FILESYSTEM_BLOCK_SIZE;
        bool copied = read_flash(_scratch_page_address + offset, block, FILESYSTEM_BLOCK_SIZE) &&
                      (is_erased(block, FILESYSTEM_BLOCK_SIZE) || write_flash(page + offset, block, FILESYSTEM_BLOCK_SIZE));
        ok = ok && copied;
    }
    return ok;
}

// Finishes the page update a power cut interrupted, if any (at start-up, before the drive is
// used).
void journal_recover() {
    int32_t pending;
    journal_record r;
    if (_journal_area == nullptr || !journal_scan(&pending, &r) || pending < 0) {
        return;
    }
    uint32_t crc;
    bool usable = r.page % _page_size == 0 && r.page < _scratch_page_address && scratch_crc(&crc) &&
                  crc == r.scratch_crc;
    if (usable) {
        bool same = true;
        uint8_t a[FILESYSTEM_BLOCK_SIZE];
        uint8_t b[FILESYSTEM_BLOCK_SIZE];
        for (uint32_t slot = 0; slot < _blocks_per_page && same; slot++) {
            uint32_t offset = slot * FILESYSTEM_BLOCK_SIZE;
            same = read_flash(r.page + offset, a, FILESYSTEM_BLOCK_SIZE) &&
                   read_flash(_scratch_page_address + offset, b, FILESYSTEM_BLOCK_SIZE) &&
                   memcmp(a, b, FILESYSTEM_BLOCK_SIZE) == 0;
        }
        printk("drive: finishing the update of page %x that a power cut interrupted\n", static_cast<unsigned>(r.page));
        if (!same && !copy_back_from_scratch(r.page)) {
            return;  // still pending: the next start tries again
        }
    }
    journal_mark_done(static_cast<uint32_t>(pending));
}

// Any record left pending by a failed flush is settled before the scratch page is reused:
// the data it protected is still in the cache, which the new update writes.
bool journal_settle() {
    if (_journal_area == nullptr) {
        return true;
    }
    int32_t pending;
    journal_record r;
    if (!journal_scan(&pending, &r)) {
        return false;
    }
    return pending < 0 || journal_mark_done(static_cast<uint32_t>(pending));
}

uint32_t block_count() {
    return filesystem_area == nullptr ? 0 : _scratch_page_address / FILESYSTEM_BLOCK_SIZE;
}

bool any_row_dirty() {
    for (uint32_t i = 0; i < _blocks_per_page; i++) {
        if (_row_flags[i] & ROW_DIRTY) {
            return true;
        }
    }
    return false;
}

void free_cache() {
    if (flash_cache_table == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < _blocks_per_page; i++) {
        port_free(flash_cache_table[i]);
    }
    port_free(flash_cache_table);
    flash_cache_table = nullptr;
}

bool allocate_cache() {
    flash_cache_table = static_cast<uint8_t **>(port_malloc(_blocks_per_page * sizeof(uint8_t *), false));
    if (flash_cache_table == nullptr) {
        printk("Unable to allocate ram cache table\n");
        return false;
    }
    memset(flash_cache_table, 0, _blocks_per_page * sizeof(uint8_t *));
    for (uint32_t i = 0; i < _blocks_per_page; i++) {
        flash_cache_table[i] = static_cast<uint8_t *>(port_malloc(FILESYSTEM_BLOCK_SIZE, false));
        if (flash_cache_table[i] == nullptr) {
            printk("Unable to allocate ram cache pages\n");
            free_cache();
            return false;
        }
    }
    return true;
}

// RAM cache: completes the page image in RAM, erases the page and programs it back. A
// failure leaves the changed blocks flagged dirty and in RAM, so a later flush retries;
// nothing is programmed over a page whose erase failed.
bool flush_ram_cache(uint32_t page) {
    if (!any_row_dirty()) {
        return true;
    }
    for (uint32_t slot = 0; slot < _blocks_per_page; slot++) {
        if (_row_flags[slot] & ROW_CURRENT) {
            continue;
        }
        if (!read_flash(page + slot * FILESYSTEM_BLOCK_SIZE, flash_cache_table[slot], FILESYSTEM_BLOCK_SIZE)) {
            return false;
        }
        _row_flags[slot] |= ROW_CURRENT;
        if (is_erased(flash_cache_table[slot], FILESYSTEM_BLOCK_SIZE)) {
            _row_flags[slot] |= ROW_ERASED;
        }
    }
    // The new page goes to the scratch page first and is recorded in the journal, so a cut
    // from the erase on is repaired at start-up.
    int32_t record = -1;
    if (_journal_area != nullptr) {
        if (!journal_settle() || !erase_page(_scratch_page_address)) {
            return false;
        }
        for (uint32_t slot = 0; slot < _blocks_per_page; slot++) {
            if (!(_row_flags[slot] & ROW_ERASED) &&
                !write_flash(_scratch_page_address + slot * FILESYSTEM_BLOCK_SIZE, flash_cache_table[slot],
                             FILESYSTEM_BLOCK_SIZE)) {
                return false;
            }
        }
        if (!journal_begin(page, &record)) {
            return false;
        }
    }
    if (!erase_page(page)) {
        return false;
    }
    // Once the page is erased every block lives only in RAM until programmed back: a failed
    // program marks its block dirty again, which makes the next flush erase and redo the page.
    bool ok = true;
    for (uint32_t slot = 0; slot < _blocks_per_page; slot++) {
        bool programmed = (_row_flags[slot] & ROW_ERASED) ||
                          write_flash(page + slot * FILESYSTEM_BLOCK_SIZE, flash_cache_table[slot], FILESYSTEM_BLOCK_SIZE);
        _row_flags[slot] = programmed ? (_row_flags[slot] & ~ROW_DIRTY) : (_row_flags[slot] | ROW_DIRTY);
        ok = ok && programmed;
    }
    return ok && journal_end(record);
}

// Scratch fallback: the scratch page gets the page's unchanged blocks beside the changed
// ones, then the page is erased and every slot copied back. After a successful copy every
// slot is flagged current (the scratch page equals the page), none dirty.
bool flush_scratch(uint32_t page) {
    if (!any_row_dirty()) {
        return true;
    }
    uint8_t block[FILESYSTEM_BLOCK_SIZE];
    for (uint32_t slot = 0; slot < _blocks_per_page; slot++) {
        if (_row_flags[slot] & ROW_CURRENT) {
            continue;
        }
        uint32_t offset = slot * FILESYSTEM_BLOCK_SIZE;
        if (!read_flash(page + offset, block, FILESYSTEM_BLOCK_SIZE)) {
            return false;
        }
        if (!is_erased(block, FILESYSTEM_BLOCK_SIZE) &&
            !write_flash(_scratch_page_address + offset, block, FILESYSTEM_BLOCK_SIZE)) {
            return false;
        }
        _row_flags[slot] |= ROW_CURRENT;
    }
    int32_t record = -1;
    if (!journal_settle() || !journal_begin(page, &record)) {
        return false;
    }
    bool ok = copy_back_from_scratch(page) && journal_end(record);
    // A failed copy leaves the page to be erased and copied again from the intact scratch page.
    for (uint32_t slot = 0; slot < _blocks_per_page; slot++) {
        _row_flags[slot] = ok ? ROW_CURRENT : (_row_flags[slot] | ROW_DIRTY);
    }
    return ok;
}

bool flush_keep_cache(bool keep_cache) {
    if (filesystem_area == nullptr || _current_page_address < 0) {
        return true;
    }
    uint32_t page = static_cast<uint32_t>(_current_page_address);
    bool ok = _scratch_fallback ? flush_scratch(page) : flush_ram_cache(page);
    if (ok && !keep_cache) {
        free_cache();
        _current_page_address = -1;
        _scratch_fallback = false;
        memset(_row_flags, 0, _blocks_per_page);
    }
    return ok;
}

// Makes page the cached page, in RAM when buffers can be had, else in the scratch page.
bool make_page_current(uint32_t page) {
    if (flash_cache_table == nullptr && !allocate_cache()) {
        if (!erase_page(_scratch_page_address)) {
            return false;
        }
        _scratch_fallback = true;
    } else {
        _scratch_fallback = false;
    }
    _current_page_address = static_cast<int32_t>(page);
    memset(_row_flags, 0, _blocks_per_page);
    return true;
}

bool range_ok(uint32_t block, uint32_t count) {
    uint32_t n = block_count();
    return block < n && count <= n - block;
}

}  // namespace

void supervisor_flash_lock(void) {
    k_mutex_lock(&_mutex, K_FOREVER);
}

void supervisor_flash_unlock(void) {
    k_mutex_unlock(&_mutex);
}

void supervisor_flash_init(void) {
    flash_guard guard;
    if (filesystem_area != nullptr) {
        return;
    }
    const flash_area *area = nullptr;
    int rc = flash_area_open(FLASH_AREA_ID_LUMORADRV, &area);
    if (rc != 0) {
        printk("Unable to open LUMORADRV flash area: %d\n", rc);
        area = nullptr;
    }
    if (area == nullptr) {
        printk("no flash found for filesystem\n");
        return;
    }
    const struct device *dev = flash_area_get_device(area);
    const flash_parameters *parameters = flash_get_parameters(dev);
    flash_pages_info first;
    flash_pages_info last;
    if (parameters == nullptr || area->fa_size < FILESYSTEM_BLOCK_SIZE ||
        flash_get_page_info_by_offs(dev, area->fa_off, &first) != 0 ||
        flash_get_page_info_by_offs(dev, area->fa_off + static_cast<flash_off_t>(area->fa_size - FILESYSTEM_BLOCK_SIZE),
                                    &last) != 0) {
        printk("no flash found for filesystem\n");
        return;
    }
    // The cache works in whole 512-byte blocks of uniform, aligned pages, and the area needs a
    // page for the volume besides the scratch page.
    uint32_t page_size = static_cast<uint32_t>(first.size);
    if (page_size < FILESYSTEM_BLOCK_SIZE || (page_size & (page_size - 1)) != 0 || last.size != first.size ||
        first.start_offset != area->fa_off || last.start_offset - first.start_offset < static_cast<flash_off_t>(page_size)) {
        printk("Unusable LUMORADRV flash layout: erase page size %d\n", static_cast<int>(page_size));
        return;
    }
    _erase_value = parameters->erase_value;
    _page_size = page_size;
    _blocks_per_page = page_size / FILESYSTEM_BLOCK_SIZE;
    _page_mask = ~(page_size - 1);
    printk("  erase page size %d\n", static_cast<int>(_page_size));
    printk("  blocks per page %d\n", static_cast<int>(_blocks_per_page));
    _row_flags = static_cast<uint8_t *>(port_malloc(_blocks_per_page, false));
    if (_row_flags == nullptr) {
        printk("Unable to allocate row flags (%d bytes)\n", static_cast<int>(_blocks_per_page));
        return;
    }
    memset(_row_flags, 0, _blocks_per_page);
    _scratch_page_address = static_cast<uint32_t>(last.start_offset - area->fa_off);
    _current_page_address = -1;
    _scratch_fallback = false;
    filesystem_area = area;
    const flash_area *journal = nullptr;
    if (flash_area_open(FLASH_AREA_ID_LUMORADRV_JOURNAL, &journal) == 0 && journal != nullptr &&
        journal->fa_size >= sizeof(journal_record) && journal->fa_size % sizeof(journal_record) == 0) {
        _journal_area = journal;
        journal_recover();
    } else {
        printk("no journal for the drive: a power cut during a flush may damage it\n");
    }
    usb_disk_register();
}

void supervisor_flash_deinit(void) {
    flash_guard guard;
    free_cache();
    port_free(_row_flags);
    _row_flags = nullptr;
    _current_page_address = -1;
    _scratch_fallback = false;
    filesystem_area = nullptr;
    _journal_area = nullptr;
}

uint32_t supervisor_flash_get_block_size(void) {
    return FILESYSTEM_BLOCK_SIZE;
}

uint32_t supervisor_flash_get_block_count(void) {
    flash_guard guard;
    return block_count();
}

uint32_t supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t count) {
    flash_guard guard;
    if (!range_ok(block, count)) {
        printk("error reading block %04d\n", static_cast<int>(block < block_count() ? block_count() : block));
        return 1;
    }
    for (uint32_t i = 0; i < count; i++, dest += FILESYSTEM_BLOCK_SIZE) {
        uint32_t b = block + i;
        uint32_t offset = b * FILESYSTEM_BLOCK_SIZE;
        uint32_t page = offset & _page_mask;
        uint32_t slot = (offset - page) / FILESYSTEM_BLOCK_SIZE;
        bool ok;
        if (static_cast<int32_t>(page) == _current_page_address && (_row_flags[slot] & ROW_CURRENT)) {
            if (_scratch_fallback) {
                ok = read_flash(_scratch_page_address + slot * FILESYSTEM_BLOCK_SIZE, dest, FILESYSTEM_BLOCK_SIZE);
            } else {
                memcpy(dest, flash_cache_table[slot], FILESYSTEM_BLOCK_SIZE);
                ok = true;
            }
        } else {
            ok = read_flash(offset, dest, FILESYSTEM_BLOCK_SIZE);
        }
        if (!ok) {
            printk("error reading block %04d\n", static_cast<int>(b));
            return 1;
        }
    }
    return 0;
}

uint32_t supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t count) {
    flash_guard guard;
    if (!range_ok(block, count)) {
        printk("error writing block %04d\n", static_cast<int>(block < block_count() ? block_count() : block));
        return 1;
    }
    for (uint32_t i = 0; i < count; i++, src += FILESYSTEM_BLOCK_SIZE) {
        uint32_t b = block + i;
        uint32_t offset = b * FILESYSTEM_BLOCK_SIZE;
        uint32_t page = offset & _page_mask;
        uint32_t slot = (offset - page) / FILESYSTEM_BLOCK_SIZE;
        bool ok = true;
        if (static_cast<int32_t>(page) != _current_page_address) {
            bool erased;
            if (!flash_block_is_erased(offset, &erased)) {
                ok = false;
            } else if (erased) {
                // An erased block takes the data directly: no cache, no erase.
                if (write_flash(offset, src, FILESYSTEM_BLOCK_SIZE)) {
                    continue;
                }
                ok = false;
            } else {
                // The old page's data must reach flash before its cache is reused; the drive
                // stays marked dirty, since this block's data is about to sit in RAM.
                ok = flush_keep_cache(true) && make_page_current(page);
            }
        }
        if (ok && _scratch_fallback) {
            // A scratch slot takes one program per erase: a block written again (or already
            // copied back) first sends the page to flash and starts the scratch page afresh.
            if (_row_flags[slot] & ROW_CURRENT) {
                ok = flush_scratch(page) && erase_page(_scratch_page_address);
                if (ok) {
                    memset(_row_flags, 0, _blocks_per_page);
                }
            }
            ok = ok && write_flash(_scratch_page_address + slot * FILESYSTEM_BLOCK_SIZE, src, FILESYSTEM_BLOCK_SIZE);
        } else if (ok) {
            memcpy(flash_cache_table[slot], src, FILESYSTEM_BLOCK_SIZE);
        }
        if (!ok) {
            printk("error writing block %04d\n", static_cast<int>(b));
            return 1;
        }
        _row_flags[slot] = ROW_CURRENT | ROW_DIRTY;
    }
    return 0;
}

bool port_internal_flash_flush(void) {
    flash_guard guard;
    return flush_keep_cache(true);
}

void supervisor_flash_release_cache(void) {
    flash_guard guard;
    flush_keep_cache(false);
}

int32_t port_internal_flash_current_page(void) {
    flash_guard guard;
    return _current_page_address;
}

bool port_internal_flash_has_ram_cache(void) {
    flash_guard guard;
    return flash_cache_table != nullptr;
}
