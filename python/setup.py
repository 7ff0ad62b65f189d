# SPDX-License-Identifier: MIT
"""Builds the extension with the project's CMake build: the module, the host
library and the extension, which land with the package's Python files in
<build>/python/duvoz and from there in the wheel."""

import os
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
REPO = HERE.parent


class CMakeExtension(Extension):
    def __init__(self):
        super().__init__("duvoz._duvoz", sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        if not (REPO / "CMakeLists.txt").is_file():
            raise RuntimeError(f"the duvoz_oza sources are not beside {HERE}")
        build = Path(self.build_temp).resolve() / "cmake"
        configure = [
            "cmake", "-S", str(REPO), "-B", str(build), "-G", "Ninja",
            "-DCMAKE_BUILD_TYPE=Release",
            f"-DPython3_EXECUTABLE={sys.executable}",
            "-DDUVOZ_PYTHON=ON", "-DDUVOZ_TESTS=OFF", "-DDUVOZ_INTEGRATIONS=OFF",
        ]
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 1))
        subprocess.run(["cmake", "--build", str(build), "--target", "duvoz_python_package", "-j", jobs], check=True)
        package = build / "python" / "duvoz"
        target = Path(self.get_ext_fullpath(ext.name)).parent
        target.mkdir(parents=True, exist_ok=True)
        for built in package.iterdir():
            if built.suffix == ".so" or ".so." in built.name:
                self.copy_file(str(built), str(target / built.name))


setup(ext_modules=[CMakeExtension()], cmdclass={"build_ext": CMakeBuild})
