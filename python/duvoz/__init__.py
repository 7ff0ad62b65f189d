"""GEM IMG pictures in Python, decoded by the duvoz_oza module.

    import duvoz
    picture = duvoz.open("scan.img")        # a path, bytes, or a binary file object
    picture.width, picture.height, picture.kind, picture.palette
    pixels = picture.to_numpy()             # the whole picture as a NumPy array
    for row in picture.rows(): ...          # one line at a time, as it is decoded

Every failure raises duvoz.Error (a ValueError) with the one-line reason the
duvoz tool gives for the same file. The module decodes with the GIL released.
"""

import io
import os

from . import _duvoz

Error = _duvoz.Error

__all__ = ["DEFAULT_MAX_PIXELS", "Error", "Picture", "open"]


class Picture:
    """One GEM IMG picture. Opening reads the header and the palette only."""

    def __init__(self, core, name):
        self._core = core
        self.name = name
        #: Warnings of the last to_numpy() (for instance, the data ending early).
        self.warnings = []

    width = property(lambda self: self._core.width)
    height = property(lambda self: self._core.height)

    @property
    def kind(self):
        """"mono", "planar16", "palette8" or "rgb24": how the pixels come."""
        return self._core.kind

    @property
    def palette(self):
        """The colours of the pixel values, a list of (r, g, b); None for mono and RGB."""
        return self._core.palette

    @property
    def pixel_size_um(self):
        """(width, height) of a pixel in micrometres, as the header gives them."""
        info = self._core.info()
        return (info["pixel_width_um"], info["pixel_height_um"])

    @property
    def variant(self):
        """The header layout, as `duvoz info` names it: "plain", "XIMG", "XIMG without
        palette", "ST palette header", "STTT", "TIMG" or "9-word"."""
        return self._core.variant

    def info(self):
        """The header words and what the module makes of them, as `duvoz info` shows them."""
        return self._core.info()

    @property
    def first_line(self):
        """The line the picture starts at: 0, or the line of the record it was resumed from."""
        return self._core.first_line

    def to_numpy(self, mono_dtype=bool):
        """The picture from its first line on as a NumPy array.

        mono: H x W of `mono_dtype` (bool, or numpy.uint8 for 0/1), True where white;
        planar16 and palette8: H x W uint8 palette indices; rgb24: H x W x 3 uint8.
        """
        array, self.warnings = self._core.decode_all()
        return self._mono_view(array, mono_dtype)

    def rows(self, mono_dtype=bool):
        """Yields the lines of the picture's running decode, one array each, as they
        are decoded; memory stays that of one line. save_position() after any line
        gives the record to come back to it."""
        while True:
            row = self._core.next_row()
            if row is None:
                return
            yield self._mono_view(row, mono_dtype)

    @property
    def lines_done(self):
        """Lines of the running decode done so far, counted from the top of the picture."""
        return self._core.lines_done

    def save_position(self):
        """The 8-byte record of the running decode's point, for open(..., resume=record)."""
        return self._core.save_position()

    def _mono_view(self, array, mono_dtype):
        if self._core.kind == "mono" and mono_dtype is bool:
            return array.view(bool)
        return array

    def __repr__(self):
        return f"<duvoz.Picture {self.name!r} {self.kind} {self.width}x{self.height}>"


DEFAULT_MAX_PIXELS = _duvoz.DEFAULT_MAX_PIXELS


def open(source, resume=None, max_pixels=DEFAULT_MAX_PIXELS):
    """Opens a GEM IMG picture from a path, bytes (the file's content), or a
    binary file object.

    `resume` is a record from save_position(), also of another process: the
    picture then starts at the line after that point. A picture of more than
    `max_pixels` pixels is refused before anything is decoded, as the tool's
    --max-pixels does.
    """
    if resume is not None:
        resume = bytes(resume)
    if isinstance(source, (str, os.PathLike)):
        path = os.fsencode(source)  # any name the system allows, as bytes
        if b"\0" in path:
            raise Error("embedded null byte in the file name")
        return Picture(_duvoz.open_path(path, resume, max_pixels), os.fsdecode(path))
    if isinstance(source, (bytes, bytearray, memoryview)):
        return Picture(_duvoz.open_bytes(bytes(source), "<bytes>", resume, max_pixels), "<bytes>")
    if hasattr(source, "read"):
        if isinstance(source, io.TextIOBase):
            raise TypeError("duvoz.open needs a file opened in binary mode")
        data = source.read()
        if not isinstance(data, (bytes, bytearray)):
            raise TypeError("duvoz.open needs a file opened in binary mode")
        name = getattr(source, "name", "<file>")
        name = name if isinstance(name, str) else "<file>"
        return Picture(_duvoz.open_bytes(bytes(data), name, resume, max_pixels), name)
    raise TypeError(f"duvoz.open takes a path, bytes or a binary file object, not {type(source).__name__}")
