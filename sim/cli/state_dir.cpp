/*
 * Creates the directory that holds a board's state and reads the arguments that precede a board
 * subcommand's own. The two steps are separate: parsing only picks the directory's name and
 * touches nothing on disk.
 */
#include "sim/cli/state_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int sim_make_state_dir(const std::string &path) {
    // Starting at 1 skips a leading '/', which would give an empty prefix. "/a/b" makes "/a", then
    // "/a/b" once find returns npos.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string prefix = path.substr(0, slash);
        if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
            return errno;
        }
        if (slash == std::string::npos) {
            break;
        }
    }
    struct stat st;
    // mkdir also reports EEXIST for a plain file, so the final path is checked here.
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return ENOTDIR;
    }
    return 0;
}

int sim_board_command_args(int argc, char **argv, const char *usage, std::string *state_dir, int *next) {
    *state_dir = "./lumora-board";
    int i = 1;
    if (i < argc && strcmp(argv[i], "--state") == 0) {
        if (i + 1 >= argc || argv[i + 1][0] == '\0') {
            fprintf(stderr, "lumora %s: --state needs a directory\n%s", argv[0], usage);
            return 2;
        }
        *state_dir = argv[i + 1];
        i += 2;
    }
    if (i >= argc) {
        fprintf(stderr, "lumora %s: needs a command\n%s", argv[0], usage);
        return 2;
    }
    if (strcmp(argv[i], "-h") == 0 || strcmp(argv[i], "--help") == 0) {
        fputs(usage, stdout);
        return 0;
    }
    *next = i;
    return -1;
}
