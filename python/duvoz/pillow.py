# SPDX-License-Identifier: MIT
"""A Pillow plug-in for GEM IMG: after `import duvoz.pillow`,
PIL.Image.open("x.img") gives mode "1" (mono), "P" with the palette
(planar16, palette8) or "RGB" (rgb24). Opening reads the header only; the
pixels are decoded by the duvoz_oza module when Pillow first needs them,
straight into Pillow's image. Pillow's own limit on the pixels of a picture
(Image.MAX_IMAGE_PIXELS) applies as to its other formats.
Files that are not GEM IMG fall through to Pillow's other formats.
"""

import io
import os
import stat

from PIL import Image, ImageFile, ImagePalette

import duvoz
from duvoz import _duvoz

_MODES = {"mono": "1", "planar16": "P", "palette8": "P", "rgb24": "RGB"}


def _accept(prefix):
    # The host library's test of the header words (version, header length,
    # planes): it keeps other formats out of the module's way; the module
    # has the last word.
    return _duvoz.is_gem_img_header(bytes(prefix[:16]))


# Rows handed to Pillow at a time: enough to keep the calls few, small
# beside any picture worth the care.
_BAND_BYTES = 1 << 18


def _plain_file(fp):
    """The descriptor of `fp` when it is a plain file at its start, else
    None (a pipe, a member of an archive, bytes)."""
    try:
        fd = fp.fileno()
        if (isinstance(fd, int) and fp.tell() == 0 and stat.S_ISREG(os.fstat(fd).st_mode)
                and os.path.isdir("/proc/self/fd")):
            return fd
    except (AttributeError, OSError, io.UnsupportedOperation):
        pass
    return None


def _open_picture(fp):
    """The picture in `fp` from its start, and whether it was read through
    `fp`'s descriptor. A plain file is opened again through its descriptor,
    the same file without reading it into memory; anything else is read.
    Pillow's own limit on the pixels applies once this returns."""
    fd = _plain_file(fp)
    if fd is not None:
        return duvoz.open(f"/proc/self/fd/{fd}", max_pixels=duvoz.TOOL_MAX_PIXELS), True
    return duvoz.open(fp.read(), max_pixels=duvoz.TOOL_MAX_PIXELS), False


class GemImgImageFile(ImageFile.ImageFile):
    format = "GEM"
    format_description = "GEM Bitmap (IMG)"

    def _open(self):
        try:
            picture, through_fp = _open_picture(self.fp)
        except duvoz.Error as e:
            raise SyntaxError(str(e)) from e
        # A picture read through the file's descriptor is opened again at
        # load: until then the image holds one descriptor, Pillow's, as
        # Pillow's own formats do.
        self._picture = None if through_fp else picture
        self.mode = _MODES[picture.kind]
        self._size = (picture.width, picture.height)
        self._full_size = self._size
        self._scale = 1  # see draft()
        if picture.palette is not None:
            flat = bytes(c for rgb in picture.palette for c in rgb)
            self.palette = ImagePalette.raw("RGB", flat)
        self.info["dpi"] = tuple(
            round(25400 / um, 3) if um else 0 for um in picture.pixel_size_um
        )
        self.info["duvoz_variant"] = picture.variant
        self.tile = []

    def draft(self, mode, size):
        """As Pillow's JPEG loader does for thumbnail(): before the pixels
        are loaded, a picture at least twice `size` each way is loaded at a
        half, a quarter or an eighth of its size, so that the whole picture
        is never held. RGB pixels are the mean of their block; mono and
        palette pixels the block's first, as Pillow's own resize() picks
        them for those modes."""
        if mode not in (None, self.mode) or self.im is not None or self._scale != 1 or not size:
            return None
        width, height = self._full_size
        fits = min(width // max(1, size[0]), height // max(1, size[1]))
        scale = next((s for s in (8, 4, 2) if s <= fits), 1)
        if scale == 1:
            return None
        self._scale = scale
        self._size = (-(-width // scale), -(-height // scale))
        return self.mode, (0, 0, width / scale, height / scale)

    def load(self):
        if self.im is None and self._picture is None and self.fp is not None:
            # The same file as at open: Pillow's descriptor stands for it
            # until the pixels are in.
            picture = duvoz.open(f"/proc/self/fd/{self.fp.fileno()}", max_pixels=duvoz.TOOL_MAX_PIXELS)
            if (picture.width, picture.height) != self._full_size or _MODES[picture.kind] != self.mode:
                raise duvoz.Error("the file has changed since it was opened")
            self._picture = picture
        if self._picture is not None:
            # Straight into Pillow's own image, a band of rows at a time:
            # no copy of the whole picture beside it. Mono rows go packed,
            # a bit a pixel, as Pillow's raw "1" reads them.
            self.load_prepare()
            packed = self.mode == "1"
            rows = self._picture._core
            raw = Image._getdecoder(self.mode, "raw", self.mode)
            raw.setimage(self.im, (0, 0) + self.size)
            try:
                if self._scale == 1:
                    row_bytes = (self.size[0] + 7) // 8 if packed else self.size[0] * len(self.mode)
                    band = max(1, _BAND_BYTES // max(1, row_bytes))
                    while (pixels := rows.next_band(band, packed)) is not None:
                        raw.decode(pixels)
                else:
                    self._load_reduced(rows, raw)
            finally:
                raw.cleanup()
            self._picture = None
            # As Pillow's own formats do once the pixels are in: a file that
            # Image.open opened by name is closed.
            if getattr(self, "_exclusive_fp", False) and self.fp is not None:
                self.fp.close()
                self.fp = None
        return Image.Image.load(self)

    def _load_reduced(self, rows, raw):
        """The picture at 1 / self._scale of its size (see draft()), a band
        of whole blocks of rows at a time."""
        import numpy

        s = self._scale
        width = self._full_size[0]
        blocks = self.size[0]
        band = s * max(1, _BAND_BYTES // (width * len(self.mode) * s))
        while (pixels := rows.next_rows(band)) is not None:
            if self.mode != "RGB":
                picked = pixels[::s, ::s]
                raw.decode((numpy.packbits(picked, axis=1) if self.mode == "1" else picked).tobytes())
                continue
            # Whole blocks: the last rows and columns repeated where the
            # picture does not fill its last block.
            tall = -(-len(pixels) // s) * s
            pixels = numpy.pad(pixels, ((0, tall - len(pixels)), (0, blocks * s - width), (0, 0)), mode="edge")
            sums = pixels.reshape(tall // s, s, blocks, s, 3).sum(axis=(1, 3), dtype=numpy.uint32)
            raw.decode(((sums + s * s // 2) // (s * s)).astype(numpy.uint8).tobytes())


Image.register_open(GemImgImageFile.format, GemImgImageFile, _accept)
Image.register_extensions(GemImgImageFile.format, [".img", ".ximg", ".timg"])
Image.register_mime(GemImgImageFile.format, "image/x-gem")
# Ahead of the formats that Pillow registered before this plug-in: some of
# them (TGA) take almost any header and would claim IMG files.
Image.ID.remove(GemImgImageFile.format)
Image.ID.insert(0, GemImgImageFile.format)
