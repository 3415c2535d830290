data = {
    "a": [1, 2,
          3],

    # a comment inside the braces
  "b": (4,
5),
}
call(data,
     key=lambda k: (
         k + 1
     ),
)
if data:
    nested = [[
        1, 2], [3,
    4]]
    more = f(g(h(
    )))
result = data["a"][
    0
]
