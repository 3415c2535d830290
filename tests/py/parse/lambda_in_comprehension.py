fs = [lambda: i for i in range(3)]
g = [x for x in (lambda: y)()]
