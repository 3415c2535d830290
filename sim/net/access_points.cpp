// The simulated access points that Wi-Fi scans hear: a built-in set, or the networks of a
// --wifi file. The format is documented in docs/simulator.md and in WIFI_FILE_HELP.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os/net/wifi_mgmt.h"
#include "sim/net.h"

namespace {

constexpr size_t MAX_ACCESS_POINTS = 64;
constexpr unsigned DEFAULT_DWELL_MS = 10;
constexpr unsigned MAX_DWELL_MS = 600000;

// ssid has room for a terminator, but ssid_length is what counts when the name is copied out; in
// the built-in table it is written by hand and must match the text.
struct access_point_t {
    char ssid[WIFI_SSID_MAX_LEN + 1];
    uint8_t ssid_length;
    uint8_t bssid[WIFI_MAC_ADDR_LEN];
    uint8_t channel;
    int8_t rssi;
    uint8_t security;
};

const access_point_t BUILT_IN[] = {
    {"LumoraLab", 9, {0x02, 0x4C, 0x4D, 0x00, 0x00, 0x01}, 6, -42, WIFI_SECURITY_TYPE_PSK},
    {"Workshop", 8, {0x02, 0x4C, 0x4D, 0x00, 0x00, 0x02}, 6, -58, WIFI_SECURITY_TYPE_PSK},
    {"CoffeeShop Guest", 16, {0x02, 0x4C, 0x4D, 0x00, 0x00, 0x03}, 1, -67, WIFI_SECURITY_TYPE_NONE},
    {"Library", 7, {0x02, 0x4C, 0x4D, 0x00, 0x00, 0x04}, 11, -73, WIFI_SECURITY_TYPE_SAE},
    {"OldRouter", 9, {0x02, 0x4C, 0x4D, 0x00, 0x00, 0x05}, 3, -81, WIFI_SECURITY_TYPE_WEP},
};

access_point_t loaded[MAX_ACCESS_POINTS];
size_t loaded_count;
// Chooses the table that table() hands out; loaded counts for nothing while this is false.
bool use_loaded;
unsigned dwell_ms = DEFAULT_DWELL_MS;

struct auth_name_t {
    const char *name;
    uint8_t security;
};
constexpr auth_name_t AUTH_NAMES[] = {
    {"open", WIFI_SECURITY_TYPE_NONE},      {"wep", WIFI_SECURITY_TYPE_WEP},
    {"wpa", WIFI_SECURITY_TYPE_WPA_PSK},    {"wpa2", WIFI_SECURITY_TYPE_PSK},
    {"wpa3", WIFI_SECURITY_TYPE_SAE},       {"wpa2-enterprise", WIFI_SECURITY_TYPE_EAP},
};

const char *skip_space(const char *p) {
    while (*p == ' ' || *p == '\t') {
        p++;
    }
    return p;
}

// The next whitespace-separated field into out (at most size - 1 bytes); a field may be
// "quoted" with \" and \\ escapes. Null on a malformed or too long field.
const char *next_field(const char *p, char *out, size_t size, size_t *len) {
    p = skip_space(p);
    size_t n = 0;
    // At the end of the line the unquoted branch yields an empty field, not null, so callers find
    // a missing field by its length or by failing to parse it.
    if (*p == '"') {
        p++;
        while (*p != '"') {
            if (*p == '\0' || *p == '\n') {
                return nullptr;
            }
            if (*p == '\\' && (p[1] == '"' || p[1] == '\\')) {
                p++;
            }
            // Keeps one byte for the terminator: a buffer of 33 takes a field of 32 bytes and
            // refuses the 33rd.
            if (n + 1 >= size) {
                return nullptr;
            }
            out[n++] = *p++;
        }
        p++;
        // The closing quote must end the field, so "ab"c is malformed rather than two fields.
        if (*p != '\0' && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') {
            return nullptr;
        }
    } else {
        while (*p != '\0' && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') {
            if (n + 1 >= size) {
                return nullptr;
            }
            out[n++] = *p++;
        }
    }
    out[n] = '\0';
    *len = n;
    return p;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    // Setting bit 0x20 folds A-F onto a-f, so both cases are accepted.
    c = static_cast<char>(c | 0x20);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Wants exactly two digits per byte, a colon between bytes and the end of the text after the last.
// On failure out may already hold the first few bytes.
bool parse_bssid(const char *text, uint8_t out[WIFI_MAC_ADDR_LEN]) {
    for (int i = 0; i < WIFI_MAC_ADDR_LEN; i++) {
        int hi = hex_digit(text[0]);
        // The second digit is read only after a valid first one, and text[2] only after both, so a
        // short text such as "02:4" is never read past its terminator.
        int lo = hi < 0 ? -1 : hex_digit(text[1]);
        if (lo < 0 || text[2] != (i == WIFI_MAC_ADDR_LEN - 1 ? '\0' : ':')) {
            return false;
        }
        out[i] = static_cast<uint8_t>(hi << 4 | lo);
        text += 3;
    }
    return true;
}

bool parse_int(const char *text, long min, long max, long *out) {
    char *end;
    errno = 0;
    long v = strtol(text, &end, 10);
    // Refuses an empty text, trailing characters ("6x"), a value that overflows long (errno is
    // set) and one outside min..max, both of which are allowed themselves.
    if (*text == '\0' || *end != '\0' || errno != 0 || v < min || v > max) {
        return false;
    }
    *out = v;
    return true;
}

// One line: nothing, a comment, "dwell_ms = N" or an access point. Null, or what is wrong.
const char *parse_line(const char *line, access_point_t *ap, bool *is_ap) {
    *is_ap = false;
    const char *p = skip_space(line);
    if (*p == '\0' || *p == '#' || *p == '\n' || *p == '\r') {
        return nullptr;
    }
    // The character after the word must be a blank or '=', so an SSID such as dwell_ms5 still
    // reads as an access point. A network named exactly dwell_ms has to be quoted.
    if (strncmp(p, "dwell_ms", 8) == 0 && (p[8] == ' ' || p[8] == '\t' || p[8] == '=')) {
        p = skip_space(p + 8);
        if (*p != '=') {
            return "expected 'dwell_ms = MILLISECONDS'";
        }
        char value[16];
        size_t len;
        long v;
        p = next_field(p + 1, value, sizeof value, &len);
        if (p == nullptr || !parse_int(value, 0, MAX_DWELL_MS, &v) || *skip_space(p) > '\r') {
            return "dwell_ms must be a number of milliseconds from 0 to 600000";
        }
        dwell_ms = static_cast<unsigned>(v);
        return nullptr;
    }
    char field[WIFI_SSID_MAX_LEN + 1];
    size_t len;
    p = next_field(p, field, sizeof field, &len);
    // An empty field gets here only as "", because blank lines returned above.
    if (p == nullptr || len == 0) {
        return "the SSID must be 1 to 32 bytes (quote it if it has spaces)";
    }
    // Zeroing the record also terminates ssid, as memcpy brings no terminator along.
    memset(ap, 0, sizeof *ap);
    memcpy(ap->ssid, field, len);
    ap->ssid_length = static_cast<uint8_t>(len);
    char bssid[24];
    p = next_field(p, bssid, sizeof bssid, &len);
    if (p == nullptr || !parse_bssid(bssid, ap->bssid)) {
        return "the BSSID must be six hex bytes like 02:00:00:00:00:01";
    }
    char number[16];
    long v;
    p = next_field(p, number, sizeof number, &len);
    if (p == nullptr || !parse_int(number, 1, WIFI_CHANNEL_MAX, &v)) {
        return "the channel must be 1 to 14";
    }
    ap->channel = static_cast<uint8_t>(v);
    p = next_field(p, number, sizeof number, &len);
    if (p == nullptr || !parse_int(number, -128, 0, &v)) {
        return "the RSSI must be a dBm value from -128 to 0";
    }
    ap->rssi = static_cast<int8_t>(v);
    char auth[24];
    p = next_field(p, auth, sizeof auth, &len);
    const auth_name_t *found = nullptr;
    // p is tested before auth is compared: after a malformed or too long field, auth isn't a
    // terminated string.
    for (const auth_name_t &a : AUTH_NAMES) {
        if (p != nullptr && strcmp(auth, a.name) == 0) {
            found = &a;
        }
    }
    if (found == nullptr) {
        return "the auth mode must be open, wep, wpa, wpa2, wpa3 or wpa2-enterprise";
    }
    ap->security = found->security;
    // A comment may follow the auth mode after a blank. Without the blank, "wpa2#x" is read as one
    // field and matches no mode.
    p = skip_space(p);
    if (*p != '\0' && *p != '\n' && *p != '\r' && *p != '#') {
        return "unexpected text after the auth mode";
    }
    *is_ap = true;
    return nullptr;
}

// The one place that picks between the two sets, so the count and the entries come from the same
// table.
const access_point_t *table(size_t *n) {
    if (use_loaded) {
        *n = loaded_count;
        return loaded;
    }
    *n = sizeof BUILT_IN / sizeof BUILT_IN[0];
    return BUILT_IN;
}

}  // namespace

// Replaces the loaded set with the file's networks. Stops at the first problem, reports it on err
// with its line number and returns 2; 0 means that the whole file was accepted.
int sim_wifi_load(const char *path, FILE *err) {
    FILE *f = fopen(path, "r");
    if (f == nullptr) {
        fprintf(err, "lumora: cannot read the access points in %s: %s\n", path, strerror(errno));
        return 2;
    }
    loaded_count = 0;
    char line[256];
    int line_no = 0;
    int status = 0;
    while (fgets(line, sizeof line, f) != nullptr) {
        line_no++;
        // fgets stores at most 255 bytes here, so a missing newline before the end of the file
        // means a longer line. A last line without a newline is accepted.
        if (strchr(line, '\n') == nullptr && !feof(f)) {
            fprintf(err, "lumora: %s:%d: the line is too long\n", path, line_no);
            status = 2;
            break;
        }
        access_point_t ap;
        bool is_ap;
        if (const char *problem = parse_line(line, &ap, &is_ap)) {
            fprintf(err, "lumora: %s:%d: %s\n", path, line_no, problem);
            status = 2;
            break;
        }
        if (is_ap) {
            // Tested before the store, so the 65th access point is an error and never written past
            // the array.
            if (loaded_count == MAX_ACCESS_POINTS) {
                fprintf(err, "lumora: %s:%d: at most %zu access points\n", path, line_no, MAX_ACCESS_POINTS);
                status = 2;
                break;
            }
            loaded[loaded_count++] = ap;
        }
    }
    fclose(f);
    // All or nothing: after an error in any line the built-in set is used, not the lines read so
    // far. A valid file without networks gives an empty set, not the built-in one.
    use_loaded = status == 0;
    return status;
}

size_t sim_wifi_access_point_count(void) {
    size_t n;
    table(&n);
    return n;
}

// index must be below sim_wifi_access_point_count(); it isn't checked here.
void sim_wifi_access_point(size_t index, wifi_scan_result *result) {
    size_t n;
    const access_point_t *ap = &table(&n)[index];
    // Clears the fields that aren't filled in below, so nothing of the caller's earlier result
    // remains.
    memset(result, 0, sizeof *result);
    memcpy(result->ssid, ap->ssid, ap->ssid_length);
    result->ssid_length = ap->ssid_length;
    result->band = WIFI_FREQ_BAND_2_4_GHZ;
    result->channel = ap->channel;
    result->security = ap->security;
    result->rssi = ap->rssi;
    memcpy(result->mac, ap->bssid, WIFI_MAC_ADDR_LEN);
    result->mac_length = WIFI_MAC_ADDR_LEN;
}

unsigned sim_wifi_dwell_ms(void) {
    return dwell_ms;
}
