café = 1
naïve_total = café + 1
π = 3.14159
名前 = "値"
def größe(maß):
    return maß * π
print(größe(2), 名前)
