// Classes written in Python source, run through the compiler and the virtual machine and
// compared with CPython: lookup order, construction, special methods, attributes and
// accessors, super, subclasses of native types, isinstance and issubclass.
#include "py/objnamedtuple.h"
#include "py/objtype.h"
#include "vm_fixture.h"

namespace {

// Fixture whose set-up adds four names after the base one, so a program can use isinstance,
// issubclass, super and namedtuple without an import. The tests give source text and no expected
// values; the reference is what CPython makes of the same text.
class ClassSourceTest : public VmTest {
protected:
    void SetUp() override {
        // Runs first, so that the define calls below work on a fixture that is already set up.
        VmTest::SetUp();
        // The builtins table may not list these yet; the programs need them either way.
        define("isinstance", OX_OBJ_FROM_PTR(&ox_builtin_isinstance_obj));
        define("issubclass", OX_OBJ_FROM_PTR(&ox_builtin_issubclass_obj));
        define("super", OX_OBJ_FROM_PTR(&ox_type_super));
        // CPython has no such builtin, so NamedTuplesMatchCPython puts an import in front of the
        // text it gives to CPython.
        define("namedtuple", OX_OBJ_FROM_PTR(&ox_collections_namedtuple_obj));
    }
};

// The order for C is C, A, Root, B, object, so deep gives 'root' although B is a direct base of C.
// No base but object is shared, which is why depth first and CPython's own order agree; a Root
// common to A and B would come after B in CPython.
TEST_F(ClassSourceTest, LookupOrderMatchesCPython) {
    // k.x reads 1, then 2 while the instance shadows it, 1 again after the deletion, and 3 once
    // the class changes. The second del k.x fails although K has an x, because deletion looks at
    // the instance and not at the class value.
    EXPECT_SAME_AS_PYTHON(
        // depth first, left to right: A's chain is searched completely before B
        "class Root:\n"
        "    def deep(self): return 'root'\n"
        "class A(Root):\n"
        "    def m(self): return 'A.m'\n"
        "class B:\n"
        "    def m(self): return 'B.m'\n"
        "    def only_b(self): return 'B.only'\n"
        "    def deep(self): return 'B.deep'\n"
        "class C(A, B):\n"
        "    pass\n"
        "c = C()\n"
        "emit(c.m(), c.only_b(), c.deep())\n"
        // class attributes, shadowed by instance attributes, and deleting the shadow
        "class K:\n"
        "    x = 1\n"
        "k = K()\n"
        "emit(k.x)\n"
        "k.x = 2\n"
        "emit(k.x, K.x)\n"
        "del k.x\n"
        "emit(k.x)\n"
        "K.x = 3\n"
        "emit(k.x)\n"
        "try:\n"
        "    del k.x\n"
        "except AttributeError:\n"
        "    emit('AttributeError')\n"
        "try:\n"
        "    k.missing\n"
        "except AttributeError:\n"
        "    emit('AttributeError')\n"
        "emit(K.__name__, C.__bases__ == (A, B), A.__bases__ == (Root,), Root.__bases__ == (object,))\n"
        "emit(sorted(k.__dict__.keys()), 'x' in K.__dict__)\n"
        "k.y = 5\n"
        "emit(k.__dict__ == {'y': 5})\n");
}

// N(4) emits 'new' and 'init' before its x, while N(-1) emits 'new' and then the string 'negative'
// with no 'init' between. The three P calls give (1, 2, 3), (1, 5, 3) and (1, 2, 9).
TEST_F(ClassSourceTest, ConstructionMatchesCPython) {
    // The three TypeErrors have different causes: R's __init__ returns something other than None,
    // P() lacks the required a, and E has no __new__ or __init__ of its own to take the 1. The
    // program emits the kind of error and not its message, so the wording may differ.
    EXPECT_SAME_AS_PYTHON(
        "class P:\n"
        "    def __init__(self, a, b=2, *, c=3):\n"
        "        self.v = (a, b, c)\n"
        "emit(P(1).v, P(1, 5).v, P(1, c=9).v)\n"
        // __new__ is made static; a result of another class skips __init__
        "class N:\n"
        "    def __new__(cls, x):\n"
        "        emit('new', cls is N, x)\n"
        "        if x < 0:\n"
        "            return 'negative'\n"
        "        return object.__new__(cls)\n"
        "    def __init__(self, x):\n"
        "        emit('init', x)\n"
        "        self.x = x\n"
        "emit(N(4).x)\n"
        "emit(N(-1))\n"
        "class R:\n"
        "    def __init__(self):\n"
        "        return 0\n"
        "try:\n"
        "    R()\n"
        "except TypeError:\n"
        "    emit('TypeError')\n"
        "try:\n"
        "    P()\n"
        "except TypeError:\n"
        "    emit('TypeError')\n"
        "class E:\n"
        "    pass\n"
        "try:\n"
        "    E(1)\n"
        "except TypeError:\n"
        "    emit('TypeError')\n"
        "emit(type(E()) is E, type(E) is type)\n");
}

// 1 + V(2) gives V(3) through __radd__, as int cannot add a V. V(1) + 'x' ends in TypeError
// because __add__ returns NotImplemented and str has no reflected form. V defines no __iadd__ and
// no __ne__, so a += V(4) falls back on __add__ and rebinds a to V(5), and != is the inverse of
// __eq__.
TEST_F(ClassSourceTest, OperatorsMatchCPython) {
    // Identity hashes can differ from run to run, so the program emits whether two calls agree and
    // not the hash of p. Box.__contains__ returns 1 or 0, yet the in operator must give True or
    // False. Seq stops with IndexError at 3, so its list is [0, 10, 20]. Box's keys and F's
    // keyword items are sorted, so dictionary order plays no part.
    EXPECT_SAME_AS_PYTHON(
        "class V:\n"
        "    def __init__(self, x): self.x = x\n"
        "    def __add__(self, o):\n"
        "        if isinstance(o, V): return V(self.x + o.x)\n"
        "        return NotImplemented\n"
        "    def __radd__(self, o): return V(o + self.x)\n"
        "    def __sub__(self, o): return V(self.x - o)\n"
        "    def __neg__(self): return V(-self.x)\n"
        "    def __lt__(self, o): return self.x < o.x\n"
        "    def __eq__(self, o): return isinstance(o, V) and self.x == o.x\n"
        "    def __repr__(self): return 'V(%d)' % self.x\n"
        "emit(repr(V(1) + V(2)), repr(1 + V(2)), repr(V(5) - 1), repr(-V(3)))\n"
        "emit(V(1) < V(2), V(2) < V(1), V(1) == V(1), V(1) != V(1), V(1) != V(2))\n"
        "a = V(1)\n"
        "a += V(4)\n"
        "emit(repr(a))\n"
        "try:\n"
        "    V(1) + 'x'\n"
        "except TypeError:\n"
        "    emit('TypeError')\n"
        // __eq__ without __hash__: unhashable; without __eq__: hashed by identity
        "try:\n"
        "    hash(V(1))\n"
        "except TypeError:\n"
        "    emit('unhashable')\n"
        "class Plain: pass\n"
        "p = Plain()\n"
        "emit(hash(p) == hash(p), p == p, p != p, Plain() == Plain())\n"
        "class H:\n"
        "    def __hash__(self): return 12345\n"
        "emit(hash(H()))\n"
        // truth: only True from __bool__ is true; without __bool__, __len__ decides
        "class B1:\n"
        "    def __bool__(self): return True\n"
        "class L0:\n"
        "    def __len__(self): return 0\n"
        "class L3:\n"
        "    def __len__(self): return 3\n"
        "emit(bool(B1()), bool(L0()), bool(L3()), len(L3()), bool(Plain()), not L0())\n"
        // containers
        "class Box:\n"
        "    def __init__(self): self.d = {}\n"
        "    def __getitem__(self, k): return self.d[k]\n"
        "    def __setitem__(self, k, v): self.d[k] = v\n"
        "    def __delitem__(self, k): del self.d[k]\n"
        "    def __contains__(self, k): return 1 if k in self.d else 0\n"
        "    def __iter__(self): return iter(sorted(self.d))\n"
        "b = Box()\n"
        "b['x'] = 1\n"
        "b['y'] = 2\n"
        "del b['x']\n"
        "emit(b['y'], 'y' in b, 'x' in b, 'x' not in b, list(b))\n"
        "try:\n"
        "    Plain()[0]\n"
        "except TypeError:\n"
        "    emit('TypeError')\n"
        // iteration through __getitem__ alone
        "class Seq:\n"
        "    def __getitem__(self, i):\n"
        "        if i >= 3: raise IndexError\n"
        "        return i * 10\n"
        "emit(list(Seq()), 20 in Seq())\n"
        // calls
        "class F:\n"
        "    def __call__(self, *a, **k): return (a, sorted(k.items()))\n"
        "emit(F()(1, 2, z=3), callable(F()), callable(Plain()), callable(F))\n"
        "try:\n"
        "    Plain()()\n"
        "except TypeError:\n"
        "    emit('TypeError')\n"
        "class S:\n"
        "    def __str__(self): return 'str-form'\n"
        "    def __repr__(self): return 'repr-form'\n"
        "class OnlyRepr:\n"
        "    def __repr__(self): return 'only-repr'\n"
        "emit(str(S()), repr(S()), str(OnlyRepr()), '%s' % S())\n");
}

TEST_F(ClassSourceTest, AttributeHooksAndAccessorsMatchCPython) {
    // Logged has to store through object.__setattr__, since a plain assignment inside the hook
    // would call the hook again without end. The second del l.a emits 'delattr' once more and then
    // fails in object.__delattr__. A class method gets the class it was reached through: MM.c(5)
    // gives ('c', 'MM', 5) though c is defined in M.
    EXPECT_SAME_AS_PYTHON(
        "class G:\n"
        "    def __getattr__(self, name):\n"
        "        return 'dyn-' + name\n"
        "g = G()\n"
        "g.real = 1\n"
        "emit(g.real, g.other)\n"
        "class Temp:\n"
        "    def __init__(self): self._c = 0\n"
        "    @property\n"
        "    def c(self): return self._c\n"
        "    @c.setter\n"
        "    def c(self, v): self._c = v * 2\n"
        "    @c.deleter\n"
        "    def c(self): emit('deleted'); self._c = None\n"
        "    @property\n"
        "    def ro(self): return 'ro'\n"
        "t = Temp()\n"
        "t.c = 5\n"
        "emit(t.c)\n"
        "del t.c\n"
        "emit(t.c, t.ro)\n"
        "try:\n"
        "    t.ro = 1\n"
        "except AttributeError:\n"
        "    emit('AttributeError')\n"
        "emit(type(Temp.c) is property)\n"
        // descriptors
        "class Desc:\n"
        "    def __set_name__(self, owner, name):\n"
        "        emit('set_name', owner.__name__, name)\n"
        "        self.name = name\n"
        "    def __get__(self, obj, objtype):\n"
        "        return ('get', self.name, objtype.__name__)\n"
        "    def __set__(self, obj, value):\n"
        "        emit('set', self.name, value)\n"
        "class UsesDesc:\n"
        "    d = Desc()\n"
        "u = UsesDesc()\n"
        "emit(u.d)\n"
        "u.d = 7\n"
        // __setattr__ and __delattr__, with object's own versions to do the real work
        "class Logged:\n"
        "    def __setattr__(self, name, value):\n"
        "        emit('setattr', name, value)\n"
        "        object.__setattr__(self, name, value)\n"
        "    def __delattr__(self, name):\n"
        "        emit('delattr', name)\n"
        "        object.__delattr__(self, name)\n"
        "l = Logged()\n"
        "l.a = 1\n"
        "emit(l.a)\n"
        "del l.a\n"
        "try:\n"
        "    del l.a\n"
        "except AttributeError:\n"
        "    emit('AttributeError')\n"
        // static and class methods, through the class and an instance
        "class M:\n"
        "    k = 'M'\n"
        "    @staticmethod\n"
        "    def s(x): return ('s', x)\n"
        "    @classmethod\n"
        "    def c(cls, x): return ('c', cls.k, x)\n"
        "class MM(M):\n"
        "    k = 'MM'\n"
        "emit(M.s(1), M().s(2), M.c(3), M().c(4), MM.c(5), MM().c(6))\n"
        // class attributes set after creation
        "class Late: pass\n"
        "Late.f = lambda self: 'late'\n"
        "emit(Late().f())\n"
        "Late.p = property(lambda self: 'prop')\n"
        "emit(Late().p)\n");
}

// b.log is ['A', 'B'] and b.who() is 'B>A'. After the sort m is [1, 2, 3, 4]; the item store and
// the deletion leave [10, 3, 4], and list.append called through the base type makes that [10, 3,
// 4, 99].
TEST_F(ClassSourceTest, SuperAndNativeBasesMatchCPython) {
    // Pt overrides __new__ because the items of a tuple are fixed once it exists, and it passes
    // cls itself because __new__ is static. MyErr hands just msg to its base initialiser, so
    // e.args is ('bad',) and str(e) is 'bad', while 7 lives in an ordinary attribute. Raising the
    // bare class Plain makes an instance with empty args.
    EXPECT_SAME_AS_PYTHON(
        "class A:\n"
        "    def __init__(self): self.log = ['A']\n"
        "    def who(self): return 'A'\n"
        "class B(A):\n"
        "    def __init__(self):\n"
        "        super(B, self).__init__()\n"
        "        self.log.append('B')\n"
        "    def who(self): return 'B>' + super(B, self).who()\n"
        "b = B()\n"
        "emit(b.log, b.who())\n"
        "class Top:\n"
        "    def __init__(self):\n"
        "        super(Top, self).__init__()\n"
        "        emit('top')\n"
        "Top()\n"
        // subclasses of native types: methods work on the native part
        "class MyList(list):\n"
        "    def total(self): return sum(self)\n"
        "m = MyList([3, 1, 2])\n"
        "m.append(4)\n"
        "m.sort()\n"
        "emit(len(m), m[0], m[-1], m.total(), list(m), 2 in m, isinstance(m, list))\n"
        "m[0] = 10\n"
        "del m[1]\n"
        "emit(list(m))\n"
        "list.append(m, 99)\n"
        "emit(list(m))\n"
        "class Pt(tuple):\n"
        "    def __new__(cls, x, y):\n"
        "        return super(Pt, cls).__new__(cls, (x, y))\n"
        "    def norm1(self): return abs(self[0]) + abs(self[1])\n"
        "p = Pt(3, -4)\n"
        "emit(p.norm1(), tuple(p), len(p), type(p) is Pt)\n"
        "class S(set): pass\n"
        "s = S()\n"
        "s.add(1)\n"
        "s.add(1)\n"
        "emit(len(s), 1 in s)\n"
        "class D(dict):\n"
        "    def __init__(self, **kw):\n"
        "        super(D, self).__init__(**kw)\n"
        "        self.extra = 'e'\n"
        "d = D(a=1)\n"
        "d['b'] = 2\n"
        "emit(sorted(d.items()), d.extra, d.get('a'), len(d))\n"
        // exceptions as bases
        "class MyErr(ValueError):\n"
        "    def __init__(self, msg, code):\n"
        "        super(MyErr, self).__init__(msg)\n"
        "        self.code = code\n"
        "try:\n"
        "    raise MyErr('bad', 7)\n"
        "except ValueError as e:\n"
        "    emit(type(e).__name__, e.code, e.args, str(e), isinstance(e, Exception))\n"
        "class Plain(Exception): pass\n"
        "try:\n"
        "    raise Plain\n"
        "except Plain as e:\n"
        "    emit(repr(e.args))\n");
}

TEST_F(ClassSourceTest, SubclassTestsMatchCPython) {
    // issubclass(A, (A, 1)) emits 'ok' although 1 is no class: the tuple is tried from the left
    // and the match on A ends the search. With 1 as a direct argument on either side the call
    // raises TypeError.
    EXPECT_SAME_AS_PYTHON(
        "class A: pass\n"
        "class B(A): pass\n"
        "class C: pass\n"
        "class D(B, C): pass\n"
        "emit(issubclass(D, A), issubclass(D, C), issubclass(A, D), issubclass(D, (C, int)), issubclass(A, object))\n"
        "emit(isinstance(D(), A), isinstance(A(), B), isinstance(1, (str, int)))\n"
        "emit(isinstance(A, type), isinstance(A(), object), issubclass(int, object))\n"
        "for args in [(1, A), (A, 1), (A, (A, 1))]:\n"
        "    try:\n"
        "        issubclass(*args)\n"
        "        emit('ok')\n"
        "    except TypeError:\n"
        "        emit('TypeError')\n");
}

// Does by hand what the other tests leave to EXPECT_SAME_AS_PYTHON, since the two runs need
// different text: CPython gets the import, the virtual machine just the program.
TEST_F(ClassSourceTest, NamedTuplesMatchCPython) {
    // Field names come as a spaced string, a list and a string with a comma. The four bad calls
    // leave out y, pass one value too many, name an unknown z and give x twice.
    std::string program =
        "P = namedtuple('P', 'x y')\n"
        "Q = namedtuple('Q', ['a', 'b', 'c'])\n"
        "R = namedtuple('R', 'u, v')\n"
        "p = P(1, y=2)\n"
        "emit(p.x, p.y, p[0], tuple(p), repr(p), p == (1, 2), len(p), isinstance(p, tuple))\n"
        "emit(repr(Q(1, 2, 3)), repr(R(u=5, v=6)))\n"
        "x, y = p\n"
        "emit(x + y)\n"
        "for bad in ['P(1)', 'P(1, 2, 3)', 'P(1, z=2)', 'P(1, x=2)']:\n"
        "    try:\n"
        "        eval(bad)\n"
        "        emit('ok')\n"
        "    except TypeError:\n"
        "        emit('TypeError')\n"
        "try:\n"
        "    p.x = 5\n"
        "except AttributeError:\n"
        "    emit('AttributeError')\n";
    // end='' keeps a line end out of the output, which is compared as an exact string.
    std::string expected = run_python("from collections import namedtuple\n" + std::string(vm_test::kPythonPrelude) +
                                      program + "\nprint(repr(_out), end='')\n");
    // Two empty strings would be equal, so an empty CPython result has to stop the test before the
    // comparison.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(run_out(program), expected);
}

}  // namespace
