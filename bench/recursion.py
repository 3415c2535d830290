# Recursive calls: tree building and walking, permutations by backtracking, the Towers
# of Hanoi, memo-free partition counting and mutual recursion.
def make_tree(depth):
    if depth == 0:
        return None
    return (make_tree(depth - 1), depth, make_tree(depth - 1))

def check(tree):
    if tree is None:
        return 0
    left, v, right = tree
    return v + check(left) - check(right) + 1

def permutations(items, k, used, out):
    if k == len(items):
        return 1
    total = 0
    for i in range(len(items)):
        if not used[i]:
            used[i] = True
            out.append(items[i])
            total += permutations(items, k + 1, used, out)
            out.pop()
            used[i] = False
    return total

def hanoi(n, a, b, c):
    if n == 0:
        return 0
    return hanoi(n - 1, a, c, b) + 1 + hanoi(n - 1, c, b, a)

def partitions(n, m):
    if n == 0:
        return 1
    if n < 0 or m == 0:
        return 0
    return partitions(n - m, m) + partitions(n, m - 1)

def is_even(n):
    return True if n == 0 else is_odd(n - 1)
def is_odd(n):
    return False if n == 0 else is_even(n - 1)

t = make_tree(10)
print(sum(check(t) for _ in range(60)), permutations(list(range(8)), 0, [False] * 8, []), hanoi(17, 1, 2, 3),
      sum(partitions(24, 10) for _ in range(30)), sum(1 for i in range(3000) if is_even(i % 40)))
