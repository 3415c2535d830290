def documented():
    """A docstring.

    With 'single' and "double" quotes, and '' and "" pairs inside.
    """
    return '''triple
single
quoted'''


x = """ends with a quote\""""
y = '''a'' b' c'''
z = """escaped \""" inside"""
w = """"""
v = ''''''
u = """line end
  inside""" "joined"
class K:
    """one-line docstring"""
