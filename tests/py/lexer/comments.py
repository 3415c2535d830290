#!/usr/bin/env python3
# leading comment

import sys  # trailing comment
# comment at column 1

def f():
    # comment at the block's indentation
        # deeper comment
  # shallower comment
    x = 1  # after code

    # after a blank line
    return x
# between definitions
   # odd indentation, still only a comment

class C:
    pass
    # last line comment
