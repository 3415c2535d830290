# Nested blocks closed one, two and three levels at a time.
class Shape:
    sides = 0

    def __init__(self, n):
        if n < 0:
            raise ValueError(n)
        elif n == 0:
            pass
        else:
            for i in range(n):
                while i:
                    i -= 1
        self.sides = n

    def area(self):
        try:
            return 1
        except Exception as e:
            return 0
        finally:
            pass


def top():
    with open("x") as f:
        if f:
            if f:
                return f
    return None
x = 1
