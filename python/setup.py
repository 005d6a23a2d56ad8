"""Builds the diacase package: the extension diacase._diacase with the
library's own sources compiled into it, so that it needs no installed
libdiacase. Run from a diacase source tree (this folder inside it):

    /usr/bin/python3 -m venv --system-site-packages venv
    venv/bin/pip install --no-build-isolation ./python
"""

import os
import re
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def library_version():
    """The version of the top CMakeLists.txt's project(... VERSION x.y.z)."""
    path = os.path.join(ROOT, "CMakeLists.txt")
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except OSError:
        sys.exit(f"diacase: {path} not found: build the package from a diacase source tree")
    match = re.search(r"project\s*\(\s*diacase\b[^)]*?\bVERSION\s+([0-9.]+)", text)
    if not match:
        sys.exit(f"diacase: no project(diacase VERSION ...) in {path}")
    return match.group(1)


def library_sources():
    """The library's sources, as the top CMakeLists.txt lists them for
    diacase_objects (relative to this folder, as setuptools wants)."""
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        text = re.sub(r"#.*", "", f.read())
    block = re.search(r"add_library\(diacase_objects OBJECT([^)]*)\)", text).group(1)
    sources = re.findall(r"src/\S+\.cpp", block)
    return [os.path.join("..", s) for s in sources]


class BuildExt(build_ext):
    """Compiles C++ as C++17 with hidden symbols, and puts the library's
    objects under the build folder rather than beside ../src."""

    def build_extensions(self):
        if self.compiler.compiler_type == "unix":
            for ext in self.extensions:
                ext.extra_compile_args += ["-std=c++17", "-fvisibility=hidden"]
        super().build_extensions()


VERSION = library_version()

# GNU and LLVM linkers: export the module's entry point and nothing else.
LINK_ARGS = []
if sys.platform.startswith(("linux", "freebsd")):
    LINK_ARGS = ["-Wl,--version-script=" + os.path.join("diacase", "_diacase.map")]

setup(
    name="diacase",
    version=VERSION,
    description="Case-insensitive comparison in Mac OS Roman order, for str and bytes",
    long_description=open(os.path.join(HERE, "README.md"), encoding="utf-8").read(),
    long_description_content_type="text/markdown",
    license="see the diacase source tree",
    python_requires=">=3.9",
    packages=["diacase"],
    package_data={"diacase": ["py.typed", "*.pyi"]},
    ext_modules=[
        Extension(
            "diacase._diacase",
            sources=["diacase/_diacase.cpp"] + library_sources(),
            include_dirs=[os.path.join("..", "include"), os.path.join("..", "src")],
            define_macros=[("DIACASE_VERSION", f'"{VERSION}"')],
            extra_link_args=LINK_ARGS,
            language="c++",
        )
    ],
    cmdclass={"build_ext": BuildExt},
    zip_safe=False,
)
