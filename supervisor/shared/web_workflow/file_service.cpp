// The web file service.
#include "supervisor/shared/web_workflow/file_service.h"

#include <cstring>

#include "os/net/net_errno.h"
#include "shared/timeutils/timeutils.h"
#include "supervisor/port.h"
#include "supervisor/shared/fattime.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/web_workflow/http_reply.h"
#include "supervisor/shared/workflow_files.h"

namespace {

// A peer that sends nothing of its body for this long is given up.
constexpr uint64_t BODY_IDLE_LIMIT_MS = 5000;
// Size of the stack buffers that file contents pass through, in both directions. It bounds the
// stack use whatever the length of the file or body.
constexpr size_t BLOCK = 64;

// Answers -1 for anything but a hex digit, the terminating NUL included; web_percent_decode relies
// on that to stop at the end of a cut-off escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Packs a millisecond time stamp into the FAT date and time word, or answers 0 when there is none
// or it cannot be expressed. For example 1704067200000, the start of 2024, gives year 44, month 1,
// day 1 and time 0, which is 0x58210000. Seconds are halved because FAT stores them in steps of
// two.
uint32_t fattime_from_ms(uint64_t timestamp_ms) {
    if (timestamp_ms == 0) {
        return 0;
    }
    uint64_t seconds = timestamp_ms / 1000;
    if (seconds < 315532800ull || seconds > 0xFFFFFFFFull) {  // before 1980 or beyond the calendar
        return 0;
    }
    timeutils_struct_time_t tm;
    timeutils_seconds_since_1970_to_struct_time(static_cast<ox_uint_t>(seconds), &tm);
    if (tm.tm_year > 2107) {
        return 0;
    }
    return (static_cast<uint32_t>(tm.tm_year - 1980) << 25) | (static_cast<uint32_t>(tm.tm_mon) << 21) |
           (static_cast<uint32_t>(tm.tm_mday) << 16) | (static_cast<uint32_t>(tm.tm_hour) << 11) |
           (static_cast<uint32_t>(tm.tm_min) << 5) | (tm.tm_sec / 2);
}

// Matches the end of the path, case included, so "/code.py" is text while "/CODE.PY" falls through
// to the binary type. The text flag decides whether send_file adds the charset.
const char *content_type_of(const char *path, bool *text) {
    static const struct {
        const char *ending;
        const char *type;
    } TYPES[] = {
        {".txt", "text/plain"}, {".py", "text/plain"}, {".toml", "text/plain"}, {".js", "text/javascript"},
        {".html", "text/html"}, {".json", "application/json"},
    };
    size_t len = strlen(path);
    for (const auto &t : TYPES) {
        size_t n = strlen(t.ending);
        if (len >= n && strcmp(path + len - n, t.ending) == 0) {
            *text = true;
            return t.type;
        }
    }
    *text = false;
    return "application/octet-stream";
}

// Turns a file system result into a reply. The caller supplies the replies for success, a missing
// file and an existing name because their meaning depends on the method: an existing target is a
// failed precondition for MOVE but a plain success for creating a directory. The other results map
// the same way for each caller.
void reply_for(socketpool_socket_obj_t *socket, web_request_t *request, FRESULT res, web_fixed_reply_t ok,
               web_fixed_reply_t no_file, web_fixed_reply_t exist) {
    web_fixed_reply_t reply;
    switch (res) {
        case FR_OK:
            reply = ok;
            break;
        case FR_NO_FILE:
            reply = no_file;
            break;
        case FR_NO_PATH:
            reply = WEB_REPLY_MISSING;
            break;
        case FR_EXIST:
            reply = exist;
            break;
        case FR_WRITE_PROTECTED:
            reply = WEB_REPLY_CONFLICT;
            break;
        case FR_DENIED:
            reply = WEB_REPLY_FORBIDDEN;
            break;
        case FR_INVALID_NAME:
            reply = WEB_REPLY_BAD_REQUEST;
            break;
        default:
            reply = WEB_REPLY_SERVER_ERROR;
            break;
    }
    web_send_fixed(socket, request, reply);
}

void send_volume_fields(socketpool_socket_obj_t *socket, fs_user_mount_t *vfs) {
    DWORD free_clusters = 0;
    FATFS *fs = &vfs->fatfs;
    f_getfree(fs, &free_clusters);
    // Whether the volume is writable is found by taking the write lock and giving it straight
    // back; the answer holds for this moment only.
    bool writable = filesystem_lock(vfs);
    if (writable) {
        filesystem_unlock(vfs);
    }
    // Leaves the JSON object open after a comma; send_listing goes on with the file array and
    // closes it. Sizes are counted in clusters, with block_size giving the bytes of one. The first
    // two FAT entries stand for no cluster, hence the subtraction.
    web_chunked_printf(socket, "{\"free\": %u, \"total\": %u, \"block_size\": %u, \"writable\": %s, ",
                       static_cast<unsigned>(free_clusters), static_cast<unsigned>(fs->n_fatent - 2),
                       static_cast<unsigned>(fs->csize * 512), writable ? "true" : "false");
}

// Expects info to hold the first entry already, read by the caller. An empty name marks the end of
// the directory, so an empty directory yields an empty array.
void send_listing(socketpool_socket_obj_t *socket, web_request_t *request, fs_user_mount_t *vfs, FF_DIR *dir,
                  FILINFO *info) {
    web_chunked_start(socket, request);
    send_volume_fields(socket, vfs);
    web_send_chunk(socket, "\"files\": [", 10, false);
    bool first = true;
    while (info->fname[0] != '\0') {
        if (!first) {
            web_send_chunk(socket, ",", 1, false);
        }
        first = false;
        web_send_chunk(socket, "{\"name\": ", 9, false);
        web_chunked_json_string(socket, info->fname);
        bool is_dir = (info->fattrib & AM_DIR) != 0;
        web_chunked_printf(socket, ", \"directory\": %s, ", is_dir ? "true" : "false");
        // Unpacks the FAT fields, the reverse of fattime_from_ms: a date of 0x5821 is year 1980 +
        // 44, month 1, day 1.
        ox_uint_t seconds = timeutils_mktime_1970(
            1980 + ((info->fdate >> 9) & 0x7F), (info->fdate >> 5) & 0xF, info->fdate & 0x1F, (info->ftime >> 11) & 0x1F,
            (info->ftime >> 5) & 0x3F, 2 * (info->ftime & 0x1F));
        // The nanoseconds are made by printing nine zeros after the seconds, which avoids
        // formatting a 64-bit number.
        web_chunked_printf(socket, "\"modified_ns\": %u000000000, ", static_cast<unsigned>(seconds));
        web_chunked_printf(socket, "\"file_size\": %u }", is_dir ? 0u : static_cast<unsigned>(info->fsize));
        if (f_readdir(dir, info) != FR_OK) {
            break;
        }
    }
    web_send_chunk(socket, "]}", 2, false);
    web_chunked_end(socket);
}

void send_file(socketpool_socket_obj_t *socket, web_request_t *request, FIL *file, const char *path) {
    uint32_t size = static_cast<uint32_t>(f_size(file));
    char head[32];
    web_format(head, sizeof(head), "Content-Length: %u\r\n", static_cast<unsigned>(size));
    web_send_str(socket, "HTTP/1.1 200 OK\r\n", false);
    web_send_str(socket, head, false);
    bool text;
    const char *type = content_type_of(path, &text);
    web_send_str(socket, "Content-Type:", false);
    web_send_str(socket, type, false);
    web_send_str(socket, text ? ";charset=UTF-8\r\n" : "\r\n", false);
    web_send_cors(socket, request);
    web_send_str(socket, "\r\n", false);
    uint8_t block[BLOCK];
    uint32_t remaining = size;
    for (;;) {
        UINT got = 0;
        if (f_read(file, block, sizeof(block), &got) != FR_OK || got == 0) {
            break;
        }
        // Reaches 0 with the block that completes the announced length, and that block is marked
        // as the last. A file of 150 bytes goes out as 64, 64 and 22 bytes, leaving 86, 22 and 0.
        remaining = got < remaining ? remaining - got : 0;
        web_workflow_send_raw(socket, remaining == 0, block, got);
    }
}

// The body into the file: true when all content_length bytes were written.
bool receive_into_file(socketpool_socket_obj_t *socket, FIL *file, uint32_t length) {
    uint8_t block[BLOCK];
    uint32_t received = 0;
    while (received < length) {
        // Never asks for more than the rest of this body, so bytes that follow it on the
        // connection are not swallowed into the file.
        uint32_t want = length - received < BLOCK ? length - received : BLOCK;
        int got = web_receive_body(socket, block, want);
        if (got <= 0) {
            return false;
        }
        UINT written = 0;
        // A short write without an error code means the volume is full, so the count is compared
        // too.
        if (f_write(file, block, static_cast<UINT>(got), &written) != FR_OK || written != static_cast<UINT>(got)) {
            return false;
        }
        received += static_cast<uint32_t>(got);
    }
    return true;
}

// Takes the write lock, opens or creates the file, claims room for the whole body, then receives
// it. Each way out gives back the lock and resets the time override. The override has to last
// until after f_close, since closing is what writes the directory entry with its time.
void put_file(socketpool_socket_obj_t *socket, web_request_t *request, fs_user_mount_t *vfs, const char *inner) {
    uint32_t length = request->content_length;
    if (!filesystem_lock(vfs)) {
        web_discard_body(socket, length);
        web_send_fixed(socket, request, WEB_REPLY_CONFLICT);
        return;
    }
    override_fattime(fattime_from_ms(request->timestamp_ms));
    FATFS *fs = &vfs->fatfs;
    FIL file;
    bool created = false;
    FSIZE_t old_size = 0;
    // Opening an existing file first tells a replacement from a creation, which decides both the
    // clean-up when there is no room and the final reply.
    FRESULT res = f_open(fs, &file, inner, FA_WRITE | FA_OPEN_EXISTING);
    if (res == FR_NO_FILE) {
        res = f_open(fs, &file, inner, FA_WRITE | FA_OPEN_ALWAYS);
        created = true;
    } else if (res == FR_OK) {
        old_size = f_size(&file);
    }
    if (res != FR_OK) {
        override_fattime(0);
        filesystem_unlock(vfs);
        web_discard_body(socket, length);
        web_send_fixed(socket, request,
                       res == FR_NO_PATH           ? WEB_REPLY_MISSING
                       : res == FR_WRITE_PROTECTED ? WEB_REPLY_CONFLICT
                       : res == FR_DENIED          ? WEB_REPLY_FORBIDDEN
                       : res == FR_INVALID_NAME    ? WEB_REPLY_BAD_REQUEST
                                                   : WEB_REPLY_SERVER_ERROR);
        return;
    }
    // Room check: making the file that long claims the space before any byte is received.
    f_lseek(&file, length);
    // A seek past the end in write mode extends the file, and on a full volume it stops short. A
    // position below the wanted length therefore means too little room.
    if (f_tell(&file) < length) {
        if (created) {
            f_close(&file);
            f_unlink(fs, inner);
        } else {
            // No body byte has been written yet, so cutting the file back to its old size restores
            // it with its former content.
            f_lseek(&file, old_size);
            f_truncate(&file);
            f_close(&file);
        }
        override_fattime(0);
        filesystem_unlock(vfs);
        // A client that sent an Expect header is still holding its body back, so there is nothing
        // to discard and the refusal goes out at once. Otherwise the body is already on its way
        // and is read off before the reply.
        if (request->expect) {
            web_send_fixed(socket, request, WEB_REPLY_EXPECTATION_FAILED);
        } else {
            web_discard_body(socket, length);
            web_send_fixed(socket, request, WEB_REPLY_PAYLOAD_TOO_LARGE);
        }
        return;
    }
    // The client may wait for this interim reply before sending anything, so it must go out before
    // the first receive, and only once the room is known to suffice.
    if (request->expect) {
        web_send_str(socket, "HTTP/1.1 100 Continue\r\n", false);
        web_send_cors(socket, request);
        web_send_str(socket, "\r\n", true);
    }
    // The position is still at the new length, so this cuts off the tail of a longer old file: 100
    // bytes replaced by 40 leaves 40. Only then does writing start from the beginning.
    f_truncate(&file);
    f_lseek(&file, 0);
    bool ok = receive_into_file(socket, &file, length);
    if (!ok) {
        // Keep what arrived, and no more: the room claimed for the rest is given back.
        f_truncate(&file);
    }
    f_close(&file);
    filesystem_unlock(vfs);
    override_fattime(0);
    if (!ok) {
        web_send_fixed(socket, request, WEB_REPLY_SERVER_ERROR);
        return;
    }
    web_send_fixed(socket, request, created ? WEB_REPLY_CREATED : WEB_REPLY_NO_CONTENT);
}

}  // namespace

// Decodes in place, which works because the output is never longer than the input. A cut-off or
// non-hex escape fails, and so does "%00", which would end the string early. After a failure the
// text may be partly rewritten and must not be used.
bool web_percent_decode(char *text) {
    char *out = text;
    for (const char *in = text; *in != '\0'; in++) {
        if (*in != '%') {
            *out++ = *in;
            continue;
        }
        int high = hex_value(in[1]);
        // The second digit is looked at only if the first was valid; with a lone "%" at the end,
        // in[2] would lie behind the terminator.
        int low = high < 0 ? -1 : hex_value(in[2]);
        if (high < 0 || low < 0 || (high == 0 && low == 0)) {
            return false;
        }
        *out++ = static_cast<char>(high * 16 + low);
        in += 2;
    }
    *out = '\0';
    return true;
}

// Rewrites an absolute path in place without empty parts, "." and "..", and without a trailing
// slash. For example "/a//b/../c/" becomes "/a/c". A ".." that would climb above the root makes it
// fail. It has to run after decoding, so that dots and slashes written as escapes are resolved as
// well.
bool web_normalise_path(char *path) {
    if (path[0] != '/') {
        return false;
    }
    char *out = path;  // points at the '/' ending what is kept so far
    const char *in = path;
    while (*in != '\0') {
        while (*in == '/') {
            in++;
        }
        const char *part = in;
        while (*in != '\0' && *in != '/') {
            in++;
        }
        size_t len = static_cast<size_t>(in - part);
        if (len == 0 || (len == 1 && part[0] == '.')) {
            continue;
        }
        if (len == 2 && part[0] == '.' && part[1] == '.') {
            if (out == path) {
                return false;
            }
            // Steps back over the last kept part to the slash before it, which the next part
            // overwrites. The check above guarantees that such a slash exists.
            do {
                out--;
            } while (*out != '/');
            continue;
        }
        *out = '/';
        // Source and destination may overlap, since the kept text trails closely behind the text
        // being read.
        memmove(out + 1, part, len);
        out += 1 + len;
    }
    if (out == path) {
        out++;  // the root itself
    }
    *out = '\0';
    path[0] = '/';
    return true;
}

// Waits for the next bytes of a body and returns how many came, possibly fewer than asked.
// Closing, an error and the idle limit all give 0. The limit restarts with each call, so a slow
// peer is kept as long as something arrives within it.
int web_receive_body(socketpool_socket_obj_t *socket, uint8_t *buf, uint32_t len) {
    uint64_t last = supervisor_ticks_ms64();
    for (;;) {
        int got = socketpool_socket_recv_into(socket, buf, len);
        if (got > 0) {
            return got;
        }
        if (got != -NET_EAGAIN || supervisor_ticks_ms64() - last > BODY_IDLE_LIMIT_MS) {
            return 0;
        }
        // Nothing has arrived yet; sleeping gives other tasks the processor instead of spinning on
        // the socket.
        port_task_sleep_ms(1);
    }
}

// Reads and drops up to n bytes so that a refused body is off the connection before the reply. It
// gives up quietly once the peer stops sending.
void web_discard_body(socketpool_socket_obj_t *socket, uint32_t n) {
    uint8_t block[BLOCK];
    while (n > 0) {
        int got = web_receive_body(socket, block, n < BLOCK ? n : BLOCK);
        if (got <= 0) {
            return;
        }
        n -= static_cast<uint32_t>(got);
    }
}

bool web_file_service(socketpool_socket_obj_t *socket, web_request_t *request) {
    // Answered before the authentication check, because a browser sends its CORS preflight without
    // credentials.
    if (strcmp(request->method, "OPTIONS") == 0) {
        web_send_options(socket, request);
        return false;
    }
    if (!request->authenticated) {
        web_send_fixed(socket, request, WEB_REPLY_UNAUTHORIZED);
        return false;
    }
    // The caller must have matched the "/fs" prefix. A bare "/fs" leaves an empty string here,
    // which web_normalise_path refuses.
    char *path = request->path + 3;  // what follows "/fs" (it keeps its '/')
    if (!web_percent_decode(path)) {
        web_send_fixed(socket, request, WEB_REPLY_BAD_REQUEST);
        return false;
    }
    size_t len = strlen(path);
    // Noted before normalising, which drops the trailing slash that marks a directory. The root is
    // checked again afterwards, because a path such as "/lib/.." becomes "/" without ending in a
    // slash.
    bool directory = len > 0 && path[len - 1] == '/';
    if (!web_normalise_path(path)) {
        web_send_fixed(socket, request, WEB_REPLY_BAD_REQUEST);
        return false;
    }
    directory = directory || strcmp(path, "/") == 0;
    const char *method = request->method;

    if (strcmp(method, "DELETE") == 0) {
        FRESULT res = supervisor_workflow_delete_recursive(path);
        reply_for(socket, request, res, WEB_REPLY_NO_CONTENT, WEB_REPLY_MISSING, WEB_REPLY_SERVER_ERROR);
        return res == FR_OK;
    }
    if (strcmp(method, "MOVE") == 0) {
        char *destination = request->destination;
        // The destination must name a place under the file service, like the path itself.
        if (destination[0] == '\0' || strncmp(destination, "/fs/", 4) != 0) {
            web_send_fixed(socket, request, WEB_REPLY_BAD_REQUEST);
            return false;
        }
        destination += 3;
        if (!web_percent_decode(destination) || !web_normalise_path(destination)) {
            web_send_fixed(socket, request, WEB_REPLY_BAD_REQUEST);
            return false;
        }
        FRESULT res = supervisor_workflow_move(path, destination);
        reply_for(socket, request, res, WEB_REPLY_CREATED, WEB_REPLY_MISSING, WEB_REPLY_PRECONDITION_FAILED);
        return res == FR_OK;
    }
    if (strcmp(method, "PUT") == 0 && directory) {
        // Missing parents are created as well. An existing directory is reported as a success
        // without content, so repeating the request does no harm.
        FRESULT res = supervisor_workflow_mkdir_parents(fattime_from_ms(request->timestamp_ms), path);
        reply_for(socket, request, res, WEB_REPLY_CREATED, WEB_REPLY_SERVER_ERROR, WEB_REPLY_NO_CONTENT);
        return res == FR_OK;
    }

    const char *inner;
    fs_user_mount_t *vfs = filesystem_for_path(path, &inner);
    // What follows calls the FAT engine directly, so a path on any other kind of file system is
    // answered as missing.
    if (vfs == nullptr || !filesystem_native_fatfs(OX_OBJ_FROM_PTR(vfs))) {
        web_send_fixed(socket, request, WEB_REPLY_MISSING);
        return false;
    }
    bool get = strcmp(method, "GET") == 0;
    if (directory) {
        if (!get) {
            return false;  // no reply: the connection is closed
        }
        FF_DIR dir;
        if (f_opendir(&vfs->fatfs, &dir, inner) != FR_OK) {
            web_send_fixed(socket, request, WEB_REPLY_MISSING);
            return false;
        }
        if (!request->json) {
            // Without a request for JSON, only a volume's root has something to show: the file
            // browser page.
            const web_asset_t *page = strcmp(inner, "/") == 0 ? web_find_asset("/fs/") : nullptr;
            if (page != nullptr) {
                web_send_asset(socket, page);
            } else {
                web_send_fixed(socket, request, WEB_REPLY_MISSING);
            }
        } else {
            FILINFO info;
            // The first entry is read before the reply begins, while a failure can still be
            // answered with an error status; after the chunked reply has started the status is
            // fixed.
            if (f_readdir(&dir, &info) != FR_OK) {
                web_send_fixed(socket, request, WEB_REPLY_MISSING);
            } else {
                send_listing(socket, request, vfs, &dir, &info);
            }
        }
        f_closedir(&dir);
        return false;
    }
    if (get) {
        FIL file;
        if (f_open(&vfs->fatfs, &file, inner, FA_READ) != FR_OK) {
            web_send_fixed(socket, request, WEB_REPLY_MISSING);
            return false;
        }
        send_file(socket, request, &file, path);
        f_close(&file);
        return false;
    }
    if (strcmp(method, "PUT") == 0) {
        put_file(socket, request, vfs, inner);
        return true;
    }
    return false;  // any other method on a file: no reply
}
