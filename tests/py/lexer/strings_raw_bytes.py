a = r'raw \n stays \d'
b = r"raw \" quote"
c = b'bytes \x00 \xff \n \101'
d = br'raw bytes \x00'
e = rb'raw bytes \d'
f = b'joined' b"bytes"
g = b'\u0041 kept'
h = r'backslash at the end \\'
l = r'''raw
triple \\'''
m = b'''bytes
triple'''
