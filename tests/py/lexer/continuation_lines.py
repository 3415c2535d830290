total = 1 + \
    2 + \
        3
if total > 1 and \
   total < 10:
    name = "a" \
           "b"
    value = (total
             + 1) \
        * 2
assert total, \
    "message"
def g(a,
      b):
    return a + \
b
