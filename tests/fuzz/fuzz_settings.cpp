// Fuzz target for the settings file: any /settings.toml on the drive, looked up with every
// reader for keys from the file, absent keys and keys with odd bytes, into small and
// exact-size buffers. No lookup may touch memory outside its buffer or hang, and the readers
// must agree with each other: a fixed buffer holds the text a growable one gets (or a
// terminated prefix of it with SETTINGS_ERR_LENGTH), the typed readers give what their parse
// of that text gives, and the integer reader agrees with the C library's conversion.
//
// LLVMFuzzerTestOneInput is the entry a coverage-guided fuzzer calls; main() is a small
// mutation fuzzer of its own over built-in seeds (and any files given, ITERATIONS 0 replays
// the files alone):  fuzz_settings ITERATIONS SEED [FILE...]
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "lib/oofatfs/ff.h"
#include "py/nlr.h"
#include "py/objstr.h"
#include "ports/zephyr-lm/supervisor/internal_flash.h"
#include "py/runtime.h"
#include "sim/flash.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/flash.h"
#include "supervisor/shared/settings.h"
#include "tests/support/interpreter.h"

namespace {

alignas(16) uint8_t heap[64 * 1024];
alignas(8) uint8_t pystack[4096];
std::mt19937 choice_rng;  // sizes and keys beyond the fixed ones

[[noreturn]] void fault(const std::string &what, const std::string &key) {
    std::fprintf(stderr, "fuzz_settings: %s (key '%s')\n", what.c_str(), key.c_str());
    std::abort();
}

void check(bool ok, const char *what, const std::string &key) {
    if (!ok) {
        fault(what, key);
    }
}

void start_drive() {
    port_init();
    port_heap_set_ram_region(nullptr, 0);
    port_heap_init();
    supervisor_flash_deinit();
    if (sim_flash_attach(nullptr) != 0) {
        std::abort();
    }
    supervisor_flash_init();
    if (!filesystem_init(true, false)) {
        std::abort();
    }
}

void put_settings(const uint8_t *data, size_t size) {
    fs_user_mount_t *drive = filesystem_lumoradrv();
    filesystem_set_ignore_write_protection(drive, true);
    FIL f;
    if (f_open(&drive->fatfs, &f, "/settings.toml", FA_WRITE | FA_CREATE_ALWAYS) != FR_OK) {
        std::abort();
    }
    UINT n;
    if (f_write(&f, data, static_cast<UINT>(size), &n) != FR_OK || n != size || f_close(&f) != FR_OK) {
        std::abort();
    }
    filesystem_set_ignore_write_protection(drive, false);
}

struct reference_t {
    settings_err_t err;
    std::string text;
    bool quoted;
};

// The lookup into a growable vstr: what every other reader is compared with.
reference_t lookup(const char *key) {
    reference_t r = {SETTINGS_OK, "", false};
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vstr_t v;
        vstr_init(&v, 4);
        r.err = settings_get_vstr(key, &v, &r.quoted);
        r.text.assign(v.buf, v.len);
        vstr_clear(&v);
        nlr_pop();
    } else {
        fault("the growable lookup raised", key);
    }
    return r;
}

bool found(const reference_t &r) {
    return r.err != SETTINGS_ERR_OPEN && r.err != SETTINGS_ERR_NOT_FOUND;
}

// A truncated copy: buf[0..p) is the text's start and buf[p] ends it, p within the last
// UTF-8 sequence's reach of the buffer's end.
bool is_truncated_copy(const char *buf, size_t size, const std::string &text) {
    for (size_t p = size - 1;; p--) {
        if (buf[p] == '\0' && p <= text.size() && std::memcmp(buf, text.data(), p) == 0) {
            return true;
        }
        if (p == 0 || size - 1 - p >= 3) {
            return false;
        }
    }
}

// A heap block of exactly size bytes, so that any access past it is reported.
struct exact_buf {
    char *p;
    explicit exact_buf(size_t size) : p(static_cast<char *>(std::malloc(size))) {
        std::memset(p, 0x5A, size);
    }
    ~exact_buf() { std::free(p); }
};

void check_terminated(const std::string &key, const reference_t &ref, size_t size) {
    exact_buf b(size);
    bool quoted = !ref.quoted;
    settings_err_t err = settings_get_buf_terminated(key.c_str(), b.p, size, &quoted);
    if (ref.err != SETTINGS_OK) {
        check(err == ref.err, "a fixed buffer gives another error", key);
    } else {
        check(err == (ref.text.size() + 1 <= size ? SETTINGS_OK : SETTINGS_ERR_LENGTH), "wrong length result", key);
    }
    if (found(ref)) {
        check(quoted == ref.quoted, "the quoted flag differs", key);
    }
    if (size == 0) {
        return;
    }
    check(std::memchr(b.p, 0, size) != nullptr, "the buffer is not terminated", key);
    if (err == SETTINGS_OK) {
        check(std::memcmp(b.p, ref.text.data(), ref.text.size()) == 0 && b.p[ref.text.size()] == '\0',
              "the buffer's text differs", key);
    } else if (err == SETTINGS_ERR_LENGTH) {
        check(is_truncated_copy(b.p, size, ref.text), "the truncated buffer is not a prefix of the text", key);
    }
}

// A fixed vstr of alloc bytes that already holds `prefix`.
void check_fixed_vstr(const std::string &key, const reference_t &ref, size_t alloc, const std::string &prefix) {
    exact_buf b(alloc);
    std::memcpy(b.p, prefix.data(), prefix.size());
    vstr_t v;
    vstr_init_fixed_buf(&v, alloc, b.p);
    v.len = prefix.size();
    bool quoted;
    settings_err_t err = settings_get_vstr(key.c_str(), &v, &quoted);
    std::string whole = prefix + ref.text;
    if (ref.err != SETTINGS_OK) {
        check(err == ref.err, "a fixed vstr gives another error", key);
        return;
    }
    check(err == (whole.size() <= alloc ? SETTINGS_OK : SETTINGS_ERR_LENGTH), "wrong fixed vstr result", key);
    check(v.len <= alloc, "the fixed vstr's length exceeds its buffer", key);
    check(v.len <= whole.size() && std::memcmp(b.p, whole.data(), v.len) == 0, "the fixed vstr's text differs", key);
    if (err == SETTINGS_OK) {
        check(v.len == whole.size(), "the fixed vstr's length differs", key);
    }
}

// What a typed reader with an n-byte buffer must answer before it parses anything.
bool precheck(const reference_t &ref, size_t n, settings_err_t *expected) {
    if (ref.err != SETTINGS_OK) {
        *expected = ref.err;
        return false;
    }
    if (ref.text.size() + 1 > n) {
        *expected = SETTINGS_ERR_LENGTH;
        return false;
    }
    if (ref.quoted) {
        *expected = SETTINGS_ERR_BAD_VALUE;
        return false;
    }
    return true;
}

// The C library's conversion with base detection over the whole text (trailing white space
// allowed), in the range of a 32-bit integer.
bool c_int(const std::string &text, long long *value) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])) || text.find('\0') != std::string::npos) {
        return false;
    }
    char *end;
    errno = 0;
    long long v = std::strtoll(text.c_str(), &end, 0);
    if (end == text.c_str() || errno == ERANGE) {
        return false;
    }
    while (*end != '\0' && std::isspace(static_cast<unsigned char>(*end))) {
        end++;
    }
    if (*end != '\0' || v < INT32_MIN || v > INT32_MAX) {
        return false;
    }
    *value = v;
    return true;
}

void check_typed(const std::string &key, const reference_t &ref) {
    const char *k = key.c_str();
    settings_err_t expected;

    ox_int_t i = 12345;
    settings_err_t err = settings_get_int(k, &i);
    if (precheck(ref, 16, &expected)) {
        long long c;
        bool c_ok = c_int(ref.text, &c);
        check(err == (c_ok ? SETTINGS_OK : SETTINGS_ERR_BAD_VALUE), "the integer reader and the C conversion disagree",
              key);
        check(!c_ok || i == c, "the integer differs from the C conversion", key);
    } else {
        check(err == expected, "wrong integer error", key);
    }

    bool b = false;
    err = settings_get_bool(k, &b);
    if (precheck(ref, 16, &expected)) {
        bool t = ref.text == "true", f = ref.text == "false";
        check(err == (t || f ? SETTINGS_OK : SETTINGS_ERR_BAD_VALUE) && (!t || b) && (!f || !b), "wrong boolean", key);
    } else {
        check(err == expected, "wrong boolean error", key);
    }

    ox_float_t fl = 0;
    err = settings_get_float(k, &fl);
    if (precheck(ref, 48, &expected)) {
        ox_float_t again;
        settings_err_t parsed = settings_parse_float(ref.text.data(), ref.text.size(), &again);
        check(err == parsed, "the float reader and its parse disagree", key);
        check(err != SETTINGS_OK || (std::isnan(fl) ? std::isnan(again) : fl == again), "the float differs", key);
    } else {
        check(err == expected, "wrong float error", key);
    }

    size_t sizes[] = {0, 1, ref.text.size() + 1, 1 + choice_rng() % 40};
    for (size_t size : sizes) {
        exact_buf s(size);
        err = settings_get_str(k, s.p, size);
        if (ref.err != SETTINGS_OK) {
            check(err == ref.err, "wrong string error", key);
        } else if (ref.text.size() + 1 > size) {
            check(err == SETTINGS_ERR_LENGTH, "a long string is not a length error", key);
        } else {
            check(err == (ref.quoted ? SETTINGS_OK : SETTINGS_ERR_BAD_VALUE), "wrong string result", key);
        }
        if (size > 0) {
            check(std::memchr(s.p, 0, size) != nullptr, "the string is not terminated", key);
        }
    }

    // The object reader: needs the interpreter; a str that is not UTF-8 is refused by raising.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_t o = OX_OBJ_NULL;
        err = settings_get_obj(k, &o);
        nlr_pop();
        if (ref.err != SETTINGS_OK) {
            check(err == ref.err, "wrong object error", key);
        } else if (ref.quoted) {
            check(err == SETTINGS_OK && (ox_obj_is_qstr(o) || ox_obj_is_type(o, &ox_type_str)), "a quoted value is not a str", key);
            size_t len;
            const char *data = ox_obj_str_get_data(o, &len);
            check(std::string(data, len) == ref.text, "the str differs", key);
        } else if (err == SETTINGS_OK) {
            check(o != OX_OBJ_NULL, "no object", key);
        } else {
            check(err == SETTINGS_ERR_BAD_VALUE, "wrong object result", key);
        }
    } else {
        ox_obj_t exc = reinterpret_cast<ox_obj_t>(nlr.ret_val);
        check(ref.err == SETTINGS_OK && ref.quoted && ox_obj_exception_match(exc, &ox_type_UnicodeError),
              "the object reader raised", key);
    }
}

void check_key(const std::string &key) {
    reference_t ref = lookup(key.c_str());
    // The same lookup twice gives the same (nothing is cached, nothing is left behind).
    reference_t again = lookup(key.c_str());
    check(again.err == ref.err && again.text == ref.text && again.quoted == ref.quoted, "a lookup is not repeatable",
          key);
    size_t n = ref.text.size();
    size_t sizes[] = {0, 1, 2, n, n + 1, 2 + choice_rng() % 16};
    for (size_t size : sizes) {
        check_terminated(key, ref, size);
    }
    check_fixed_vstr(key, ref, n + (choice_rng() % 3), "");
    check_fixed_vstr(key, ref, 1 + choice_rng() % 12, std::string(choice_rng() % 2, 'p'));
    check_typed(key, ref);
}

// Keys for one input: those the file itself defines (its first lines), and others.
std::vector<std::string> keys_of(const uint8_t *data, size_t size) {
    std::vector<std::string> keys = {"k", "ABSENT_KEY", "", "a b", "=", "#", "[t]", "\xc3\xa9", "k\n"};
    keys.push_back(std::string(70, 'K'));
    size_t pos = 0;
    for (int line = 0; line < 4 && pos < size; line++) {
        size_t start = pos;
        while (start < size && (data[start] == ' ' || data[start] == '\t')) {
            start++;
        }
        size_t end = start;
        while (end < size && data[end] != ' ' && data[end] != '\t' && data[end] != '=' && data[end] != '\n' &&
               data[end] != 0) {
            end++;
        }
        if (end > start) {
            keys.emplace_back(reinterpret_cast<const char *>(data + start), end - start);
        }
        while (pos < size && data[pos] != '\n') {
            pos++;
        }
        pos++;
    }
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool drive_started = false;
    if (!drive_started) {
        start_drive();
        drive_started = true;
    }
    if (size > 4096) {
        size = 4096;
    }
    put_settings(data, size);
    start_test_interpreter(heap, sizeof heap, pystack, sizeof pystack);
    for (const std::string &key : keys_of(data, size)) {
        check_key(key);
    }
    qstr_reset();
    gc_deinit();
    return 0;
}

namespace {

const char *const kSeeds[] = {
    "a = 1\na = 2\n",
    "[table]\nk = 1\n",
    "  k   =   \"x\"   # note\nBARE = hello world   # c\n",
    "k = \"\\u00e9\\U0001F600\\b\\f\\n\\r\\t\\v\\\"\\\\\\q\"\n",
    "k = \"\\U00110000\"\nu = \"\\u00\"\nv = \"\\u+0e9\\u-001\"\n",
    "k = \"open\nq = \"x\" y\nk =\nk2 = 1\nk = 2\n",
    "# k = 1\n\n   \nk=3",
    "k x = 1\nk=4\r\n",
    "LUMORADRV_HEAP_START_SIZE = 0x2000\nLUMORADRV_PYSTACK_SIZE = 010\nLUMORADRV_SAFE_MODE_DELAY = -nan\n",
    "LUMORADRV_WIFI_SSID = \"0123456789012345678901234567890123456789\"\nLUMORADRV_WEB_API_PORT = -2147483648\n",
    "t = true\nf = false\nx = 12abc\nfl = 2.5e1\ni = +inf\ninfx = infinity\nfe = 1e\nfs = .5\nbig = 2147483648\n",
    "k = \"\\u0000\\u00e9\\u00e9\\u00e9\\U0001F600\\U0001F600\"\n",
    "k = \"\\ud800\\udfff\"\nkk = \"\xff\xc3\"\n",
    "k\t=\t\"tab\"\t#\nk = \" \" \n",
    "k = 0x\nk = -0\n",
    "\xef\xbb\xbfk = 1\n",
};

const char *const kTokens[] = {"\\u", "\\U", "\"", "=", "\n", "[", "#", " ", "\\", "0x", "true", "-nan", "\r\n",
                               "k", "k = ", "\xc3\xa9", "\t", "0", "9", "e", "-", "+", "\\U0010FFFF", "\\u00e9"};

std::string mutate(const std::string &in, const std::vector<std::string> &pool, std::mt19937 &rng) {
    std::string s = in;
    int steps = 1 + static_cast<int>(rng() % 6);
    for (int k = 0; k < steps; k++) {
        size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
        switch (rng() % 7) {
            case 0:
                if (!s.empty()) {
                    s[rng() % s.size()] = static_cast<char>(rng());
                }
                break;
            case 1:
            case 2:
                s.insert(pos, kTokens[rng() % (sizeof kTokens / sizeof kTokens[0])]);
                break;
            case 3:
                if (!s.empty()) {
                    s.erase(rng() % s.size(), 1 + rng() % 8);
                }
                break;
            case 4:
                if (!s.empty()) {
                    size_t from = rng() % s.size();
                    s.insert(pos, s.substr(from, 1 + rng() % 32));
                }
                break;
            case 5: {
                const std::string &other = pool[rng() % pool.size()];
                s.insert(pos, other.substr(0, rng() % (other.size() + 1)));
                break;
            }
            default:
                s.resize(pos);
                break;
        }
    }
    if (s.size() > 2048) {
        s.resize(2048);
    }
    return s;
}

}  // namespace

static int fuzz_main(int argc, char **argv) {
    // The readers' error reports go to the console: keep them out of the summary.
    FILE *summary = fdopen(dup(STDOUT_FILENO), "w");
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, STDOUT_FILENO);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ITERATIONS SEED [FILE...]\n", argv[0]);
        return 2;
    }
    long iterations = std::strtol(argv[1], nullptr, 10);
    std::mt19937 rng(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)));
    choice_rng.seed(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) + 1);
    std::vector<std::string> files;
    for (int i = 3; i < argc; i++) {
        std::ifstream f(argv[i], std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        files.push_back(ss.str());
    }
    auto run = [](const std::string &s) {
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(s.data()), s.size());
    };
    if (iterations == 0) {
        for (const std::string &f : files) {
            run(f);
        }
        std::fprintf(summary, "fuzz_settings: %zu files replayed, no faults\n", files.size());
        return 0;
    }
    std::vector<std::string> pool(std::begin(kSeeds), std::end(kSeeds));
    for (const std::string &s : pool) {
        run(s);
    }
    // Given files (program sources in the tests) only lend pieces to splice in.
    std::vector<std::string> splice = pool;
    for (const std::string &f : files) {
        splice.push_back(f.substr(0, 512));
    }
    for (long it = 0; it < iterations; it++) {
        run(mutate(pool[rng() % pool.size()], splice, rng));
    }
    std::fprintf(summary, "fuzz_settings: %ld inputs, no faults\n", iterations + static_cast<long>(pool.size()));
    return 0;
}

// On the board's stack, where the firmware parses the same input.
int main(int argc, char **argv) { return run_main_on_board_stack(fuzz_main, argc, argv); }
