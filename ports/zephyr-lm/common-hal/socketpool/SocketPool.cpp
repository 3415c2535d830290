// The socket pool: opening program sockets and resolving names.
#include <cstring>

#include "os/net/socket.h"
#include "ports/zephyr-lm/common-hal/wifi/Radio.h"
#include "py/messages.h"
#include "py/nlr.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/socketpool/SocketPool.h"

namespace {

// The module's address families against the operating system's.
int os_family_of(int family) {
    // Only the two named families are translated; any other number goes through unchanged, so the
    // resolver itself judges a family it does not know.
    return family == SOCKETPOOL_AF_INET ? NET_AF_INET : family == SOCKETPOOL_AF_INET6 ? NET_AF_INET6 : family;
}
int module_family_of(int family) {
    return family == NET_AF_INET ? SOCKETPOOL_AF_INET : family == NET_AF_INET6 ? SOCKETPOOL_AF_INET6 : family;
}

// Builds one (family, type, proto, canonname, (address, port)) tuple for each result. The port is
// the one the caller asked for, not read back from the result. Making the objects can raise, so
// the caller keeps hold of res and frees it on both ways out.
ox_obj_t addrinfo_list(const zsock_addrinfo *res, ox_int_t port) {
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    for (const zsock_addrinfo *ai = res; ai != nullptr; ai = ai->ai_next) {
        char text[48] = "";
        const auto *in = reinterpret_cast<const net_sockaddr_in *>(ai->ai_addr);
        // An address that cannot be written as text becomes "" and its entry stays in the list.
        if (net_addr_ntop(ai->ai_family, &in->sin_addr, text, sizeof text) == nullptr) {
            text[0] = '\0';
        }
        ox_obj_t addr[2] = {ox_obj_new_str(text, strlen(text)), ox_obj_new_int(port)};
        const char *canon = ai->ai_canonname != nullptr ? ai->ai_canonname : "";
        ox_obj_t entry[5] = {
            OX_OBJ_NEW_SMALL_INT(module_family_of(ai->ai_family)),
            OX_OBJ_NEW_SMALL_INT(ai->ai_socktype),
            OX_OBJ_NEW_SMALL_INT(ai->ai_protocol),
            ox_obj_new_str(canon, strlen(canon)),
            ox_obj_new_tuple(2, addr),
        };
        ox_obj_list_append(list, ox_obj_new_tuple(5, entry));
    }
    return list;
}

}  // namespace

void common_hal_socketpool_socketpool_construct(socketpool_socketpool_obj_t *self, ox_obj_t radio) {
    (void)radio;
    self->base.type = &socketpool_socketpool_type;
}

socketpool_socket_obj_t *common_hal_socketpool_socket(socketpool_socketpool_obj_t *self, int family, int type,
                                                      int proto) {
    // Refused before anything is allocated, so an IPv6 request leaves no half-made socket behind.
    if (family != SOCKETPOOL_AF_INET) {
        ox_raise_NotImplementedError(OX_ERROR_TEXT("Unsupported socket type"));
    }
    auto *sock = ox_obj_malloc_with_finaliser<socketpool_socket_obj_t>(&socketpool_socket_type);
    sock->num = -1;  // closed until opened, so the finaliser of a failed socket closes nothing
    if (!socketpool_socket(self, family, type, proto, sock)) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("Out of sockets"));
    }
    return sock;
}

void socketpool_raise_gaierror_noname(void) {
    ox_rom_error_text_t msg = OX_ERROR_TEXT("Name or service not known");
    char text[64];
    // The stored message is unpacked into a plain buffer first, because the exception needs it as
    // a string object: its arguments are (-2, "Name or service not known").
    decompress(msg, text);
    ox_obj_t args[2] = {OX_OBJ_NEW_SMALL_INT(SOCKETPOOL_EAI_NONAME), ox_obj_new_str(text, strlen(text))};
    nlr_raise(ox_obj_new_exception_args(&ox_type_gaierror, 2, args));
}

ox_obj_t common_hal_socketpool_getaddrinfo_raise(socketpool_socketpool_obj_t *self, const char *host, ox_int_t port,
                                                 int family, int type, int proto, int flags) {
    (void)self;
    // Room for the longest port, "65535", and its terminating zero.
    char service[6];
    socketpool_format_port(static_cast<uint32_t>(port), service);
    zsock_addrinfo hints = {};
    hints.ai_family = os_family_of(family);
    hints.ai_socktype = type;
    hints.ai_protocol = proto;
    hints.ai_flags = flags;
    zsock_addrinfo *res = nullptr;
    // Whatever the resolver's error code, the program sees the same gaierror. An empty result
    // counts as failure too, so a list that is returned has at least one entry.
    if (zsock_getaddrinfo(host, service, &hints, &res) != 0 || res == nullptr) {
        socketpool_raise_gaierror_noname();
    }
    // The list is the operating system's: it is freed whatever happens while the tuples are made.
    nlr_buf_t nlr;
    // A raise inside addrinfo_list brings control back here with a nonzero result and the frame
    // already removed. That is why only the normal path pops it, and why the exception is passed
    // on after the free.
    if (nlr_push(&nlr) == 0) {
        ox_obj_t list = addrinfo_list(res, port);
        nlr_pop();
        zsock_freeaddrinfo(res);
        return list;
    }
    zsock_freeaddrinfo(res);
    nlr_jump(nlr.ret_val);
}
