# Module names read and written from functions, global declarations, builtins.
total = 0
seen = []


def add(v):
    global total
    total = total + v
    seen.append(v)
    return len(seen)


def reader():
    return total, print


def declared_later():
    global fresh
    fresh = 1


class Holder:
    size = total

    def method(self):
        return size
