from micro import const
_A = const(1)
B = const(_A << 4)
C = const("text")
D = const((1, 2))
x = _A + B
