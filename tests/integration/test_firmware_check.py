"""The board build refuses portable code that uses exceptions, RTTI, host headers or the C++
runtime's allocation: each fixture below breaks one rule and must be refused, by the compiler
flags of the board or by tools/check_firmware.py."""
import os
import shutil
import subprocess
import tempfile

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FLAGS = open(os.path.join(ROOT, "tools", "firmware-flags.txt")).read().split()
CXX = "arm-none-eabi-g++"

FIXTURES = {
    "clean": ("#include <cstdint>\nint add(int a, int b) { return a + b; }\n", True),
    "exceptions": ("void f() { throw 1; }\n", False),
    "rtti": ("struct A { virtual void f(); }; struct B : A {};\nB *g(A *a) { return dynamic_cast<B *>(a); }\n", False),
    "host_header": ("#include <unistd.h>\nint f() { return 0; }\n", False),
    "container": ("#include <vector>\nint f() { std::vector<int> v; v.push_back(1); return v[0]; }\n", False),
    "operator_new": ("#include <cstddef>\nint *f() { return new int(3); }\n", False),
    "libc_heap": ("#include <cstddef>\nextern \"C\" void *malloc(size_t);\nvoid *f() { return malloc(4); }\n", False),
}


def check(name, source):
    d = tempfile.mkdtemp()
    try:
        src = os.path.join(d, name + ".cpp")
        with open(src, "w") as f:
            f.write(source)
        obj = os.path.join(d, name + ".o")
        lib = os.path.join(d, "lib" + name + ".a")
        compiled = subprocess.run([CXX, "-std=c++20", *FLAGS, "-c", src, "-o", obj], capture_output=True)
        if compiled.returncode != 0:
            return False
        subprocess.run(["arm-none-eabi-ar", "rcs", lib, obj], check=True)
        checked = subprocess.run(
            ["python3", os.path.join(ROOT, "tools", "check_firmware.py"), "--nm", "arm-none-eabi-nm",
             "--size", "arm-none-eabi-size", "--library", lib, "--source-root", d, src],
            capture_output=True, text=True)
        return checked.returncode == 0
    finally:
        shutil.rmtree(d)


@pytest.mark.skipif(shutil.which(CXX) is None, reason="no board toolchain")
@pytest.mark.parametrize("name", sorted(FIXTURES))
def test_portable_code_rules(name):
    source, accepted = FIXTURES[name]
    assert check(name, source) == accepted
