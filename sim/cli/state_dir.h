// The board's state directory on the host.
#pragma once

#include <string>

// Makes the directory and its missing parents (mkdir -p): 0, or an errno.
int sim_make_state_dir(const std::string &path);
