# An OSError's number reads as its description, or else as its symbolic name from
# errno.errorcode ("[Errno 9] EBADF"); numbers without either print as themselves. Subclassing
# slice is refused.
import errno
for n in (errno.EBADF, errno.ENOENT, errno.EAGAIN, errno.EOPNOTSUPP, errno.ETIMEDOUT, 999, -1):
    e = OSError(n)
    print(n, str(e), repr(e.strerror), e.errno)
print(str(OSError(errno.EBADF, "custom")), OSError(errno.EBADF, "custom").strerror)
print(repr(str(OSError())), OSError().errno, OSError().strerror)
try:
    class S(slice):
        pass
except NotImplementedError as e:
    print("NotImplementedError", e)
print(slice(1, 2).start, isinstance(slice(3), slice))
