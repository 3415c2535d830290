x = 5
y = 2.5
name = 'ab'
items = [1, 2, 3]
table = {'k': 7}
width = 6
a = f'plain'
b = f'{x}'
c = f'a{x}b{name!r:>8}c'
d = f'{x=}'
e = f'{x=:>4}'
f2 = f'{{literal braces}} {x}'
g = f'{items[1:2]}'
h = f'{table["k"]}'
i = f'{x:{width}}|'
j = f'{name!s:^{width}}'
k = '{' f'{x}' '}'
l = '{}' f'{x}' "{{"
m = f'{x}' f'{name}' 'tail {braces}'
n = rf'\d{x}'
o = fr'{x}\n'
p = f'''multi
{x}
line'''
q = f'{x + 1} {x * 2:03d} {y:.1f}'
r = f'{ x }'
s = f'{x!r}'
u = (f'{x}'
     f'{x}')
