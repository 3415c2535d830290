"""Module docstring."""


def f():
    """Function docstring."""
    'another lone string'
    42
    ...
    return None


class K:
    """Class docstring."""
