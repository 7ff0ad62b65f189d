import io

import numpy as np
import pytest
from PIL import Image, UnidentifiedImageError

import duvoz
import duvoz.pillow  # noqa: F401  (registers the plug-in)
from conftest import SAMPLE_FILES, tool_convert


@pytest.mark.parametrize("path", SAMPLE_FILES, ids=lambda p: p.name)
def test_pillow_opens_every_sample_the_tool_converts(path):
    expected, _ = tool_convert(path)
    if expected is None:
        with pytest.raises(UnidentifiedImageError):
            Image.open(path)
        return
    with Image.open(path) as image:
        assert image.format == "GEM"
        assert image.size == (expected.shape[1], expected.shape[0])
        assert image.im is None  # nothing decoded yet
        if image.mode == "1":
            assert np.array_equal(np.asarray(image), expected)
        else:
            assert image.mode in ("P", "RGB")
            assert np.array_equal(np.asarray(image.convert("RGB")), expected)
        if image.mode == "P":
            assert np.array_equal(np.asarray(image), duvoz.open(path).to_numpy())


def test_other_formats_still_open(tmp_path):
    png = io.BytesIO()
    Image.new("RGB", (3, 2), (10, 20, 30)).save(png, "PNG")
    png.seek(0)
    with Image.open(png) as image:
        assert image.format == "PNG" and image.getpixel((0, 0)) == (10, 20, 30)
    named_img = tmp_path / "really_a_bmp.img"
    Image.new("L", (4, 4), 7).save(named_img, "BMP")
    with Image.open(named_img) as image:
        assert image.format == "BMP"
    with pytest.raises(UnidentifiedImageError):
        Image.open(io.BytesIO(b"\x00\x01\x00\x08\x00\x01\x00\x02 no more header"))
