// CPython as the oracle: runs a program with python3 and returns what it prints.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// Empty when python3 cannot be run.
inline std::string run_python(const std::string &program) {
    char path[] = "/tmp/lumora_oracle_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        return "";
    }
    bool written = write(fd, program.data(), program.size()) == static_cast<ssize_t>(program.size());
    close(fd);
    std::string out;
    if (written) {
        std::string cmd = std::string("python3 ") + path + " 2>/dev/null";
        if (FILE *p = popen(cmd.c_str(), "r")) {
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
                out.append(buf, n);
            }
            pclose(p);
        }
    }
    unlink(path);
    return out;
}
