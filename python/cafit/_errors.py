"""The exceptions cafit raises: cafit.Error, with a file side (OSError) and a content side (ValueError)."""
import os
from typing import Dict, Optional, Type

_MESSAGE_PREFIX = "cafit: error: "


class Error(Exception):
    """A failure that stops a comparison.

    ``place`` and ``message`` are the two lines the cafit program prints on standard error
    for it, for example ``cafit: cannot open 'b.pdb'`` and ``cafit: error: No such file or
    directory``; ``str()`` gives both in one line without their prefixes, as cafit-batch's
    rows and the page give them: ``cannot open 'b.pdb': No such file or directory``.
    ``filename`` is the file concerned, as it was named (None for standard output). Names are
    decoded as os.fsdecode decodes them, so a name that is not UTF-8 keeps its bytes
    (os.fsencode gives them back).
    """

    place: str
    message: str
    brief: str
    filename: Optional[str]

    def __str__(self) -> str:
        return self.brief


class FileError(Error, OSError):
    """The system refused to open, read or write a file; ``errno``, ``strerror`` and
    ``filename`` are set as on any OSError. Raised as the subclass for its errno
    (FileNotFound, PermissionDenied, IsADirectory, NotADirectory...)."""


class FileNotFound(FileError, FileNotFoundError):
    """The file does not exist (ENOENT)."""


class PermissionDenied(FileError, PermissionError):
    """The file may not be opened so (EACCES, EPERM)."""


class IsADirectory(FileError, IsADirectoryError):
    """The name is a directory's (EISDIR)."""


class NotADirectory(FileError, NotADirectoryError):
    """A part of the path is not a directory (ENOTDIR)."""


class ContentError(Error, ValueError):
    """The file was read but holds no structure cafit can take: a field that is not a number,
    a coordinate out of range, more residues than cafit takes; or, from compare and
    compare_many, no C-alpha atom to compare (``cafit: cannot compare 'a.pdb'``, ``cafit:
    error: no C-alpha atom in 'a.pdb'``)."""


# The cafit class for each of Python's errno subclasses of OSError; others are made on demand.
_FILE_ERRORS: Dict[type, Type[FileError]] = {
    FileNotFoundError: FileNotFound,
    PermissionError: PermissionDenied,
    IsADirectoryError: IsADirectory,
    NotADirectoryError: NotADirectory,
}


def _file_error_class(errno: int) -> Type[FileError]:
    """FileError, or its subclass that is also Python's own exception for this errno."""
    builtin = type(OSError(errno, ""))  # OSError chooses its subclass by errno
    if builtin is OSError:
        return FileError
    cls = _FILE_ERRORS.get(builtin)
    if cls is None:
        cls = type("File" + builtin.__name__, (FileError, builtin),
                   {"__module__": "cafit", "__doc__": f"A file failure that is a {builtin.__name__}."})
        _FILE_ERRORS[builtin] = cls
    return cls


def _from_library(file: bool, place: str, message: str, path: bytes, errno: int,
                  brief: str) -> Error:
    """The exception object for a library error (called by the extension, under the GIL);
    ``brief`` is the library's one line of it."""
    filename = os.fsdecode(path) if path else None
    exc: Error
    if file:
        reason = message[len(_MESSAGE_PREFIX):] if message.startswith(_MESSAGE_PREFIX) else message
        exc = _file_error_class(errno)(errno, reason, filename)
    else:
        exc = ContentError(brief)
        exc.filename = filename
    exc.place = place
    exc.message = message
    exc.brief = brief
    return exc
