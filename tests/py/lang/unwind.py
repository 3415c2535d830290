# return, break and continue leaving finally, with and except blocks, in loops and nested.

log = []
class Cm:
    def __init__(self, tag):
        self.tag = tag
    def __enter__(self):
        log.append("enter " + self.tag)
        return self
    def __exit__(self, t, v, tb):
        log.append("exit %s %s" % (self.tag, t.__name__ if t else None))

def flush(label, value=None):
    print(label, value, log)
    log.clear()

# return through each kind of block
def ret_finally():
    try:
        return "r"
    finally:
        log.append("finally")
def ret_with():
    with Cm("w"):
        return "r"
def ret_except():
    try:
        raise ValueError
    except ValueError:
        return "r"
def ret_nested():
    with Cm("outer"):
        try:
            with Cm("inner"):
                try:
                    return "deep"
                finally:
                    log.append("f1")
        finally:
            log.append("f2")
for fn in (ret_finally, ret_with, ret_except, ret_nested):
    flush(fn.__name__, fn())

# break and continue through each kind of block, in for and while loops
def loop_breaks():
    for i in range(5):
        try:
            if i == 1:
                continue
            if i == 3:
                break
            log.append("body %d" % i)
        finally:
            log.append("fin %d" % i)
    i = 0
    while True:
        i += 1
        with Cm(str(i)):
            if i < 3:
                continue
            break
    for i in range(3):
        try:
            raise KeyError(i)
        except KeyError:
            if i == 0:
                continue
            break
    return i
flush("loop_breaks", loop_breaks())

# break out of a for loop inside with: __exit__ runs, the iterator is dropped
def break_in_with():
    with Cm("cm"):
        for x in iter([1, 2, 3]):
            if x == 2:
                break
        log.append("after loop %d" % x)
    return x
flush("break_in_with", break_in_with())

# break or continue as the first statement of a finally body
def first_in_finally():
    out = []
    for i in range(3):
        try:
            out.append(i)
        finally:
            continue
    for i in range(3):
        try:
            out.append(-i)
        finally:
            break
    return out
flush("first_in_finally", first_in_finally())

# break in finally cancels an exception in flight; return in finally cancels a break
def break_cancels():
    for i in range(3):
        try:
            raise ValueError(i)
        finally:
            break
    return "cancelled at %d" % i
def return_in_finally_of_break():
    for i in range(3):
        try:
            break
        finally:
            return "finally won at %d" % i
flush("break_cancels", break_cancels())
flush("return_in_finally_of_break", return_in_finally_of_break())

# return inside nested loops inside with inside try
def deep_return():
    try:
        with Cm("a"):
            for i in range(3):
                for j in range(3):
                    with Cm("%d%d" % (i, j)):
                        if i == 1 and j == 1:
                            return (i, j)
    finally:
        log.append("outer finally")
flush("deep_return", deep_return())

# generators unwinding: return and close through finally and with
def gen():
    with Cm("g"):
        try:
            yield 1
            yield 2
        finally:
            log.append("gen finally")
g = gen()
next(g)
g.close()
flush("gen close")
def gen_return():
    for i in range(3):
        try:
            yield i
            if i == 1:
                return
        finally:
            log.append("gf %d" % i)
flush("gen_return", list(gen_return()))

# an exception in an except handler leaves the loop through finally
def except_in_handler():
    for i in range(2):
        try:
            try:
                raise ValueError
            except ValueError:
                raise KeyError(i)
            finally:
                log.append("inner fin")
        except KeyError as e:
            log.append("caught %r" % e.args)
flush("except_in_handler", except_in_handler())

# continue in a while loop with else
def while_else():
    n = 0
    while n < 3:
        n += 1
        try:
            continue
        finally:
            log.append(n)
    else:
        log.append("else")
    return n
flush("while_else", while_else())
