// A FAT volume held in a host buffer and worked on with the firmware's own engine: the file
// operations of `lumora drive` (a stopped board's image) and `lumora usb` (a copy of a running
// board's disk, written back sector by sector).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class fat_image {
public:
    // The image's bytes (a whole number of 512-byte sectors) stay the caller's; writes change
    // them and are recorded in dirty().
    explicit fat_image(std::vector<uint8_t> *image);
    ~fat_image();

    // False with a reason in error() when the image holds no FAT volume.
    bool mount();
    // One fat_entry_line per entry, or the one line of a file.
    bool list(const std::string &path, std::string *out);
    // Whether path names a directory ("/" included).
    bool is_directory(const std::string &path);
    bool read_file(const std::string &path, std::vector<uint8_t> *data);
    // Creates or replaces the file.
    bool write_file(const std::string &path, const std::vector<uint8_t> &data);
    // A file or an empty directory.
    bool remove(const std::string &path);
    bool make_directory(const std::string &path);
    // An empty directory only.
    bool remove_directory(const std::string &path);
    // Writes the engine's window back; call before using the image's bytes.
    bool unmount();

    const std::vector<bool> &dirty() const { return dirty_; }
    const std::string &error() const { return error_; }

private:
    static int read_blocks(uintptr_t self, uint8_t *buf, uint32_t block, uint32_t count);
    static int write_blocks(uintptr_t self, uint8_t *buf, uint32_t block, uint32_t count);
    static bool ioctl(uintptr_t self, uint32_t op, uint32_t arg, int32_t *out);
    bool fail(const std::string &what, int result);

    std::vector<uint8_t> *image_;
    std::vector<bool> dirty_;
    void *mount_;  // the engine's volume record and its device binding
    bool mounted_ = false;
    std::string error_;
};

// The one-line meaning of an engine result, for messages.
const char *fat_result_text(int result);

// How `lumora drive ls` and `lumora usb ls` show an entry: size (0 for a directory), FAT date
// and time, the name (a directory's with a '/'), and a newline.
std::string fat_entry_line(uint64_t size, uint16_t fdate, uint16_t ftime, const char *name, bool directory);
