# Generators: pipelines of generator functions and expressions.
def numbers(n):
    i = 0
    while i < n:
        yield i
        i += 1
def evens(it):
    for x in it:
        if x % 2 == 0:
            yield x
def squares(it):
    for x in it:
        yield x * x
total = 0
for rep in range(20):
    total += sum(squares(evens(numbers(30000))))
    total += sum(x for x in range(20000) if x % 3 == 0)
print(total)
