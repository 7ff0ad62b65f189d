"""A Pillow plug-in for GEM IMG: after `import duvoz.pillow`,
PIL.Image.open("x.img") gives mode "1" (mono), "P" with the palette
(planar16, palette8) or "RGB" (rgb24). Opening reads the header only; the
pixels are decoded by the duvoz_oza module when Pillow first needs them.
Files that are not GEM IMG fall through to Pillow's other formats.
"""

import numpy
from PIL import Image, ImageFile, ImagePalette

import duvoz
from duvoz import _duvoz

_MODES = {"mono": "1", "planar16": "P", "palette8": "P", "rgb24": "RGB"}


def _accept(prefix):
    # The host library's test of the header words (version, header length,
    # planes): it keeps other formats out of the module's way; the module
    # has the last word.
    return _duvoz.is_gem_img_header(bytes(prefix[:16]))


class GemImgImageFile(ImageFile.ImageFile):
    format = "GEM"
    format_description = "GEM Bitmap (IMG)"

    def _open(self):
        data = self.fp.read()
        try:
            self._picture = duvoz.open(data)
        except duvoz.Error as e:
            raise SyntaxError(str(e)) from e
        picture = self._picture
        self.mode = _MODES[picture.kind]
        self._size = (picture.width, picture.height)
        if picture.palette is not None:
            flat = bytes(c for rgb in picture.palette for c in rgb)
            self.palette = ImagePalette.raw("RGB", flat)
        self.info["dpi"] = tuple(
            round(25400 / um, 3) if um else 0 for um in picture.pixel_size_um
        )
        self.info["duvoz_variant"] = picture.variant
        self.tile = []

    def load(self):
        if self.im is None and self._picture is not None:
            pixels = self._picture.to_numpy(mono_dtype=bool)
            if self.mode == "1":
                decoded = Image.frombytes("1", self.size, numpy.packbits(pixels, axis=1).tobytes())
            else:
                decoded = Image.frombytes(self.mode, self.size, pixels.tobytes())
            self.im = decoded.im
            self._picture = None
            # As Pillow's own formats do once the pixels are in: a file that
            # Image.open opened by name is closed.
            if getattr(self, "_exclusive_fp", False) and self.fp is not None:
                self.fp.close()
                self.fp = None
        return Image.Image.load(self)


Image.register_open(GemImgImageFile.format, GemImgImageFile, _accept)
Image.register_extensions(GemImgImageFile.format, [".img", ".ximg", ".timg"])
Image.register_mime(GemImgImageFile.format, "image/x-gem")
# Ahead of the formats that Pillow registered before this plug-in: some of
# them (TGA) take almost any header and would claim IMG files.
Image.ID.remove(GemImgImageFile.format)
Image.ID.insert(0, GemImgImageFile.format)
