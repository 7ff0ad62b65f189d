# SPDX-License-Identifier: MIT
import io
import os
import subprocess
import zipfile

import numpy as np
import pytest
from PIL import Image, UnidentifiedImageError

import duvoz
import duvoz.pillow  # noqa: F401  (registers the plug-in)
from conftest import SAMPLE_FILES, TOOL, tool_convert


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


def test_a_picture_that_is_no_plain_file_is_read_whole(samples, tmp_path):
    path = next(p for p in samples if p.name == "pc_condo.img")
    with Image.open(path) as image:
        expected = np.asarray(image)
    archive = tmp_path / "pictures.zip"
    with zipfile.ZipFile(archive, "w") as z:
        z.writestr("notes.txt", "a member before the picture\n")
        z.write(path, "inside.img")
    with zipfile.ZipFile(archive) as z:
        for source in (io.BytesIO(path.read_bytes()), z.open("inside.img")):
            with Image.open(source) as image:
                assert image.format == "GEM" and np.array_equal(np.asarray(image), expected)


def test_an_image_not_yet_loaded_holds_one_descriptor(samples):
    path = next(p for p in samples if p.name == "pc_condo.img")
    before = len(os.listdir("/proc/self/fd"))
    images = [Image.open(path) for _ in range(40)]
    assert len(os.listdir("/proc/self/fd")) == before + 40
    expected = np.asarray(images[0])
    for image in images:
        assert np.array_equal(np.asarray(image), expected)
    assert len(os.listdir("/proc/self/fd")) == before  # each closed once loaded


def test_draft_loads_a_half_quarter_or_eighth_of_the_picture(samples, tmp_path):
    rng = np.random.default_rng(5)
    odd = rng.integers(0, 256, size=(77, 203, 3), dtype=np.uint8)  # no whole blocks at the edges
    (tmp_path / "odd.ppm").write_bytes(b"P6\n203 77\n255\n" + odd.tobytes())
    subprocess.run([TOOL, "encode", str(tmp_path / "odd.ppm"), "-o", str(tmp_path / "odd.img"), "--kind", "rgb24"],
                   check=True)
    by_name = {p.name: p for p in samples}
    for path, scale in ((by_name["fc1.img"], 8), (by_name["new8.img"], 4), (tmp_path / "odd.img", 4),
                        (tmp_path / "odd.img", 8)):
        with Image.open(path) as image:
            full = np.asarray(image)
        h, w = full.shape[:2]
        with Image.open(path) as image:
            mode, box = image.draft(None, (w // scale, h // scale))
            assert (mode, box) == (image.mode, (0, 0, w / scale, h / scale))
            reduced = np.asarray(image)
        if full.ndim == 2:  # mono and palette: each block's first pixel
            expected = full[::scale, ::scale]
        else:
            bh, bw = -(-h // scale), -(-w // scale)
            padded = np.pad(full, ((0, bh * scale - h), (0, bw * scale - w), (0, 0)), mode="edge").astype(int)
            expected = (padded.reshape(bh, scale, bw, scale, 3).sum(axis=(1, 3)) + scale * scale // 2) // (scale * scale)
        assert np.array_equal(reduced, expected), (path.name, scale)
    with Image.open(by_name["fc1.img"]) as image:
        assert image.draft(None, (image.width, image.height)) is None  # nothing to gain
        assert image.draft("L", (10, 10)) is None  # another mode is not offered
    # thumbnail() takes the draft, to the size Pillow gives a picture loaded whole.
    whole = Image.fromarray(odd)
    whole.thumbnail((40, 40))
    with Image.open(tmp_path / "odd.img") as image:
        image.thumbnail((40, 40))
        assert image.size == whole.size and image.mode == "RGB"
