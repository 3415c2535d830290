value = 1
raise ValueError("failing module")
