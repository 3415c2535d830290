from .. import second
print("leaf sees", second.visible)
