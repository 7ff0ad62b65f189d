# SPDX-License-Identifier: MIT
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

__all__ = ["DEFAULT_MAX_PIXELS", "TOOL_MAX_PIXELS", "Error", "Picture", "open"]


class Picture:
    """One GEM IMG picture. Opening reads the header and the palette only."""

    def __init__(self, core, name):
        self._core = core
        self.name = name
        #: What the tool would warn about: a picture opened with force=True from
        #: open on, and the last to_numpy()'s (for instance, the data ending early).
        self.warnings = list(core.open_warnings)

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

    def to_numpy(self, mono_dtype=bool, packed=False):
        """The picture from its first line on as a NumPy array.

        mono: H x W of `mono_dtype` (bool, or numpy.uint8 for 0/1), True where white;
        with packed=True, H x ceil(W / 8) uint8, eight pixels a byte as
        numpy.packbits(..., axis=1) lays them out (numpy.unpackbits undoes it),
        a set bit white, the bits past the last pixel 0: an eighth of the
        memory, and faster. planar16 and palette8: H x W uint8 palette
        indices; rgb24: H x W x 3 uint8. packed=True is for mono pictures only.
        """
        array, decoded = self._core.decode_all(packed)
        self.warnings = list(self._core.open_warnings) + decoded
        return array if packed else self._mono_view(array, mono_dtype)

    def rows(self, mono_dtype=bool, packed=False):
        """Yields the lines of the picture's running decode, one array each, as they
        are decoded; memory stays that of one line. save_position() after any line
        gives the record to come back to it. `mono_dtype` and `packed` as for
        to_numpy()."""
        while True:
            row = self._core.next_rows(1, packed)
            if row is None:
                return
            yield row[0] if packed else self._mono_view(row[0], mono_dtype)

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


#: The pictures open() takes by default: at most Pillow's own limit (it
#: refuses more than twice Image.MAX_IMAGE_PIXELS pixels as a decompression
#: bomb), so that no header within it makes an array larger than Pillow
#: would allocate. The tool's --max-pixels default is TOOL_MAX_PIXELS.
DEFAULT_MAX_PIXELS = 2 * 89_478_485
TOOL_MAX_PIXELS = _duvoz.DEFAULT_MAX_PIXELS


def open(source, resume=None, max_pixels=DEFAULT_MAX_PIXELS, force=False):
    """Opens a GEM IMG picture from a path, bytes (the file's content), or a
    binary file object.

    `resume` is a record from save_position(), also of another process: the
    picture then starts at the line after that point. A picture of more than
    `max_pixels` pixels is refused before anything is decoded, as the tool's
    --max-pixels does (the default is Pillow's limit, DEFAULT_MAX_PIXELS; the
    tool's is TOOL_MAX_PIXELS). `force=True` opens a picture whose pixels the module
    delivers in another form than the file stores them, which would come out
    wrong, as the tool's --force converts it (with a warning in `warnings`).
    """
    if resume is not None:
        resume = bytes(resume)
    if isinstance(source, (str, os.PathLike)):
        path = os.fsencode(source)  # any name the system allows, as bytes
        if b"\0" in path:
            raise Error("embedded null byte in the file name")
        return Picture(_duvoz.open_path(path, resume, max_pixels, force), os.fsdecode(path))
    if isinstance(source, (bytes, bytearray, memoryview)):
        return Picture(_duvoz.open_bytes(bytes(source), "<bytes>", resume, max_pixels, force), "<bytes>")
    if hasattr(source, "read"):
        if isinstance(source, io.TextIOBase):
            raise TypeError("duvoz.open needs a file opened in binary mode")
        data = source.read()
        if not isinstance(data, (bytes, bytearray)):
            raise TypeError("duvoz.open needs a file opened in binary mode")
        name = getattr(source, "name", "<file>")
        name = name if isinstance(name, str) else "<file>"
        return Picture(_duvoz.open_bytes(bytes(data), name, resume, max_pixels, force), name)
    raise TypeError(f"duvoz.open takes a path, bytes or a binary file object, not {type(source).__name__}")
