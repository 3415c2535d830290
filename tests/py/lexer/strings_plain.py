a = 'single'
b = "double"
c = 'joined' "pieces" 'three'
d = u'unicode prefix'
e = 'escapes \n \t \\ \' \" \a \b \f \v \r \0 \x41 \101 \u00e9 \U0001F600'
f = 'unknown escapes \q \d \w'
g = "line \
continued"
h = ('across'
     'lines'
     # with a comment
     'inside')
i = ''
j = ""
k = 'caf\xe9 \u20ac'
l = 'non-ASCII source: é € 😀'
m = '\1234 \08 \777'
