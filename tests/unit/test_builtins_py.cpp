// The built-ins and import from Python source: the programs of tests/py/builtins and small
// import scenarios over an in-memory file system, each compared with CPython's output.
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "heap_fixture.h"
#include "tests/support/python_oracle.h"
#include "py/builtin.h"
#include "py/lexer.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/runtime_exec.h"

namespace {

// path -> source text; directories are the paths that prefix a file.
std::map<std::string, std::string> fake_files;

// An exact key wins and is a file; otherwise the path is a directory when some key begins with it
// plus a slash. With "/lib/pkg/sub.py" stored, "/lib/pkg" is a directory but "/lib/pk" does not
// exist, because the compared prefix includes the slash.
ox_import_stat_t fake_stat(const char *path) {
    std::string p(path);
    if (fake_files.count(p) != 0) {
        return OX_IMPORT_STAT_FILE;
    }
    for (const auto &entry : fake_files) {
        if (entry.first.compare(0, p.size() + 1, p + "/") == 0) {
            return OX_IMPORT_STAT_DIR;
        }
    }
    return OX_IMPORT_STAT_NO_EXIST;
}

// Runs a stored file as a module body, with one dictionary as both globals and locals so that
// top-level names become module attributes. The file name must be a key of fake_files, since at()
// throws for any other; fake_stat reports a file just for such keys.
void fake_exec_source(ox_obj_dict_t *globals, qstr filename) {
    const std::string &text = fake_files.at(qstr_str(filename));
    ox_lexer_t *lex = ox_lexer_new_from_str_len(filename, text.data(), text.size(), 0);
    ox_parse_compile_execute(lex, OX_PARSE_FILE_INPUT, globals, globals);
}

const ox_import_fs_t fake_fs = {fake_stat, fake_exec_source};

class BuiltinsPyTest : public SizedHeapTest<256 * 1024, 16 * 1024> {
protected:
    void SetUp() override {
        SizedHeapTest::SetUp();
        ox_init();
        // The map is a global shared by the tests and is also copied out by run_cpython, so
        // entries of an earlier test must go before a new one fills it.
        fake_files.clear();
        // The file system hook is a global that outlives the fixture; TearDown puts the old
        // pointer back so that later tests in the process do not import from the fake one.
        saved_fs_ = ox_import_fs;
        ox_import_fs = &fake_fs;
        ox_obj_t path = OX_STATE_VM(sys_mutable)[0];
        ox_obj_list_append(path, OX_OBJ_NEW_QSTR(qstr_from_str("/")));
        ox_obj_list_append(path, OX_OBJ_NEW_QSTR(qstr_from_str("/lib")));
    }
    void TearDown() override {
        ox_import_fs = saved_fs_;
        SizedHeapTest::TearDown();
    }
    const ox_import_fs_t *saved_fs_ = nullptr;
};

// Runs the program as __main__; returns what it printed (console line ends made plain) and,
// after an uncaught exception, "Exception: <type>".
std::string run_program(const std::string &source) {
    // Capture starts before the program is compiled and ends after catch_raise has turned an
    // uncaught exception into a value, so text printed before the exception is kept.
    testing::internal::CaptureStdout();
    ox_obj_t exc = catch_raise([&] {
        ox_lexer_t *lex = ox_lexer_new_from_str_len(qstr_from_str("main.py"), source.data(), source.size(), 0);
        ox_parse_compile_execute(lex, OX_PARSE_FILE_INPUT, &OX_STATE_VM(dict_main), &OX_STATE_VM(dict_main));
    });
    std::string out = testing::internal::GetCapturedStdout();
    std::string plain;
    for (size_t i = 0; i < out.size(); ++i) {
        // Drops a carriage return just when a newline follows it: "a\r\nb\r" becomes "a\nb\r".
        if (!(out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n')) {
            plain += out[i];
        }
    }
    if (exc != OX_OBJ_NULL) {
        plain += "Exception: " + std::string(qstr_str(ox_obj_get_type(exc)->name)) + ": " + exception_text(exc) + "\n";
    }
    return plain;
}

// CPython runs the same program with the same files in a temporary directory.
std::string run_cpython(const std::string &source) {
    std::string setup = "import os, sys, tempfile\n"
                        "_root = tempfile.mkdtemp()\n";
    for (const auto &entry : fake_files) {
        std::string rel = entry.first;
        // The leading slash has to go, because os.path.join discards _root when a later part is
        // absolute. "/lib/helper.py" becomes "lib" plus "/helper.py".
        if (rel.rfind("/lib/", 0) == 0) {
            rel = "lib" + rel.substr(4);
        }
        // Everything before the last slash, so "lib/pkg/sub.py" gives "lib/pkg"; a name without a
        // slash gives an empty directory, which stands for _root itself.
        std::string dir = rel.substr(0, rel.rfind('/') == std::string::npos ? 0 : rel.rfind('/'));
        setup += "os.makedirs(os.path.join(_root, '" + dir + "'), exist_ok=True)\n";
        std::string escaped;
        // The text ends up inside a single-quoted Python literal: backslashes and single quotes
        // get a backslash in front, and a real newline becomes the two characters \n, since such a
        // literal cannot span lines.
        for (char c : entry.second) {
            if (c == '\\' || c == '\'') {
                escaped += '\\';
            }
            escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
        }
        setup += "open(os.path.join(_root, '" + rel + "'), 'w').write('" + escaped + "')\n";
    }
    // The lib directory goes in front of the search path so that the test's modules win over
    // installed ones of the same name. The helper names are deleted because the program is
    // executed in this same namespace and may look at globals().
    setup += "sys.path[:0] = [os.path.join(_root, 'lib')]\n"
             "sys.dont_write_bytecode = True\n"
             "del os, tempfile, _root\n";
    // The program goes through a file so that quotes in it need no escaping.
    char path[] = "/tmp/lumora_program_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        return "";
    }
    // A short write counts as a failure and yields an empty result, so a truncated program is
    // never run or compared.
    bool ok = write(fd, source.data(), source.size()) == static_cast<ssize_t>(source.size());
    close(fd);
    // Compiled under the name main.py, the same name that run_program gives its lexer.
    std::string program = setup + "exec(compile(open('" + std::string(path) + "').read(), 'main.py', 'exec'))\n";
    std::string out = ok ? run_python(program) : "";
    unlink(path);
    return out;
}

// A file that cannot be opened yields an empty string, not an error.
std::string read_file(const std::string &path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Cuts __FILE__ at its last "/tests/unit/", so "/src/tests/unit/a.cpp" leads to
// "/src/tests/py/builtins/". The compiler must have been given a path with a directory in front of
// tests/unit.
std::string program_dir() {
    std::string here = __FILE__;
    return here.substr(0, here.rfind("/tests/unit/")) + "/tests/py/builtins/";
}

// CPython goes first because its output is the reference. An empty result is taken as no
// interpreter and skips the test, so a program passed here has to print something.
void expect_like_cpython(const std::string &source) {
    std::string expected = run_cpython(source);
    if (expected.empty()) {
        GTEST_SKIP() << "python3 is not available";
    }
    EXPECT_EQ(run_program(source), expected);
}

TEST_F(BuiltinsPyTest, FunctionsProgram) {
    expect_like_cpython(read_file(program_dir() + "functions.py"));
}

TEST_F(BuiltinsPyTest, PrintingProgram) {
    expect_like_cpython(read_file(program_dir() + "printing.py"));
}

TEST_F(BuiltinsPyTest, ModulesProgram) {
    expect_like_cpython(read_file(program_dir() + "modules.py"));
}

TEST_F(BuiltinsPyTest, ClassesAreBuiltByBuildClass) {
    // The first line printed is 1 11 B B ['A']: B.get adds 10 to the 1 that A.get finds through
    // the inherited x, and __class__ inside a method names the class whose body holds it.
    expect_like_cpython(R"(
class A:
    x = 1
    def get(self):
        return self.x
class B(A):
    def get(self):
        return A.get(self) + 10
    def cls(self):
        return __class__.__name__
print(A().get(), B().get(), B().cls(), B.__name__, [c.__name__ for c in B.__bases__])
# A failed class body leaves the enclosing namespace as it was.
try:
    class C:
        y = 2
        raise ValueError("stop")
except ValueError:
    after = 3
print(after, 'y' in globals())
class Meta(type):
    pass
class K(metaclass=Meta):
    pass
print(type(K).__name__, type(K()).__name__)
try:
    class Bad(other=1):
        pass
except TypeError:
    print('TypeError')
)");
}

TEST_F(BuiltinsPyTest, ImportsFromFiles) {
    // The print in the body shows how often it runs: the second import must find the module in
    // sys.modules and print nothing.
    fake_files["/lib/helper.py"] = "print('helper runs')\nvalue = 41\ndef inc(x):\n    return x + 1\n";
    // Importing pkg alone pulls in sub and then other through relative imports, so "pkg init" is
    // printed before "sub sees other thing".
    fake_files["/lib/pkg/__init__.py"] = "print('pkg init')\nfrom . import sub\nname = 'pkg'\n";
    fake_files["/lib/pkg/sub.py"] = "from .other import thing\nprint('sub sees', thing)\n";
    // The star import has to bring in shown but leave out _hidden, as the leading underscore
    // excludes it when there is no __all__.
    fake_files["/lib/pkg/other.py"] = "thing = 'other thing'\n_hidden = 1\nshown = 2\n";
    // A module whose body raises must not stay in sys.modules, or a later import would find it
    // half filled; the program prints False for it.
    fake_files["/lib/broken.py"] = "x = 1\nraise ValueError('broken')\n";
    expect_like_cpython(R"(
import helper
import helper
print(helper.inc(helper.value), helper.__name__)
import pkg
print(pkg.name, pkg.sub.thing)
from pkg import other
from pkg.other import *
print(other.thing, shown, '_hidden' in globals())
import pkg.other as po
print(po is other)
import sys
print('helper' in sys.modules, 'pkg.sub' in sys.modules)
try:
    import broken
except ValueError as e:
    print('broken:', e, 'broken' in sys.modules)
try:
    from pkg import missing
except ImportError:
    print('ImportError')
)");
}

}  // namespace
