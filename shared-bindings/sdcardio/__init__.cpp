// The sdcardio module: SDCard, an SD card over SPI as a block device storage.VfsFat mounts.
#include "extmod/vfs_blockdev.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/util.h"
#include "shared-module/sdcardio/SDCard.h"

namespace {

// Offers an SD card to Python code and to the file system, over the same common_hal functions.
// Python methods check that the card is still open, convert their arguments and turn result codes
// into exceptions through check_result. The file system uses the native entries in the type's
// protocol slot, which hand back transfer results as plain codes. Both sides count in blocks of
// 512 bytes. Construction either returns a working card or releases the chip select it made and
// raises.
sdcardio_sdcard_obj_t *checked_self(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<sdcardio_sdcard_obj_t>(self_in);
    if (common_hal_sdcardio_sdcard_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

// Turns a transfer result into an exception: negative is an error number, 0 is success and
// positive is a status from the card. Returning at all means success.
void check_result(int r) {
    if (r < 0) {
        // A transfer or lock wait that a Ctrl-C or reload cut short raises that instead.
        ox_handle_pending_internal(OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        ox_raise_OSError(-r);
    }
    // A card status other than 0 means the card did not do what was asked: the buffer holds
    // nothing it read.
    if (r > 0) {
        ox_raise_OSError(SDCARD_EIO);
    }
}

ox_obj_t sdcard_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_spi, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_cs, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_baudrate, OX_ARG_INT, {.u_int = 8000000}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, OX_ARRAY_SIZE(allowed), allowed, vals);
    ox_obj_t spi = ox_arg_validate_type(vals[0].u_obj, &busio_spi_type, OX_QSTR_spi);
    ox_int_t baudrate = ox_arg_validate_int_min(vals[2].u_int, 1, OX_QSTR_baudrate);
    bool owns;
    // owns reports whether a new DigitalInOut was made here from a bare pin. It decides who has to
    // release cs if construction fails.
    ox_obj_t cs = digitalinout_protocol_from_pin(vals[1].u_obj, OX_QSTR_cs, false, false, &owns);
    auto *self = ox_obj_malloc_with_finaliser<sdcardio_sdcard_obj_t>(type);
    // With no bus set, the object does not pass for a working card before construct has filled it
    // in. The collector may meet it in that state, since it has a finaliser.
    self->bus = OX_OBJ_NULL;
    sdcard_init_result_t r =
        common_hal_sdcardio_sdcard_construct(self, spi, cs, owns, static_cast<int>(baudrate), false);
    if (r == SDCARD_INIT_OK) {
        return OX_OBJ_FROM_PTR(self);
    }
    // The failed object is left to the collector, so its bus is cleared again before its chip
    // select is released.
    self->bus = OX_OBJ_NULL;
    // A DigitalInOut passed in by the caller stays the caller's; only one created above is
    // released.
    if (owns) {
        digitalinout_deinit(OX_OBJ_TO_PTR<digitalio_digitalinout_obj_t>(cs));
    }
    // Every branch raises, so all cleanup has to be done before this point.
    switch (r) {
        case SDCARD_INIT_BUS_BUSY:
            ox_raise_OSError(SDCARD_EAGAIN);
        case SDCARD_INIT_NO_CARD:
            ox_raise_OSError_msg(OX_ERROR_TEXT("no SD card"));
        case SDCARD_INIT_V1_TIMEOUT:
            ox_raise_OSError_msg(OX_ERROR_TEXT("timeout waiting for v1 card"));
        case SDCARD_INIT_V2_TIMEOUT:
            ox_raise_OSError_msg(OX_ERROR_TEXT("timeout waiting for v2 card"));
        case SDCARD_INIT_UNKNOWN_VERSION:
            ox_raise_OSError_msg(OX_ERROR_TEXT("couldn't determine SD card version"));
        case SDCARD_INIT_NO_CSD:
            ox_raise_OSError_msg(OX_ERROR_TEXT("no response from SD card"));
        case SDCARD_INIT_BAD_CSD:
            ox_raise_OSError_msg(OX_ERROR_TEXT("SD card CSD format not supported"));
        default:
            // Covers whatever result the cases above do not name.
            ox_raise_OSError_msg(OX_ERROR_TEXT("can't set 512 block size"));
    }
}

ox_obj_t sdcard_count(ox_obj_t self_in) {
    return ox_obj_new_int_from_uint(static_cast<uint32_t>(common_hal_sdcardio_sdcard_get_blockcount(checked_self(self_in))));
}
OX_DEFINE_CONST_FUN_OBJ_1(sdcard_count_obj, sdcard_count);

// Also registered as __del__, so it takes the object without checked_self and can run on a card
// that is already closed.
ox_obj_t sdcard_deinit(ox_obj_t self_in) {
    common_hal_sdcardio_sdcard_deinit(OX_OBJ_TO_PTR<sdcardio_sdcard_obj_t>(self_in));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(sdcard_deinit_obj, sdcard_deinit);

void get_block_buffer(ox_obj_t buf, ox_buffer_info_t *info, unsigned flags) {
    ox_get_buffer_raise(buf, info, flags);
    // Transfers move whole blocks: 1024 bytes make 1024 / 512 = 2 blocks, while 700 bytes raise.
    // An empty buffer passes and gives a count of 0.
    if (info->len % 512 != 0) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("Buffer must be a multiple of %d bytes"), 512);
    }
}

ox_obj_t sdcard_readblocks(ox_obj_t self_in, ox_obj_t start_block, ox_obj_t buf) {
    sdcardio_sdcard_obj_t *self = checked_self(self_in);
    uint32_t start = static_cast<uint32_t>(ox_obj_get_int(start_block));
    ox_buffer_info_t info;
    // Reading from the card writes into the caller's buffer, so a writable one is required; a
    // bytes object will not do.
    get_block_buffer(buf, &info, OX_BUFFER_WRITE);
    check_result(common_hal_sdcardio_sdcard_readblocks(self, start, static_cast<uint8_t *>(info.buf),
                                                       static_cast<uint32_t>(info.len / 512)));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_3(sdcard_readblocks_obj, sdcard_readblocks);

ox_obj_t sdcard_writeblocks(ox_obj_t self_in, ox_obj_t start_block, ox_obj_t buf) {
    sdcardio_sdcard_obj_t *self = checked_self(self_in);
    uint32_t start = static_cast<uint32_t>(ox_obj_get_int(start_block));
    ox_buffer_info_t info;
    // The card only takes data from this buffer, so read access is enough and bytes objects are
    // accepted.
    get_block_buffer(buf, &info, OX_BUFFER_READ);
    check_result(common_hal_sdcardio_sdcard_writeblocks(self, start, static_cast<const uint8_t *>(info.buf),
                                                        static_cast<uint32_t>(info.len / 512)));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_3(sdcard_writeblocks_obj, sdcard_writeblocks);

ox_obj_t sdcard_sync(ox_obj_t self_in) {
    check_result(common_hal_sdcardio_sdcard_sync(checked_self(self_in)));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(sdcard_sync_obj, sdcard_sync);

// The block-device entries VfsFat calls directly.
int native_readblocks(ox_obj_t self_in, uint8_t *buf, uint32_t block, uint32_t count) {
    // The raw result goes back to the file system without check_result, so a failed transfer
    // raises nothing here. Note the argument order: the protocol passes buf before block, the
    // driver wants block first.
    return common_hal_sdcardio_sdcard_readblocks(OX_OBJ_TO_PTR<sdcardio_sdcard_obj_t>(self_in), block, buf, count);
}

int native_writeblocks(ox_obj_t self_in, uint8_t *buf, uint32_t block, uint32_t count) {
    // Same swap of block and buf as in native_readblocks, and the same unconverted result.
    return common_hal_sdcardio_sdcard_writeblocks(OX_OBJ_TO_PTR<sdcardio_sdcard_obj_t>(self_in), block, buf, count);
}

// The return value says whether the request succeeded, and any answer goes through out, which is
// zeroed first so that it is defined on every path. The third parameter of the protocol is not
// used.
bool native_ioctl(ox_obj_t self_in, uint32_t op, uint32_t, ox_int_t *out) {
    auto *self = OX_OBJ_TO_PTR<sdcardio_sdcard_obj_t>(self_in);
    *out = 0;
    switch (op) {
        // Deinit shares the sync path: pending work is completed, but the card is not closed, so
        // the Python object stays usable after an unmount.
        case OX_BLOCKDEV_IOCTL_DEINIT:
        case OX_BLOCKDEV_IOCTL_SYNC:
            return common_hal_sdcardio_sdcard_sync(self) == 0;
        case OX_BLOCKDEV_IOCTL_BLOCK_COUNT:
            // Called only for its check: a closed card raises here, before sectors is read.
            checked_self(self_in);
            *out = static_cast<ox_int_t>(self->sectors);
            return true;
        // The block size is fixed, so it can be answered without looking at the card's state.
        case OX_BLOCKDEV_IOCTL_BLOCK_SIZE:
            *out = 512;
            return true;
        default:
            return false;
    }
}

// The record VfsFat finds through the type's protocol slot, letting it call the native functions
// without going through Python method lookup.
const ox_blockdev_native_p_t sdcard_blockdev_p = {OX_QSTR_readblocks, native_readblocks, native_writeblocks,
                                                   native_ioctl};

const ox_map_elem_t sdcard_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_count), OX_ROM_PTR(&sdcard_count_obj)},
    {OX_ROM_QSTR(OX_QSTR_deinit), OX_ROM_PTR(&sdcard_deinit_obj)},
    {OX_ROM_QSTR(OX_QSTR___del__), OX_ROM_PTR(&sdcard_deinit_obj)},
    {OX_ROM_QSTR(OX_QSTR_readblocks), OX_ROM_PTR(&sdcard_readblocks_obj)},
    {OX_ROM_QSTR(OX_QSTR_sync), OX_ROM_PTR(&sdcard_sync_obj)},
    {OX_ROM_QSTR(OX_QSTR_writeblocks), OX_ROM_PTR(&sdcard_writeblocks_obj)},
};
OX_DEFINE_CONST_DICT(sdcard_locals_dict, sdcard_locals_table);

const ox_map_elem_t sdcardio_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_sdcardio)},
    {OX_ROM_QSTR(OX_QSTR_SDCard), OX_ROM_PTR(&sdcardio_sdcard_type)},
};
OX_DEFINE_CONST_DICT(sdcardio_module_globals, sdcardio_module_globals_table);

}  // namespace

// The protocol slot serves the file system and the locals dictionary serves Python callers; both
// reach the same card object.
OX_DEFINE_CONST_OBJ_TYPE(sdcardio_sdcard_type, OX_QSTR_SDCard, OX_TYPE_FLAG_NONE, (make_new, sdcard_make_new),
                         (protocol, &sdcard_blockdev_p),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&sdcard_locals_dict)));

const ox_obj_module_t ox_module_sdcardio = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&sdcardio_module_globals)};
