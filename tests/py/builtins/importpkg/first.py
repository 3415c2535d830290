from .second import shared
print("first sees", shared)
