# Exceptions: raising and catching in loops and through calls.
class Failure(Exception):
    pass
def check(i):
    if i % 3 == 0:
        raise Failure(i)
    return i
def risky(i):
    try:
        return check(i)
    finally:
        pass
caught = 0
total = 0
for i in range(200000):
    try:
        total += risky(i)
    except Failure as e:
        caught += 1
    try:
        {}[i]
    except KeyError:
        total += 1
print(caught, total)
