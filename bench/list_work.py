# Lists: building, indexing, slicing, sorting, comprehensions.
data = [(i * 7919) % 1009 for i in range(1000)]
acc = 0
for rep in range(200):
    work = data[:]
    work.sort()
    acc += work[rep] + work[-1 - rep]
    evens = [x for x in work if x % 2 == 0]
    acc += len(evens)
    work.reverse()
    acc += sum(work[10:20])
    stack = []
    for x in work[:200]:
        stack.append(x)
        if len(stack) > 5:
            acc += stack.pop(0)
print(acc)
