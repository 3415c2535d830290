# import over the program's own directory: packages, relative imports, the registry, failures.
import sys
try:
    sys.dont_write_bytecode = True  # keep CPython from writing into the tree
except AttributeError:
    pass

import importpkg
import importpkg
print(importpkg.name, importpkg.first.shared)
from importpkg import second
from importpkg.second import *
print(second.visible, visible, "_private" in globals())
import importpkg.second as alias
print(alias is second)
import importpkg.inner.leaf
print(importpkg.inner.leaf.__name__)
print("importpkg.first" in sys.modules, "importpkg.failing" in sys.modules)
try:
    import importpkg.failing
except ValueError as e:
    print("ValueError", e, "importpkg.failing" in sys.modules)
try:
    from importpkg import missing
except ImportError:
    print("ImportError")
try:
    import no_such_module_anywhere
except ImportError:
    print("ImportError")
import builtins
print(type(builtins).__name__, type(sys).__name__)
