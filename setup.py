# Builds the extension cafit._cafit from the library's sources, and the cafit program itself
# (for `python -m cafit`), with the library's exactness options.
import glob
import os
import platform

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

# The library, chosen by folder: every room of src/ but the program's own, src/cli.
library_sources = sorted(p for p in glob.glob("src/*/*.cpp") if not p.startswith("src/cli/"))
# The program's own folder, on top of the library.
program_sources = sorted(glob.glob("src/cli/*.cpp"))

# The numbers must equal the program's to the last bit: no fused multiply-add, no
# value-changing optimisation, SSE2 rather than the x87 unit, nothing host-specific.
exact = ["-ffp-contract=off", "-fno-fast-math"]
if platform.machine() in ("x86_64", "AMD64", "i686", "i386"):
    exact += ["-msse2", "-mfpmath=sse"]
warnings = ["-Wall", "-Wextra", "-Wpedantic", "-Wshadow", "-Wfloat-conversion"]


extension = Pybind11Extension(
    "cafit._cafit",
    sorted(glob.glob("python/src/*.cpp")) + library_sources,
    include_dirs=["include", "src"],
    # The extension is built again when any of these is newer than it (all of it then).
    depends=sorted(glob.glob("include/cafit/*.hpp") + glob.glob("src/*/*.hpp")
                   + glob.glob("python/src/*.hpp")) + ["setup.py"],
    cxx_std=17,
    # Python's own build options (-fwrapv, -fstack-protector-strong) are taken back: the
    # library computes here exactly as fast as in the program.
    extra_compile_args=["-O3", "-fno-wrapv", "-fno-stack-protector"] + exact + warnings,
    # The decompressors of gzip, bzip2, xz and zstd input (Debian's zlib1g-dev, libbz2-dev,
    # liblzma-dev, libzstd-dev), linked as shared libraries.
    libraries=["z", "bz2", "lzma", "zstd"],
)


class BuildWithProgram(build_ext):
    """Builds the extension, then the cafit program from the program's folder and the
    library objects just compiled for the extension, into the package as cafit/cafit: the
    program `python -m cafit` runs."""

    def run(self):
        super().run()
        ext = self.extensions[0]
        objects = self.compiler.compile(
            program_sources,
            output_dir=self.build_temp,
            include_dirs=ext.include_dirs,
            extra_postargs=ext.extra_compile_args,
            depends=ext.depends,
        )
        objects += self.compiler.object_filenames(library_sources, output_dir=self.build_temp)
        package_dir = os.path.dirname(self.get_ext_fullpath(ext.name))
        self.compiler.link_executable(
            objects,
            "cafit",
            output_dir=package_dir,
            libraries=ext.libraries + ["pthread"],
            target_lang="c++",
        )


# Two compile jobs at a time unless NPY_NUM_BUILD_JOBS says otherwise.
ParallelCompile("NPY_NUM_BUILD_JOBS", default=2).install()

setup(
    ext_modules=[extension],
    cmdclass={"build_ext": BuildWithProgram},
    # setuptools' own build tree, apart from the CMake build in build/.
    options={"build": {"build_base": "build-python/setuptools"}},
)
