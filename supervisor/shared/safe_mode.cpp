// Recording the safe-mode reason and resetting into safe mode.
#include "supervisor/shared/safe_mode.h"

#include "os/kernel.h"
#include "os/printk.h"
#include "py/messages.h"
#include "supervisor/port.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/tick.h"

// Carries a safe-mode reason across a reset in the port's saved word and picks it up at the next
// start. A fault goes through reset_into_safe_mode, which stores the request and resets;
// wait_for_safe_mode_reset then decodes it, or else watches the boot button for a short window.
// The reason for the current run is kept in current_safe_mode, which only set_safe_mode changes,
// so a reason returned by the window must be stored by the caller before the reset-loop check can
// see it.
static safe_mode_t current_safe_mode = SAFE_MODE_NONE;

safe_mode_t get_safe_mode() {
    return current_safe_mode;
}

void set_safe_mode(safe_mode_t reason) {
    current_safe_mode = reason;
}

// The reason goes into byte 1 of the guarded word, so reason 4 is stored as 0xAD0004AF. Nothing
// resets here, and a later call replaces an earlier request.
void safe_mode_on_next_reset(safe_mode_t reason) {
    port_set_saved_word(SAFE_MODE_DATA_GUARD | (static_cast<uint32_t>(reason) << 8));
}

void reset_into_safe_mode(safe_mode_t reason) {
    // With current reason 4, a new reason 13 idles here for ever. Both sides must be above
    // SAFE_MODE_BROWNOUT, so a fault during brownout safe mode still resets, and so does a
    // brownout reported during fault safe mode.
    if (current_safe_mode > SAFE_MODE_BROWNOUT && reason > SAFE_MODE_BROWNOUT) {
        printk("Already in safe mode\n");
        printk("Reason: %d\n", reason);
        printk("Current safe mode: %d\n", current_safe_mode);
        for (;;) {
            arch_cpu_idle();
        }
    }
    // A board without a kept word loses the request with the reset: the log still says why.
    printk("Resetting into safe mode, reason %d\n", reason);
    safe_mode_on_next_reset(reason);
    reset_cpu();
}

uint32_t safe_mode_delay_ms(float seconds) {
    // The range test is negated so that NaN, for which both comparisons are false, also takes the
    // 1000 ms default.
    if (!(seconds >= 0.0f && seconds <= 4294967296.0f)) {
        return 1000;
    }
    // A float cannot hold 4294967295 exactly, hence the double, and the limit is tested before the
    // cast because converting a value that does not fit is undefined. 0.5 gives 500; 5000000 would
    // be 5000000000 ms and gives 0xFFFFFFFF.
    double ms = static_cast<double>(seconds) * 1000.0;
    return ms >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(ms);
}

safe_mode_t wait_for_safe_mode_reset(void) {
    uint32_t reset_state = port_get_saved_word();
    safe_mode_t requested = static_cast<safe_mode_t>((reset_state >> 8) & 0xFF);
    if ((reset_state & SAFE_MODE_DATA_GUARD_MASK) == SAFE_MODE_DATA_GUARD && requested != SAFE_MODE_NONE) {
        // Clearing byte 1 uses up the request: 0xAD0004AF becomes 0xAD0000AF, whose guard still
        // matches but whose reason is SAFE_MODE_NONE, so the same fault is not reported again
        // after the next reset.
        port_set_saved_word(reset_state & ~0xFF00u);
        return requested;
    }
    set_safe_mode(SAFE_MODE_NONE);
    // A reset during the window asks for user safe mode.
    safe_mode_on_next_reset(SAFE_MODE_USER);
    ox_float_t seconds = 1.0f;
    uint32_t window_ms = 1000;
    if (settings_get_float("LUMORADRV_SAFE_MODE_DELAY", &seconds) == SETTINGS_OK) {
        window_ms = safe_mode_delay_ms(seconds);
    }
    uint64_t start = supervisor_ticks_ms64();
    while (supervisor_ticks_ms64() - start < window_ms) {
        if (port_boot_button_pressed()) {
            return SAFE_MODE_USER;
        }
        port_task_sleep_ms(window_ms - (supervisor_ticks_ms64() - start) < 10 ? 1 : 10);
    }
    // The window has passed, so the user request is withdrawn by putting back the word as it was
    // read, which held no request.
    port_set_saved_word(reset_state);
    return SAFE_MODE_NONE;
}

void print_safe_mode_message(safe_mode_t reason) {
    if (reason == SAFE_MODE_NONE) {
        return;
    }
    serial_write_compressed(OX_ERROR_TEXT("\nYou are in safe mode because:\n"));
    ox_rom_error_text_t message = nullptr;
    switch (reason) {
        case SAFE_MODE_BROWNOUT:
            message = OX_ERROR_TEXT("The power dipped. Make sure your power supply provides enough power for the whole board.");
            break;
        case SAFE_MODE_NO_LUMORADRV:
            message = OX_ERROR_TEXT("The drive could not be found or created.");
            break;
        case SAFE_MODE_PROGRAMMATIC:
            message = OX_ERROR_TEXT("The program asked for safe mode at the next reset.");
            break;
        case SAFE_MODE_STACK_OVERFLOW:
            message = OX_ERROR_TEXT("The stack overflowed. Increase the stack size or simplify the program.");
            break;
        case SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO:
            message = OX_ERROR_TEXT("The USB boot device must be the first interface.");
            break;
        case SAFE_MODE_USB_TOO_MANY_ENDPOINTS:
            message = OX_ERROR_TEXT("The USB devices need more endpoints than the hardware has.");
            break;
        case SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES:
            message = OX_ERROR_TEXT("The USB devices specify too many interface names.");
            break;
        case SAFE_MODE_USER:
            message = OX_ERROR_TEXT("You pressed the boot button at start-up, or the board was reset during the start-up window.");
            break;
        case SAFE_MODE_WATCHDOG:
            message = OX_ERROR_TEXT("The watchdog timer expired.");
            break;
        default:
            break;
    }
    if (message != nullptr) {
        serial_write_compressed(message);
        serial_write_compressed(OX_ERROR_TEXT("\n"));
    } else {
        serial_write_compressed(OX_ERROR_TEXT("Lumora core code crashed hard. Whoops!\n"));
        // One sentence for each of the firmware's own faults, from reason 2 on.
        static const ox_rom_error_text_t crash_reasons[] = {
            OX_ERROR_TEXT("Writing to the internal flash failed."),
            OX_ERROR_TEXT("The heap was used before the interpreter started."),
            OX_ERROR_TEXT("A hard fault occurred."),
            OX_ERROR_TEXT("Interrupts were enabled more often than they were disabled."),
            OX_ERROR_TEXT("Safe mode was entered by hand."),
            OX_ERROR_TEXT("An exception found no handler."),
            OX_ERROR_TEXT("The drive could not be found or created."),
            OX_ERROR_TEXT("There was not enough memory for the heap."),
            OX_ERROR_TEXT("The program asked for safe mode at the next reset."),
            OX_ERROR_TEXT("safemode.py failed."),
            OX_ERROR_TEXT("The operating system reported a fatal error."),
        };
        // The table is indexed by reason minus 2, so its order must follow the enum: reason 4
        // takes entry 2, the hard fault. Reasons 8 and 10 have their own cases above, but their
        // entries keep the later ones in place.
        size_t index = static_cast<size_t>(reason) - 2;
        serial_write_compressed(index < sizeof crash_reasons / sizeof crash_reasons[0]
                                    ? crash_reasons[index]
                                    : OX_ERROR_TEXT("An internal fault occurred."));
        serial_write_compressed(OX_ERROR_TEXT("\nPlease file an issue with your program at "));
        serial_write_compressed(OX_ERROR_TEXT("https://issues.lumora.invalid/firmware"));
        serial_write_compressed(OX_ERROR_TEXT("."));
    }
    serial_write_compressed(OX_ERROR_TEXT("\nPress reset to exit safe mode.\n"));
}
