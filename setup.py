# Builds the extension cafit._cafit from the library's own sources, with its exactness options.
import glob
import os
import platform

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension
from setuptools import setup

# Everything the library is made of; the command line's steps come along for `python -m cafit`.
# A new source file in these folders is picked up without a change here.
sources = sorted(
    glob.glob("src/text/*.cpp")
    + glob.glob("src/input/*.cpp")
    + glob.glob("src/geometry/*.cpp")
    + glob.glob("src/compare/*.cpp")
    + [p for p in glob.glob("src/cli/*.cpp") if os.path.basename(p) != "main.cpp"]
)

# The numbers must equal the program's to the last bit: no fused multiply-add, no
# value-changing optimisation, SSE2 rather than the x87 unit, nothing host-specific.
exact = ["-ffp-contract=off", "-fno-fast-math"]
if platform.machine() in ("x86_64", "AMD64", "i686", "i386"):
    exact += ["-msse2", "-mfpmath=sse"]
warnings = ["-Wall", "-Wextra", "-Wpedantic", "-Wshadow", "-Wfloat-conversion"]


extension = Pybind11Extension(
    "cafit._cafit",
    ["python/src/module.cpp"] + sources,
    include_dirs=["include", "src"],
    # The extension is built again when any of these is newer than it (all of it then).
    depends=sorted(glob.glob("include/cafit/*.hpp") + glob.glob("src/*/*.hpp")) + ["setup.py"],
    cxx_std=17,
    # Python's own build options (-fwrapv, -fstack-protector-strong) are taken back: the
    # library computes here exactly as fast as in the program.
    extra_compile_args=["-O3", "-fno-wrapv", "-fno-stack-protector"] + exact + warnings,
    # The decompressors of gzip, bzip2, xz and zstd input (Debian's zlib1g-dev, libbz2-dev,
    # liblzma-dev, libzstd-dev), linked as shared libraries.
    libraries=["z", "bz2", "lzma", "zstd"],
)

# Two compile jobs at a time unless NPY_NUM_BUILD_JOBS says otherwise.
ParallelCompile("NPY_NUM_BUILD_JOBS", default=2).install()

setup(
    ext_modules=[extension],
    # setuptools' own build tree, apart from the CMake build in build/.
    options={"build": {"build_base": "build-python/setuptools"}},
)
