// The console channel of the board: the console device, with its own receive queue filled
// by the receive interrupt.
//
// The queue is written only in interrupt context and read only by the main thread with the
// interrupt lock held, so head and tail need no other guard. It holds 1,024 bytes: more than
// the two 128-byte windows a raw-paste host may send before it waits for flow control.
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

// The receive interrupt: queues the bytes, or turns the interrupt character into a pending
// KeyboardInterrupt (dropping what was not read yet).
void receive(const uint8_t *data, size_t len) {
    for (size_t i = 0; i < len; i++) {
        if (ox_interrupt_char != -1 && data[i] == static_cast<uint8_t>(ox_interrupt_char)) {
            rx_len = 0;
            ox_sched_keyboard_interrupt();
            continue;
        }
        if (rx_len == RX_QUEUE_SIZE) {
            continue;  // a full queue drops the byte, as the line would
        }
        rx_queue[(rx_head + rx_len) % RX_QUEUE_SIZE] = data[i];
        rx_len++;
    }
    port_wake_main_task();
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
    size_t n = rx_len;
    irq_unlock(key);
    return static_cast<uint32_t>(n);
}

char port_serial_read(void) {
    unsigned key = irq_lock();
    char c = static_cast<char>(0xFF);
    if (rx_len > 0) {
        c = static_cast<char>(rx_queue[rx_head]);
        rx_head = (rx_head + 1) % RX_QUEUE_SIZE;
        rx_len--;
    }
    irq_unlock(key);
    return c;
}

void port_serial_write_substring(const char *text, size_t length) {
    console_write(text, length);
}
