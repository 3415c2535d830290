// Looks keys up in a settings file on the host, the way the board reads /settings.toml:
//   settings_dump FILE KEY...
// For each key one line "R key err quoted hex-text int-err int float-err float-bits bool-err
// bool" (fields of a failed reader are 0). The readers' own error reports go to the console
// (standard output) on lines of their own.
#include <cstdio>
#include <cstring>

#include "supervisor/shared/settings.h"

namespace {

const char *path;

struct host_file_t {
    FILE *f;
    bool ended;
};
host_file_t host;

uint8_t read_byte(void *) {
    int c = fgetc(host.f);
    if (c == EOF) {
        host.ended = true;
        return 0;
    }
    return static_cast<uint8_t>(c);
}

bool more(void *) {
    if (host.ended || ferror(host.f)) {
        return false;
    }
    int c = fgetc(host.f);
    if (c == EOF) {
        return false;
    }
    ungetc(c, host.f);
    return true;
}

void seek_to_end(void *) {
    fseek(host.f, 0, SEEK_END);
    host.ended = true;
}

void close_file(void *) {
    fclose(host.f);
}

bool open_file(settings_file_t *file) {
    host.f = fopen(path, "rb");
    host.ended = false;
    if (host.f == nullptr) {
        return false;
    }
    *file = {nullptr, read_byte, more, seek_to_end, close_file};
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: settings_dump FILE KEY...\n");
        return 2;
    }
    path = argv[1];
    settings_file_open = open_file;
    for (int i = 2; i < argc; i++) {
        const char *key = argv[i];
        char text[512];
        bool quoted = false;
        settings_err_t err = settings_get_buf_terminated(key, text, sizeof text, &quoted);
        ox_int_t iv = 0;
        settings_err_t ierr = settings_get_int(key, &iv);
        ox_float_t fv = 0;
        settings_err_t ferr = settings_get_float(key, &fv);
        uint32_t fbits;
        memcpy(&fbits, &fv, sizeof fbits);
        bool bv = false;
        settings_err_t berr = settings_get_bool(key, &bv);
        fflush(stdout);
        printf("R %s %u %d ", key, err, quoted ? 1 : 0);
        for (const char *p = text; err == SETTINGS_OK && *p != '\0'; p++) {
            printf("%02x", static_cast<uint8_t>(*p));
        }
        printf(" %u %ld %u %08x %u %d\n", ierr, static_cast<long>(iv), ferr, fbits, berr, bv ? 1 : 0);
        fflush(stdout);
    }
    return 0;
}
