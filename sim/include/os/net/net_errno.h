// Error numbers of the network stack: the socket calls' thread error number (zsock_errno) and
// the negative results of interface and management requests.
//
// These are the platform's numbers, the ones the errno module shows, and not the kernel's
// (os/errno.h), which keeps the host's values for the kernel's own results. So network code
// compares and reports only these names.
#pragma once

enum : int {
    NET_EPERM = 1,
    NET_ENOENT = 2,
    NET_EINTR = 4,
    NET_EIO = 5,
    NET_EBADF = 9,
    NET_EAGAIN = 11,
    NET_ENOMEM = 12,
    NET_EACCES = 13,
    NET_EFAULT = 14,
    NET_EBUSY = 16,
    NET_EINVAL = 22,
    NET_ENFILE = 23,
    NET_EMFILE = 24,
    NET_EPIPE = 32,
    NET_ENOSYS = 88,
    NET_EOPNOTSUPP = 95,
    NET_ECONNRESET = 104,
    NET_ENOBUFS = 105,
    NET_EAFNOSUPPORT = 106,
    NET_EPROTOTYPE = 107,
    NET_ENOTSOCK = 108,
    NET_ENOPROTOOPT = 109,
    NET_ECONNREFUSED = 111,
    NET_EADDRINUSE = 112,
    NET_ECONNABORTED = 113,
    NET_ENETUNREACH = 114,
    NET_ENETDOWN = 115,
    NET_ETIMEDOUT = 116,
    NET_EHOSTUNREACH = 118,
    NET_EINPROGRESS = 119,
    NET_EALREADY = 120,
    NET_EDESTADDRREQ = 121,
    NET_EMSGSIZE = 122,
    NET_EPROTONOSUPPORT = 123,
    NET_EADDRNOTAVAIL = 125,
    NET_ENETRESET = 126,
    NET_EISCONN = 127,
    NET_ENOTCONN = 128,
    NET_ENOTSUP = 134,
};
