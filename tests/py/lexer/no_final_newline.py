def last():
    if True:
        return 1