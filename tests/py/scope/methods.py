# Methods: zero-argument super, class-level names not visible inside methods, closures over
# method locals.
class Base:
    def greet(self):
        return "base"


class Child(Base):
    label = "child"

    def greet(self):
        return super().greet() + label

    def make(self, n):
        def inner():
            return self, n
        return inner

    @staticmethod
    def helper(*args, **kwargs):
        return args, kwargs
