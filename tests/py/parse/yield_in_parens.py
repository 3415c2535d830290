def f():
    x = (yield)
    y = yield x
    await_ = 1
    print((yield from z))
