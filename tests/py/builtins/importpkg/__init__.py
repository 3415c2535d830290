print("importpkg runs")
from . import first
name = "importpkg"
