// The simulator's TLS credential store: a certificate bundle from the file that the
// environment variable LUMORA_CA_BUNDLE names (made by tools/gen_crt_bundle.py --binary), so
// that programs can be tested against servers whose authority is not a public one.
#include "os/tls_credentials.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "os/printk.h"

const uint8_t *tls_credential_ca_bundle(size_t *size) {
    static std::once_flag loaded;
    static std::vector<uint8_t> bundle;
    static bool present = false;
    std::call_once(loaded, [] {
        const char *path = getenv("LUMORA_CA_BUNDLE");
        if (path == nullptr || *path == '\0') {
            return;
        }
        FILE *f = fopen(path, "rb");
        if (f == nullptr) {
            printk("tls: cannot open the CA bundle %s\n", path);
            return;
        }
        uint8_t chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) {
            bundle.insert(bundle.end(), chunk, chunk + n);
        }
        fclose(f);
        present = true;
    });
    if (!present) {
        return nullptr;
    }
    *size = bundle.size();
    return bundle.data();
}
