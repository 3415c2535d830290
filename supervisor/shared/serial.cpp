// The console: every byte of program output, prompts and tracebacks leaves through here, and
// console input comes in here.
#include "supervisor/shared/serial.h"

#include <cstring>

#include "py/runtime.h"
#include "py/vstr.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/web_workflow/websocket.h"
#include "supervisor/shared/display.h"

namespace {

bool _serial_console_early_inited;
bool _serial_display_write_disabled;
bool _serial_console_write_disabled;

constexpr const char TRUNCATION_MARKER[] = "[truncated due to length]";
// The file holds at most 512 bytes: the captured text, the marker and its newline.
constexpr size_t BOOT_OUTPUT_LIMIT = 512 - (sizeof TRUNCATION_MARKER - 1 + 1);

// Longest rest of the console input wait, in 1/1024 s ticks: about 10 ms.
constexpr uint32_t STDIN_IDLE_TICKS = 10;

void capture_boot_output(const char *str, size_t len) {
    if (boot_output == nullptr) {
        return;
    }
    size_t have = boot_output->len;
    if (have + len <= BOOT_OUTPUT_LIMIT) {
        vstr_add_strn(boot_output, str, len);
        return;
    }
    vstr_add_strn(boot_output, str, BOOT_OUTPUT_LIMIT - have);
    vstr_add_str(boot_output, TRUNCATION_MARKER);
    vstr_add_byte(boot_output, '\n');
    boot_output = nullptr;
}

}  // namespace

vstr_t *boot_output;

void serial_early_init(void) {
    if (_serial_console_early_inited) {
        return;
    }
    _serial_console_early_inited = true;
    port_serial_early_init();
}

void serial_init(void) {
    port_serial_init();
}

bool serial_connected(void) {
    return port_serial_connected() || websocket_connected() || supervisor_terminal_started();
}

uint32_t serial_bytes_available(void) {
    return port_serial_bytes_available() + static_cast<uint32_t>(websocket_available());
}

char serial_read(void) {
    if (port_serial_bytes_available() > 0) {
        return port_serial_read();
    }
    if (websocket_available() > 0) {
        return websocket_read_char();
    }
    return static_cast<char>(0xFF);
}

size_t serial_write_substring(const char *text, size_t length) {
    if (length == 0) {
        return 0;
    }
    size_t count = length;
    if (!_serial_display_write_disabled) {
        count = common_hal_terminalio_terminal_write(&supervisor_terminal, reinterpret_cast<const uint8_t *>(text),
                                                     length);
    }
    if (_serial_console_write_disabled) {
        return count;
    }
    port_serial_write_substring(text, length);
    websocket_write(text, length);
    return count;
}

void serial_write(const char *text) {
    serial_write_substring(text, std::strlen(text));
}

bool serial_console_write_disable(bool disabled) {
    bool was = _serial_console_write_disabled;
    _serial_console_write_disabled = disabled;
    return was;
}

bool serial_display_write_disable(bool disabled) {
    bool was = _serial_display_write_disabled;
    _serial_display_write_disabled = disabled;
    return was;
}

void ox_hal_stdout_tx_strn(const char *str, size_t len) {
    capture_boot_output(str, len);
    serial_write_substring(str, len);
}

void ox_hal_stdout_tx_str(const char *str) {
    ox_hal_stdout_tx_strn(str, std::strlen(str));
}

void ox_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
    size_t start = 0;
    for (size_t i = 0; i < len; i++) {
        if (str[i] == '\n' && (i == 0 || str[i - 1] != '\r')) {
            ox_hal_stdout_tx_strn(str + start, i - start);
            ox_hal_stdout_tx_strn("\r\n", 2);
            start = i + 1;
        }
    }
    ox_hal_stdout_tx_strn(str + start, len - start);
}

bool serial_input_is_interactive(void) {
    return port_serial_input_is_interactive();
}

void serial_line_editing(bool on) {
    port_serial_line_editing(on);
}

int ox_hal_stdin_rx_chr(void) {
    return serial_read_byte_or_end(true);
}

int serial_read_byte_or_end(bool use_up_end) {
    for (;;) {
        if (serial_bytes_available() > 0) {
            return static_cast<uint8_t>(serial_read());
        }
        if (port_serial_input_end(use_up_end)) {
            return OX_HAL_STDIN_END;
        }
        background_callback_run_all();
        ox_handle_pending_internal(OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        // Nothing to read and nothing left to do: rest until the main task is woken (a
        // received byte, a queued callback and the interrupt character all wake it), for a
        // few milliseconds at most, so that a waiting prompt does not keep the processor
        // busy (on the simulated board: a whole host core).
        if (serial_bytes_available() == 0) {
            port_interrupt_after_ticks(STDIN_IDLE_TICKS);
            port_idle_until_interrupt();
        }
    }
}
