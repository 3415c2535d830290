if True:
	a = 1
	if a:
		b = 2
	        c = 3
	d = 4
e = 5
def f():
    	return 1
x = [
	1,
		2]
