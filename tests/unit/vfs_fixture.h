// Shared by the file-system tests: a scratch host directory per test, calls by method name,
// and the errno of a raised OSError.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

#include "extmod/vfs.h"
#include "heap_fixture.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "sim/hostfs/vfs_hostdir.h"

namespace vfs_test {

inline ox_obj_t S(const char *s) {
    return ox_obj_new_str(s, std::strlen(s));
}
inline ox_obj_t B(const char *s) {
    return ox_obj_new_bytes(reinterpret_cast<const uint8_t *>(s), std::strlen(s));
}

// obj.name(args...). The arguments are copied into a plain array: a raise jumps over this
// frame, so nothing here may need a destructor.
inline ox_obj_t call(ox_obj_t obj, qstr name, std::initializer_list<ox_obj_t> in = {}) {
    ox_obj_t meth[2 + 4];
    ox_load_method(obj, name, meth);
    size_t n = 0;
    for (ox_obj_t a : in) {
        meth[2 + n++] = a;
    }
    return ox_call_method_n_kw(n, 0, meth);
}

// The errno of an OSError, -1 when exc is not one, 0 when nothing was raised.
inline int os_errno(ox_obj_t exc) {
    if (exc == OX_OBJ_NULL) {
        return 0;
    }
    if (!ox_obj_exception_match(exc, &ox_type_OSError)) {
        return -1;
    }
    ox_obj_exception_t *e = ox_obj_exception_get_native(exc);
    if (e->args->len == 0 || !ox_obj_is_small_int(e->args->items[0])) {
        return -1;
    }
    return static_cast<int>(OX_OBJ_SMALL_INT_VALUE(e->args->items[0]));
}

inline std::string str_of(ox_obj_t o) {
    size_t len;
    const char *data = ox_obj_str_get_data(o, &len);
    return std::string(data, len);
}

inline ox_obj_t item(ox_obj_t tuple, size_t i) {
    size_t n;
    ox_obj_t *items;
    ox_obj_get_array(tuple, &n, &items);
    return items[i];
}

inline ox_int_t int_item(ox_obj_t tuple, size_t i) {
    return ox_obj_get_int(item(tuple, i));
}

// A scratch directory on the host, removed with everything in it.
struct HostDir {
    std::string path;
    HostDir() {
        char tmpl[] = "/tmp/lumora_vfs_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~HostDir() { std::filesystem::remove_all(path); }
    std::string at(const std::string &rel) const { return path + "/" + rel; }
    void write(const std::string &rel, const std::string &data) const {
        std::ofstream(at(rel), std::ios::binary) << data;
    }
    std::string read(const std::string &rel) const {
        std::ifstream in(at(rel), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool exists(const std::string &rel) const {
        struct stat st;
        return lstat(at(rel).c_str(), &st) == 0;
    }
};

}  // namespace vfs_test
