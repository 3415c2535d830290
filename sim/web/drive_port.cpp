// The page's side of the board's USB drive: the page is the host computer, in the same process,
// and uses the drive through the board's host port as `lumora usb` does (so a saved code.py
// reloads as over USB). The page starts one operation at a time on a thread of its own, since
// the board answers on its threads, and polls for the result.
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/cli/commands.h"
#include "sim/usb_host/msc_client.h"

namespace {

struct drive_operation {
    std::string command;
    std::vector<std::string> args;
    std::string out_path;  // where a listing goes
};

std::atomic<int> status{0};  // 0 idle or done, 1 running; result below
std::atomic<int> result{0};

void *run_operation(void *arg) {
    drive_operation *op = static_cast<drive_operation *>(arg);
    int rc = 1;
    {
        msc_client usb;
        if (!usb.open_in_process()) {
            fprintf(stderr, "lumora: %s\n", usb.error().c_str());
        } else {
            FILE *out = op->out_path.empty() ? nullptr : fopen(op->out_path.c_str(), "w");
            rc = sim_usb_command_on(&usb, op->command, op->args, out != nullptr ? out : stdout);
            if (out != nullptr) {
                fclose(out);
            }
        }
    }  // the client unplugs here, which ends the host's write and starts auto-reload
    delete op;
    result = rc;
    status = 0;
    return nullptr;
}

}  // namespace

// command: "ls", "cp", "rm"; a and b its paths (b may be empty); out: a file for the listing.
// Returns 0 when the operation started, -1 while another runs.
extern "C" EMSCRIPTEN_KEEPALIVE int lumora_drive_start(const char *command, const char *a, const char *b,
                                                       const char *out) {
    int idle = 0;
    if (!status.compare_exchange_strong(idle, 1)) {
        return -1;
    }
    auto *op = new drive_operation{command, {}, out != nullptr ? out : ""};
    if (a != nullptr && a[0] != '\0') {
        op->args.push_back(a);
    }
    if (b != nullptr && b[0] != '\0') {
        op->args.push_back(b);
    }
    pthread_t thread;
    if (pthread_create(&thread, nullptr, run_operation, op) != 0) {
        delete op;
        status = 0;
        result = 1;
        return 0;
    }
    pthread_detach(thread);
    return 0;
}

// -1 while the operation runs, then its exit status (0 when it succeeded).
extern "C" EMSCRIPTEN_KEEPALIVE int lumora_drive_status(void) {
    return status.load() != 0 ? -1 : result.load();
}
#endif
