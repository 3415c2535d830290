shared = "second's value"
_private = 1
visible = 2
