// The console channel of the board: the console device, with its own receive queue filled
// by the receive interrupt.
//
// The queue is written only in interrupt context and read only by the main thread with the
// interrupt lock held, so head and tail need no other guard. It holds 1,024 bytes: more than
// the two 128-byte windows a raw-paste host may send before it waits for flow control. A
// full queue takes no more bytes; the line holds them until the program reads.
#include "os/console.h"
#include "os/kernel.h"
#include "py/runtime.h"
#include "shared/runtime/interrupt_char.h"
#include "supervisor/port.h"

namespace {

constexpr size_t RX_QUEUE_SIZE = 1024;
uint8_t rx_queue[RX_QUEUE_SIZE];
size_t rx_head;  // next byte to read
size_t rx_len;   // bytes waiting
// The end of the input, where the line has one: after the first rx_end_at bytes waiting.
bool rx_end_pending;
bool rx_end_for_good;
size_t rx_end_at;

bool is_interrupt_char(uint8_t b) {
    return ox_interrupt_char != -1 && b == static_cast<uint8_t>(ox_interrupt_char);
}

// The receive interrupt: queues the bytes, or turns the interrupt character into a pending
// KeyboardInterrupt (dropping what was not read yet). When the queue is full the rest is
// left on the line for later, except that an interrupt character further on still acts at
// once (everything before it would be dropped by it anyway). Returns the bytes taken.
size_t receive(const uint8_t *data, size_t len) {
    if (data == nullptr) {
        if (rx_end_pending) {
            return 0;
        }
        rx_end_pending = true;
        rx_end_for_good = len == CONSOLE_RX_END_FOR_GOOD;
        rx_end_at = rx_len;
        port_wake_main_task();
        return 1;
    }
    if (rx_end_pending) {
        return 0;  // the bytes after an end wait until it has been read
    }
    size_t i = 0;
    while (i < len) {
        if (is_interrupt_char(data[i])) {
            rx_len = 0;
            rx_end_at = 0;
            ox_sched_keyboard_interrupt();
            i++;
            continue;
        }
        if (rx_len == RX_QUEUE_SIZE) {
            size_t next = i;
            while (next < len && !is_interrupt_char(data[next])) {
                next++;
            }
            if (next == len) {
                break;
            }
            i = next;
            continue;
        }
        rx_queue[(rx_head + rx_len) % RX_QUEUE_SIZE] = data[i];
        rx_len++;
        i++;
    }
    port_wake_main_task();
    return i;
}

}  // namespace

void port_serial_early_init(void) {}

void port_serial_init(void) {
    console_set_rx_callback(receive);
}

bool port_serial_connected(void) {
    return true;
}

uint32_t port_serial_bytes_available(void) {
    unsigned key = irq_lock();
    size_t n = rx_end_pending ? rx_end_at : rx_len;
    irq_unlock(key);
    return static_cast<uint32_t>(n);
}

char port_serial_read(void) {
    unsigned key = irq_lock();
    char c = static_cast<char>(0xFF);
    if (rx_len > 0 && !(rx_end_pending && rx_end_at == 0)) {
        c = static_cast<char>(rx_queue[rx_head]);
        rx_head = (rx_head + 1) % RX_QUEUE_SIZE;
        rx_len--;
        if (rx_end_pending) {
            rx_end_at--;
        }
    }
    irq_unlock(key);
    return c;
}

bool port_serial_input_end(bool take) {
    unsigned key = irq_lock();
    bool ended = rx_end_pending && rx_end_at == 0;
    if (ended && take && !rx_end_for_good) {
        rx_end_pending = false;
    }
    irq_unlock(key);
    return ended;
}

bool port_serial_input_is_interactive(void) {
    return console_is_interactive();
}

void port_serial_line_editing(bool on) {
    console_line_editing(on);
}

void port_serial_write_substring(const char *text, size_t length) {
    console_write(text, length);
}
