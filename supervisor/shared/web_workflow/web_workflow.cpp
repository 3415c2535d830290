// The web workflow's server: start-up from the settings, the background pass, the routes and
// the status line.
#include "supervisor/shared/web_workflow/web_workflow.h"

#include <cstring>

#include "ports/zephyr-lm/common-hal/microcontroller/Processor.h"
#include "py/messages.h"
#include "py/oxprint.h"
#include "shared-bindings/microcontroller/ResetReason.h"
#include "shared-bindings/wifi/Radio.h"
#include "shared-module/hashlib/Hash.h"
#include "supervisor/port.h"
#include "supervisor/shared/serial.h"
#include "ports/zephyr-lm/common-hal/wifi/__init__.h"
#include "os/net/dns_sd.h"
#include "os/net/net_errno.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/web_workflow/file_service.h"
#include "supervisor/shared/web_workflow/http_reply.h"
#include "supervisor/shared/web_workflow/request.h"
#include "supervisor/shared/web_workflow/websocket.h"
#include "supervisor/shared/workflow.h"
#include "supervisor/usb.h"

#if LUMORADRV_HAS_MBEDTLS
#include <mbedtls/base64.h>
#endif

namespace {

// A client that has sent part of a head and then nothing for this long is dropped, so that it
// cannot hold the one connection the server serves.
constexpr uint64_t HEAD_IDLE_LIMIT_MS = 10000;
// The password setting holds up to 63 characters; its credential is the base64 text of ':'
// and the password.
constexpr size_t PASSWORD_ROOM = 64;
constexpr size_t CREDENTIAL_ROOM = 4 * ((PASSWORD_ROOM + 1 + 2) / 3) + 1;

int32_t web_api_port = 80;
char _api_password[CREDENTIAL_ROOM];
char web_instance_name[50];
socketpool_socketpool_obj_t pool;
socketpool_socket_obj_t listening;
socketpool_socket_obj_t active;
web_request_t active_request;
uint64_t last_byte_ms;
wifi_radio_error_t _wifi_status;
bool _last_enabled;
uint32_t _last_ip;
wifi_radio_error_t _last_wifi_status;
int32_t _last_web_api_port;
uint32_t _encoded_ip;
char _our_ip_encoded[16];
bool serving;
background_callback_t workflow_background_cb;

bool pool_constructed(void) {
    return pool.base.type != nullptr;
}

const char *method() {
    return active_request.method;
}

bool is(const char *m) {
    return strcmp(method(), m) == 0;
}

void send(const char *text, bool flush = false) {
    web_send_str(&active, text, flush);
}

void end_request(void) {
    bool was_in_progress = active_request.in_progress;
    web_request_reset(&active_request);
    common_hal_socketpool_socket_close(&active);
    if (was_in_progress) {
        autoreload_resume(AUTORELOAD_SUSPEND_WEB);
    }
}

// "%d.%d.%d.%d", first octet first, of an address in network order.
void format_address(uint32_t ip, char *out) {
    const uint8_t *b = reinterpret_cast<const uint8_t *>(&ip);
    web_format(out, 16, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}

void refresh_address(void) {
    uint32_t ip = common_hal_wifi_radio_get_enabled(&common_hal_wifi_radio_obj)
                      ? wifi_radio_get_ipv4_address(&common_hal_wifi_radio_obj)
                      : 0;
    if (ip != _encoded_ip && ip != 0) {
        format_address(ip, _our_ip_encoded);
        _encoded_ip = ip;
    }
}

void reply_version(void) {
    refresh_address();
    web_chunked_start(&active, &active_request);
    web_chunked_printf(&active,
                       "{\"web_api_version\": 4, \"version\": \"10.3.0-alpha.4\", \"build_date\": \"2026-07-23\", "
                       "\"board_name\": \"%s\", \"mcu_name\": \"rp2040\", \"board_id\": "
                       "\"raspberrypi_rpi_pico_w_zephyr\", \"creator_id\": %u, \"creation_id\": %u, \"hostname\": "
                       "\"%s\", \"port\": %d, ",
                       "", 0x1209u, 12u, "", static_cast<int>(web_api_port));
    web_chunked_printf(&active, "\"UID\": \"");
    uint8_t uid[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH];
    common_hal_mcu_processor_get_uid(uid);
    for (uint8_t byte : uid) {
        web_chunked_printf(&active, "%02X", byte);
    }
    web_chunked_printf(&active, "\", ");
    web_chunked_printf(&active, "\"ip\": \"%s\"}", _our_ip_encoded);
    web_chunked_end(&active);
}

void reply_devices(void) {
    web_chunked_start(&active, &active_request);
    web_chunked_printf(&active, "{\"total\": %d, \"devices\": [", 0);
    web_chunked_printf(&active, "]}");
    web_chunked_end(&active);
}

void reply_diskinfo(void) {
    web_chunked_start(&active, &active_request);
    web_send_chunk(&active, "[", 1, false);
    // The drive is the only native volume the supervisor knows without an interpreter.
    fs_user_mount_t *vfs = filesystem_lumoradrv();
    if (vfs != nullptr) {
        DWORD free_clusters = 0;
        f_getfree(&vfs->fatfs, &free_clusters);
        bool writable = filesystem_lock(vfs);
        if (writable) {
            filesystem_unlock(vfs);
        }
        web_chunked_printf(&active, "{\"root\": \"%s\", \"free\": %u, \"total\": %u, \"block_size\": %u, \"writable\": %s}",
                           "/", static_cast<unsigned>(free_clusters), static_cast<unsigned>(vfs->fatfs.n_fatent - 2),
                           static_cast<unsigned>(vfs->fatfs.csize * 512), writable ? "true" : "false");
    }
    web_send_chunk(&active, "]", 1, false);
    web_chunked_end(&active);
}

// The accept value of RFC 6455: base64(SHA-1(key + the protocol's GUID)).
bool websocket_accept_value(const char *key, char *out, size_t room) {
    static const char GUID[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    char joined[24 + sizeof(GUID)];
    memcpy(joined, key, 24);
    memcpy(joined + 24, GUID, sizeof(GUID));
    uint8_t digest[HASHLIB_MAX_DIGEST_SIZE];  // the library may fill the whole room
    uint32_t sha1 = shared_module_hashlib_algorithm("sha1", 4);
    if (!shared_module_hashlib_digest(sha1, reinterpret_cast<const uint8_t *>(joined), 24 + sizeof(GUID) - 1,
                                      digest)) {
        return false;
    }
#if LUMORADRV_HAS_MBEDTLS
    size_t written = 0;
    return mbedtls_base64_encode(reinterpret_cast<unsigned char *>(out), room, &written, digest, 20) == 0;
#else
    (void)out;
    (void)room;
    return false;
#endif
}

void reply_websocket_upgrade(void) {
    char accept[32];
    if (active_request.websocket_key[0] == '\0' ||
        !websocket_accept_value(active_request.websocket_key, accept, sizeof(accept))) {
        web_send_fixed(&active, &active_request, WEB_REPLY_BAD_REQUEST);
        return;
    }
    send("HTTP/1.1 101 Switching Protocols\r\n");
    send("Upgrade: websocket\r\n");
    send("Connection: Upgrade\r\n");
    send("Sec-WebSocket-Accept: ");
    send(accept);
    send("\r\n");
    send("\r\n", true);
    websocket_handoff(&active);
}

// The Origin rule: a page may use the API only from the board's own address or from
// localhost. Present and failing the check: refused.
bool origin_allowed(void) {
    const char *origin = active_request.origin;
    if (origin[0] == '\0') {
        return true;
    }
    if (strncmp(origin, "http://", 7) != 0 || active_request.host[0] == '\0') {
        return false;
    }
    const char *rest = origin + 7;
    if (strcmp(rest, active_request.host) == 0) {
        return true;
    }
    const char *colon = strchr(rest, ':');
    size_t name_len = colon != nullptr ? static_cast<size_t>(colon - rest) : strlen(rest);
    return name_len == 9 && strncmp(rest, "localhost", 9) == 0;
}

void reply_other_routes(void) {
    const char *path = active_request.path;
    if (strcmp(path, "/edit/") == 0) {
        if (!active_request.authenticated) {
            web_send_fixed(&active, &active_request, WEB_REPLY_UNAUTHORIZED);
        } else {
            web_send_asset(&active, web_find_asset("/edit/"));
        }
        return;
    }
    if (strcmp(path, "/code/") == 0) {
        web_send_asset(&active, web_find_asset("/code/"));
        return;
    }
    if (strncmp(path, "/lm/", 4) == 0) {
        if (is("OPTIONS")) {
            web_send_options(&active, &active_request);
            return;
        }
        if (!is("GET")) {
            web_send_fixed(&active, &active_request, WEB_REPLY_METHOD_NOT_ALLOWED);
            return;
        }
        const char *rest = path + 3;
        if (strcmp(rest, "/devices.json") == 0) {
            reply_devices();
        } else if (strcmp(rest, "/version.json") == 0) {
            reply_version();
        } else if (strcmp(rest, "/diskinfo.json") == 0) {
            reply_diskinfo();
        } else if (strcmp(rest, "/serial/") == 0) {
            if (!active_request.authenticated) {
                web_send_fixed(&active, &active_request, WEB_REPLY_UNAUTHORIZED);
            } else if (active_request.websocket) {
                reply_websocket_upgrade();
            } else {
                web_send_asset(&active, web_find_asset("/lm/serial/"));
            }
        } else {
            web_send_fixed(&active, &active_request, WEB_REPLY_MISSING);
        }
        return;
    }
    if (!is("GET")) {
        web_send_fixed(&active, &active_request, WEB_REPLY_METHOD_NOT_ALLOWED);
        return;
    }
    const web_asset_t *asset = strcmp(path, "/fs/") == 0 || strcmp(path, "/edit/") == 0 ||
                                       strcmp(path, "/code/") == 0 || strcmp(path, "/lm/serial/") == 0
                                   ? nullptr
                                   : web_find_asset(path);
    if (asset != nullptr) {
        web_send_asset(&active, asset);
    } else {
        web_send_fixed(&active, &active_request, WEB_REPLY_MISSING);
    }
}

// Answers the request on active; true when auto-reload should follow.
bool reply(void) {
    web_request_t &r = active_request;
    if (r.path_too_long) {
        web_send_fixed(&active, &r, WEB_REPLY_URI_TOO_LONG);
        return false;
    }
    if (r.bad_content_length || r.destination_too_long || r.header_too_long) {
        web_send_fixed(&active, &r, WEB_REPLY_BAD_REQUEST);
        return false;
    }
    if (r.redirect) {
        web_send_fixed(&active, &r, WEB_REPLY_MISSING);
        return false;
    }
    if (!origin_allowed()) {
        r.origin[0] = '\0';  // the refusal names no origin
        web_send_fixed(&active, &r, WEB_REPLY_FORBIDDEN);
        return false;
    }
    if (strncmp(r.path, "/fs/", 4) == 0) {
        return web_file_service(&active, &r);
    }
    reply_other_routes();
    return false;
}

void process_incoming(void) {
    for (;;) {
        uint8_t byte;
        int got = socketpool_socket_recv_into(&active, &byte, 1);
        if (got == 0 || got == -NET_ENOTCONN) {
            end_request();
            return;
        }
        if (got != 1) {
            if (active_request.in_progress && supervisor_ticks_ms64() - last_byte_ms > HEAD_IDLE_LIMIT_MS) {
                end_request();  // a stalled client
            }
            return;
        }
        last_byte_ms = supervisor_ticks_ms64();
        if (!active_request.in_progress) {
            autoreload_suspend(AUTORELOAD_SUSPEND_WEB);
            active_request.in_progress = true;
            active_request.new_socket = false;
        }
        if (!web_request_feed(&active_request, byte, _api_password)) {
            int on = 1;
            common_hal_socketpool_socket_setsockopt(&active, SOCKETPOOL_IPPROTO_TCP, SOCKETPOOL_TCP_NODELAY, &on,
                                                    sizeof(on));
            send("HTTP/1.1 501 Not Implemented\r\n\r\n", true);
        }
        if (active_request.done) {
            // A malformed head gets only the 501: no route runs on what was half parsed.
            bool reload = active_request.syntax_error ? false : reply();
            end_request();
            if (reload) {
                autoreload_trigger();
            }
            return;
        }
    }
}

// Base64 of ':' + password, into _api_password; false when it does not fit.
bool make_credential(const char *password) {
    char plain[PASSWORD_ROOM + 1];
    size_t len = strlen(password);
    if (len + 1 > sizeof(plain)) {
        return false;
    }
    plain[0] = ':';
    memcpy(plain + 1, password, len);
#if LUMORADRV_HAS_MBEDTLS
    size_t written = 0;
    return mbedtls_base64_encode(reinterpret_cast<unsigned char *>(_api_password), sizeof(_api_password), &written,
                                 reinterpret_cast<const unsigned char *>(plain), len + 1) == 0;
#else
    // Without the library no request's credential can be checked, so the service stays off.
    return false;
#endif
}

}  // namespace

bool supervisor_start_web_workflow(void) {
    char ssid[33];
    if (settings_get_str("LUMORADRV_WIFI_SSID", ssid, sizeof(ssid)) != SETTINGS_OK || ssid[0] == '\0') {
        return false;
    }
    char password[64];
    settings_err_t err = settings_get_str("LUMORADRV_WIFI_PASSWORD", password, sizeof(password));
    if (err == SETTINGS_ERR_NOT_FOUND) {
        password[0] = '\0';
    } else if (err != SETTINGS_OK) {
        return false;
    }
    wifi_radio_obj_t *radio = &common_hal_wifi_radio_obj;
    if (!common_hal_wifi_radio_get_enabled(radio)) {
        common_hal_wifi_init(false);
        common_hal_wifi_radio_set_enabled(radio, true);
    }
    _wifi_status = common_hal_wifi_radio_connect(radio, reinterpret_cast<const uint8_t *>(ssid), strlen(ssid),
                                                 reinterpret_cast<const uint8_t *>(password), strlen(password), 0,
                                                 8.0f, nullptr, 0);
    if (_wifi_status != WIFI_RADIO_ERROR_NONE) {
        common_hal_wifi_radio_set_enabled(radio, false);
        return false;
    }
    mcu_reset_reason_t reason = common_hal_mcu_processor_get_reset_reason();
    if (reason == RESET_REASON_BROWNOUT || reason == RESET_REASON_WATCHDOG || reason == RESET_REASON_RESCUE_DEBUG) {
        return false;
    }
    if (!pool_constructed()) {
        if (settings_get_str("LUMORADRV_WEB_INSTANCE_NAME", web_instance_name, sizeof(web_instance_name)) !=
                SETTINGS_OK ||
            web_instance_name[0] == '\0') {
            strcpy(web_instance_name, "Raspberry Pi Pico");
        }
        ox_int_t port;
        if (settings_get_int("LUMORADRV_WEB_API_PORT", &port) == SETTINGS_OK && port > 0 && port <= 65535) {
            web_api_port = static_cast<int32_t>(port);
        }
        char api_password[PASSWORD_ROOM];
        if (settings_get_str("LUMORADRV_WEB_API_PASSWORD", api_password, sizeof(api_password)) != SETTINGS_OK ||
            !make_credential(api_password)) {
            return false;
        }
        common_hal_socketpool_socketpool_construct(&pool, OX_OBJ_FROM_PTR(radio));
        socketpool_socket_reset(&listening);
        socketpool_socket_reset(&active);
        websocket_init();
    }
    if (!common_hal_socketpool_socket_get_closed(&active)) {
        bool was_in_progress = active_request.in_progress;
        common_hal_socketpool_socket_close(&active);
        if (was_in_progress) {
            web_request_reset(&active_request);
            autoreload_resume(AUTORELOAD_SUSPEND_WEB);
        }
    }
    if (common_hal_socketpool_socket_get_closed(&listening)) {
        if (socketpool_socket(&pool, SOCKETPOOL_AF_INET, SOCKETPOOL_SOCK_STREAM, 0, &listening)) {
            common_hal_socketpool_socket_settimeout(&listening, 0);
            int bound = common_hal_socketpool_socket_bind(&listening, "", 0, static_cast<uint32_t>(web_api_port));
            bool listening_ok = common_hal_socketpool_socket_listen(&listening, 1);
            // Announced only when the port is really the one configured.
            if (bound == 0 && listening_ok) {
                dns_sd_announce_tcp("the web workflow", static_cast<uint16_t>(web_api_port));
            }
        }
    }
    serving = true;
    socketpool_socket_poll_resume();
    return true;
}

void supervisor_web_workflow_background(void *data) {
    (void)data;
    for (;;) {
        if (common_hal_socketpool_socket_get_connected(&active)) {
            process_incoming();
            if (active_request.in_progress) {
                break;
            }
        } else if (!common_hal_socketpool_socket_get_closed(&active)) {
            end_request();
        }
        if (common_hal_socketpool_socket_get_connected(&active) && active_request.new_socket) {
            break;
        }
        if (common_hal_socketpool_socket_get_connected(&active) ||
            common_hal_socketpool_socket_get_closed(&listening)) {
            break;
        }
        if (!common_hal_socketpool_socket_get_closed(&active)) {
            common_hal_socketpool_socket_close(&active);
        }
        int result = socketpool_socket_accept(&listening, nullptr, nullptr, &active);
        if (result == -NET_EBADF) {
            common_hal_socketpool_socket_close(&listening);
            break;
        }
        if (result < 0) {
            break;  // nobody waiting
        }
        // Descriptor 0 is a real connection too.
        common_hal_socketpool_socket_settimeout(&active, 0);
        web_request_reset(&active_request);
        active_request.new_socket = true;
        last_byte_ms = supervisor_ticks_ms64();
    }
    websocket_background();
    socketpool_socket_poll_resume();
}

void supervisor_workflow_request_background(void) {
    if (workflow_background_cb.fun != nullptr) {
        workflow_background_cb.data = nullptr;
        background_callback_add_core(&workflow_background_cb);
    } else {
        socketpool_socket_poll_resume();
    }
}

void supervisor_workflow_start(void) {
    usb_init();
    serial_init();
    if (supervisor_start_web_workflow()) {
        workflow_background_cb.fun = supervisor_web_workflow_background;
        supervisor_workflow_request_background();
    }
}

void supervisor_workflow_reset(void) {
    if (supervisor_start_web_workflow()) {
        if (workflow_background_cb.fun == nullptr) {
            workflow_background_cb.fun = supervisor_web_workflow_background;
        }
        supervisor_workflow_request_background();
    }
}

int32_t supervisor_web_workflow_port(void) {
    return serving ? web_api_port : 0;
}

void supervisor_web_workflow_status(void) {
    wifi_radio_obj_t *radio = &common_hal_wifi_radio_obj;
    bool enabled = common_hal_wifi_radio_get_enabled(radio);
    _last_enabled = enabled;
    _last_web_api_port = web_api_port;
    if (enabled) {
        uint32_t ip = wifi_radio_get_ipv4_address(radio);
        if (ip != _encoded_ip) {
            format_address(ip, _our_ip_encoded);
            _encoded_ip = ip;
        }
        _last_ip = _encoded_ip;
        if (ip != 0) {
            serial_write(_our_ip_encoded);
            if (web_api_port != 80) {
                char port_text[8];
                web_format(port_text, sizeof(port_text), ":%d", static_cast<int>(web_api_port));
                serial_write(port_text);
            }
            return;
        }
    }
    serial_write_compressed(OX_ERROR_TEXT("Wi-Fi: "));
    _last_wifi_status = _wifi_status;
    if (enabled) {
        if (_wifi_status == WIFI_RADIO_ERROR_AUTH_EXPIRE || _wifi_status == WIFI_RADIO_ERROR_AUTH_FAIL) {
            serial_write_compressed(OX_ERROR_TEXT("Authentication failure"));
        } else if (_wifi_status != WIFI_RADIO_ERROR_NONE) {
            char code[12];
            web_format(code, sizeof(code), "%d", static_cast<int>(_wifi_status));
            serial_write(code);
        } else {
            serial_write_compressed(OX_ERROR_TEXT("No IP"));
            _last_ip = 0;
        }
    } else {
        serial_write_compressed(OX_ERROR_TEXT("off"));
    }
}

bool supervisor_web_workflow_status_dirty(void) {
    wifi_radio_obj_t *radio = &common_hal_wifi_radio_obj;
    bool enabled = common_hal_wifi_radio_get_enabled(radio);
    uint32_t ip = enabled ? wifi_radio_get_ipv4_address(radio) : 0;
    return enabled != _last_enabled || ip != _last_ip || _wifi_status != _last_wifi_status;
}
